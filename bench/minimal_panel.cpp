// The least a program can do to show Quendal's panel: the same template from the same
// resources, no scan, no controllers. What Quendal64.exe's start and memory are set against.
#include "app/res/resource.h"

#include <windows.h>
#include <commctrl.h>

namespace {

// Closing ends the program at once, so the benchmark's WM_CLOSE is all it waits for.
INT_PTR CALLBACK MinimalDialogProc(HWND panel, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(panel);
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return TRUE;
    }
    return FALSE;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The template's sliders are trackbars: without their class the dialog is not made.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    HWND panel = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PANEL), nullptr,
                                    MinimalDialogProc, 0);
    if (!panel)
        return 1;
    ShowWindow(panel, SW_SHOW);

    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
