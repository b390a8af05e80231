// A window's rectangle on the screen, as the channel click and the scan read it; test
// builds link a fake in its place, so that a test can make the call fail.
#pragma once

#include <windows.h>

BOOL GetWindowRectangle(HWND window, RECT* rect);
