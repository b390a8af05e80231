// XInput 1.4: which users are connected, and their motor speeds.
#include "platform/xinput.h"

DWORD GetXInputState(DWORD userIndex, XINPUT_STATE* state)
{
    return XInputGetState(userIndex, state);
}

DWORD SetXInputState(DWORD userIndex, XINPUT_VIBRATION* vibration)
{
    return XInputSetState(userIndex, vibration);
}
