// The controller list, the re-scan button and the two linked sliders.
#include "app/panel_controls.h"

#include "app/panel_requests.h"
#include "app/res/resource.h"
#include "controllers/controller_scan.h"
#include "controllers/controller_table.h"
#include "platform/mouse.h"
#include "platform/window_rect.h"
#include "vibration/vibration.h"
#include "vibration/xinput_hold.h"

#include <commctrl.h>

#include <algorithm>
#include <limits>

namespace {

// The trackbar's channel starts and ends this far inside its window.
constexpr LONG kChannelMargin = 7;

void SetSliderPosition(HWND slider, LPARAM position)
{
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
}

// A click in the channel beside the thumb moves the thumb all the way to the cursor,
// not one page. Without the cursor's place or the slider's rectangle the thumbs stay
// where they are.
void MoveThumbsToCursor(HWND sender, HWND other, bool linked)
{
    POINT cursor;
    RECT rect;
    int position;
    if (GetCursorPosition(&cursor) && GetWindowRectangle(sender, &rect) &&
        PageClickPosition(cursor.x, rect, &position)) {
        SetSliderPosition(sender, position);
        if (linked)
            SetSliderPosition(other, position);
    }
}

// The trackbar has captured the mouse for a click in its channel whether or not the thumbs
// moved; a release and a new press hand the held button back to it, so the user can drag
// on from there.
void HandBackHeldButton()
{
    if (GetAsyncButtonState(VK_LBUTTON) & 0x8000) {
        SynthesizeMouseEvent(MOUSEEVENTF_LEFTUP);
        SynthesizeMouseEvent(MOUSEEVENTF_LEFTDOWN);
    }
}

} // namespace

// A PlayStation pad's interface is held only while its entry is the one driven. Another
// process can add an entry before the selected one, take it out of the list or change its
// text: what ran is silenced whatever the list says, and no tick renews it afterwards.
void StopVibration(HWND panel)
{
    SetSliderPosition(GetDlgItem(panel, IDC_LEFT_SLIDER), 0);
    SetSliderPosition(GetDlgItem(panel, IDC_RIGHT_SLIDER), 0);
    if (controllerTable.selectedEntry != -1)
        SilenceVibration(panel);
    SilenceDriven();
    ReleasePad();
}

// On Windows WMI answers from another process, and while the scan waits for it COM hands the
// panel the messages that other threads and processes send.
void ScanMarked(HWND panel)
{
    controllerTable.scanning = true;
    ScanControllers(panel);
    controllerTable.scanning = false;
}

void OnSelectionChange(HWND panel)
{
    if (DeferIfBusy(PanelRequest::SelectionChange))
        return;
    BeginHandler();
    StopVibration(panel);
    controllerTable.selectedEntry = static_cast<int>(
        SendMessageW(GetDlgItem(panel, IDC_CONTROLLER_LIST), CB_GETCURSEL, 0, 0));
    EndHandler(panel);
}

// The previous scan's objects are let go before the new scan: a device object left
// acquired in exclusive mode would keep the new one for the same controller from its
// force feedback. The scan's mark is set before the silence, and the selection cleared before
// the release, so that a selection change that arrives meanwhile is dropped and nothing
// drives.
void OnRescan(HWND panel)
{
    ControllerTable& table = controllerTable;
    if (DeferIfBusy(PanelRequest::Rescan))
        return;
    BeginHandler();
    table.scanning = true;
    StopVibration(panel);
    table.selectedEntry = -1;
    ReleaseTable();
    ClearTable();
    ScanMarked(panel);
    EndHandler(panel);
}

// A notification that arrives while a handler is under way moves the thumbs but drives
// nothing: the handler under way, or the next notification, sends what the sliders say.
void OnSliderNotification(HWND panel, WORD code, HWND sender)
{
    const bool drives = controllerTable.handlersUnderWay == 0;
    if (drives)
        BeginHandler();
    const bool linked =
        SendMessageW(GetDlgItem(panel, IDC_LINK), BM_GETCHECK, 0, 0) == BST_CHECKED;
    HWND left = GetDlgItem(panel, IDC_LEFT_SLIDER);
    HWND right = GetDlgItem(panel, IDC_RIGHT_SLIDER);
    if (sender != left)
        sender = right;
    HWND other = sender == left ? right : left;

    if (code == TB_PAGEUP || code == TB_PAGEDOWN) {
        MoveThumbsToCursor(sender, other, linked);
        HandBackHeldButton();
    } else if (linked) {
        SetSliderPosition(other, SendMessageW(sender, TBM_GETPOS, 0, 0));
    }
    if (!drives)
        return;
    if (controllerTable.selectedEntry != -1)
        ApplyVibration(panel);
    EndHandler(panel);
}

// 100.0 is divided by the width first: multiplying first would round some clicks the
// other way (a width of 194 and an offset of 97 gives 49 this way, 50 the other).
bool PageClickPosition(LONG cursorX, const RECT& sliderRect, int* position)
{
    // In 64 bits, so that no rectangle or cursor overflows the differences.
    const LONGLONG innerLeft = LONGLONG{sliderRect.left} + kChannelMargin;
    const LONGLONG innerRight = LONGLONG{sliderRect.right} - kChannelMargin;
    // Only a channel of no width would divide by zero. A narrower slider's margins overlap:
    // its negative width gives a value like any other, which the trackbar clamps.
    if (innerRight == innerLeft)
        return false;
    const double value = (100.0 / static_cast<double>(innerRight - innerLeft)) *
                         static_cast<double>(cursorX - innerLeft);
    // Only a cursor far beyond any screen leaves int's range; the trackbar clamps the rest.
    *position = static_cast<int>(std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                                            static_cast<double>(std::numeric_limits<int>::max())));
    return true;
}
