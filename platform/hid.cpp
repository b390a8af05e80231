// HID interfaces opened beside DirectInput: shared, so that games and other tools keep the pad.
#include "platform/hid.h"

#include <cstddef>

// MinGW-w64 10's header declares hid.dll's functions without C linkage; 12's gives it.
extern "C" {
#include <hidsdi.h>
}

HANDLE OpenHidInterface(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

USHORT HidOutputReportLength(HANDLE hid)
{
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(hid, &preparsed))
        return 0;
    HIDP_CAPS caps = {};
    const NTSTATUS status = HidP_GetCaps(preparsed, &caps);
    HidD_FreePreparsedData(preparsed);
    return status == HIDP_STATUS_SUCCESS ? caps.OutputReportByteLength : 0;
}

namespace {

// What the system reads and writes until a write completes, a copy of the report behind it.
struct HidWrite {
    OVERLAPPED overlapped;
    BYTE report[1];
};

HidWrite* NewHidWrite(const BYTE* report, DWORD length)
{
    HidWrite* write = static_cast<HidWrite*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, offsetof(HidWrite, report) + length));
    if (!write)
        return nullptr;
    write->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!write->overlapped.hEvent) {
        HeapFree(GetProcessHeap(), 0, write);
        return nullptr;
    }
    CopyMemory(write->report, report, length);
    return write;
}

void FreeHidWrite(HidWrite* write)
{
    CloseHandle(write->overlapped.hEvent);
    HeapFree(GetProcessHeap(), 0, write);
}

} // namespace

// Windows reports the whole length written, Wine one byte fewer: only the result counts. A
// driver may not honour the cancellation: a write that has not ended a limit after it is
// left to the system with its memory, which it may still write into when the device goes.
bool WriteHidReport(HANDLE hid, const BYTE* report, DWORD length, DWORD limitMs)
{
    HidWrite* write = NewHidWrite(report, length);
    if (!write)
        return false;
    if (!WriteFile(hid, write->report, length, nullptr, &write->overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
        FreeHidWrite(write);
        return false;
    }
    if (WaitForSingleObject(write->overlapped.hEvent, limitMs) != WAIT_OBJECT_0) {
        CancelIoEx(hid, &write->overlapped);
        if (WaitForSingleObject(write->overlapped.hEvent, limitMs) != WAIT_OBJECT_0)
            return false;
    }
    DWORD written = 0;
    const bool done = GetOverlappedResult(hid, &write->overlapped, &written, FALSE) != FALSE;
    FreeHidWrite(write);
    return done;
}

void CloseHidInterface(HANDLE hid)
{
    CloseHandle(hid);
}
