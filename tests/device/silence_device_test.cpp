// What the controllers see when the user switches, re-scans and closes: silence before
// every hand-over, and a joystick released so that it can be driven again.
#include "app/res/resource.h"
#include "tests/device/device_fixture.h"

#include <functional>

namespace {

using SilenceDeviceTest = DeviceTest;

const wchar_t kPadEntry[] = L"XInput0\uFF1A";
const wchar_t kJoystickEntry[] = L"DirectInput0\uFF1A";

// wineboot waits up to 5 s for each answer of a window that is slow to give it.
constexpr DWORD kSessionEndTimeoutMs = 60000;

bool PadAt(const std::vector<VbusRecord>& records, UINT16 left, UINT16 right)
{
    PadRumble rumble = {};
    return LastRumble(OfSlot(records, VBUS_DEFAULT_PAD_SLOT), &rumble) && RumbleIs(rumble, left, right);
}

bool JoystickAt(const std::vector<VbusRecord>& records, INT16 wanted)
{
    JoystickEffect effect;
    return LastForce(OfSlot(records, VBUS_DEFAULT_JOYSTICK_SLOT), &effect) && effect.magnitude == wanted &&
           effect.started;
}

// The sequence number of the first record of the joystick that satisfies the condition.
bool FirstOf(const std::vector<VbusRecord>& records, const std::function<bool(const VbusRecord&)>& is,
             UINT32* sequence)
{
    for (const VbusRecord& record : records) {
        if (record.slot == VBUS_DEFAULT_JOYSTICK_SLOT && is(record)) {
            *sequence = record.sequence;
            return true;
        }
    }
    return false;
}

bool IsStop(const VbusRecord& record)
{
    return JoystickReportOf(record) == JoystickReport::EffectOperation && EffectCommand(record) == 3;
}

bool IsReset(const VbusRecord& record)
{
    return JoystickReportOf(record) == JoystickReport::DeviceControl && ControlCommand(record) == 4;
}

bool IsSilence(const VbusRecord& record)
{
    return JoystickReportOf(record) == JoystickReport::SetConstantForce && ConstantForceMagnitude(record) == 0;
}

TEST_F(SilenceDeviceTest, ChoosingAnotherEntrySilencesTheControllerChosenBefore)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Choose(kPadEntry));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
    ASSERT_TRUE(WaitForRecords("the pad's left motor at full speed",
                               [](const std::vector<VbusRecord>& r) { return PadAt(r, 65535, 0); }));

    ASSERT_NO_FATAL_FAILURE(Choose(kJoystickEntry));
    EXPECT_TRUE(WaitForRecords("the pad silenced", [](const std::vector<VbusRecord>& r) { return PadAt(r, 0, 0); }));
    EXPECT_TRUE(WaitForSliders(0, 0));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(OfSlot(Records(), VBUS_DEFAULT_JOYSTICK_SLOT).empty())
        << "the newly chosen joystick receives nothing until a slider moves";

    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
    ASSERT_TRUE(WaitForRecords("the joystick at full force",
                               [](const std::vector<VbusRecord>& r) { return JoystickAt(r, 10000); }));
    ASSERT_NO_FATAL_FAILURE(Choose(kPadEntry));
    EXPECT_TRUE(WaitForRecords("the joystick silenced",
                               [](const std::vector<VbusRecord>& r) { return JoystickAt(r, 0); }));
    CloseWithEscape();
}

TEST_F(SilenceDeviceTest, EveryWayOfClosingSilencesTheChosenControllerBeforeReleasingIt)
{
    struct Way {
        const char* name;
        std::function<void()> close;
    };
    const Way ways[] = {
        {"Escape", [] { PressKey(VK_ESCAPE); }},
        {"Alt+F4", [] { PressChord({VK_MENU, VK_F4}); }},
        {"the exit button", [this] { PressButton(IDC_EXIT); }},
        {"the close box", [this] { program_->Ask(program_->Panel(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(Choose(kPadEntry));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
        ASSERT_TRUE(WaitForRecords("the pad's right motor at full speed",
                                   [](const std::vector<VbusRecord>& r) { return PadAt(r, 0, 65535); }));
        ASSERT_NO_FATAL_FAILURE(Choose(kJoystickEntry));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
        ASSERT_TRUE(WaitForRecords("the joystick at full force",
                                   [](const std::vector<VbusRecord>& r) { return JoystickAt(r, 10000); }));

        const UINT32 beforeClose = Mark();
        way.close();
        ASSERT_NO_FATAL_FAILURE(ExpectEndsWithCodeZero());
        const std::vector<VbusRecord> closing = RecordsSince(beforeClose);
        UINT32 silence = 0, stop = 0, reset = 0;
        EXPECT_TRUE(FirstOf(closing, IsSilence, &silence)) << "no zero force at the close:\n"
                                                           << Describe(closing);
        EXPECT_TRUE(FirstOf(closing, IsStop, &stop)) << "the effect was not stopped:\n"
                                                     << Describe(closing);
        EXPECT_TRUE(FirstOf(closing, IsReset, &reset)) << "the joystick was not reset:\n"
                                                       << Describe(closing);
        EXPECT_LT(silence, stop) << "the silence comes before the release";
        EXPECT_LT(stop, reset) << "the release stops the effect, then resets the joystick";
        program_.reset();
    }
}

// On log-off or shut-down Windows sends the panel WM_QUERYENDSESSION and WM_ENDSESSION, then
// ends the process without a WM_CLOSE; a WM_QUIT that another process posts to the panel's
// thread ends its message loop without a window hearing of it. Either way a pad would keep
// its last speeds after the program.
TEST_F(SilenceDeviceTest, TheSessionsEndAndAQuitPostedByAnotherProcessSilenceTheChosenControllerBeforeTheEnd)
{
    struct Row {
        const char* name;
        const wchar_t* entry;
        std::function<bool(const std::vector<VbusRecord>&)> running;
        bool quit; // else the session's end
    };
    const auto padRunning = [](const std::vector<VbusRecord>& r) { return PadAt(r, 65535, 65535); };
    const auto joystickRunning = [](const std::vector<VbusRecord>& r) { return JoystickAt(r, 10000); };
    const Row rows[] = {
        {"the session's end, the pad at full speed", kPadEntry, padRunning, false},
        {"the session's end, the joystick at full force", kJoystickEntry, joystickRunning, false},
        {"a quit, the pad at full speed", kPadEntry, padRunning, true},
        {"a quit, the joystick at full force", kJoystickEntry, joystickRunning, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(Choose(row.entry));
        ASSERT_NO_FATAL_FAILURE(SetLinked(true));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
        ASSERT_TRUE(WaitForRecords(row.name, row.running));

        const UINT32 beforeEnd = Mark();
        if (row.quit) {
            const DWORD thread = GetWindowThreadProcessId(program_->Panel(), nullptr);
            ASSERT_TRUE(PostThreadMessageW(thread, WM_QUIT, 0, 0)) << "error " << GetLastError();
        } else {
            ASSERT_TRUE(EndSession(kSessionEndTimeoutMs));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectEndsWithCodeZero());
        const std::vector<VbusRecord> ending = RecordsSince(beforeEnd);
        if (row.entry == kPadEntry) {
            EXPECT_TRUE(PadAt(ending, 0, 0)) << "the pad was not silenced:\n"
                                             << Describe(ending);
        } else {
            UINT32 silence = 0, stop = 0;
            EXPECT_TRUE(FirstOf(ending, IsSilence, &silence)) << "no zero force:\n"
                                                              << Describe(ending);
            EXPECT_TRUE(FirstOf(ending, IsStop, &stop)) << "the effect was not stopped:\n"
                                                        << Describe(ending);
            EXPECT_LT(silence, stop) << "the silence comes before the release";
        }
        program_.reset();
    }
}

// Exclusive access left behind by the scan before would keep the joystick from force
// feedback after the re-scan; the effect of the old device object is let go with it. An
// entry still chosen after the re-scan would be whichever now stands where the old one stood.
TEST_F(SilenceDeviceTest, ARescanReleasesTheJoystickLeavesNothingChosenAndDrivesItAgainOnceChosen)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Choose(kJoystickEntry));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 30));
    ASSERT_TRUE(WaitForRecords("the joystick at 3000",
                               [](const std::vector<VbusRecord>& r) { return JoystickAt(r, 3000); }));

    const UINT32 beforeRescan = Mark();
    ASSERT_NO_FATAL_FAILURE(PressButton(IDC_RESET));
    ASSERT_TRUE(WaitForSliders(0, 0));
    ASSERT_TRUE(WaitForEntries(2));
    UINT32 silence = 0, stop = 0, reset = 0;
    EXPECT_TRUE(WaitFor(
        "the old device object released", [&] {
            const std::vector<VbusRecord> since = RecordsSince(beforeRescan);
            return FirstOf(since, IsSilence, &silence) && FirstOf(since, IsStop, &stop) &&
                   FirstOf(since, IsReset, &reset);
        },
        kReactionTimeoutMs))
        << Describe(RecordsSince(beforeRescan));
    EXPECT_LT(silence, stop) << "silenced before released";
    // The old device objects go before the scan empties the list, and while DirectInput lets
    // them go the panel answers other processes' messages: the list is read until the scan
    // has emptied and refilled it.
    EXPECT_TRUE(WaitFor(
        "no entry chosen after the re-scan",
        [&] { return program_->Ask(IDC_CONTROLLER_LIST, CB_GETCURSEL) == CB_ERR; },
        kReactionTimeoutMs))
        << "the list's selection is " << program_->Ask(IDC_CONTROLLER_LIST, CB_GETCURSEL);

    const UINT32 unchosen = Mark();
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 60));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(RecordsSince(unchosen).empty())
        << "a slider moved before any choice after the re-scan drove:\n"
        << Describe(RecordsSince(unchosen));

    ASSERT_NO_FATAL_FAILURE(Choose(kJoystickEntry));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 40));
    EXPECT_TRUE(WaitForRecords("the joystick at 4000 once more",
                               [](const std::vector<VbusRecord>& r) { return JoystickAt(r, 4000); }));
    CloseWithEscape();
}

} // namespace
