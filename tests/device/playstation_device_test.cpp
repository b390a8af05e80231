// PlayStation pads, which DirectInput lists without force feedback, driven over USB through
// their own output report: what the sliders make of the two motors, the silence on every way
// out of the entry, nothing at all for a pad over Bluetooth, and a panel that goes on when
// every write fails or when the pad stops answering.
#include "app/res/resource.h"
#include "tests/device/device_fixture.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr UINT32 kPadSlot = 2;
constexpr UINT16 kSony = 0x054c;
const wchar_t kWirelessController[] = L"Wireless Controller";
const wchar_t kDirectInput0[] = L"DirectInput0\uFF1A";
const wchar_t kDirectInput1[] = L"DirectInput1\uFF1A";
const wchar_t kXInput0[] = L"XInput0\uFF1A";

// wineboot waits up to 5 s for each answer of a window that is slow to give it.
constexpr DWORD kSessionEndTimeoutMs = 60000;

struct Pad {
    const char* name;
    UINT32 kind;
    UINT16 productId;
    // The product string the pad reports. The entry shows the name DirectInput gives it,
    // which for the USB ids that Wine knows is Wine's own: Wine 8 does not know the DualSense
    // Edge's id and takes this string; Wine 10 knows it and says "Wireless Controller".
    const wchar_t* product;
    // The USB output report: its bytes with the id, and the flags that select the motors alone.
    UINT32 reportLength;
    UINT8 motorFlags;
    // DirectInput lists devices in the order of their interfaces' paths: a USB pad's
    // "vid_054c" before the joystick's "vid_1209", a Bluetooth pad's "{00001124-…" after it.
    const wchar_t* entry;
    const wchar_t* joystickEntry;
};

void PrintTo(const Pad& pad, std::ostream* out)
{
    *out << pad.name;
}

const Pad kDualShock4 = {"DualShock4", VBUS_DUALSHOCK4, 0x09cc, kWirelessController, 32, 0x01,
                         kDirectInput0, kDirectInput1};
const Pad kDualShock4FirstModel = {"DualShock4FirstModel", VBUS_DUALSHOCK4, 0x05c4, kWirelessController, 32, 0x01,
                                   kDirectInput0, kDirectInput1};
// The DualShock 4's USB wireless adapter declares the pad's own reports.
const Pad kDualShock4Adapter = {"DualShock4WirelessAdapter", VBUS_DUALSHOCK4, 0x0ba0, kWirelessController, 32,
                                0x01, kDirectInput0, kDirectInput1};
const Pad kDualSense = {"DualSense", VBUS_DUALSENSE, 0x0ce6, kWirelessController, 48, 0x03,
                        kDirectInput0, kDirectInput1};
const Pad kDualSenseEdge = {"DualSenseEdge", VBUS_DUALSENSE_EDGE, 0x0df2, L"DualSense Edge Wireless Controller", 64,
                            0x03, kDirectInput0, kDirectInput1};
const Pad kDualShock4OverBluetooth = {"DualShock4OverBluetooth", VBUS_DUALSHOCK4_BLUETOOTH, 0x09cc,
                                      kWirelessController, 0, 0, kDirectInput1, kDirectInput0};
const Pad kDualSenseOverBluetooth = {"DualSenseOverBluetooth", VBUS_DUALSENSE_BLUETOOTH, 0x0ce6,
                                     kWirelessController, 0, 0, kDirectInput1, kDirectInput0};

bool MotorsAt(const Pad& pad, const std::vector<VbusRecord>& records, UINT8 strong, UINT8 weak)
{
    PlayStationRumble rumble = {};
    bool found = false;
    for (const VbusRecord& record : OfSlot(records, kPadSlot))
        found = DecodePlayStationRumble(record, pad.kind, &rumble) || found;
    return found && rumble.strong == strong && rumble.weak == weak;
}

// Each report that reached the pad is its USB output report, as long as the pad declares it,
// written through its HID interface, with the flags that select the motors and nothing else
// set: the light bar, the player lights, the triggers' effects and the audio stay as they
// were. The reports that are not, described; empty when all are.
std::string WrongReports(const Pad& pad, const std::vector<VbusRecord>& records, bool failing)
{
    constexpr size_t kShown = 5;
    std::vector<VbusRecord> wrong;
    size_t count = 0;
    for (const VbusRecord& record : OfSlot(records, kPadSlot)) {
        PlayStationRumble rumble = {};
        const bool motors = DecodePlayStationRumble(record, pad.kind, &rumble);
        if (!motors || record.type != VBUS_WRITE_REPORT || record.length != pad.reportLength ||
            rumble.flags != pad.motorFlags || rumble.othersSet || (record.failed != 0) != failing) {
            if (++count <= kShown)
                wrong.push_back(record);
        }
    }
    if (wrong.empty())
        return "";
    return Describe(wrong) + (count > kShown ? "  and " + std::to_string(count - kShown) + " more\n" : "");
}

std::vector<VbusRecord> OfOtherSlots(const std::vector<VbusRecord>& records)
{
    std::vector<VbusRecord> others;
    std::copy_if(records.begin(), records.end(), std::back_inserter(others),
                 [](const VbusRecord& record) { return record.slot != kPadSlot; });
    return others;
}

bool PadAt(const std::vector<VbusRecord>& records, UINT16 left, UINT16 right)
{
    PadRumble rumble = {};
    return LastRumble(OfSlot(records, VBUS_DEFAULT_PAD_SLOT), &rumble) && RumbleIs(rumble, left, right);
}

bool JoystickAt(const std::vector<VbusRecord>& records, INT16 magnitude)
{
    JoystickEffect effect;
    return LastForce(OfSlot(records, VBUS_DEFAULT_JOYSTICK_SLOT), &effect) && effect.magnitude == magnitude &&
           effect.started;
}

struct WindowSearch {
    DWORD process;
    HWND panel;
    std::vector<std::wstring> shown;
};

BOOL CALLBACK NoteShownWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && window != search->panel && IsWindowVisible(window)) {
        wchar_t name[64] = {}, title[128] = {};
        GetClassNameW(window, name, 64);
        GetWindowTextW(window, title, 128);
        search->shown.push_back(std::wstring(name) + L" \"" + title + L"\"");
    }
    return TRUE;
}

// The program's windows on screen other than its panel, by class and title: a message box
// would be one.
std::vector<std::wstring> OtherWindowsShown(HWND panel)
{
    WindowSearch search = {0, panel, {}};
    GetWindowThreadProcessId(panel, &search.process);
    EnumWindows(NoteShownWindow, reinterpret_cast<LPARAM>(&search));
    return search.shown;
}

class PlayStationDeviceFixture : public DeviceTest {
protected:
    // The pad plugged beside the bus's joystick and XInput pad, the panel open on the three,
    // and its list as the program's rules make it: the pad's entry keeps its product name.
    void OpenWithPad(const Pad& pad, UINT32 flags = 0)
    {
        ASSERT_TRUE(Plug(kPadSlot, ChildConfig(pad.kind, kSony, pad.productId, pad.product, L"", flags)));
        ASSERT_TRUE(WaitForControllers(3));
        const std::wstring listedName = ListedProductName(kSony, pad.productId);
        ASSERT_FALSE(listedName.empty()) << "DirectInput does not list the pad";
        ASSERT_NO_FATAL_FAILURE(Open());
        std::vector<std::wstring> entries = {std::wstring(pad.entry) + listedName,
                                             std::wstring(pad.joystickEntry) + kJoystickName,
                                             std::wstring(kXInput0) + kPadName};
        std::sort(entries.begin(), entries.end());
        ASSERT_EQ(ListTexts(), entries);
    }

    // Waits until the pad's last motor report carries these speeds.
    testing::AssertionResult WaitForMotors(const Pad& pad, UINT8 strong, UINT8 weak)
    {
        return WaitForRecords(std::string(pad.name) + "'s strong motor at " + std::to_string(strong) +
                                  " and weak motor at " + std::to_string(weak),
                              [&](const std::vector<VbusRecord>& records) {
                                  return MotorsAt(pad, records, strong, weak);
                              });
    }

    // Posted as another process can: the message loop ends without a window hearing of it.
    void PostQuitToThePanelsThread()
    {
        const DWORD thread = GetWindowThreadProcessId(program_->Panel(), nullptr);
        ASSERT_TRUE(PostThreadMessageW(thread, WM_QUIT, 0, 0)) << "error " << GetLastError();
    }
};

std::string PadName(const testing::TestParamInfo<Pad>& info)
{
    return info.param.name;
}

// --- Over USB: the motors --------------------------------------------------------------------

class PlayStationDeviceTest : public PlayStationDeviceFixture, public testing::WithParamInterface<Pad> {};

// Positions 0..100 become 0..255, rounded to the nearest, a half up.
TEST_P(PlayStationDeviceTest, TheLeftSliderDrivesTheStrongMotorTheRightOneTheWeakAndLinkedSlidersBoth)
{
    const Pad& pad = GetParam();
    struct Step {
        const char* name;
        bool linked;
        int left;
        int right; // linked steps move only the left slider; the right one follows it
        UINT8 strong;
        UINT8 weak;
    };
    const Step steps[] = {
        {"left 100", false, 100, 0, 255, 0},
        {"left 1, right 99", false, 1, 99, 3, 252},
        {"linked at 50", true, 50, -1, 128, 128},
        {"linked at 100", true, 100, -1, 255, 255},
    };
    ASSERT_NO_FATAL_FAILURE(OpenWithPad(pad));
    // Typing "D" passes over the joystick's entry on its way to the pad's, which silences it.
    ASSERT_NO_FATAL_FAILURE(Choose(pad.entry));
    const UINT32 chosen = Mark();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_NO_FATAL_FAILURE(SetLinked(step.linked));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, step.left));
        if (!step.linked) {
            ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, step.right));
        }
        ASSERT_TRUE(WaitForMotors(pad, step.strong, step.weak));
    }
    ASSERT_TRUE(Settle());
    EXPECT_EQ(WrongReports(pad, Records(), false), "") << "reports that set more than the motors";
    const std::vector<VbusRecord> others = OfOtherSlots(RecordsSince(chosen));
    EXPECT_TRUE(others.empty()) << "only the chosen pad is driven:\n"
                                << Describe(others);
    CloseWithEscape();
}

INSTANTIATE_TEST_SUITE_P(Pads, PlayStationDeviceTest,
                         testing::Values(kDualShock4, kDualShock4FirstModel, kDualShock4Adapter, kDualSense,
                                         kDualSenseEdge),
                         PadName);

// --- Every way out of the entry ---------------------------------------------------------------

enum class Way {
    ChooseAnother,
    Rescan,
    Escape,
    SessionEnd,
    Quit,
};

struct WayOut {
    const char* name;
    Way way;
    Pad pad;
};

void PrintTo(const WayOut& out, std::ostream* stream)
{
    *stream << out.name;
}

class PlayStationDeviceWayOutTest : public PlayStationDeviceFixture, public testing::WithParamInterface<WayOut> {};

// The pad gets one report with both motors at 0 and is then let go; on the ways that end the
// program, it ends with code 0. After a choice of another entry or a re-scan, the pad's entry
// drives it again.
TEST_P(PlayStationDeviceWayOutTest, ThePadGetsOneSilentReport)
{
    const WayOut& out = GetParam();
    const Pad& pad = out.pad;
    ASSERT_NO_FATAL_FAILURE(OpenWithPad(pad));
    ASSERT_NO_FATAL_FAILURE(Choose(pad.entry));
    ASSERT_NO_FATAL_FAILURE(SetLinked(true));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
    ASSERT_TRUE(WaitForMotors(pad, 255, 255));
    // The right slider follows the left one with a notification, and a report, of its own.
    ASSERT_TRUE(Settle());

    const UINT32 beforeLeaving = Mark();
    bool ends = true;
    switch (out.way) {
    case Way::ChooseAnother:
        ASSERT_NO_FATAL_FAILURE(Choose(pad.joystickEntry));
        ends = false;
        break;
    case Way::Rescan:
        ASSERT_NO_FATAL_FAILURE(PressButton(IDC_RESET));
        ASSERT_TRUE(WaitForScan());
        ASSERT_TRUE(WaitForEntries(3));
        ends = false;
        break;
    case Way::Escape:
        PressKey(VK_ESCAPE);
        break;
    case Way::SessionEnd:
        ASSERT_TRUE(EndSession(kSessionEndTimeoutMs));
        break;
    case Way::Quit:
        ASSERT_NO_FATAL_FAILURE(PostQuitToThePanelsThread());
        break;
    }
    if (ends) {
        ASSERT_NO_FATAL_FAILURE(ExpectEndsWithCodeZero());
    } else {
        EXPECT_TRUE(WaitForSliders(0, 0));
        ASSERT_TRUE(Settle());
    }
    const std::vector<VbusRecord> leaving = OfSlot(RecordsSince(beforeLeaving), kPadSlot);
    EXPECT_EQ(leaving.size(), 1u) << "one report, both motors at 0:\n"
                                  << Describe(leaving);
    EXPECT_TRUE(MotorsAt(pad, leaving, 0, 0)) << Describe(leaving);
    EXPECT_EQ(WrongReports(pad, Records(), false), "") << "reports that set more than the motors";
    if (ends)
        return;

    ASSERT_NO_FATAL_FAILURE(Choose(pad.entry));
    ASSERT_NO_FATAL_FAILURE(SetLinked(false));
    const UINT32 chosenAgain = Mark();
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
    EXPECT_TRUE(WaitFor(
        "the pad driven again, weak motor at 255", [&] {
            return MotorsAt(pad, RecordsSince(chosenAgain), 0, 255);
        },
        kReactionTimeoutMs))
        << Describe(RecordsSince(chosenAgain));
    CloseWithEscape();
}

std::string WayOutName(const testing::TestParamInfo<WayOut>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ways, PlayStationDeviceWayOutTest,
                         testing::Values(WayOut{"ChoosingTheJoystick", Way::ChooseAnother, kDualSense},
                                         WayOut{"ARescan", Way::Rescan, kDualShock4},
                                         WayOut{"Escape", Way::Escape, kDualSenseEdge},
                                         WayOut{"TheSessionsEnd", Way::SessionEnd, kDualSense},
                                         WayOut{"AQuitPostedToThePanelsThread", Way::Quit, kDualShock4}),
                         WayOutName);

// --- Over Bluetooth: nothing ------------------------------------------------------------------

class PlayStationDeviceBluetoothTest : public PlayStationDeviceFixture, public testing::WithParamInterface<Pad> {};

// The first output report would switch the pad to its full reports, and games would read
// nothing from it until it reconnects: the entry behaves as it did before, and a pad without
// force feedback receives nothing.
TEST_P(PlayStationDeviceBluetoothTest, ThePadReceivesNothing)
{
    const Pad& pad = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenWithPad(pad));
    ASSERT_NO_FATAL_FAILURE(Choose(pad.entry));
    const UINT32 chosen = Mark();
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 40));
    ASSERT_NO_FATAL_FAILURE(SetLinked(true));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 60));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(RecordsSince(chosen).empty()) << "the controllers received:\n"
                                              << Describe(RecordsSince(chosen));
    CloseWithEscape();
    EXPECT_TRUE(RecordsSince(chosen).empty()) << "at the close, the controllers received:\n"
                                              << Describe(RecordsSince(chosen));
    EXPECT_TRUE(OfSlot(Records(), kPadSlot).empty()) << "the pad received:\n"
                                                     << Describe(Records());
}

INSTANTIATE_TEST_SUITE_P(Pads, PlayStationDeviceBluetoothTest,
                         testing::Values(kDualShock4OverBluetooth, kDualSenseOverBluetooth), PadName);

// --- A pad that fails every write ------------------------------------------------------------

class PlayStationDeviceFailingWriteTest : public PlayStationDeviceFixture, public testing::WithParamInterface<Pad> {};

// As a pad pulled out while it is driven: the write reaches it and fails, no message box
// comes, the joystick is driven next, and the panel closes as ever.
TEST_P(PlayStationDeviceFailingWriteTest, ThePanelGoesOnWithoutAMessage)
{
    const Pad& pad = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenWithPad(pad, VBUS_FAIL_OUTPUT));
    ASSERT_NO_FATAL_FAILURE(Choose(pad.entry));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
    // A report that ran the motors, failed or not, is followed by a zero report before the
    // pad's interface closes.
    ASSERT_TRUE(WaitForRecords("the strong motor's 255 sent to the pad and answered with an error, then the "
                               "zero report, answered with an error too",
                               [&](const std::vector<VbusRecord>& records) {
                                   bool ran = false;
                                   for (const VbusRecord& record : OfSlot(records, kPadSlot)) {
                                       PlayStationRumble rumble = {};
                                       if (!DecodePlayStationRumble(record, pad.kind, &rumble) || !record.failed)
                                           continue;
                                       if (rumble.strong == 255 && rumble.weak == 0)
                                           ran = true;
                                       else if (ran && rumble.strong == 0 && rumble.weak == 0)
                                           return true;
                                   }
                                   return false;
                               }));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 30));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(OtherWindowsShown(program_->Panel()), std::vector<std::wstring>{}) << "a message box, or another window";

    ASSERT_NO_FATAL_FAILURE(Choose(pad.joystickEntry));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
    EXPECT_TRUE(WaitForRecords("the joystick at full force, started",
                               [](const std::vector<VbusRecord>& records) { return JoystickAt(records, 10000); }));
    EXPECT_EQ(WrongReports(pad, Records(), true), "") << "reports that set more than the motors, or did not fail";
    EXPECT_EQ(OtherWindowsShown(program_->Panel()), std::vector<std::wstring>{}) << "a message box, or another window";
    CloseWithEscape();
}

INSTANTIATE_TEST_SUITE_P(Pads, PlayStationDeviceFailingWriteTest, testing::Values(kDualShock4, kDualSense), PadName);

// --- A pad that stops answering --------------------------------------------------------------

using PlayStationDeviceHeldOutputTest = PlayStationDeviceFixture;

// The records that would run a motor or a force: the XInput pad's speeds, the joystick's
// constant force, the PlayStation pad's motors, any of them not zero.
std::vector<VbusRecord> Running(const std::vector<VbusRecord>& records, const Pad& pad)
{
    std::vector<VbusRecord> running;
    std::copy_if(records.begin(), records.end(), std::back_inserter(running), [&](const VbusRecord& record) {
        bool runs = false;
        switch (record.slot) {
        case VBUS_DEFAULT_PAD_SLOT: return SetsMotors(record, VBUS_PAD, &runs) && runs;
        case VBUS_DEFAULT_JOYSTICK_SLOT: return SetsMotors(record, VBUS_JOYSTICK, &runs) && runs;
        case kPadSlot: return SetsMotors(record, pad.kind, &runs) && runs;
        }
        return false;
    });
    return running;
}

UINT32 HeldReports(HANDLE bus)
{
    VbusSlots slots = {};
    return ReadSlots(bus, &slots) ? slots.slots[kPadSlot].held : 0;
}

// The DualSense on USB, whose report is the program's own write through the pad's interface,
// stops answering while it runs, as a pad whose firmware hangs. Wine 8's and Wine 10's hidclass
// (dlls/hidclass.sys/device.c, hid_device_xfer_report) hand that write to the minidriver as a
// request of their own and set no cancel routine on the program's: its CancelIoEx stops in
// hidclass, and the write stays pending until the pad is unplugged. So the program's bound on
// the write, not the cancellation, is what keeps the panel going: a write given up after its
// limit and the cancellation's, and the zero report after it likewise, each key costing the
// panel a few hundred milliseconds. The other controllers are driven meanwhile, across a
// re-scan, and the close silences them and ends with code 0 while the pad still holds its
// reports; the unplug then fails them, with the program gone, and leaves Wine's device stack
// and the bus serving the other children.
TEST_F(PlayStationDeviceHeldOutputTest, ThePanelDrivesTheOthersAndClosesWhileThePadHoldsItsReports)
{
    const Pad& pad = kDualSense;
    ASSERT_NO_FATAL_FAILURE(OpenWithPad(pad));
    ASSERT_NO_FATAL_FAILURE(Choose(pad.entry));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
    ASSERT_TRUE(WaitForMotors(pad, 255, 0));
    ASSERT_TRUE(Settle());

    ASSERT_TRUE(HoldOutput(bus_, kPadSlot)) << "the bus refused to hold the pad's reports (error "
                                            << GetLastError() << ")";
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
    ASSERT_TRUE(WaitForMotors(pad, 255, 255));
    ASSERT_TRUE(Settle()) << "the panel stopped answering while the pad holds its reports";
    EXPECT_GE(HeldReports(bus_), 1u) << "the pad's report was answered; it should be held";
    EXPECT_EQ(OtherWindowsShown(program_->Panel()), std::vector<std::wstring>{}) << "a message box, or another window";

    ASSERT_NO_FATAL_FAILURE(Choose(kXInput0));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
    EXPECT_TRUE(WaitForRecords("the XInput pad's left motor at 65535",
                               [](const std::vector<VbusRecord>& records) { return PadAt(records, 65535, 0); }));
    ASSERT_NO_FATAL_FAILURE(Choose(pad.joystickEntry));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
    EXPECT_TRUE(WaitForRecords("the joystick at full force, started",
                               [](const std::vector<VbusRecord>& records) { return JoystickAt(records, 10000); }));

    ASSERT_NO_FATAL_FAILURE(PressButton(IDC_RESET));
    ASSERT_TRUE(WaitForScan());
    ASSERT_TRUE(WaitForEntries(3));
    std::vector<std::wstring> entries = {std::wstring(pad.entry) + ListedProductName(kSony, pad.productId),
                                         std::wstring(pad.joystickEntry) + kJoystickName,
                                         std::wstring(kXInput0) + kPadName};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(ListTexts(), entries) << "the re-scan lists the pad that holds its reports with the others";
    EXPECT_TRUE(WaitForRecords("the joystick silenced by the re-scan",
                               [](const std::vector<VbusRecord>& records) {
                                   JoystickEffect effect;
                                   return LastForce(OfSlot(records, VBUS_DEFAULT_JOYSTICK_SLOT), &effect) &&
                                          effect.magnitude == 0;
                               }));
    ASSERT_NO_FATAL_FAILURE(Choose(kXInput0));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
    EXPECT_TRUE(WaitForRecords("the XInput pad's right motor at 65535 after the re-scan",
                               [](const std::vector<VbusRecord>& records) { return PadAt(records, 0, 65535); }));

    ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
    const std::vector<VbusRecord> all = Records();
    EXPECT_TRUE(PadAt(all, 0, 0)) << "the XInput pad is silent last:\n"
                                  << Describe(OfSlot(all, VBUS_DEFAULT_PAD_SLOT));
    JoystickEffect effect;
    EXPECT_TRUE(LastForce(OfSlot(all, VBUS_DEFAULT_JOYSTICK_SLOT), &effect) && effect.magnitude == 0)
        << "the joystick is silent last:\n"
        << Describe(OfSlot(all, VBUS_DEFAULT_JOYSTICK_SLOT));
    EXPECT_GE(HeldReports(bus_), 1u) << "the pad's reports are still held after the program ended";

    const UINT32 beforeUnplug = Mark();
    ASSERT_TRUE(Unplug(kPadSlot));
    ASSERT_TRUE(WaitForControllers(2)) << "Wine's HID stack serves the other children after the unplug";
    ASSERT_TRUE(WaitForXInputUsers(1));
    ASSERT_TRUE(Plug(kPadSlot, DefaultChild(pad.kind))) << "the slot takes a pad again";
    ASSERT_TRUE(WaitForControllers(3));
    const std::vector<VbusRecord> late = Running(RecordsSince(beforeUnplug), pad);
    EXPECT_TRUE(late.empty()) << "nothing runs a controller once the program has ended:\n"
                              << Describe(late);
}

} // namespace
