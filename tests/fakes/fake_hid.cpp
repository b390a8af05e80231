// The fake HID interfaces of fakePlatform.hidInterfaces: a handle is the interface's index,
// and every report written to one is kept.
#include "tests/fakes/fake_platform.h"

#include "platform/hid.h"

#include <cstdint>

namespace {

constexpr uintptr_t kFirstHandle = 0x4000;

// The interface a handle names, or null for a handle this fake never gave out.
FakeHidInterface* InterfaceOf(HANDLE hid)
{
    const uintptr_t index = reinterpret_cast<uintptr_t>(hid) - kFirstHandle;
    return index < fakePlatform.hidInterfaces.size() ? &fakePlatform.hidInterfaces[index] : nullptr;
}

std::string PathOf(HANDLE hid)
{
    const FakeHidInterface* found = InterfaceOf(hid);
    return found ? Narrow(found->path) : "bad handle";
}

// The label of the device whose interface it is, as its DirectInput calls are recorded.
std::string ControllerOf(const FakeHidInterface& hid)
{
    for (const FakeDevice& device : fakePlatform.devices) {
        if (device.hidPath == hid.path)
            return device.label.empty() ? Narrow(device.name) : device.label;
    }
    return Narrow(hid.path);
}

// A call on an interface that has no handle open reaches a closed handle.
void NoteHandleUse(const FakeHidInterface& hid)
{
    if (hid.handlesOpen == 0)
        ++fakePlatform.hidCallsOnClosedHandles;
}

} // namespace

HANDLE OpenHidInterface(const wchar_t* path)
{
    RecordFakeCall("CreateFile(" + Narrow(path) + ")");
    for (size_t i = 0; i < fakePlatform.hidInterfaces.size(); ++i) {
        if (fakePlatform.hidInterfaces[i].path == path && !fakePlatform.hidInterfaces[i].openFails) {
            ++fakePlatform.hidHandlesOpen;
            ++fakePlatform.hidInterfaces[i].handlesOpen;
            return reinterpret_cast<HANDLE>(kFirstHandle + i);
        }
    }
    return INVALID_HANDLE_VALUE;
}

USHORT HidOutputReportLength(HANDLE hid)
{
    RecordFakeCall("HidP_GetCaps(" + PathOf(hid) + ")");
    const FakeHidInterface* found = InterfaceOf(hid);
    if (!found)
        return 0;
    NoteHandleUse(*found);
    return found->outputReportLength;
}

bool WriteHidReport(HANDLE hid, const BYTE* report, DWORD length, DWORD limitMs)
{
    RecordFakeCall("WriteFile(" + PathOf(hid) + ", " + std::to_string(length) + ")");
    const FakeHidInterface* found = InterfaceOf(hid);
    if (!found)
        return false;
    NoteHandleUse(*found);
    if (found->pends) {
        fakePlatform.hidWaitedMs += limitMs;
        RecordFakeCall("CancelIoEx(" + PathOf(hid) + ")");
        return false;
    }
    fakePlatform.hidWrites.push_back({found->path, std::vector<BYTE>(report, report + length)});
    // Past the report's id and flags, only motors are ever set.
    bool runs = false;
    for (DWORD i = 2; i < length; ++i)
        runs = runs || report[i] != 0;
    RecordFakeOutput(ControllerOf(*found), runs ? FakeOutputKind::Runs : FakeOutputKind::Rests);
    return !found->writeFails;
}

void CloseHidInterface(HANDLE hid)
{
    RecordFakeCall("CloseHandle(" + PathOf(hid) + ")");
    FakeHidInterface* found = InterfaceOf(hid);
    if (!found)
        return;
    NoteHandleUse(*found);
    if (found->handlesOpen > 0) {
        --found->handlesOpen;
        --fakePlatform.hidHandlesOpen;
    }
    RecordFakeOutput(ControllerOf(*found), FakeOutputKind::Closed);
}
