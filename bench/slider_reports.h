// A slider drag step timed to the report it makes a controller of the virtual controller
// bus receive, against the same report sent by Wine's own call alone.
#pragma once

#include "bench/bench_table.h"

#include <windows.h>

// The rows of a slider drag step, each set against its platform call alone, and of two of the
// step's parts; the references are timed in the same rounds as the rows, as often.
struct SliderRows {
    Row padSteps{1, "slider drag step to the report at the pad", "steps", 1};
    Row padCalls{1, "XInputSetState alone", "calls", 1};
    Row lookUps{1, "of which the step's 6 GetDlgItem look-ups", "sets of look-ups", 1};
    Row dualSenseSteps{1, "slider drag step to the report at the DualSense", "steps", 1};
    Row dualSenseWrites{1, "WriteFile of the same report alone", "writes", 1};
    Row joystickSteps{1, "slider drag step to the joystick's effect start report", "steps", 1};
    Row joystickCalls{1, "Acquire + SetParameters alone", "calls", 1};
    Row hookedSends{1, "of which each message sent in the panel's thread", "messages", 1};
    Row plainSends{1, "a message sent before anything was acquired", "messages", 1};
};

// A round of the panel's XInput entry of user 0, the bus's default pad.
void GatherPadSlider(HWND panel, HANDLE bus, SliderRows* rows);
// A round of the panel's DirectInput entry of a DualSense on USB, the first DirectInput entry
// when the bus has one.
void GatherDualSenseSlider(HWND panel, HANDLE bus, SliderRows* rows);
// A round of the panel's DirectInput entry 0, the bus's default force-feedback joystick; the
// panel is brought to the foreground, as DirectInput force feedback needs.
void GatherJoystickSlider(HWND panel, HANDLE bus, SliderRows* rows);
void PrintSliderRows(const SliderRows& rows);
