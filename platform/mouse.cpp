// The cursor's place, the button's state and synthesized button events.
#include "platform/mouse.h"

BOOL GetCursorPosition(POINT* point)
{
    return GetCursorPos(point);
}

SHORT GetAsyncButtonState(int virtualKey)
{
    return GetAsyncKeyState(virtualKey);
}

void SynthesizeMouseEvent(DWORD flags)
{
    mouse_event(flags, 0, 0, 0, 0);
}
