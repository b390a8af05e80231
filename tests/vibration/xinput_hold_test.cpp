// XInput speeds renewed while they are not both zero, on the real panel and its real timer.
#include "vibration/xinput_hold.h"

#include "app/panel.h"
#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"
#include "tests/support/panel_fixture.h"

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// These are positions in the panel's list, used to choose an entry and to delete or replace one;
// SetUp asserts the order they rely on.
constexpr int kWheel = 0;     // "DirectInput0：Wheel"
constexpr int kDualSense = 1; // "DirectInput1：DualSense"
constexpr int kPad = 2;       // "XInput2：Pad"

const wchar_t kDualSensePath[] = L"\\\\?\\hid#vid_054c&pid_0ce6#1#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// What XInput was sent, one "user: left/right" each.
std::vector<std::string> Sent()
{
    std::vector<std::string> sent;
    for (const FakeXInputSend& send : fakePlatform.xinputSent)
        sent.push_back(std::to_string(send.user) + ": " + std::to_string(send.left) + "/" + std::to_string(send.right));
    return sent;
}

// The same form as an element of Sent, so expected and recorded sends compare as plain text.
std::string Speeds(DWORD user, WORD left, WORD right)
{
    return std::to_string(user) + ": " + std::to_string(left) + "/" + std::to_string(right);
}

class XInputHoldTest : public PanelTest {
protected:
    // Several tests call TearDown and SetUp again for each row, so this must build the same
    // devices and a fresh panel every time.
    void SetUp() override
    {
        PanelTest::SetUp();
        // The id holds the product in its high word and the vendor in its low word, as
        // ReadPadProduct reads it: 0x028E045E is vendor 0x045E, product 0x028E.
        fakePlatform.devices = {{L"Pad", DI8DEVTYPE_GAMEPAD, 0x028E045E},
                                {L"Wheel", DI8DEVTYPE_DRIVING, 0x00010001, false, {{true}, {true}}},
                                {L"DualSense", DI8DEVTYPE_GAMEPAD, MAKELONG(0x054C, 0x0CE6)}};
        fakePlatform.devices[2].hidPath = kDualSensePath;
        // 48 is a length that IsPadReportOverUsb accepts for product 0x0CE6, so the DualSense gets
        // its own report unless a test changes the length.
        fakePlatform.hidInterfaces = {{kDualSensePath, false, 48}};
        // The same vendor and product as the Pad device, which the list below shows once, as an
        // XInput entry.
        fakeWmi.deviceIds.push_back(XInputDeviceId(0x045E, 0x028E));
        fakePlatform.xinputConnected[2] = true;
        OpenPanel();
        ASSERT_EQ(ListTexts(), (std::vector<std::wstring>{L"DirectInput0\uFF1AWheel", L"DirectInput1\uFF1ADualSense",
                                                          L"XInput2\uFF1APad"}));
        fakePlatform.calls.clear();
    }

    // Both sliders set, then one notification: one send.
    void DriveAt(LPARAM left, LPARAM right)
    {
        SetSliderPosition(IDC_LEFT_SLIDER, left);
        SetSliderPosition(IDC_RIGHT_SLIDER, right);
        // One slider's notification is enough, because ApplyVibration reads both positions
        // whichever slider moved.
        Notify(IDC_LEFT_SLIDER, TB_THUMBTRACK);
    }

    // SendMessageW returns only after the window procedure has handled the message, so a test
    // needs no waiting and can check the result on the next line.
    void Tick(WPARAM timer = kHoldTimer, LPARAM lParam = 0) const
    {
        SendMessageW(panel_, WM_TIMER, timer, lParam);
    }

    // Whether the panel's hold timer was running; it is stopped by the question.
    bool TimerWasRunning() const { return KillTimer(panel_, kHoldTimer) != FALSE; }
};

TEST_F(XInputHoldTest, EachTickSendsTheHeldSpeedsAgainWithTheLowestBitOfEachNonZeroSpeedFlipped)
{
    struct Row {
        const char* name;
        LPARAM left, right;
        WORD leftSpeed, rightSpeed;
        WORD leftRenewed, rightRenewed;
    };
    // MotorSpeed multiplies by 655.35 and drops the fraction: 50 gives 32767.5, sent as 32767, and
    // 3 gives 1966.05, sent as 1966. Flipping the lowest bit turns these into 32766 and 1967. A
    // zero stays zero, so a renewal never starts a motor that was off.
    const Row rows[] = {
        {"left 100", 100, 0, 65535, 0, 65534, 0},
        {"right 1", 0, 1, 0, 655, 0, 654},
        {"left 1, right 100", 1, 100, 655, 65535, 654, 65534},
        {"left 50, right 3: an even speed goes up by 1", 50, 3, 32767, 1966, 32766, 1967},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChooseEntry(kPad);
        // Choosing the entry may itself send something, such as the zero that ends the previous
        // row's hold; only the sends from the drive on are compared.
        fakePlatform.xinputSent.clear();

        DriveAt(row.left, row.right);
        // Three ticks tell a flip from a steady drift: the second must return to the speeds first
        // sent, and the third must leave them again.
        Tick();
        Tick();
        Tick();

        const std::string sent = Speeds(2, row.leftSpeed, row.rightSpeed);
        const std::string renewed = Speeds(2, row.leftRenewed, row.rightRenewed);
        EXPECT_EQ(Sent(), (std::vector<std::string>{sent, renewed, sent, renewed}))
            << "the slider's send, then one renewal per tick";
    }
}

// One motor at zero is still a hold; both at zero end it, and the next speeds start another.
TEST_F(XInputHoldTest, ZeroSpeedsEndTheHoldAndStopTheTimer)
{
    ChooseEntry(kPad);
    DriveAt(100, 40);
    DriveAt(0, 40);
    fakePlatform.xinputSent.clear();
    Tick();
    // 40 gives 26214, an even speed, so its renewal is 26215; the left motor stays at 0.
    EXPECT_EQ(Sent(), std::vector<std::string>{Speeds(2, 0, 26215)}) << "the right motor alone is still held";

    DriveAt(0, 0);
    // This drops the zero send of the drive itself, so that a renewal by the tick would be the
    // only entry.
    fakePlatform.xinputSent.clear();
    Tick();
    EXPECT_EQ(Sent(), std::vector<std::string>{}) << "a tick after zero speeds";
    EXPECT_FALSE(TimerWasRunning()) << "the timer outlived the hold";

    // The timer is known to be stopped here, so this drive has to start it anew. 20 gives 13107,
    // renewed as 13106.
    DriveAt(20, 0);
    Tick();
    EXPECT_EQ(Sent(), (std::vector<std::string>{Speeds(2, 13107, 0), Speeds(2, 13106, 0)}));
    EXPECT_TRUE(TimerWasRunning()) << "the next hold started no timer";
}

// The timer itself: a renewal no sooner than the period, and each well inside winebus's
// cut-off of 1000 ms, after which the pad would stop.
TEST_F(XInputHoldTest, TheTimerRenewsEveryQuarterSecond)
{
    ChooseEntry(kPad);
    std::vector<ULONGLONG> times;
    // The drive's own send is recorded too, so times[0] is the start from which the first renewal
    // is measured.
    fakePlatform.onCall = [&](const std::string& call) {
        if (call.rfind("XInputSetState", 0) == 0)
            times.push_back(GetTickCount64());
    };
    DriveAt(100, 0);
    // A timer that never fires then fails the test instead of hanging it.
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (times.size() < 4 && GetTickCount64() < deadline) {
        // With no handles this sleeps until a message arrives or 50 ms pass, so the deadline is
        // checked even when no timer message comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        DrainMessages();
    }
    // The callback refers to the local times, so it must be gone before the test returns, the
    // early return of the assertion below included.
    fakePlatform.onCall = nullptr;

    ASSERT_EQ(times.size(), 4u) << "the send and three renewals within 5 s";
    EXPECT_EQ(Sent(), (std::vector<std::string>{Speeds(2, 65535, 0), Speeds(2, 65534, 0), Speeds(2, 65535, 0),
                                                Speeds(2, 65534, 0)}));
    for (size_t i = 1; i < times.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "renewal " << i);
        // The margin below 250 ms allows for the coarse steps in which GetTickCount64 advances.
        EXPECT_GE(times[i] - times[i - 1], 230u) << "ms after the send before";
        EXPECT_LT(times[i] - times[i - 1], 1000u) << "ms after the send before";
    }
}

// Whatever else reaches the panel meanwhile: a tick comes at every platform call of the way
// out. Another process can also take the chosen entry out of the list or make it too long
// to read, and the held user is silenced all the same.
TEST_F(XInputHoldTest, EveryWayOutGivesTheHeldUserZeroOnceAndEndsTheHold)
{
    struct Way {
        const char* name;
        std::function<void()> take;
        // Whether the window still exists afterwards, and can be sent another tick and asked about
        // its timer.
        bool panelStays;
    };
    const Way ways[] = {
        {"choosing another entry", [this] { ChooseEntry(kWheel); }, true},
        {"a re-scan", [this] { Command(IDC_RESET); }, true},
        {"the exit button", [this] { Command(IDC_EXIT); }, false},
        {"Escape", [this] { Command(IDCANCEL); }, false},
        {"the session's end", [this] { SendMessageW(panel_, WM_ENDSESSION, TRUE, 0); }, false},
        {"a quit from another process", [this] {
             // Sending WM_DESTROY runs the panel's handler but does not destroy the window, which
             // is why it is closed separately afterwards.
             SendMessageW(panel_, WM_DESTROY, 0, 0);
             CloseIfOpen(panel_);
         },
         false},
    };
    struct Meddling {
        const char* name;
        std::function<void()> meddle;
    };
    const Meddling meddlings[] = {
        {"the list as the scan filled it", [] {}},
        {"the chosen entry taken out of the list",
         [this] { SendMessageW(Control(IDC_CONTROLLER_LIST), CB_DELETESTRING, kPad, 0); }},
        {"the chosen entry made 256 units long", [this] {
             HWND list = Control(IDC_CONTROLLER_LIST);
             // The prefix is 8 units long, and 248 more make 256.
             const std::wstring text = L"XInput2\uFF1A" + std::wstring(248, L'n');
             // A combo box cannot change an entry's text in place. Inserting at the same index
             // keeps selectedEntry pointing at the replacement.
             SendMessageW(list, CB_DELETESTRING, kPad, 0);
             SendMessageW(list, CB_INSERTSTRING, kPad, reinterpret_cast<LPARAM>(text.c_str()));
         }},
    };
    for (const Meddling& meddling : meddlings) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + ", " + meddling.name);
            // A way out may have closed the panel, so each pair of way and meddling starts on a
            // new one.
            TearDown();
            SetUp();
            ChooseEntry(kPad);
            SetLinked(true);
            DriveAt(100, 100);
            meddling.meddle();
            fakePlatform.xinputSent.clear();
            bool ticking = false;
            fakePlatform.onCall = [&](const std::string&) {
                // A tick can make platform calls that come back here; without the flag it would
                // recurse. Once the window is gone there is nothing left to tick.
                if (ticking || !IsWindow(panel_))
                    return;
                ticking = true;
                Tick();
                ticking = false;
            };

            way.take();
            fakePlatform.onCall = nullptr;
            if (way.panelStays)
                Tick();

            // A tick that arrives during the zero send and still finds a hold would add a renewal
            // to this list, so the hold must already be over by then.
            EXPECT_EQ(Sent(), std::vector<std::string>{Speeds(2, 0, 0)}) << "what XInput was sent from the way out on";
            EXPECT_EQ(controllerTable.heldUser, -1);
            if (way.panelStays) {
                EXPECT_FALSE(TimerWasRunning()) << "the timer outlived the hold";
            }
        }
    }
}

// Another process can replace the chosen entry with one that names another controller or
// none: the user held before is not left running while the panel drives another.
TEST_F(XInputHoldTest, AnEntryThatNoLongerNamesTheHeldUserGivesItZeroFirst)
{
    struct Row {
        const char* name;
        const wchar_t* entry;
        std::vector<std::string> sent; // by a drive to 0 and 60, then a tick
        size_t wheelEffects;
    };
    // 60 gives 39321, renewed as 39320. XInput7 is outside the users 0 to 3, so XInputUserOf
    // answers -1 and nothing is driven after the zero for user 2.
    const Row rows[] = {
        {"another user's", L"XInput3\uFF1AOther", {Speeds(2, 0, 0), Speeds(3, 0, 39321), Speeds(3, 0, 39320)}, 0},
        {"a DirectInput entry", L"DirectInput0\uFF1AWheel", {Speeds(2, 0, 0)}, 2},
        {"an XInput entry of no user", L"XInput7\uFF1ANobody", {Speeds(2, 0, 0)}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ChooseEntry(kPad);
        DriveAt(100, 0);
        HWND list = Control(IDC_CONTROLLER_LIST);
        SendMessageW(list, CB_DELETESTRING, kPad, 0);
        SendMessageW(list, CB_INSERTSTRING, kPad, reinterpret_cast<LPARAM>(row.entry));
        fakePlatform.xinputSent.clear();
        fakePlatform.effectCalls.clear();

        // The replacement alone notifies nobody here; it is this drive that makes ApplyToEntry
        // compare the entry's user with heldUser and silence user 2 before driving anything else.
        DriveAt(0, 60);
        Tick();

        EXPECT_EQ(Sent(), row.sent);
        EXPECT_EQ(fakePlatform.effectCalls.size(), row.wheelEffects) << "the wheel's effect calls";
    }
}

// Another process can send the panel WM_TIMER with any id and any lParam; the panel calls
// nothing through lParam, or this test would crash.
TEST_F(XInputHoldTest, ATickWithoutAHoldOrWithAnotherIdSendsNothing)
{
    struct Row {
        const char* name;
        std::function<void()> arrange;
        WPARAM timer;
        LPARAM lParam;
    };
    const Row rows[] = {
        {"nothing chosen", [] {}, kHoldTimer, 0x1234},
        {"the pad chosen, the sliders at 0", [this] { ChooseEntry(kPad); }, kHoldTimer, 0},
        {"the pad driven back to 0", [this] {
             ChooseEntry(kPad);
             DriveAt(30, 30);
             DriveAt(0, 0);
         },
         kHoldTimer, 0},
        {"the pad held, timer 0", [this] {
             ChooseEntry(kPad);
             DriveAt(30, 30);
         },
         0, 0},
        {"the pad held, timer 2", [this] {
             ChooseEntry(kPad);
             DriveAt(30, 30);
         },
         kHoldTimer + 1, 0x1234},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        row.arrange();
        // The calls made while arranging the row are dropped, so that even one platform call of
        // any kind by the tick fails the check.
        fakePlatform.calls.clear();

        Tick(row.timer, row.lParam);

        EXPECT_EQ(fakePlatform.calls, std::vector<std::string>{}) << "the platform calls of the tick";
    }
}

// Only XInput speeds are renewed: a DirectInput effect is given an infinite duration, and a pad's
// report is written once per drive.
TEST_F(XInputHoldTest, DirectInputAndPlayStationEntriesStartNoHold)
{
    struct Row {
        const char* name;
        int entry;
        std::function<void()> arrange;
    };
    const Row rows[] = {
        {"the wheel's constant force", kWheel, [] {}},
        {"the DualSense's own report", kDualSense, [] {}},
        {"the DualSense over Bluetooth, which takes the DirectInput steps", kDualSense,
         [] { fakePlatform.hidInterfaces[0].outputReportLength = 78; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // The report length must be set before the first drive, since OpenPad reads it then and
        // the verdict is kept. At 78 the interface is closed again, DrivePlayStationPad returns
        // false and the entry gets an effect.
        row.arrange();
        ChooseEntry(row.entry);
        DriveAt(100, 100);
        // Without this, an entry that was never driven would pass the checks below for the wrong
        // reason.
        ASSERT_FALSE(fakePlatform.calls.empty()) << "the entry was driven";
        fakePlatform.calls.clear();

        Tick();

        EXPECT_EQ(fakePlatform.calls, std::vector<std::string>{}) << "the platform calls of the tick";
        EXPECT_EQ(controllerTable.heldUser, -1);
        EXPECT_FALSE(TimerWasRunning());
    }
}

} // namespace
