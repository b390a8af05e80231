// The panel under test, and the user's actions on it sent as its controls send them.
#include "tests/support/panel_fixture.h"

#include "app/panel.h"
#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"

#include <commctrl.h>

void PanelTest::SetUp()
{
    ResetFakePlatform();
    controllerTable = ControllerTable();
}

// The order matters: the window goes first, while the fake devices and the table that its
// procedure works on still stand. The table is released before it is overwritten, and the fake
// platform is reset last. A test may have closed the panel itself, hence the IsWindow check.
void PanelTest::TearDown()
{
    if (IsWindow(panel_))
        DestroyWindow(panel_);
    DrainMessages();
    ReleaseTable();
    controllerTable = ControllerTable();
    ResetFakePlatform();
}

void PanelTest::OpenPanel()
{
    panel_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PANEL), nullptr,
                                MainDialogProc, 0);
    // A failed ASSERT leaves only this function; the caller goes on with a null panel_.
    ASSERT_NE(panel_, nullptr);
}

std::vector<std::wstring> ListTexts(HWND list)
{
    std::vector<std::wstring> texts;
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // The length leaves out the terminator, which CB_GETLBTEXT then writes over the string's
        // own closing null.
        std::wstring text(SendMessageW(list, CB_GETLBTEXTLEN, i, 0), L'\0');
        SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::wstring> PanelTest::ListTexts() const
{
    // Without the leading colons the name would find this member, which takes no argument.
    return ::ListTexts(Control(IDC_CONTROLLER_LIST));
}

LRESULT PanelTest::SliderPosition(int id) const
{
    return SendMessageW(Control(id), TBM_GETPOS, 0, 0);
}

void PanelTest::SetSliderPosition(int id, LPARAM position) const
{
    // TBM_SETPOS sends the parent no notification; a test that wants the panel to react calls
    // Notify afterwards.
    SendMessageW(Control(id), TBM_SETPOS, TRUE, position);
}

void PanelTest::SetLinked(bool linked) const
{
    SendMessageW(Control(IDC_LINK), BM_SETCHECK, linked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void PanelTest::ChooseEntry(int index) const
{
    // CB_SETCURSEL does not send CBN_SELCHANGE either, so the next call sends it as a user's
    // choice would.
    SendMessageW(Control(IDC_CONTROLLER_LIST), CB_SETCURSEL, index, 0);
    SendMessageW(panel_, WM_COMMAND, MAKEWPARAM(IDC_CONTROLLER_LIST, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Control(IDC_CONTROLLER_LIST)));
}

void PanelTest::Notify(int sliderId, WORD code) const
{
    // The position word is 0 whatever the code, so the panel has to ask the slider for its
    // position.
    SendMessageW(panel_, WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(Control(sliderId)));
}

void PanelTest::Command(int id, WORD code) const
{
    SendMessageW(panel_, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(Control(id)));
}
