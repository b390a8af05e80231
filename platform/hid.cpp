// HID interfaces opened beside DirectInput: shared, so that games and other tools keep the pad.
#include "platform/hid.h"

// MinGW-w64 10's header declares hid.dll's functions without C linkage; 12's gives it.
extern "C" {
#include <hidsdi.h>
}

HANDLE OpenHidInterface(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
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

// Windows reports the whole length written, Wine one byte fewer: only the result counts.
bool WriteHidReport(HANDLE hid, const BYTE* report, DWORD length)
{
    DWORD written = 0;
    return WriteFile(hid, report, length, &written, nullptr) != FALSE;
}

void CloseHidInterface(HANDLE hid)
{
    CloseHandle(hid);
}
