// The only calls into XInput; test builds link a fake in their place.
#pragma once

#include <windows.h>
#include <xinput.h>

DWORD GetXInputState(DWORD userIndex, XINPUT_STATE* state);
DWORD SetXInputState(DWORD userIndex, XINPUT_VIBRATION* vibration);
