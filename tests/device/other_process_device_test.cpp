// What another process can do to the panel through its messages: add an entry to the list,
// give the sliders a range of its own. The controllers still get only what the program's
// rules make of it.
#include "app/res/resource.h"
#include "tests/device/device_fixture.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using OtherProcessDeviceTest = DeviceTest;

const wchar_t kPadEntry[] = L"XInput0\uFF1A";
const wchar_t kJoystickEntry[] = L"DirectInput0\uFF1A";

// "X" reads as an XInput entry whose number lies beyond its end.
TEST_F(OtherProcessDeviceTest, AnEntryShorterThanItsPrefixDrivesNoController)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const wchar_t shortEntry[] = L"X";
    ASSERT_GE(program_->Ask(program_->Control(IDC_CONTROLLER_LIST), CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(shortEntry)),
              0);
    const std::vector<std::wstring> listed = {std::wstring(kJoystickEntry) + kJoystickName, shortEntry,
                                              std::wstring(kPadEntry) + kPadName};
    ASSERT_EQ(ListTexts(), listed);
    ASSERT_NO_FATAL_FAILURE(Choose(shortEntry));

    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Records().empty()) << "the controllers heard:\n"
                                   << Describe(Records());
    CloseWithEscape();
}

// Two positions of 20,000,000 are 2,000,000,000 each in a direction, and their magnitude
// lies beyond LONG's range.
TEST_F(OtherProcessDeviceTest, SlidersGivenARangeOf20MillionDriveAtMostTheStrongestOutput)
{
    struct Row {
        const char* name;
        const wchar_t* entry;
        std::string what;
        std::function<bool(const std::vector<VbusRecord>&)> holds;
    };
    const Row rows[] = {
        {"the joystick", kJoystickEntry, "a constant force of 10000 at 135 degrees, started",
         [](const std::vector<VbusRecord>& records) {
             JoystickEffect effect;
             return LastForce(OfSlot(records, VBUS_DEFAULT_JOYSTICK_SLOT), &effect) && effect.magnitude == 10000 &&
                    effect.directions == std::vector<UINT16>{13500, 0} && effect.started;
         }},
        {"the pad", kPadEntry, "both of the pad's motors at 65535",
         [](const std::vector<VbusRecord>& records) {
             PadRumble rumble = {};
             return LastRumble(OfSlot(records, VBUS_DEFAULT_PAD_SLOT), &rumble) && RumbleIs(rumble, 65535, 65535);
         }},
    };
    constexpr LPARAM kRangeEnd = 20000000;
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const int id : {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}) {
        program_->Ask(program_->Control(id), TBM_SETRANGEMAX, TRUE, kRangeEnd);
        ASSERT_EQ(program_->Ask(id, TBM_GETRANGEMAX), kRangeEnd);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Choose(row.entry));
        const UINT32 chosen = Mark();
        for (const int id : {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}) {
            ASSERT_NO_FATAL_FAILURE(FocusOn(id));
            PressKey(VK_END);
            ASSERT_TRUE(WaitFor(
                "the slider at the end of its range",
                [&] { return program_->Ask(id, TBM_GETPOS) == kRangeEnd; }, kReactionTimeoutMs));
        }
        EXPECT_TRUE(WaitFor(
            row.what, [&] { return row.holds(RecordsSince(chosen)); }, kReactionTimeoutMs))
            << "the controllers heard:\n"
            << Describe(RecordsSince(chosen));
    }
    CloseWithEscape();
}

// The thumbs go back to 0 at a close, but a slider whose minimum another process raised to 50
// cannot go below it: the silence is zero speeds and zero force all the same.
TEST_F(OtherProcessDeviceTest, SlidersGivenAMinimumOf50StillLeaveTheControllerSilentAtTheClose)
{
    struct Row {
        const char* name;
        const wchar_t* entry;
        std::string what;
        std::function<bool(const std::vector<VbusRecord>&)> silent;
    };
    const Row rows[] = {
        {"the pad", kPadEntry, "both of the pad's motors at 0",
         [](const std::vector<VbusRecord>& records) {
             PadRumble rumble = {};
             return LastRumble(OfSlot(records, VBUS_DEFAULT_PAD_SLOT), &rumble) && RumbleIs(rumble, 0, 0);
         }},
        {"the joystick", kJoystickEntry, "a constant force of 0 last",
         [](const std::vector<VbusRecord>& records) {
             JoystickEffect effect;
             return LastForce(OfSlot(records, VBUS_DEFAULT_JOYSTICK_SLOT), &effect) && effect.magnitude == 0;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(Choose(row.entry));
        ASSERT_NO_FATAL_FAILURE(SetLinked(true));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
        for (const int id : {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}) {
            program_->Ask(program_->Control(id), TBM_SETRANGEMIN, TRUE, 50);
            ASSERT_EQ(program_->Ask(id, TBM_GETRANGEMIN), 50);
        }
        ASSERT_TRUE(Settle());

        const UINT32 beforeClose = Mark();
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
        const std::vector<VbusRecord> closing = RecordsSince(beforeClose);
        EXPECT_TRUE(row.silent(closing)) << row.what << "; the controllers heard:\n"
                                         << Describe(closing);
        program_.reset();
    }
}

// The last record of the slot that sets its motors; false when none does.
bool LastMotors(const std::vector<VbusRecord>& records, UINT32 slot, UINT32 kind, VbusRecord* last, bool* running)
{
    bool found = false;
    for (const VbusRecord& record : OfSlot(records, slot)) {
        bool runs = false;
        if (SetsMotors(record, kind, &runs)) {
            *last = record;
            *running = runs;
            found = true;
        }
    }
    return found;
}

// Another process changes the list under the chosen entry: an entry added before it moves
// it, so the index the program stored for its choice names the entry before it, or the added
// one; a list emptied leaves that index naming nothing. The close still silences what ran, and
// the silence reaches the controller before the program ends.
TEST_F(OtherProcessDeviceTest, AListChangedUnderTheChosenEntryLeavesNothingRunningAtTheClose)
{
    constexpr UINT32 kDualSenseSlot = 2;
    struct Controller {
        const char* name;
        const wchar_t* entry;
        UINT32 slot;
        UINT32 kind;
    };
    const Controller controllers[] = {
        {"the DualSense", L"DirectInput0\uFF1A", kDualSenseSlot, VBUS_DUALSENSE},
        {"the XInput pad", kPadEntry, VBUS_DEFAULT_PAD_SLOT, VBUS_PAD},
        {"the joystick", L"DirectInput1\uFF1A", VBUS_DEFAULT_JOYSTICK_SLOT, VBUS_JOYSTICK},
    };
    // '(' sorts before every letter: before "DirectInput0", the first entry.
    static const wchar_t added[] = L"(an entry of another program)";
    struct Change {
        const char* name;
        UINT message;
        LPARAM text;
        LRESULT entriesAfter;
    };
    const Change changes[] = {
        {"an entry added before it", CB_ADDSTRING, reinterpret_cast<LPARAM>(added), 4},
        {"the list emptied", CB_RESETCONTENT, 0, 0},
    };
    ASSERT_TRUE(Plug(kDualSenseSlot, DefaultChild(VBUS_DUALSENSE)));
    ASSERT_TRUE(WaitForControllers(3));
    for (const Change& change : changes) {
        for (const Controller& controller : controllers) {
            SCOPED_TRACE(std::string(controller.name) + ", " + change.name);
            const UINT32 opened = Mark();
            ASSERT_NO_FATAL_FAILURE(Open());
            ASSERT_NO_FATAL_FAILURE(Choose(controller.entry));
            ASSERT_NO_FATAL_FAILURE(SetLinked(true));
            ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
            ASSERT_TRUE(WaitForRecords(std::string(controller.name) + " running",
                                       [&](const std::vector<VbusRecord>& records) {
                                           VbusRecord last = {};
                                           bool running = false;
                                           return LastMotors(records, controller.slot, controller.kind, &last,
                                                             &running) &&
                                                  running;
                                       }));
            ASSERT_TRUE(Settle());
            program_->Ask(program_->Control(IDC_CONTROLLER_LIST), change.message, 0, change.text);
            ASSERT_EQ(Ask(IDC_CONTROLLER_LIST, CB_GETCOUNT), change.entriesAfter);
            if (change.message == CB_ADDSTRING) {
                ASSERT_EQ(ListTexts().front(), added) << "the added entry sorts first";
            }

            PressKey(VK_ESCAPE);
            ASSERT_NO_FATAL_FAILURE(ExpectEndsWithCodeZero());
            LARGE_INTEGER ended = {};
            QueryPerformanceCounter(&ended);
            const std::vector<VbusRecord> records = RecordsSince(opened);
            VbusRecord last = {};
            bool running = true;
            ASSERT_TRUE(LastMotors(records, controller.slot, controller.kind, &last, &running))
                << Describe(records);
            EXPECT_FALSE(running) << "the last report leaves it running:\n"
                                  << Describe(OfSlot(records, controller.slot));
            EXPECT_LE(last.time, ended.QuadPart) << "the last report came after the program had ended";
            program_.reset();
        }
    }
}

// WM_INITDIALOG sent once the panel is up: a second initialisation would clear the table under
// the device objects it holds, one of them acquired exclusively with its effect, and list the
// controllers anew with none chosen in the list while the panel still drove the one chosen
// before. Windows would then refuse the new device object the joystick that the forgotten one
// still holds; Wine lets both acquire it, so here the list is what shows it.
TEST_F(OtherProcessDeviceTest, AnInitialisationSentOnceThePanelIsUpChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Choose(kJoystickEntry));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 30));
    ASSERT_TRUE(WaitForRecords("the joystick at 3000", [](const std::vector<VbusRecord>& records) {
        JoystickEffect effect;
        return LastForce(OfSlot(records, VBUS_DEFAULT_JOYSTICK_SLOT), &effect) && effect.magnitude == 3000;
    }));

    const LRESULT chosen = program_->Ask(IDC_CONTROLLER_LIST, CB_GETCURSEL);
    program_->Ask(program_->Panel(), WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(WaitForScan());
    EXPECT_EQ(ListTexts(), (std::vector<std::wstring>{std::wstring(kJoystickEntry) + kJoystickName,
                                                      std::wstring(kPadEntry) + kPadName}));
    EXPECT_EQ(program_->Ask(IDC_CONTROLLER_LIST, CB_GETCURSEL), chosen) << "the chosen entry is still shown";
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 40));
    EXPECT_TRUE(WaitForRecords("the joystick at 5000", [](const std::vector<VbusRecord>& records) {
        JoystickEffect effect;
        return LastForce(OfSlot(records, VBUS_DEFAULT_JOYSTICK_SLOT), &effect) && effect.magnitude == 5000 &&
               effect.started;
    }));

    const UINT32 beforeClose = Mark();
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
    const std::vector<VbusRecord> closing = RecordsSince(beforeClose);
    EXPECT_TRUE(std::any_of(closing.begin(), closing.end(), [](const VbusRecord& record) {
        return JoystickReportOf(record) == JoystickReport::DeviceControl && ControlCommand(record) == 4;
    })) << "the joystick was not let go at the close:\n"
        << Describe(closing);
}

} // namespace
