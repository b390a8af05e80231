// What the panel does when the user picks a controller, re-scans or moves a slider.
#pragma once

#include <windows.h>

// Both sliders to 0, and that applied to the selected entry's controller.
void StopVibration(HWND panel);

// Scans the controllers and fills the list, then posts the close asked for meanwhile, or
// else the re-scan asked for meanwhile.
void ScanThenPostDeferred(HWND panel);

// What the panel can be asked for while it scans.
enum class PanelRequest { Close, Rescan, SelectionChange };
// True while a scan is under way: a close or a re-scan then waits for the scan's end, and a
// selection change is dropped. The caller does nothing more with the request.
bool DeferIfScanning(PanelRequest request);

void OnSelectionChange(HWND panel);
void OnRescan(HWND panel);
void OnSliderNotification(HWND panel, WORD code, HWND sender);

// The slider position under the cursor for a click in the channel of a slider whose
// window occupies sliderRect (screen pixels); not clamped to 0..100, the trackbar clamps.
// False for a slider 14 pixels wide, whose margins meet: its channel has no width.
bool PageClickPosition(LONG cursorX, const RECT& sliderRect, int* position);
