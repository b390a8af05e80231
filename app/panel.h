// The panel: the program's one window, a modeless dialog from the IDD_PANEL template.
#pragma once

#include <windows.h>

INT_PTR CALLBACK MainDialogProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
