// Drives the controller of the selected list entry with the two slider positions.
#pragma once

#include <windows.h>

void ApplyVibration(HWND panel);
// Drives it with zero speeds or zero force, whatever the sliders read.
void SilenceVibration(HWND panel);
