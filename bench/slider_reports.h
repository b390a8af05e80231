// A slider drag step timed to the report it makes a controller of the virtual controller
// bus receive, against the same report sent by Wine's own call alone.
#pragma once

#include <windows.h>

// The panel's XInput entry of user 0, the bus's default pad.
void BenchPadSlider(HWND panel, HANDLE bus);
// The panel's DirectInput entry 0, the bus's default force-feedback joystick; the panel is
// brought to the foreground, as DirectInput force feedback needs.
void BenchJoystickSlider(HWND panel, HANDLE bus);
