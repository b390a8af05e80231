// The only calls into XInput; test builds link a fake in their place.
#pragma once

#include <windows.h>
#include <xinput.h>

// What XInputGetCapabilitiesEx fills: the documented capabilities, then the ids of the
// user's pad. No header declares it.
struct XInputCapabilitiesEx {
    XINPUT_CAPABILITIES capabilities;
    WORD vendorId;
    WORD productId;
    WORD versionNumber;
    WORD unknown1;
    DWORD unknown2;
};

DWORD GetXInputState(DWORD userIndex, XINPUT_STATE* state);
DWORD SetXInputState(DWORD userIndex, XINPUT_VIBRATION* vibration);
// ERROR_PROC_NOT_FOUND where XInput has no XInputGetCapabilitiesEx.
DWORD GetXInputCapabilitiesEx(DWORD userIndex, XInputCapabilitiesEx* capabilities);
