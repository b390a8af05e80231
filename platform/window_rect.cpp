// The rectangle of one of the panel's windows in screen pixels.
#include "platform/window_rect.h"

BOOL GetWindowRectangle(HWND window, RECT* rect)
{
    return GetWindowRect(window, rect);
}
