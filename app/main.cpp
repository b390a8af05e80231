// Quendal's entry: the panel and the thread's message loop.
#include "app/panel.h"
#include "app/res/resource.h"

#include <commctrl.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The template's sliders are trackbars, a common-controls class that must be
    // registered before the dialog creates them.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    HWND panel = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PANEL), nullptr,
                                    MainDialogProc, 0);
    // Without its panel the program has nothing to wait for.
    if (!panel)
        return 1;
    ShowWindow(panel, SW_SHOW);
    SetPanelIcons(instance, panel);

    // Alt+F4 is caught before the dialog manager, which would hand it to the focused control:
    // under Wine a drop-down list swallows it (IsCloseKey). Every other message goes to the
    // dialog manager first: it moves the focus with Tab and turns Escape into IDCANCEL, which
    // closes the panel.
    MSG message = {};
    BOOL result;
    while ((result = GetMessageW(&message, nullptr, 0, 0)) != 0 && result != -1) {
        if (IsCloseKey(panel, message)) {
            SendMessageW(panel, WM_SYSCOMMAND, SC_CLOSE, 0);
            continue;
        }
        if (IsDialogMessageW(panel, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CloseIfOpen(panel);
    return static_cast<int>(message.wParam);
}
