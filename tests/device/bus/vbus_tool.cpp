// Installs the virtual controller bus in the Wine prefix it runs in, removes it, plugs a
// controller into it, or prints what its children receive, as a person would put it.
// usage: vbus_tool install | remove | plug <slot> <kind> | watch
// The driver and its .inf lie beside the tool.
#include "tests/device/bus/device_link.h"

#include "tests/device/bus/bus_kinds.h"

#include <windows.h>
#include <newdev.h>
#include <setupapi.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const wchar_t kHardwareId[] = L"ROOT\\QUENDAL_VBUS\0";
const wchar_t kInstance[] = L"ROOT\\QUENDAL_VBUS\\0000";
constexpr DWORD kReadyTimeoutMs = 30000;

int Fail(const char* what)
{
    std::fprintf(stderr, "vbus_tool: %s failed with error %lu\n", what, GetLastError());
    return 1;
}

// The root device the bus's driver sits on, made once per prefix.
bool RegisterRootDevice()
{
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    bool ok = SetupDiOpenDeviceInfoW(set, kInstance, nullptr, 0, &device);
    if (!ok) {
        ok = SetupDiCreateDeviceInfoW(set, kInstance, &GUID_NULL, nullptr, nullptr, 0, &device) &&
             SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID,
                                               reinterpret_cast<const BYTE*>(kHardwareId), sizeof(kHardwareId)) &&
             SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &device);
    }
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

// Both default children started, and so handed to Wine's HID stack.
bool BusReady()
{
    HANDLE bus = OpenBus();
    if (bus == INVALID_HANDLE_VALUE)
        return false;
    VbusSlots slots = {};
    const bool ready = ReadSlots(bus, &slots) && slots.slots[VBUS_DEFAULT_JOYSTICK_SLOT].started &&
                       slots.slots[VBUS_DEFAULT_PAD_SLOT].started;
    CloseHandle(bus);
    return ready;
}

bool WaitForBus()
{
    const ULONGLONG deadline = GetTickCount64() + kReadyTimeoutMs;
    while (!BusReady()) {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(20);
    }
    return true;
}

std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

int Install()
{
    if (BusReady()) {
        std::printf("vbus_tool: the bus is installed and running already\n");
        return 0;
    }
    const ULONGLONG start = GetTickCount64();
    const std::wstring inf = OwnFolder() + L"\\quendal_vbus.inf";
    BOOL reboot = FALSE;
    if (!RegisterRootDevice())
        return Fail("registering the bus's root device");
    if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, kHardwareId, inf.c_str(), INSTALLFLAG_FORCE, &reboot))
        return Fail("installing the bus's driver");
    if (!WaitForBus()) {
        std::fprintf(stderr, "vbus_tool: the bus did not start its two controllers within %lu ms\n",
                     kReadyTimeoutMs);
        return 1;
    }
    std::printf("vbus_tool: installed the bus and its two controllers in %llu ms\n", GetTickCount64() - start);
    return 0;
}

UINT32 KindNamed(const std::wstring& name)
{
    for (UINT32 i = 0; i < vbusKindCount; ++i) {
        const std::string known = vbusKinds[i].name;
        if (name == std::wstring(known.begin(), known.end()))
            return vbusKinds[i].kind;
    }
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: vbus_tool install | remove | plug <slot 0-7> <kind> | watch\nkinds:");
    for (UINT32 i = 0; i < vbusKindCount; ++i)
        std::fprintf(stderr, "%s %s", i ? "," : "", vbusKinds[i].name);
    std::fprintf(stderr, "\n");
    return 2;
}

// Plugged and started, and listed by DirectInput with every other child that is.
bool Listed(HANDLE bus, UINT32 slot)
{
    VbusSlots slots = {};
    if (!ReadSlots(bus, &slots) || !slots.slots[slot].started)
        return false;
    size_t started = 0;
    for (const VbusSlotState& state : slots.slots)
        started += state.plugged && state.started;
    return ControllersListed() == started;
}

// A child of the kind's default device, with the real pad's ids where it is one; a slot that
// holds the same kind already is left as it is, so that the command can be run again.
int Plug(const std::wstring& slotText, const std::wstring& kindText)
{
    const UINT32 kind = KindNamed(kindText);
    const UINT32 slot = slotText.size() == 1 && slotText[0] >= L'0' && slotText[0] < L'0' + VBUS_SLOTS
                            ? static_cast<UINT32>(slotText[0] - L'0')
                            : VBUS_SLOTS;
    if (!kind || slot == VBUS_SLOTS)
        return Usage();
    HANDLE bus = OpenBus();
    if (bus == INVALID_HANDLE_VALUE)
        return Fail("opening the bus");
    VbusSlots slots = {};
    if (!ReadSlots(bus, &slots))
        return Fail("reading the bus's slots");
    const VbusSlotState& state = slots.slots[slot];
    if (state.plugged && state.kind != kind) {
        std::fprintf(stderr, "vbus_tool: slot %u holds another kind of controller\n", slot);
        return 1;
    }
    const ULONGLONG start = GetTickCount64();
    if (!state.plugged && !PlugChild(bus, slot, DefaultChild(kind)))
        return Fail("plugging the controller");
    const ULONGLONG deadline = start + kReadyTimeoutMs;
    while (!Listed(bus, slot)) {
        if (GetTickCount64() >= deadline) {
            std::fprintf(stderr, "vbus_tool: DirectInput did not list the controller within %lu ms\n",
                         kReadyTimeoutMs);
            return 1;
        }
        Sleep(50);
    }
    std::printf("vbus_tool: %ls in slot %u, listed after %llu ms\n", kindText.c_str(), slot,
                GetTickCount64() - start);
    CloseHandle(bus);
    return 0;
}

int Remove()
{
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    const bool found = SetupDiOpenDeviceInfoW(set, kInstance, nullptr, 0, &device);
    const bool removed = found && SetupDiCallClassInstaller(DIF_REMOVE, set, &device);
    SetupDiDestroyDeviceInfoList(set);
    if (found && !removed)
        return Fail("removing the bus");
    std::printf("vbus_tool: %s\n", found ? "removed the bus" : "no bus to remove");
    return 0;
}

// Whoever runs the watcher closes its input once the watched program has ended.
DWORD WINAPI WaitForInputEnd(void*)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char byte;
    DWORD read = 0;
    while (ReadFile(input, &byte, 1, &read, nullptr) && read != 0) {
    }
    return 0;
}

// One line per report, in the order the children received them. A program's last reports
// are at the bus before it ends, so one more read after the input's end prints them all.
int Watch()
{
    HANDLE bus = OpenBus();
    if (bus == INVALID_HANDLE_VALUE)
        return Fail("opening the bus");
    HANDLE inputEnd = CreateThread(nullptr, 0, WaitForInputEnd, nullptr, 0, nullptr);
    if (inputEnd == nullptr)
        return Fail("waiting for the end of the input");
    // What the children receive from now on: a read past the last record only tells where
    // the next one starts.
    UINT32 next = 0;
    std::vector<VbusRecord> records;
    std::string error;
    if (!ReadRecords(bus, UINT32_MAX, &records, &next, &error)) {
        std::fprintf(stderr, "vbus_tool: %s\n", error.c_str());
        return 1;
    }
    for (;;) {
        const bool last = WaitForSingleObject(inputEnd, 50) == WAIT_OBJECT_0;
        VbusSlots slots = {};
        if (!ReadSlots(bus, &slots))
            return Fail("reading the bus's slots");
        if (!ReadRecords(bus, next, &records, &next, &error)) {
            std::fprintf(stderr, "vbus_tool: %s\n", error.c_str());
            return 1;
        }
        for (const VbusRecord& record : records)
            std::printf("%s\n", DescribeRecord(record, slots.slots[record.slot % VBUS_SLOTS].kind).c_str());
        std::fflush(stdout);
        if (last)
            return 0;
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"install")
        return Install();
    if (command == L"remove")
        return Remove();
    if (command == L"plug" && argc == 4)
        return Plug(argv[2], argv[3]);
    if (command == L"watch")
        return Watch();
    return Usage();
}
