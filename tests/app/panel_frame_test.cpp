// The panel's frame: what it answers, how it opens and how it closes.
#include "app/panel.h"

#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"
#include "tests/support/panel_fixture.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs a live panel window over fakes of DirectInput, XInput and WMI, and checks what it answers,
// shows, sends and releases. The fakes report calls by name through fakePlatform.onCall; a test
// hangs a lambda there to look at the window, or to send it messages, in the middle of a scan or a
// close. Afterwards the tests read the logs in fakePlatform, the program's controllerTable and the
// object counts of FakeObject. Tests that loop over cases rebuild the fixture with TearDown and
// SetUp at the top of the loop, so that a closed panel or an old log does not reach the next case.
bool QuitPending()
{
    MSG message;
    // The quit message belongs to the thread and not to a window, hence the null handle.
    // PM_NOREMOVE leaves it queued, so asking does not eat the message that a later PeekMessageW
    // or DrainMessages has to find.
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// A test starts with the wheel and the pad attached and the panel open, its first scan over. Tests
// that must watch the first scan itself call PanelTest::SetUp and AttachControllers on their own
// and open the panel later.
class PanelFrameTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The controllers have to be in the fakes before the panel opens, because opening it runs
        // the first scan.
        AttachControllers();
        OpenPanel();
    }

    // Puts a wheel at list entry 0, which is driven through DirectInput effects, and a pad at
    // entry 1, which is driven through XInput. The tests choose them by these positions.
    static void AttachControllers()
    {
        fakePlatform.devices = {{L"Wheel", DI8DEVTYPE_DRIVING, 0x00010001, false, {{true}}},
                                {L"Pad", DI8DEVTYPE_GAMEPAD, 0x028E045E}};
        // Ties the pad to XInput: its product value 0x028E045E holds the same two numbers, 0x045E
        // in the low half and 0x028E in the high half. The wheel has no such WMI entry and stays a
        // DirectInput device.
        fakeWmi.deviceIds.push_back(XInputDeviceId(0x045E, 0x028E));
        // Index 1 is the user that the tests later expect in the pad's sends and in the logged
        // call "XInputSetState(1)".
        fakePlatform.xinputConnected[1] = true;
    }
};

TEST_F(PanelFrameTest, OpensVisibleWithTheScanDoneAndNothingSelected)
{
    EXPECT_TRUE(IsWindowVisible(panel_));
    EXPECT_EQ(controllerTable.panel, panel_);
    EXPECT_EQ(ListTexts(), (std::vector<std::wstring>{L"DirectInput0\uFF1AWheel", L"XInput1\uFF1APad"}));
    // CB_GETCURSEL answers CB_ERR when no item is selected. The table's own mark for the same
    // state is -1, and both have to agree.
    EXPECT_EQ(SendMessageW(Control(IDC_CONTROLLER_LIST), CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(controllerTable.selectedEntry, -1);
    EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 0);
    EXPECT_EQ(SliderPosition(IDC_RIGHT_SLIDER), 0);
    EXPECT_EQ(SendMessageW(Control(IDC_LINK), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(PanelFrameTest, AnswersTrueForItsMessagesAndFalseForOthers)
{
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        // The dialog procedure's own answer: TRUE for a message it has dealt with, FALSE to leave
        // it to the dialog manager.
        INT_PTR handled;
    };
    // The close calls are the ones in pairs. A command with an unknown id still answers TRUE, a
    // timer is told by its id, so 1 is refused and kHoldTimer taken, and WM_ENDSESSION with a
    // FALSE wParam means that the session goes on.
    const Case cases[] = {
        {"the link box", WM_COMMAND, MAKEWPARAM(IDC_LINK, BN_CLICKED), TRUE},
        {"an unknown id", WM_COMMAND, MAKEWPARAM(4711, BN_CLICKED), TRUE},
        {"a slider", WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), TRUE},
        {"a mouse move", WM_MOUSEMOVE, 0, FALSE},
        {"a paint", WM_PAINT, 0, FALSE},
        {"a timer", WM_TIMER, 1, FALSE},
        {"the hold's timer, with no hold", WM_TIMER, kHoldTimer, TRUE},
        {"a cancelled log-off", WM_ENDSESSION, FALSE, FALSE},
    };
    // With nothing selected, a slider away from zero shows whether one of the messages resets it,
    // copies it to the other slider or sends it to a device.
    SetSliderPosition(IDC_LEFT_SLIDER, 30);
    // Drops the calls logged while the panel opened, so that the check for an empty log speaks of
    // these messages alone.
    fakePlatform.calls.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A trackbar passes its own handle in the lParam of WM_HSCROLL; the other messages here
        // are sent with 0.
        const LPARAM lParam = c.message == WM_HSCROLL ? reinterpret_cast<LPARAM>(Control(IDC_LEFT_SLIDER)) : 0;
        // The procedure is called directly because SendMessageW would return what the dialog
        // manager makes of the answer.
        EXPECT_EQ(MainDialogProc(panel_, c.message, c.wParam, lParam), c.handled);
    }
    // The panel must outlive the whole table, the cancelled log-off included.
    EXPECT_TRUE(IsWindow(panel_));
    EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 30);
    EXPECT_EQ(SliderPosition(IDC_RIGHT_SLIDER), 0);
    EXPECT_TRUE(fakePlatform.calls.empty());
}

// DirectInput's documentation: the window of a device's cooperative level must not be
// destroyed while the device is active in it. The session's end comes without a WM_CLOSE,
// and the process is ended after it.
TEST_F(PanelFrameTest, EveryCloseReleasesEverythingThenDestroysThePanelAndPostsQuit)
{
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
    };
    const Case cases[] = {
        {"exit button", WM_COMMAND, MAKEWPARAM(IDC_EXIT, BN_CLICKED)},
        {"Escape", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
        {"close box, system menu, Alt+F4", WM_CLOSE, 0},
        {"log-off or shut-down", WM_ENDSESSION, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has destroyed its panel, so each way of closing gets a new one with its
        // own scan.
        TearDown();
        SetUp();
        std::vector<std::string> releasedWhileThePanelExists;
        bool quitBeforeRelease = false;
        fakePlatform.onCall = [&](const std::string& call) {
            if (call.find(".Release") == std::string::npos)
                return;
            // A release that comes after the window is gone is left out of the list. Comparing the
            // list below therefore checks three things at once: which objects are released, in
            // what order, and that the panel still existed.
            if (IsWindow(panel_))
                releasedWhileThePanelExists.push_back(call);
            // Once true it stays true, so a quit message posted before any one of the releases is
            // remembered to the end.
            quitBeforeRelease = quitBeforeRelease || QuitPending();
        };

        SendMessageW(panel_, c.message, c.wParam, 0);
        // The lambda refers to locals of this pass of the loop, so it must be gone before they
        // are, and before the next TearDown makes calls of its own.
        fakePlatform.onCall = nullptr;

        EXPECT_FALSE(IsWindow(panel_));
        EXPECT_EQ(releasedWhileThePanelExists,
                  (std::vector<std::string>{"Wheel.Release", "Pad.Release", "DirectInput.Release"}));
        EXPECT_FALSE(quitBeforeRelease);
        EXPECT_EQ(FakeObject::Held(), 0);
        EXPECT_EQ(FakeObject::OverReleases(), 0);
        MSG quit = {};
        // PM_REMOVE takes the quit message out of the queue. Left there, it would make QuitPending
        // true during the releases of the next case.
        ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(quit.wParam, 0u) << "the exit code";
    }
}

// An XInput pad keeps the last speeds it was given after the program has gone.
TEST_F(PanelFrameTest, ClosingSilencesTheSelectedControllerWhileThePanelStillExists)
{
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
    };
    const Case cases[] = {
        {"a close", WM_CLOSE, 0},
        {"the session's end", WM_ENDSESSION, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Entry 1 is the pad. The slider is then set to 80 and the panel notified, so the pad has
        // a speed that closing must take back.
        ChooseEntry(1);
        SetSliderPosition(IDC_LEFT_SLIDER, 80);
        Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
        bool panelAlive = false;
        fakePlatform.onCall = [&](const std::string& call) {
            if (call.rfind("XInputSetState", 0) == 0)
                panelAlive = IsWindow(panel_) != FALSE;
        };

        SendMessageW(panel_, c.message, c.wParam, 0);
        fakePlatform.onCall = nullptr;

        // An assertion and not an expectation, because back() on an empty vector is undefined.
        ASSERT_FALSE(fakePlatform.xinputSent.empty());
        const FakeXInputSend& last = fakePlatform.xinputSent.back();
        EXPECT_EQ(last.user, 1u);
        EXPECT_EQ(last.left, 0);
        EXPECT_EQ(last.right, 0);
        EXPECT_TRUE(panelAlive);
    }
}

// The devices are let go before the panel's window, so the panel still receives messages
// while they go: from its own controls, and from other processes while DirectInput waits.
TEST_F(PanelFrameTest, NothingThatReachesThePanelOnItsWayOutDrivesAController)
{
    ChooseEntry(1);
    SetSliderPosition(IDC_LEFT_SLIDER, 80);
    Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
    // Forgets the speed just sent for 80, so that what remains after the close was sent by the
    // close or by the messages injected into it.
    fakePlatform.xinputSent.clear();
    bool sent = false;
    fakePlatform.onCall = [&](const std::string& call) {
        // The first release comes after the silence and after both devices were unacquired, when
        // the panel is halfway through its close. The flag makes the hook act once, even if the
        // injected messages cause further calls.
        if (sent || call != "Wheel.Release")
            return;
        sent = true;
        SetSliderPosition(IDC_LEFT_SLIDER, 90);
        Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
        // CB_SETCURSEL changes the list without notifying the parent, so the selection change is
        // sent by hand on the next line. The slider notification after it tries the newly chosen
        // wheel.
        SendMessageW(Control(IDC_CONTROLLER_LIST), CB_SETCURSEL, 0, 0);
        Command(IDC_CONTROLLER_LIST, CBN_SELCHANGE);
        Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
        Command(IDC_RESET);
        // A close inside the close: were it acted on, the devices would be released a second time.
        SendMessageW(panel_, WM_CLOSE, 0, 0);
    };
    // A position in the log rather than an iterator, since the log grows during the close and may
    // move in memory.
    const size_t callsBefore = fakePlatform.calls.size();

    SendMessageW(panel_, WM_CLOSE, 0, 0);

    fakePlatform.onCall = nullptr;
    ASSERT_TRUE(sent);
    ASSERT_EQ(fakePlatform.xinputSent.size(), 1u) << "only the silence";
    EXPECT_EQ(fakePlatform.xinputSent[0].left, 0);
    const std::vector<std::string> calls(fakePlatform.calls.begin() + callsBefore, fakePlatform.calls.end());
    // The exact list leaves no room for an extra call. The silence comes first, then both devices
    // are unacquired, then released, and the DirectInput object goes last. No
    // "DirectInput8Create(instance)" appears, so the injected re-scan did not run.
    EXPECT_EQ(calls, (std::vector<std::string>{"XInputSetState(1)", "Wheel.Unacquire", "Pad.Unacquire",
                                               "Wheel.Release", "Pad.Release", "DirectInput.Release"}));
    EXPECT_FALSE(IsWindow(panel_));
    EXPECT_EQ(FakeObject::Held(), 0);
    EXPECT_EQ(FakeObject::OverReleases(), 0);
}

// DirectInput can hand the panel the messages of other processes while it silences and lets
// go of the devices, as a re-scan or a close makes it. Sent from inside the first device's
// calls, a slider notification, a selection change, a re-scan and a close reach no
// controller: only the silence does, the re-scan scans once, and a close that arrives during
// it follows it. Each object is released once.
TEST_F(PanelFrameTest, WhatArrivesWhileARescanOrACloseLetsTheDevicesGoDrivesNothing)
{
    struct Way {
        const char* name;
        UINT message;
        WPARAM wParam;
    };
    const Way ways[] = {
        {"a re-scan", WM_COMMAND, MAKEWPARAM(IDC_RESET, BN_CLICKED)},
        {"a close", WM_CLOSE, 0},
    };
    // Positions in the list. As there are two, kPad - entry names the other one: 1 - 0 gives the
    // pad while the wheel is chosen, 1 - 1 gives the wheel while the pad is chosen.
    const int kWheel = 0, kPad = 1;
    for (const Way& way : ways) {
        for (const int entry : {kWheel, kPad}) {
            // The wheel's silence acquires it; the pad's goes to XInput.
            for (const char* during : {"Wheel.Acquire", "Wheel.Unacquire", "Wheel.Release"}) {
                // With the pad chosen nothing acquires the wheel, so the hook would never fire and
                // the assertion on sent would fail. That leaves three moments for the wheel and
                // two for the pad, ten runs over both ways.
                if (entry == kPad && std::string(during) == "Wheel.Acquire")
                    continue;
                SCOPED_TRACE(std::string(way.name) + ", " + (entry == kPad ? "pad" : "wheel") +
                             " chosen, sent from inside " + during);
                TearDown();
                SetUp();
                ChooseEntry(entry);
                SetSliderPosition(IDC_LEFT_SLIDER, 80);
                Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
                fakePlatform.xinputSent.clear();
                // Both logs are emptied because the speed of 80 went to one or the other,
                // depending on the chosen entry.
                fakePlatform.effectCalls.clear();
                bool sent = false;
                fakePlatform.onCall = [&](const std::string& call) {
                    if (sent || call != during)
                        return;
                    sent = true;
                    SetSliderPosition(IDC_LEFT_SLIDER, 90);
                    Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
                    // Switches to the controller that was not chosen, so the notification after it
                    // would drive that one if the panel still listened.
                    SendMessageW(Control(IDC_CONTROLLER_LIST), CB_SETCURSEL, kPad - entry, 0);
                    Command(IDC_CONTROLLER_LIST, CBN_SELCHANGE);
                    Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
                    Command(IDC_RESET);
                    SendMessageW(panel_, WM_CLOSE, 0, 0);
                };
                const size_t callsBefore = fakePlatform.calls.size();

                SendMessageW(panel_, way.message, way.wParam, 0);

                fakePlatform.onCall = nullptr;
                ASSERT_TRUE(sent);
                const std::vector<std::string> calls(fakePlatform.calls.begin() + callsBefore,
                                                     fakePlatform.calls.end());
                // The pad's speeds are logged in xinputSent and the wheel's in effectCalls. The
                // one log must hold a single zero and the other nothing, which also shows that the
                // switch to the other entry had no effect.
                if (entry == kPad) {
                    ASSERT_EQ(fakePlatform.xinputSent.size(), 1u) << "only the silence";
                    EXPECT_EQ(fakePlatform.xinputSent[0].left, 0);
                    EXPECT_TRUE(fakePlatform.effectCalls.empty());
                } else {
                    EXPECT_TRUE(fakePlatform.xinputSent.empty());
                    ASSERT_EQ(fakePlatform.effectCalls.size(), 1u) << "only the silence";
                    EXPECT_EQ(fakePlatform.effectCalls[0].magnitude, 0);
                }
                // Counts from callsBefore on: the wheel's one acquire belongs to its silence. With
                // the pad chosen there is none, although the injected messages select the wheel.
                EXPECT_EQ(std::count(calls.begin(), calls.end(), "Wheel.Acquire"), entry == kWheel ? 1 : 0);
                // One creation of the DirectInput object stands for one scan. A re-scan counts
                // once in spite of the second one sent inside it, and a close does not scan at
                // all.
                EXPECT_EQ(std::count(calls.begin(), calls.end(), "DirectInput8Create(instance)"),
                          way.message == WM_CLOSE ? 0 : 1)
                    << "scans";
                EXPECT_EQ(FakeObject::OverReleases(), 0);
                EXPECT_EQ(FakeObject::CallsAfterRelease(), 0);
                // A re-scan puts the injected close off, so the panel is still there when
                // SendMessageW returns and goes when the queue is drained. With a close it is gone
                // already. Both ways then meet in the checks below.
                if (way.message != WM_CLOSE) {
                    EXPECT_EQ(controllerTable.selectedEntry, -1);
                    EXPECT_TRUE(IsWindow(panel_));
                    EXPECT_TRUE(DrainMessages()) << "the close sent during the re-scan follows it";
                }
                EXPECT_FALSE(IsWindow(panel_));
                EXPECT_EQ(FakeObject::Held(), 0);
                EXPECT_EQ(FakeObject::OverReleases(), 0);
            }
        }
    }
}

// A WM_QUIT posted to the program's thread, or a WM_DESTROY sent by another process, ends the
// message loop with the panel open; after the loop it is closed as the close box closes it,
// and a panel that closed already is left alone.
TEST_F(PanelFrameTest, AfterTheLoopAPanelLeftOpenIsSilencedReleasedAndDestroyed)
{
    ChooseEntry(1);
    SetSliderPosition(IDC_LEFT_SLIDER, 80);
    Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
    fakePlatform.xinputSent.clear();
    // Sending WM_DESTROY runs the panel's handler but destroys no window; DestroyWindow does that.
    // This leaves a pending quit together with a panel that is still open.
    SendMessageW(panel_, WM_DESTROY, 0, 0);
    EXPECT_TRUE(QuitPending());

    CloseIfOpen(panel_);

    ASSERT_EQ(fakePlatform.xinputSent.size(), 1u);
    EXPECT_EQ(fakePlatform.xinputSent[0].left, 0);
    EXPECT_FALSE(IsWindow(panel_));
    EXPECT_EQ(FakeObject::Held(), 0);
    const size_t callsAfterClose = fakePlatform.calls.size();

    // The handle now names a window that no longer exists, and the second call must add nothing to
    // the log.
    CloseIfOpen(panel_);

    EXPECT_EQ(fakePlatform.calls.size(), callsAfterClose) << "nothing silenced or released twice";
    EXPECT_EQ(FakeObject::OverReleases(), 0);
}

// Another process can send WM_INITDIALOG once the panel is up, or while its scan waits on
// WMI: the panel initialises once, and the table keeps what it holds.
TEST_F(PanelFrameTest, AnotherInitialisationIsIgnored)
{
    for (const bool duringScan : {false, true}) {
        SCOPED_TRACE(duringScan ? "during a re-scan" : "once the panel is up");
        TearDown();
        SetUp();
        ChooseEntry(0);
        SetSliderPosition(IDC_LEFT_SLIDER, 40);
        Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
        bool delivered = false;
        fakePlatform.onCall = [&](const std::string& call) {
            // "Next(" is the start of the name under which the fake WMI reports its enumeration,
            // so the message arrives while the scan is waiting. Without a re-scan the hook stays
            // idle unless the second initialisation wrongly starts a scan.
            if (delivered || call.rfind("Next(", 0) != 0)
                return;
            delivered = true;
            SendMessageW(panel_, WM_INITDIALOG, 0, 0);
        };
        const size_t callsBefore = fakePlatform.calls.size();
        // Counts when it is called and not when it is defined, so it sees the calls logged in
        // between.
        const auto scans = [&] {
            return std::count(fakePlatform.calls.begin() + callsBefore, fakePlatform.calls.end(),
                              "DirectInput8Create(instance)");
        };
        // The pointers themselves are kept, to be compared after the message: the table must still
        // hold the same device objects.
        const std::vector<IDirectInputDevice8W*> devicesBefore = controllerTable.devices;

        if (duringScan) {
            Command(IDC_RESET);
            ASSERT_TRUE(delivered);
        } else {
            SendMessageW(panel_, WM_INITDIALOG, 0, 0);
        }
        fakePlatform.onCall = nullptr;

        // The one scan is the re-scan that was asked for; the initialisation message adds none.
        EXPECT_EQ(scans(), duringScan ? 1 : 0);
        EXPECT_FALSE(controllerTable.scanning) << "the scan has ended";
        EXPECT_TRUE(IsWindowEnabled(Control(IDC_CONTROLLER_LIST)));
        EXPECT_EQ(ListTexts(), (std::vector<std::wstring>{L"DirectInput0\uFF1AWheel", L"XInput1\uFF1APad"}));
        // A re-scan clears the selection by itself, so what was chosen and set can be compared in
        // the other case only.
        if (!duringScan) {
            EXPECT_EQ(controllerTable.devices, devicesBefore) << "the table keeps its devices";
            EXPECT_EQ(controllerTable.selectedEntry, 0);
            EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 40);
        }
        EXPECT_EQ(FakeObject::Held(), 4 - (duringScan ? 1 : 0))
            << "the DirectInput object, two device objects and, before a re-scan, the effect";
        SendMessageW(panel_, WM_CLOSE, 0, 0);
        EXPECT_EQ(FakeObject::Held(), 0);
        EXPECT_EQ(FakeObject::OverReleases(), 0);
    }
}

// On Windows WMI answers from another process, and while the scan waits for it COM hands
// the panel the messages that other threads and processes send. Here they are sent from
// inside the fake WMI's Next, while the scan asks about its first device, after a slider
// has been moved there: a re-scan that follows brings it back to rest.
TEST_F(PanelFrameTest, ACloseOrARescanDuringAScanFollowsIt)
{
    // The wParam of a click on the exit and the re-scan button, as the buttons would send it.
    constexpr WPARAM kExit = MAKEWPARAM(IDC_EXIT, BN_CLICKED);
    constexpr WPARAM kRescan = MAKEWPARAM(IDC_RESET, BN_CLICKED);
    struct Sent {
        UINT message;
        WPARAM wParam;
    };
    struct Case {
        const char* name;
        bool opening; // during the panel's first scan, else during a re-scan
        // Sent in this order, one after the other, from inside the same call of Next.
        std::vector<Sent> sent;
        bool closes;
        int scans; // once the messages that the scan left are handled
    };
    // Requests that arrive during a scan are kept and not stacked. Two re-scans lead to one more
    // scan, 2 in all, and a close cancels a re-scan asked for before it, so that case stays at 1.
    const Case cases[] = {
        {"close box during the first scan", true, {{WM_CLOSE, 0}}, true, 1},
        {"close box during a re-scan", false, {{WM_CLOSE, 0}}, true, 1},
        {"exit button during a re-scan", false, {{WM_COMMAND, kExit}}, true, 1},
        {"re-scan during the first scan", true, {{WM_COMMAND, kRescan}}, false, 2},
        {"re-scan during a re-scan", false, {{WM_COMMAND, kRescan}}, false, 2},
        {"two re-scans during a re-scan", false, {{WM_COMMAND, kRescan}, {WM_COMMAND, kRescan}}, false, 2},
        {"re-scan, then close box, during a re-scan", false, {{WM_COMMAND, kRescan}, {WM_CLOSE, 0}}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // The base SetUp and not the fixture's own, which would open the panel at once. For the
        // first scan the hook must be in place before OpenPanel.
        PanelTest::SetUp();
        AttachControllers();
        if (!c.opening)
            OpenPanel();
        bool delivered = false;
        bool openAfterDelivery = false;
        fakePlatform.onCall = [&](const std::string& call) {
            if (delivered || call.rfind("Next(", 0) != 0)
                return;
            delivered = true;
            // Taken from the table because during the first scan OpenPanel has not returned yet.
            HWND panel = controllerTable.panel;
            HWND left = GetDlgItem(panel, IDC_LEFT_SLIDER);
            // TBM_SETPOS moves the slider without notifying the panel, so the scroll message that
            // a user's drag would cause is sent separately.
            SendMessageW(left, TBM_SETPOS, TRUE, 70);
            SendMessageW(panel, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 0), reinterpret_cast<LPARAM>(left));
            for (const Sent& sent : c.sent)
                SendMessageW(panel, sent.message, sent.wParam, 0);
            // The panel must still stand once the messages have been sent, even where one of them
            // was a close: destroying it here would pull it from under the scan.
            openAfterDelivery = IsWindow(panel) != FALSE;
        };
        const size_t callsBefore = fakePlatform.calls.size();
        const auto scans = [&] {
            return std::count(fakePlatform.calls.begin() + callsBefore, fakePlatform.calls.end(),
                              "DirectInput8Create(instance)");
        };

        if (c.opening)
            OpenPanel();
        else
            Command(IDC_RESET);
        fakePlatform.onCall = nullptr;

        ASSERT_TRUE(delivered);
        EXPECT_TRUE(openAfterDelivery);
        EXPECT_EQ(FakeObject::CallsAfterRelease(), 0);
        EXPECT_EQ(FakeObject::OverReleases(), 0);
        // Checked before the queue is drained: up to here the messages have been noted and not
        // carried out.
        EXPECT_EQ(scans(), 1) << "nothing interrupts the scan under way";
        ASSERT_TRUE(IsWindow(panel_));
        EXPECT_EQ(ListTexts(), (std::vector<std::wstring>{L"DirectInput0\uFF1AWheel", L"XInput1\uFF1APad"}));
        EXPECT_EQ(FakeObject::Held(), 3) << "the scan's DirectInput object and its two device objects";

        // Handles what the scan left behind, the postponed close or re-scan, and tells whether a
        // quit message was found.
        const bool quit = DrainMessages();

        EXPECT_EQ(IsWindow(panel_) == FALSE, c.closes) << "the panel is gone";
        EXPECT_EQ(quit, c.closes) << "the quit message was posted";
        EXPECT_EQ(scans(), c.scans) << "scans once the messages are handled";
        // After a following re-scan the count is 3 again: the first scan's three objects were let
        // go and three new ones made. A higher number would mean that the old ones leaked.
        EXPECT_EQ(FakeObject::Held(), c.closes ? 0 : 3);
        EXPECT_EQ(FakeObject::OverReleases(), 0);
        EXPECT_EQ(FakeObject::CallsAfterRelease(), 0);
        if (!c.closes) {
            EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 0) << "the re-scan that followed brings the slider to rest";
            EXPECT_EQ(controllerTable.selectedEntry, -1);
            EXPECT_EQ(ListTexts(), (std::vector<std::wstring>{L"DirectInput0\uFF1AWheel", L"XInput1\uFF1APad"}));
        }
    }
}

// The scan can take seconds: the panel shows itself first, and keeps the list out of reach
// and the wait cursor up until the scan ends. The fake WMI's Next, which every device of a
// scan calls, looks at all three while the scan waits on it.
TEST_F(PanelFrameTest, DuringEveryScanThePanelIsShownTheListDisabledAndTheCursorWaiting)
{
    // System cursors are shared, so loading one again gives the same handle. This lets GetCursor
    // be compared by handle, and the cursors need not be destroyed.
    const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "the first scan" : "a re-scan");
        TearDown();
        PanelTest::SetUp();
        AttachControllers();
        if (!opening)
            OpenPanel();
        int asked = 0;
        std::vector<std::string> wrong;
        fakePlatform.onCall = [&](const std::string& call) {
            // Unlike the hooks that act once, this one looks at every Next, so a state lost
            // between the first and the second device is noticed too.
            if (call.rfind("Next(", 0) != 0)
                return;
            ++asked;
            HWND panel = controllerTable.panel;
            if (!IsWindowVisible(panel))
                wrong.push_back("at Next " + std::to_string(asked) + " the panel is hidden");
            if (IsWindowEnabled(GetDlgItem(panel, IDC_CONTROLLER_LIST)))
                wrong.push_back("at Next " + std::to_string(asked) + " the list is enabled");
            if (GetCursor() != wait)
                wrong.push_back("at Next " + std::to_string(asked) + " the cursor is not the wait cursor");
        };

        if (opening)
            OpenPanel();
        else
            Command(IDC_RESET);
        fakePlatform.onCall = nullptr;

        // Without this the test would pass on an empty list of faults if the scan had never called
        // Next.
        ASSERT_GE(asked, 2) << "each of the two devices asks WMI";
        EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
        EXPECT_TRUE(IsWindowEnabled(Control(IDC_CONTROLLER_LIST))) << "after the scan";
        EXPECT_EQ(GetCursor(), arrow) << "after the scan";
    }
}

// The icons as the window holds them, set by the program's own code from the resources
// linked into this test program, which are the program's.
TEST_F(PanelFrameTest, HoldsALargeIconOf32PixelsAndASmallOneOf16InColour)
{
    SetPanelIcons(GetModuleHandleW(nullptr), panel_);

    struct Case {
        const char* name;
        WPARAM which;
        LONG size;
    };
    for (const Case& c : {Case{"ICON_BIG", ICON_BIG, 32}, Case{"ICON_SMALL", ICON_SMALL, 16}}) {
        SCOPED_TRACE(c.name);
        // The window keeps the icon; the test borrows the handle and does not destroy it.
        HICON icon = reinterpret_cast<HICON>(SendMessageW(panel_, WM_GETICON, c.which, 0));
        ASSERT_NE(icon, nullptr) << "the window holds no icon";
        ICONINFO info = {};
        // GetIconInfo makes new bitmaps that the caller must delete. They are measured first and
        // deleted before the checks, since a failing assertion would leave the function early.
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour = {};
        BITMAP mask = {};
        // A monochrome icon has no colour bitmap. Its mask is then twice as high, holding both
        // halves, so the sizes mean something only once colour is established.
        const bool hasColour = info.hbmColor && GetObjectW(info.hbmColor, sizeof(colour), &colour) != 0;
        GetObjectW(info.hbmMask, sizeof(mask), &mask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        EXPECT_TRUE(info.fIcon) << "a cursor, not an icon";
        ASSERT_TRUE(hasColour) << "a monochrome icon";
        EXPECT_EQ(colour.bmWidth, c.size) << "the held icon's width";
        EXPECT_EQ(colour.bmHeight, c.size) << "the held icon's height";
        EXPECT_EQ(mask.bmWidth, c.size) << "the width of the held icon's mask";
    }
}

TEST_F(PanelFrameTest, OnlyAltF4OnThePanelOrItsControlsIsTheCloseKey)
{
    constexpr LPARAM kF4 = 0x003E0001;                // one press of scan code 0x3E
    // KF_ALTDOWN is 0x2000 for the high word, so the shift gives 0x20000000 and the whole value is
    // 0x203E0001.
    constexpr LPARAM kAltF4 = kF4 | KF_ALTDOWN << 16; // bit 29: Alt was down
    // A popup without a parent or owner, so it is neither the panel nor one of its controls.
    HWND elsewhere = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(elsewhere, nullptr);
    struct Case {
        const char* name;
        HWND window;
        UINT message;
        WPARAM key;
        LPARAM lParam;
        bool closes;
    };
    // Each refused case differs from a real Alt+F4 in one respect: the Alt bit, the direction of
    // the key, the key or the window. A released key also has bits 30 and 31 set, which makes its
    // lParam 0xE03E0001.
    const Case cases[] = {
        {"Alt+F4 on the panel", panel_, WM_SYSKEYDOWN, VK_F4, kAltF4, true},
        {"Alt+F4 on the controller list", Control(IDC_CONTROLLER_LIST), WM_SYSKEYDOWN, VK_F4, kAltF4, true},
        {"F4 without Alt, as it comes while nothing has the focus", panel_, WM_SYSKEYDOWN, VK_F4, kF4, false},
        {"Alt+F4 released", panel_, WM_SYSKEYUP, VK_F4, static_cast<LPARAM>(kAltF4 | 0xC0000000), false},
        {"Alt+F5", panel_, WM_SYSKEYDOWN, VK_F5, kAltF4, false},
        {"Alt+F4 on another window", elsewhere, WM_SYSKEYDOWN, VK_F4, kAltF4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is only shown to IsCloseKey and never dispatched, so the panel stays open
        // for all the cases.
        MSG message = {c.window, c.message, c.key, c.lParam};
        EXPECT_EQ(IsCloseKey(panel_, message), c.closes);
    }
    DestroyWindow(elsewhere);
}

} // namespace
