// What the panel does when the user picks a controller, re-scans or moves a slider.
#pragma once

#include <windows.h>

// Both sliders to 0, and that applied to the selected entry's controller and to every
// controller that has run since its last zero.
void StopVibration(HWND panel);

// Scans the controllers and fills the list, marked as a scan.
void ScanMarked(HWND panel);

void OnSelectionChange(HWND panel);
void OnRescan(HWND panel);
void OnSliderNotification(HWND panel, WORD code, HWND sender);

// The slider position under the cursor for a click in the channel of a slider whose
// window occupies sliderRect (screen pixels); not clamped to 0..100, the trackbar clamps.
// False for a slider 14 pixels wide, whose margins meet: its channel has no width.
bool PageClickPosition(LONG cursorX, const RECT& sliderRect, int* position);
