// The mouse as the panel's channel clicks read and replay it; test builds link a fake
// in its place, so that no test moves the real cursor or presses the real button.
#pragma once

#include <windows.h>

BOOL GetCursorPosition(POINT* point);
SHORT GetAsyncButtonState(int virtualKey);
void SynthesizeMouseEvent(DWORD flags);
