// The panel's dialog procedure and icons: opening and closing, and the dispatch of every
// control's notifications to their handlers.
#include "app/panel.h"

#include "app/panel_controls.h"
#include "app/panel_requests.h"
#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "vibration/xinput_hold.h"

namespace {

void OnInitDialog(HWND panel)
{
    // Another process can send the message again once the panel is up: the table would be
    // cleared under the devices it holds, or a second scan started inside the first.
    if (controllerTable.panel)
        return;
    controllerTable.panel = panel;
    ClearTable();
    // Visible before the scan, which can take a while under the wait cursor.
    ShowWindow(panel, SW_SHOW);
    BeginHandler();
    ScanMarked(panel);
    EndHandler(panel);
}

// An XInput controller keeps the last speeds it was given after this program has gone:
// every controller that ran is silenced before the panel goes away. The panel is marked
// closed first: whatever reaches it while DirectInput silences and lets go drives nothing.
// DirectInput's devices are let go before their cooperative level's window, which must
// outlive every device that is active in it.
void OnClose(HWND panel)
{
    controllerTable.closed = true;
    StopVibration(panel);
    ReleaseTable();
    DestroyWindow(panel);
}

void SetPanelIcon(HINSTANCE instance, HWND panel, int iconId, int size, WPARAM which)
{
    HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON, size, size,
                             LR_LOADTRANSPARENT);
    SendMessageW(panel, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
}

// Another process can send the panel WM_TIMER with any id, and with an lParam that names
// no function of this program: only the hold's id renews, and only a hold that the panel
// has. A tick that arrives while a handler is under way renews nothing: the handler sends
// the speeds itself, or ends the hold.
bool OnTimer(HWND panel, WPARAM timer)
{
    if (timer != kHoldTimer)
        return false;
    if (controllerTable.handlersUnderWay != 0)
        return true;
    BeginHandler();
    RenewHeldSpeeds();
    EndHandler(panel);
    return true;
}

void OnCommand(HWND panel, WPARAM wParam)
{
    if (HIWORD(wParam) == CBN_SELCHANGE) {
        OnSelectionChange(panel);
        return;
    }
    switch (LOWORD(wParam)) {
    case IDC_EXIT:
    case IDCANCEL: // the Escape key, as the dialog manager reports it
        SendMessageW(panel, WM_CLOSE, 0, 0);
        break;
    case IDC_RESET:
        OnRescan(panel);
        break;
    }
}

} // namespace

INT_PTR CALLBACK MainDialogProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The controllers are silenced and released: whatever reaches the panel on its way out,
    // from its controls or from another process, drives nothing.
    if (controllerTable.closed && message != WM_DESTROY)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(panel);
        return TRUE;
    case WM_COMMAND:
        OnCommand(panel, wParam);
        return TRUE;
    case WM_HSCROLL:
        OnSliderNotification(panel, LOWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_TIMER:
        return OnTimer(panel, wParam);
    case WM_CLOSE:
        if (!DeferIfBusy(PanelRequest::Close))
            OnClose(panel);
        return TRUE;
    case WM_ENDSESSION:
        // Windows ends the process after a session's end without a WM_CLOSE. A log-off that
        // was cancelled changes nothing.
        if (!wParam)
            return FALSE;
        if (!DeferIfBusy(PanelRequest::SessionEnd))
            OnClose(panel);
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return TRUE;
    }
    return FALSE;
}

// A WM_QUIT that another process posts to the program's thread, or a WM_DESTROY that it
// sends, ends the message loop while the panel is open: it is closed as the close box would.
// No handler is under way once the loop has ended.
void CloseIfOpen(HWND panel)
{
    if (!controllerTable.closed)
        OnClose(panel);
}

void SetPanelIcons(HINSTANCE instance, HWND panel)
{
    SetPanelIcon(instance, panel, IDI_PANEL_LARGE, 32, ICON_BIG);
    SetPanelIcon(instance, panel, IDI_PANEL_SMALL, 16, ICON_SMALL);
}

// Wine's drop-down list swallows every system key while it has the focus, Alt+F4 among
// them; Windows passes it on to the panel. The panel opens with the focus on that list.
// A plain F4 also arrives as a system key while no control has the focus: the system tells
// them apart by Alt's bit in lParam, and so does the panel.
bool IsCloseKey(HWND panel, const MSG& message)
{
    return message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 &&
           (HIWORD(message.lParam) & KF_ALTDOWN) != 0 &&
           (message.hwnd == panel || IsChild(panel, message.hwnd));
}
