// Drives the controller of the selected list entry with the two slider positions.
#pragma once

#include <windows.h>

void ApplyVibration(HWND panel);
// Drives it with zero speeds or zero force, whatever the sliders read.
void SilenceVibration(HWND panel);
// Gives the effect zero force when it plays one; nothing otherwise.
void SilenceEffect();
// Gives zero to every controller that has run since its last zero, whatever the list holds
// now: the held XInput user, the effect and the PlayStation pad.
void SilenceDriven();
