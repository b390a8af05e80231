// The one place that creates DirectInput; test builds link a fake in its place.
#pragma once

#include <windows.h>
#include <dinput.h>

HRESULT CreateDirectInput(HINSTANCE instance, IDirectInput8W** directInput);
