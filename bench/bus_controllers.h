// The virtual controller bus's children as a bench row wants them attached, seen by Wine's
// DirectInput and XInput before the row is timed.
#pragma once

#include <windows.h>

// Joysticks go in the even slots and pads in the odd ones, so that the first of each is in
// its kind's default slot: at most 4 of each. A DualSense on USB, when wanted, takes slot 2,
// the second joystick's: at most 1 joystick beside it. Every other child is unplugged, and its
// device instances forgotten, so that Plug and Play lists the attached children only. Returns
// when DirectInput lists them all and XInput has a user for each pad; false, with a line on
// the error output, when that does not come within 30 seconds.
bool AttachControllers(HANDLE bus, int joysticks, int pads, bool dualSense = false);
