// The panel: the program's one window, a modeless dialog from the IDD_PANEL template.
#pragma once

#include <windows.h>

INT_PTR CALLBACK MainDialogProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

// Closes the panel as its close box does, unless it has been closed already: the message
// loop can end without a close.
void CloseIfOpen(HWND panel);

// The panel's icons from the module's resources: the large one for the task switcher, the
// small one for the title bar. They live until the process ends.
void SetPanelIcons(HINSTANCE instance, HWND panel);

// Alt+F4 on the panel or one of its controls, which the message loop turns into a close.
bool IsCloseKey(HWND panel, const MSG& message);
