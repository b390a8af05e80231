// PlayStation pads driven through their own USB output report, on the real panel.
#include "vibration/playstation_pad.h"

#include "app/panel.h"
#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/panel_fixture.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// A product key holds the vendor in its low word and the product in its high word, so
// MAKELONG(kSony, kDualSense) is 0x0CE6054C.
constexpr WORD kSony = 0x054C;
constexpr WORD kDualShock4 = 0x09CC;
constexpr WORD kDualSense = 0x0CE6;
constexpr WORD kDualSenseEdge = 0x0DF2;

// Reports are compared as text so that a failed check prints readable bytes: {0x05, 0xFF} gives
// "05 ff". The text is empty only before the first byte, which therefore gets no space in front.
std::string Hex(const std::vector<BYTE>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (BYTE b : bytes) {
        text += text.empty() ? "" : " ";
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// A whole report: its first bytes as given, every byte behind them zero.
std::vector<BYTE> Report(size_t length, std::vector<BYTE> head)
{
    head.resize(length, 0);
    return head;
}

// The buffer is filled with 0xEE beforehand, so a byte that FormatPadReport leaves unwritten shows
// as "ee" and cannot pass for a zero. Only the first length bytes are handed back for the
// comparison.
std::vector<BYTE> Formatted(WORD product, USHORT length, LRESULT left, LRESULT right)
{
    std::vector<BYTE> report(kMaxPadReportLength, 0xEE);
    FormatPadReport(product, length, left, right, report.data());
    return std::vector<BYTE>(report.begin(), report.begin() + length);
}

// The layouts as the pads' public protocol descriptions give them. DualShock 4: id 05, flags
// 01 (motors), two bytes that stay 0, then the weak and the strong motor; the light bar's
// colour and blinking follow and stay 0. DualSense: id 02, flags 03 (motors, as rumble
// rather than audio haptics), a second flags byte (lights, power) that stays 0, then the
// weak and the strong motor; audio, triggers and lights behind them stay 0.
TEST(PlayStationPadReport, EachModelSetsItsMotorsAndItsMotorFlagsAndNothingElse)
{
    // One slider setting and the first bytes it must give; Report fills the rest with zeros up to
    // length. The left slider drives the strong motor, which comes second of the two, so left 100
    // and right 0 end in 00 FF.
    struct Case {
        const char* name;
        WORD product;
        USHORT length;
        LRESULT left, right;
        std::vector<BYTE> head;
    };
    const Case cases[] = {
        {"DualShock 4, off", kDualShock4, 32, 0, 0, {0x05, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"DualShock 4, left", kDualShock4, 32, 100, 0, {0x05, 0x01, 0x00, 0x00, 0x00, 0xFF}},
        {"DualShock 4, right", kDualShock4, 32, 0, 100, {0x05, 0x01, 0x00, 0x00, 0xFF, 0x00}},
        {"DualShock 4, half", kDualShock4, 32, 50, 50, {0x05, 0x01, 0x00, 0x00, 0x80, 0x80}},
        {"DualShock 4, full", kDualShock4, 32, 100, 100, {0x05, 0x01, 0x00, 0x00, 0xFF, 0xFF}},
        {"DualSense, off", kDualSense, 48, 0, 0, {0x02, 0x03, 0x00, 0x00, 0x00}},
        {"DualSense, left", kDualSense, 48, 100, 0, {0x02, 0x03, 0x00, 0x00, 0xFF}},
        {"DualSense, right", kDualSense, 48, 0, 100, {0x02, 0x03, 0x00, 0xFF, 0x00}},
        {"DualSense, half", kDualSense, 48, 50, 50, {0x02, 0x03, 0x00, 0x80, 0x80}},
        {"DualSense, full", kDualSense, 48, 100, 100, {0x02, 0x03, 0x00, 0xFF, 0xFF}},
        {"DualSense Edge, off", kDualSenseEdge, 64, 0, 0, {0x02, 0x03, 0x00, 0x00, 0x00}},
        {"DualSense Edge, left", kDualSenseEdge, 64, 100, 0, {0x02, 0x03, 0x00, 0x00, 0xFF}},
        {"DualSense Edge, right", kDualSenseEdge, 64, 0, 100, {0x02, 0x03, 0x00, 0xFF, 0x00}},
        {"DualSense Edge, half", kDualSenseEdge, 64, 50, 50, {0x02, 0x03, 0x00, 0x80, 0x80}},
        {"DualSense Edge, full", kDualSenseEdge, 64, 100, 100, {0x02, 0x03, 0x00, 0xFF, 0xFF}},
        {"the DualShock 4's USB adapter", 0x0BA0, 32, 100, 0, {0x05, 0x01, 0x00, 0x00, 0x00, 0xFF}},
        {"the first DualShock 4", 0x05C4, 32, 0, 100, {0x05, 0x01, 0x00, 0x00, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(Formatted(c.product, c.length, c.left, c.right)), Hex(Report(c.length, c.head)));
    }
}

TEST(PlayStationPadReport, PositionsScaleTo255RoundedToTheNearest)
{
    // A position p gives p * 255 / 100: 1 is 2.55 and becomes 3, 2 is 5.1 and becomes 5, 49 is
    // 124.95 and becomes 125, 99 is 252.45 and becomes 252. The half at 50, 127.5, goes up to 128.
    const std::pair<LRESULT, BYTE> cases[] = {{0, 0}, {1, 3}, {2, 5}, {49, 125}, {50, 128}, {99, 252}, {100, 255}};
    for (const auto& [position, speed] : cases)
        EXPECT_EQ(PadMotorSpeed(position), speed) << "position " << position;
}

// A pad's USB interface declares one output report of a fixed length; over Bluetooth the same
// pads declare longer ones (78 bytes and more).
TEST(PlayStationPadReport, OnlyTheLengthOfAModelsUsbReportIsTakenForUsb)
{
    struct Case {
        WORD product;
        USHORT length;
        bool usb;
    };
    // The length counts only together with the product: 48 is right for a DualSense and wrong for
    // a DualShock 4, and 32 the other way round. A DualSense passes with 64 as well as 48. The
    // last two rows are products that no length makes acceptable, not even the 32 of a DualShock
    // 4.
    const Case cases[] = {
        {kDualShock4, 32, true},
        {0x05C4, 32, true},
        {0x0BA0, 32, true},
        {kDualShock4, 78, false},
        {kDualShock4, 547, false},
        {kDualShock4, 48, false},
        {kDualShock4, 0, false},
        {kDualSense, 48, true},
        {kDualSense, 64, true},
        {kDualSenseEdge, 64, true},
        {kDualSense, 78, false},
        {kDualSense, 32, false},
        {0x0268, 49, false},
        {0x028E, 32, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPadReportOverUsb(c.product, c.length), c.usb) << std::hex << c.product << std::dec << " " << c.length;
}

// The fake platform's device and its HID interface are given the same path. The tests spell it
// again in narrow characters, because the fake's call log is narrow text.
const wchar_t kDualSensePath[] = L"\\\\?\\hid#vid_054c&pid_0ce6#1#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const wchar_t kDualShock4Path[] = L"\\\\?\\hid#vid_054c&pid_09cc#2#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// These numbers index fakePlatform.devices and also serve as positions in the panel's list. SetUp
// checks that the two orders agree; a device added or renamed there may need new numbers here.
constexpr int kWheel = 0;     // "DirectInput0：Wheel"
constexpr int kPad = 1;       // "DirectInput1：DualSense"
constexpr int kDualShock = 2; // "DirectInput2：DualShock 4"

class PlayStationPadTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The wheel has another vendor's key and no HID path; the tests use it as the entry to
        // move to when they leave the pad.
        fakePlatform.devices = {{L"Wheel", DI8DEVTYPE_DRIVING, 0x00010001, false, {{true}, {true}}},
                                {L"DualSense", DI8DEVTYPE_GAMEPAD, MAKELONG(kSony, kDualSense)},
                                {L"DualShock 4", DI8DEVTYPE_GAMEPAD, MAKELONG(kSony, kDualShock4)}};
        fakePlatform.devices[kPad].hidPath = kDualSensePath;
        fakePlatform.devices[kDualShock].hidPath = kDualShock4Path;
        // Each interface starts with its model's USB report length, 48 and 32, so both pads can be
        // driven until a test changes something.
        fakePlatform.hidInterfaces = {{kDualSensePath, false, 48}, {kDualShock4Path, false, 32}};
        OpenPanel();
        ASSERT_EQ(ListTexts(), (std::vector<std::wstring>{L"DirectInput0\uFF1AWheel", L"DirectInput1\uFF1ADualSense",
                                                          L"DirectInput2\uFF1ADualShock 4"}));
        // Opening the panel has made calls of its own; from here on the log holds only what the
        // test causes.
        fakePlatform.calls.clear();
    }

    // The position is set first, because the notification carries none and the panel reads the
    // slider when it arrives.
    void Drag(int sliderId, LPARAM position)
    {
        SetSliderPosition(sliderId, position);
        Notify(sliderId, TB_THUMBTRACK);
    }

    // SetUp assigns the vector anew, so a reference kept from before it may dangle. The tests call
    // this again each time they need it.
    FakeHidInterface& DualSense() { return fakePlatform.hidInterfaces[0]; }

    // Each report handed to WriteFile in the order written, those of failed writes included, as
    // the test of the failed write relies on.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const FakeHidWrite& write : fakePlatform.hidWrites)
            writes.push_back(Hex(write.report));
        return writes;
    }
};

TEST_F(PlayStationPadTest, TheChosenPadIsDrivenThroughItsOwnReportAndItsInterfaceIsKept)
{
    // The calls were cleared after the opening, so the list below runs from the choice of the
    // entry to the second drag. The ids, the path, the open and the capabilities appear once, and
    // the second drag adds just a write.
    ChooseEntry(kPad);
    Drag(IDC_LEFT_SLIDER, 100);
    Drag(IDC_RIGHT_SLIDER, 40);

    const std::string path = "\\\\?\\hid#vid_054c&pid_0ce6#1#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    EXPECT_EQ(fakePlatform.calls,
              (std::vector<std::string>{"DualSense.GetProperty(VIDPID)", "DualSense.GetProperty(GUIDANDPATH)",
                                        "CreateFile(" + path + ")", "HidP_GetCaps(" + path + ")",
                                        "WriteFile(" + path + ", 48)", "WriteFile(" + path + ", 48)"}))
        << "no DirectInput effect, and the interface opened once";
    // The second report still carries the left motor's FF: a report always sets both motors, so
    // moving one slider must repeat the other's speed. The right one's 40 gives 40 * 255 / 100 =
    // 102, which is 0x66.
    EXPECT_EQ(Writes(), (std::vector<std::string>{Hex(Report(48, {0x02, 0x03, 0x00, 0x00, 0xFF})),
                                                  Hex(Report(48, {0x02, 0x03, 0x00, 0x66, 0xFF}))}));
    EXPECT_EQ(fakePlatform.hidHandlesOpen, 1);
}

TEST_F(PlayStationPadTest, LinkedSlidersDriveBothMotors)
{
    ChooseEntry(kDualShock);
    // Only the left slider is notified below, so the FF in the weak motor's byte can come only
    // from the link.
    SetLinked(true);
    Drag(IDC_LEFT_SLIDER, 100);

    EXPECT_EQ(Writes(), (std::vector<std::string>{Hex(Report(32, {0x05, 0x01, 0x00, 0x00, 0xFF, 0xFF}))}));
}

// The entry then behaves as any other DirectInput controller's, and is not asked again at
// every notification.
TEST_F(PlayStationPadTest, APadThatCannotBeDrivenTakesTheDirectInputSteps)
{
    // Each case spoils one thing in a setup that otherwise works, so a failure points to the one
    // condition that was not checked.
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no ids", [] { fakePlatform.devices[kPad].vidPidResult = DIERR_UNSUPPORTED; }},
        {"another vendor's product id", [] { fakePlatform.devices[kPad].productKey = MAKELONG(0x045E, kDualSense); }},
        {"another Sony product", [] { fakePlatform.devices[kPad].productKey = MAKELONG(kSony, 0x0268); }},
        {"no interface path", [] { fakePlatform.devices[kPad].pathResult = DIERR_UNSUPPORTED; }},
        {"an empty path", [] { fakePlatform.devices[kPad].hidPath.clear(); }},
        {"a path that cannot be opened", [] { fakePlatform.hidInterfaces[0].openFails = true; }},
        {"no capabilities", [] { fakePlatform.hidInterfaces[0].outputReportLength = 0; }},
        {"Bluetooth's report length", [] { fakePlatform.hidInterfaces[0].outputReportLength = 78; }},
        {"the 18-byte report of the descriptor that Wine makes for a pad it reads through evdev",
         [] { fakePlatform.hidInterfaces[0].outputReportLength = 18; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already opened a panel before the body runs, so each case closes the
        // last one and starts again from a fresh panel and fake platform.
        TearDown();
        SetUp();
        // The change has to come before the entry is chosen, since the pad's ids and path are
        // asked for from then on.
        c.arrange();
        ChooseEntry(kPad);

        // Two drags tell what is repeated from what is done once: two Acquire calls, but one
        // effect created and one question for the ids.
        Drag(IDC_LEFT_SLIDER, 100);
        Drag(IDC_LEFT_SLIDER, 60);

        // The text after << is evaluated only when the check fails, and then there is a first
        // write to show.
        EXPECT_TRUE(fakePlatform.hidWrites.empty()) << Writes().front();
        // In the cases where the interface does open and its report length is refused, the handle
        // has to be closed again.
        EXPECT_EQ(fakePlatform.hidHandlesOpen, 0);
        EXPECT_EQ(FakeCallsStartingWith("DualSense.Acquire").size(), 2u) << "the DirectInput steps";
        EXPECT_EQ(FakeCallsStartingWith("DualSense.CreateEffect").size(), 1u);
        EXPECT_EQ(FakeCallsStartingWith("DualSense.GetProperty(VIDPID)").size(), 1u) << "asked once";
    }
}

// Under Wine on Linux a pad that Wine reads through evdev has Wine's own descriptor, whose
// force feedback is the kernel's rumble emulation: periodic effects and no constant force.
// Over Bluetooth, Windows offers the pad no force feedback at all.
TEST_F(PlayStationPadTest, APadThatIsNotOnItsUsbReportTakesTheEffectThatItsDeviceOffers)
{
    // The report length sends the pad to DirectInput; the effects its device offers then decide
    // which one is created.
    struct Row {
        const char* name;
        USHORT length;
        std::vector<GUID> offered;
        std::vector<std::string> created;
        std::vector<DWORD> typeSpecific; // of the setting; empty: nothing set
    };
    // The four numbers follow DIPERIODIC: magnitude, offset, phase and period in microseconds. A
    // left slider at 100 gives the full 10000. In the second row the device offers nothing, so a
    // constant force is tried and no setting follows.
    const Row rows[] = {
        {"18 bytes, sine, square and triangle",
         18,
         {GUID_Sine, GUID_Square, GUID_Triangle},
         {"DualSense.CreateEffect(Sine)"},
         {10000, 0, 0, 50000}},
        {"78 bytes, over Bluetooth, no effect", 78, {}, {"DualSense.CreateEffect(ConstantForce)"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        DualSense().outputReportLength = row.length;
        fakePlatform.devices[kPad].effects = row.offered;
        ChooseEntry(kPad);

        Drag(IDC_LEFT_SLIDER, 100);

        EXPECT_TRUE(fakePlatform.hidWrites.empty()) << Writes().front();
        EXPECT_EQ(fakePlatform.hidHandlesOpen, 0);
        EXPECT_EQ(FakeCallsStartingWith("DualSense.CreateEffect"), row.created);
        const std::vector<std::string> set = FakeCallsStartingWith("Effect(DualSense).SetParameters");
        EXPECT_EQ(set.size(), row.typeSpecific.empty() ? 0u : 1u);
        // A failed size check above does not end the test, so the list is looked at before back()
        // is called on it.
        if (!row.typeSpecific.empty() && !fakePlatform.effectCalls.empty()) {
            EXPECT_EQ(fakePlatform.effectCalls.back().typeSpecific, row.typeSpecific);
        }
    }
}

// A pad whose write failed is closed, after a zero report since it was asked to run, and
// opened again at each notification while its entry stays chosen; meanwhile its entry takes
// no DirectInput steps, which would acquire the pad for nothing.
TEST_F(PlayStationPadTest, APadWhoseWriteFailedIsOpenedAgainAtEachNotificationUntilItIsBack)
{
    const std::string path = "\\\\?\\hid#vid_054c&pid_0ce6#1#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    ChooseEntry(kPad);
    // Only the write fails at first: the interface opens as usual, and the handle is given up
    // because of the report.
    DualSense().writeFails = true;
    Drag(IDC_LEFT_SLIDER, 100);

    EXPECT_EQ(fakePlatform.hidHandlesOpen, 0) << "closed after the failed write";
    EXPECT_EQ(FakeCallsStartingWith("WriteFile"),
              (std::vector<std::string>{"WriteFile(" + path + ", 48)", "WriteFile(" + path + ", 48)"}))
        << "the report, then the zero report before the close";
    // Two bytes are enough here, as Report fills the other 46 with zeros, the motors among them.
    EXPECT_EQ(Writes().back(), Hex(Report(48, {0x02, 0x03})));

    // Now the pad is gone altogether: two drags find nothing to open, and a third comes after it
    // is back.
    DualSense().openFails = true;
    Drag(IDC_LEFT_SLIDER, 70);
    Drag(IDC_LEFT_SLIDER, 60);
    DualSense().openFails = false;
    DualSense().writeFails = false;
    Drag(IDC_LEFT_SLIDER, 50);

    // One open for the first drag, two that fail and one that succeeds make four.
    EXPECT_EQ(FakeCallsStartingWith("CreateFile").size(), 4u) << "opened at each notification";
    EXPECT_EQ(Writes().back(), Hex(Report(48, {0x02, 0x03, 0x00, 0x00, 0x80}))) << "back, and driven";
    EXPECT_EQ(fakePlatform.hidHandlesOpen, 1);
    EXPECT_TRUE(FakeCallsStartingWith("DualSense.Acquire").empty()) << "no DirectInput steps";
    EXPECT_TRUE(FakeCallsStartingWith("DualSense.CreateEffect").empty());
}

// A pad that stops taking reports holds each write pending: the write waits its limit of
// 100 ms, is cancelled and counts as a failed one, and the panel goes on.
TEST_F(PlayStationPadTest, AWriteThatStaysPendingIsGivenUpAfter100Ms)
{
    const std::string path = "\\\\?\\hid#vid_054c&pid_0ce6#1#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    ChooseEntry(kPad);
    Drag(IDC_LEFT_SLIDER, 100);
    // The first drag went through, so the interface is already open when writes begin to hang.
    // With the log cleared, the list below starts at the write that hangs.
    DualSense().pends = true;
    fakePlatform.calls.clear();

    Drag(IDC_LEFT_SLIDER, 40);

    EXPECT_EQ(fakePlatform.calls,
              (std::vector<std::string>{"WriteFile(" + path + ", 48)", "CancelIoEx(" + path + ")",
                                        "WriteFile(" + path + ", 48)", "CancelIoEx(" + path + ")",
                                        "CloseHandle(" + path + ")"}))
        << "the report and the zero report each given up, then the close";
    // Two writes, the report and the zero report, wait 100 ms each.
    EXPECT_EQ(fakePlatform.hidWaitedMs, 200u);
    EXPECT_EQ(fakePlatform.hidHandlesOpen, 0);

    Command(IDCANCEL);

    EXPECT_FALSE(IsWindow(panel_)) << "the panel closes as ever";
    EXPECT_EQ(fakePlatform.hidWaitedMs, 300u) << "the way out opens the pad again for one more zero report, within its limit";
    EXPECT_EQ(fakePlatform.hidHandlesOpen, 0);
}

// A driver may hand a path that fills the property's buffer with no terminator.
TEST_F(PlayStationPadTest, APathWithoutATerminatorIsCutAtTheBuffersEnd)
{
    // The path of 400 characters is longer than the MAX_PATH (260) characters of the buffer, so
    // 259 and a terminator remain. The interface bears exactly that cut path, so the pad is found
    // and written to only if the cut falls there.
    fakePlatform.devices[kPad].hidPath = std::wstring(400, L'x');
    fakePlatform.hidInterfaces[0].path = std::wstring(MAX_PATH - 1, L'x');
    ChooseEntry(kPad);
    Drag(IDC_LEFT_SLIDER, 100);

    EXPECT_EQ(FakeCallsStartingWith("CreateFile"), (std::vector<std::string>{"CreateFile(" + std::string(MAX_PATH - 1, 'x') + ")"}));
    EXPECT_EQ(fakePlatform.hidWrites.size(), 1u);
}

TEST_F(PlayStationPadTest, EveryWayOutGivesThePadZerosAndThenClosesItsInterface)
{
    // Each way is an action that ends the pad's use; they capture this because they act through
    // the fixture's own methods.
    struct Way {
        const char* name;
        std::function<void()> take;
    };
    const Way ways[] = {
        {"choosing another entry", [this] { ChooseEntry(kWheel); }},
        {"a re-scan", [this] { Command(IDC_RESET); }},
        {"the exit button", [this] { Command(IDC_EXIT); }},
        {"Escape", [this] { Command(IDCANCEL); }},
        {"the session's end", [this] { SendMessageW(panel_, WM_ENDSESSION, TRUE, 0); }},
        {"a quit from another process", [this] {
             // WM_DESTROY sent as a plain message does not by itself destroy the window, so the
             // panel is closed afterwards. The counts below hold for both steps together: one zero
             // report and one close.
             SendMessageW(panel_, WM_DESTROY, 0, 0);
             CloseIfOpen(panel_);
         }},
    };
    const std::string path = "\\\\?\\hid#vid_054c&pid_0ce6#1#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TearDown();
        SetUp();
        ChooseEntry(kPad);
        // With the sliders linked both motors are running at 70, so the zeros in both bytes show
        // that each was stopped.
        SetLinked(true);
        Drag(IDC_LEFT_SLIDER, 70);
        // The drag's own write and the opening of the interface are dropped, leaving only what the
        // way out does.
        fakePlatform.calls.clear();
        fakePlatform.hidWrites.clear();

        way.take();

        EXPECT_EQ(Writes(), (std::vector<std::string>{Hex(Report(48, {0x02, 0x03, 0x00, 0x00, 0x00}))}));
        // This gathers the writes first and the closes after them, whatever their real order, so
        // it proves only how many there were. The order is checked below by their places in the
        // full log.
        const std::vector<std::string> hidCalls = [] {
            std::vector<std::string> calls = FakeCallsStartingWith("WriteFile");
            for (const std::string& call : FakeCallsStartingWith("CloseHandle"))
                calls.push_back(call);
            return calls;
        }();
        // An ASSERT, because the next check reads hidCalls[0] and hidCalls[1].
        ASSERT_EQ(hidCalls, (std::vector<std::string>{"WriteFile(" + path + ", 48)", "CloseHandle(" + path + ")"}));
        EXPECT_LT(std::find(fakePlatform.calls.begin(), fakePlatform.calls.end(), hidCalls[0]),
                  std::find(fakePlatform.calls.begin(), fakePlatform.calls.end(), hidCalls[1]))
            << "the zeros before the close";
        EXPECT_EQ(fakePlatform.hidHandlesOpen, 0);
        // The table must not keep pointing at the pad once its interface is closed.
        EXPECT_EQ(controllerTable.padDevice, nullptr);
        // Leaving the pad must not fall back on DirectInput, even to stop it.
        EXPECT_TRUE(FakeCallsStartingWith("DualSense.Acquire").empty());
    }
}

} // namespace
