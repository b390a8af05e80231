// Drives the controller of the selected list entry with the two slider positions.
#pragma once

#include <windows.h>

void ApplyVibration(HWND panel);
