// The selected entry's controller driven with the slider positions.
#include "vibration/vibration.h"

#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/panel_fixture.h"

#include <commctrl.h>

#include <string>
#include <vector>

namespace {

// CB_GETLBTEXT as the program sends it to the list: the length of each entry it fetches.
// An entry too long for the program's buffer is refused without being copied, so that a
// missing check fails the test instead of overwriting the program's stack.
std::vector<LRESULT> fetchedLengths;
// The list's own window procedure, kept while WatchedListProc stands in its place; the test that
// swaps them sets it and puts it back.
WNDPROC listProc = nullptr;

// Stands in front of the combo box's procedure and passes each message on, except a CB_GETLBTEXT
// for an entry of 256 units or more, which gets CB_ERR.
LRESULT CALLBACK WatchedListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == CB_GETLBTEXT) {
        // Asked of listProc directly, so the question does not come back through this procedure.
        // The length counts no terminating null.
        const LRESULT length = CallWindowProcW(listProc, list, CB_GETLBTEXTLEN, wParam, 0);
        fetchedLengths.push_back(length);
        // 255 units and the null fill a buffer of 256 exactly; an entry of 256 would need 257. The
        // length is recorded before this refusal, so a refused fetch still shows up in
        // fetchedLengths.
        if (length >= 256)
            return CB_ERR;
    }
    return CallWindowProcW(listProc, list, message, wParam, lParam);
}

// The fields of an effect's description that no slider or device changes.
void ExpectTheFixedFields(const FakeEffectCall& call)
{
    // DIEFFECT holds five pointers' worth of layout differences: four pointers plus alignment
    // padding make it 80 bytes in a 64-bit build and 56 in a 32-bit one. DirectInput tells the
    // structure's version by this size.
    EXPECT_EQ(call.size, sizeof(void*) == 8 ? 80u : 56u);
    // DIEFF_CARTESIAN with DIEFF_OBJECTOFFSETS: the directions are x/y components, and the axes
    // are named by offsets such as DIJOFS_X.
    EXPECT_EQ(call.flags, 0x12u);
    // An endless effect does not run out by itself, which is why silence has to be set as a
    // magnitude of zero.
    EXPECT_EQ(call.duration, INFINITE);
    EXPECT_EQ(call.samplePeriod, 0u);
    // 10000 is DirectInput's full gain, so the strength depends on the magnitude alone.
    EXPECT_EQ(call.gain, 10000u);
    EXPECT_EQ(call.triggerButton, DIEB_NOTRIGGER);
    EXPECT_EQ(call.triggerRepeatInterval, 0u);
}

// Fixture that opens the panel and then sets up list entries, device slots and sliders by hand. A
// test fills the slots if it needs DirectInput, selects an entry, applies slider positions and
// reads what fakePlatform recorded.
class VibrationTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        OpenPanel();
        // Attached after the scan: the tests fill the list and the slots themselves.
        fakePlatform.devices = {{L"A"}, {L"B"}};
        // Several tests compare the whole list of calls, so whatever opening the panel recorded
        // must not be in it.
        fakePlatform.calls.clear();
    }

    // Lists an entry as the scan would and selects it.
    void Select(const std::wstring& text)
    {
        // The list sorts its entries, so the index is looked up by the text after adding. The
        // search starts at -1, which covers the whole list. If the same text was added twice, the
        // first match is taken, which reads the same. The index goes into controllerTable; the
        // combo box's own selection is left alone.
        HWND list = Control(IDC_CONTROLLER_LIST);
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        controllerTable.selectedEntry = static_cast<int>(
            SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
    }

    // Slot n holds device n of fakePlatform.devices with the given axis count.
    void FillSlots(std::vector<DWORD> axisCounts)
    {
        // Devices are appended while the axis counts are replaced. A test that fills the slots a
        // second time must therefore clear controllerTable.devices first, or the two vectors no
        // longer match slot for slot.
        for (size_t slot = 0; slot < axisCounts.size(); ++slot)
            controllerTable.devices.push_back(CreateFakeDevice(slot));
        controllerTable.ffAxisCounts = axisCounts;
    }

    // The positions travel through the trackbars, since ApplyVibration is handed just the panel. A
    // trackbar holds a position to its own range, so a test that wants values outside 0 to 100 has
    // to widen the range first.
    void Apply(LPARAM left, LPARAM right)
    {
        SetSliderPosition(IDC_LEFT_SLIDER, left);
        SetSliderPosition(IDC_RIGHT_SLIDER, right);
        ApplyVibration(panel_);
    }

    // Needs at least one recorded effect call, because back() on an empty vector is undefined. The
    // reference may dangle once another application adds a call, so fetch it anew after each
    // Apply.
    const FakeEffectCall& LastEffectCall() const { return fakePlatform.effectCalls.back(); }
};

// One position step is 65535 / 100 = 655.35, and the fraction is cut off: 1 gives 655, 50 gives
// 32767 from 32767.5, and 99 gives 64879 from 64879.65.
TEST_F(VibrationTest, XInputSpeedsScaleEachPositionLinearly)
{
    // The number before the full-width colon (U+FF1A) names the XInput user; the rest is the
    // display name.
    Select(L"XInput1\uFF1APad");
    struct Case {
        LPARAM position;
        WORD speed;
    };
    const Case cases[] = {{0, 0}, {1, 655}, {50, 32767}, {99, 64879}, {100, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The right slider gets the complement, so exchanged motors would show in every case but
        // 50/50: at position 99 the left speed is 64879 and the right one 655.
        Apply(c.position, 100 - c.position);
        ASSERT_FALSE(fakePlatform.xinputSent.empty());
        const FakeXInputSend& sent = fakePlatform.xinputSent.back();
        EXPECT_EQ(sent.user, 1u);
        EXPECT_EQ(sent.left, c.speed);
        EXPECT_EQ(sent.right, static_cast<WORD>((100 - c.position) * 655.35));
    }
    EXPECT_TRUE(FakeCallsStartingWith("A.").empty()) << "an XInput entry touches no DirectInput device";
}

// Another process can give a trackbar a range of its own.
TEST_F(VibrationTest, XInputSpeedsOfPositionsBeyondZeroToHundredStopAtTheEnds)
{
    Select(L"XInput1\uFF1APad");
    for (const int id : {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}) {
        // Without the wider range the trackbar itself would hold the positions to its old limits,
        // and the program's own limit would go untested.
        SendMessageW(Control(id), TBM_SETRANGEMIN, FALSE, -500);
        SendMessageW(Control(id), TBM_SETRANGEMAX, TRUE, 500);
    }
    struct Case {
        LPARAM left, right;
        WORD leftSpeed, rightSpeed;
    };
    // Unlimited, 101 would give 66188, which wraps to 652 in a WORD: a position just past full
    // would nearly stop the motor. Negative positions have to end at 0 in the same way.
    const Case cases[] = {{-20, 150, 0, 65535}, {500, -500, 65535, 0}, {101, -1, 65535, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "/" << c.right);
        Apply(c.left, c.right);
        // Shows that the out-of-range position really stood in the control; otherwise the speeds
        // below would prove nothing.
        ASSERT_EQ(SliderPosition(IDC_LEFT_SLIDER), c.left) << "the trackbar took the new range";
        ASSERT_FALSE(fakePlatform.xinputSent.empty());
        const FakeXInputSend& sent = fakePlatform.xinputSent.back();
        EXPECT_EQ(sent.left, c.leftSpeed);
        EXPECT_EQ(sent.right, c.rightSpeed);
    }
}

// The same for a constant force: the magnitude of two positions of 20,000,000 would leave
// LONG's range.
TEST_F(VibrationTest, DirectInputForcesOfPositionsBeyondZeroToHundredStopAtTheEnds)
{
    FillSlots({2});
    Select(L"DirectInput0\uFF1AA");
    for (const int id : {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}) {
        SendMessageW(Control(id), TBM_SETRANGEMIN, FALSE, -500);
        SendMessageW(Control(id), TBM_SETRANGEMAX, TRUE, 20000000);
    }
    struct Case {
        LPARAM left, right;
        LONG x, y, magnitude;
    };
    // At 100 units a step, 20,000,000 becomes 2,000,000,000 on each axis, which still fits a LONG.
    // The length of the two together, about 2,828,000,000, does not. Each position is therefore
    // limited before the force is computed: -20/150 counts as 0/100 and gives 0, 10000 and a
    // magnitude of 10000.
    const Case cases[] = {
        {-20, 150, 0, 10000, 10000},
        {20000000, 20000000, 10000, 10000, 10000},
        {101, -1, 10000, 0, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "/" << c.right);
        Apply(c.left, c.right);
        ASSERT_EQ(SliderPosition(IDC_LEFT_SLIDER), c.left) << "the trackbar took the new range";
        const FakeEffectCall& set = LastEffectCall();
        EXPECT_EQ(set.call, "SetParameters");
        EXPECT_EQ(set.direction, (std::vector<LONG>{c.x, c.y}));
        EXPECT_EQ(set.magnitude, c.magnitude);
    }
}

// Another process can add an entry of its own to the list: one that names no XInput user,
// because it is shorter than "XInput" or carries a number XInput does not know, drives no
// controller.
TEST_F(VibrationTest, XInputEntryNamingNoUserSendsNothing)
{
    // XInput knows users 0 to 3, so -1 and 4 are the nearest numbers outside on either side. The
    // two short texts end before a number could stand.
    for (const wchar_t* text : {L"X", L"XInpu", L"XInput-1\uFF1APad", L"XInput4\uFF1APad"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        SendMessageW(Control(IDC_CONTROLLER_LIST), CB_RESETCONTENT, 0, 0);
        Select(text);
        // Both sliders are at full, so an entry wrongly taken for a controller could not pass as
        // silence.
        Apply(100, 100);
        EXPECT_EQ(fakePlatform.calls, std::vector<std::string>{}) << "the platform calls made";
        fakePlatform.calls.clear();
    }
}

// Another process can add an entry of any length to the list, and CB_GETLBTEXT copies the
// whole text into a buffer of 256 units: the length is checked before the text is fetched.
TEST_F(VibrationTest, AnEntryOf255UnitsIsReadAndOneOf256IsNotFetched)
{
    // Eight units long, so the entry of 255 units is this head followed by 247 letters.
    const std::wstring head = L"XInput1\uFF1A";
    struct Case {
        size_t length;
        bool read;
    };
    HWND list = Control(IDC_CONTROLLER_LIST);
    // The return value is the procedure being replaced, which WatchedListProc needs for passing
    // messages on.
    listProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchedListProc)));
    for (const Case& c : {Case{255, true}, Case{256, false}}) {
        SCOPED_TRACE(testing::Message() << "an entry of " << c.length << " units");
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        Select(head + std::wstring(c.length - head.size(), L'n'));
        // Confirms that the list stored the text in full. This message asks for the length and no
        // text, so WatchedListProc does not record it.
        ASSERT_EQ(SendMessageW(list, CB_GETLBTEXTLEN, controllerTable.selectedEntry, 0), static_cast<LRESULT>(c.length));
        fetchedLengths.clear();
        fakePlatform.xinputSent.clear();

        Apply(40, 0);

        // One fetch of 255 units for the entry that fits, and none at all for the longer one. An
        // attempt at 256 would appear here even though the watcher refuses it.
        EXPECT_EQ(fetchedLengths, c.read ? std::vector<LRESULT>{static_cast<LRESULT>(c.length)} : std::vector<LRESULT>{})
            << "the lengths of the entries that CB_GETLBTEXT was asked for";
        EXPECT_EQ(fakePlatform.xinputSent.size(), c.read ? 1u : 0u) << "XInputSetState calls";
        if (c.read && !fakePlatform.xinputSent.empty()) {
            EXPECT_EQ(fakePlatform.xinputSent[0].user, 1u);
            // 40 * 655.35 = 26214.
            EXPECT_EQ(fakePlatform.xinputSent[0].left, 26214);
        }
    }
    // Gives the list its own procedure back, so that the panel's teardown does not run through the
    // watcher.
    SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listProc));
}

// The user number has to come from the entry's text. After sorting, the entry numbered 2 stands at
// index 1, so taking the index for the user would drive the wrong controller.
TEST_F(VibrationTest, XInputEntryNumberedTwoDrivesUserTwoWhereverItStands)
{
    Select(L"XInput0\uFF1AZulu");
    Select(L"XInput3\uFF1AAlpha");
    Select(L"XInput2\uFF1AMid");
    ASSERT_EQ(controllerTable.selectedEntry, 1);

    Apply(100, 0);

    ASSERT_EQ(fakePlatform.xinputSent.size(), 1u);
    EXPECT_EQ(fakePlatform.xinputSent[0].user, 2u);
    EXPECT_EQ(fakePlatform.xinputSent[0].left, 65535);
    EXPECT_EQ(fakePlatform.xinputSent[0].right, 0);
}

// With 30 and 40 on the sliders the components are 3000 and 4000, and the magnitude is sqrt(3000²
// + 4000²) = 5000. The axis count shortens the lists of axes and directions, down to empty ones
// for 0, but leaves the magnitude as it is.
TEST_F(VibrationTest, CreatedEffectCarriesTheWholeDescriptionForEachAxisCount)
{
    for (DWORD axes : {0u, 1u, 2u}) {
        SCOPED_TRACE(axes);
        // Each round must start without an effect, or the application would reuse the last one and
        // record no creation. Clearing the devices also lets FillSlots begin at slot 0 again.
        ReleaseTable();
        controllerTable.devices.clear();
        fakePlatform.effectCalls.clear();
        FillSlots({axes});
        Select(L"DirectInput0\uFF1AA");

        Apply(30, 40);

        ASSERT_EQ(fakePlatform.effectCalls.size(), 2u);
        for (const FakeEffectCall& call : fakePlatform.effectCalls) {
            SCOPED_TRACE(call.call);
            ExpectTheFixedFields(call);
            const std::vector<DWORD> allAxes = {DIJOFS_X, DIJOFS_Y};
            const std::vector<LONG> allDirections = {3000, 4000};
            // Takes the first entries of X and Y: one axis means X alone.
            EXPECT_EQ(call.axes, std::vector<DWORD>(allAxes.begin(), allAxes.begin() + axes));
            EXPECT_EQ(call.direction, std::vector<LONG>(allDirections.begin(), allDirections.begin() + axes));
            EXPECT_FALSE(call.hasEnvelope);
            // The constant force's parameters are a single LONG, the magnitude.
            EXPECT_EQ(call.typeSpecificSize, 4u);
            EXPECT_EQ(call.magnitude, 5000) << "the magnitude comes from both sliders";
            EXPECT_EQ(call.startDelay, 0u);
        }
        EXPECT_EQ(fakePlatform.effectCalls[0].call, "CreateEffect");
        EXPECT_EQ(fakePlatform.effectCalls[1].call, "SetParameters");
        // DIEP_START with DIEP_TYPESPECIFICPARAMS and DIEP_DIRECTION: the setting changes force
        // and direction and starts the effect in the same call.
        EXPECT_EQ(fakePlatform.effectCalls[1].parameterFlags, 0x20000140u);
    }
}

// The magnitude is the length of the two components, limited to 10000 and then cut to a whole
// number. The limit applies to the magnitude alone: 100/100 keeps 10000 in both directions instead
// of scaling them down.
TEST_F(VibrationTest, MagnitudeFollowsBothSlidersAndStopsAtTheNominalMaximum)
{
    FillSlots({2});
    Select(L"DirectInput0\uFF1AA");
    struct Case {
        LPARAM left, right;
        LONG x, y, magnitude;
    };
    const Case cases[] = {
        {100, 0, 10000, 0, 10000},
        {30, 40, 3000, 4000, 5000},
        {100, 100, 10000, 10000, 10000}, // 14142 beyond DI_FFNOMINALMAX
        {71, 71, 7100, 7100, 10000},     // 10040
        {70, 70, 7000, 7000, 9899},      // 9899.49
        {60, 70, 6000, 7000, 9219},      // 9219.54: truncated, not rounded
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "/" << c.right);
        Apply(c.left, c.right);
        // The first round records a creation and a setting, later rounds just a setting, so the
        // last call is the setting in either case.
        const FakeEffectCall& set = LastEffectCall();
        EXPECT_EQ(set.call, "SetParameters");
        EXPECT_EQ(set.direction, (std::vector<LONG>{c.x, c.y}));
        EXPECT_EQ(set.magnitude, c.magnitude);
    }
}

// Creation does not start the effect; the setting that follows it does. The second application
// finds the effect in place and goes straight from Acquire to SetParameters.
TEST_F(VibrationTest, FirstApplicationCreatesAndStartsTheEffectWithItsForce)
{
    FillSlots({2});
    Select(L"DirectInput0\uFF1AA");

    Apply(100, 0);
    Apply(100, 0);

    const std::vector<std::string> expected = {
        "A.GetProperty(VIDPID)",
        "A.Acquire",
        "A.CreateEffect(ConstantForce)",
        "Effect(A).SetParameters",
        "A.Acquire",
        "Effect(A).SetParameters",
    };
    EXPECT_EQ(fakePlatform.calls, expected);
    // The creation already carries the full force, so there is no moment with a default or zero
    // magnitude in the description.
    for (const FakeEffectCall& call : fakePlatform.effectCalls)
        EXPECT_EQ(call.magnitude, 10000) << call.call;
}

// There is one effect at a time, and changing the entry moves it. The old device is set to zero
// first, because its endless effect would otherwise go on. The old effect is released once the new
// device is acquired, just before its replacement is created.
TEST_F(VibrationTest, EntryOfAnotherDeviceMovesTheEffectToThatDevice)
{
    FillSlots({2, 2});
    Select(L"DirectInput0\uFF1AA");
    Apply(50, 50);
    Select(L"DirectInput1\uFF1AB");
    fakePlatform.calls.clear();

    Apply(60, 0);

    const std::vector<std::string> expected = {
        "Effect(A).SetParameters",
        "B.GetProperty(VIDPID)",
        "B.Acquire",
        "Effect(A).Release",
        "B.CreateEffect(ConstantForce)",
        "Effect(B).SetParameters",
    };
    EXPECT_EQ(fakePlatform.calls, expected) << "A, which ran, gets zero before B is driven";
    // The calls were cleared above but the effect calls were not: 0 and 1 are A's creation and
    // setting, 2 is A's zero, and 3 and 4 are B's creation and setting.
    ASSERT_EQ(fakePlatform.effectCalls.size(), 5u);
    EXPECT_EQ(fakePlatform.effectCalls[2].device, "A");
    EXPECT_EQ(fakePlatform.effectCalls[2].magnitude, 0) << "A's zero";
    // The zero sets the magnitude alone, with neither a direction nor a start.
    EXPECT_EQ(fakePlatform.effectCalls[2].parameterFlags, static_cast<DWORD>(DIEP_TYPESPECIFICPARAMS));
    EXPECT_EQ(controllerTable.effectDevice, controllerTable.devices[1]);
}

// Three ways for a slot number to lead nowhere: slot 1 holds a null pointer, slot 2 equals the
// number of slots, and -1 lies below the first. Slot 0 is usable throughout, so falling back to it
// would show up as calls.
TEST_F(VibrationTest, DirectInputEntryWithoutAUsableSlotSendsNothing)
{
    FillSlots({2});
    controllerTable.devices.push_back(nullptr); // slot 1: creation failed
    // Keeps the axis counts as long as the devices, one for each slot.
    controllerTable.ffAxisCounts.push_back(0);
    for (const wchar_t* text :
         {L"DirectInput1\uFF1ANo object", L"DirectInput2\uFF1APast the end", L"DirectInput-1\uFF1ANegative"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        Select(text);
        Apply(100, 100);
        EXPECT_TRUE(fakePlatform.calls.empty());
        EXPECT_TRUE(fakePlatform.xinputSent.empty());
    }
}

// Neither a refused Acquire nor a failed SetParameters ends the attempts or drops the effect:
// three applications make three of each call and a single creation. A device that was lost can so
// come back at a later application.
TEST_F(VibrationTest, AcquiresOnEveryApplicationEvenWhenSetParametersFails)
{
    FillSlots({1});
    Select(L"DirectInput0\uFF1AA");
    fakePlatform.devices[0].acquireResult = DIERR_OTHERAPPHASPRIO;
    fakePlatform.devices[0].setParametersResult = DIERR_INPUTLOST;

    // The first round has both sliders at 0 and still acquires and sets, since zero is a force
    // like the others.
    for (int i = 0; i < 3; ++i)
        Apply(10 * i, 0);

    EXPECT_EQ(FakeCallsStartingWith("A.Acquire").size(), 3u);
    EXPECT_EQ(FakeCallsStartingWith("Effect(A).SetParameters").size(), 3u);
    EXPECT_EQ(FakeCallsStartingWith("A.CreateEffect").size(), 1u);
}

// Every field of the description but the type-specific parameters is the constant force's.
void ExpectTheForcesDescription(const FakeEffectCall& call)
{
    // Fits sliders at 30 and 40 and a slot with two axes; a caller with other settings would fail
    // on the axes or directions.
    SCOPED_TRACE(call.call);
    ExpectTheFixedFields(call);
    EXPECT_EQ(call.axes, (std::vector<DWORD>{DIJOFS_X, DIJOFS_Y}));
    EXPECT_EQ(call.direction, (std::vector<LONG>{3000, 4000}));
    EXPECT_FALSE(call.hasEnvelope);
    EXPECT_EQ(call.startDelay, 0u);
}

// DIPERIODIC: magnitude, offset, phase and a period of 50,000 microseconds.
std::vector<DWORD> Periodic(DWORD magnitude)
{
    // Four DWORDs, 16 bytes, against the constant force's four bytes. A period of 50,000
    // microseconds is 20 cycles a second.
    return {magnitude, 0, 0, 50000};
}

// What the device says it offers decides: the constant force first, then sine, square,
// triangle, sawtooth up and sawtooth down. Linux's rumble emulation offers sine, square and
// triangle and no constant force.
TEST_F(VibrationTest, EachDeviceGetsTheConstantForceOrElseTheFirstPeriodicEffectItOffers)
{
    struct Row {
        const char* name;
        std::vector<GUID> offered;
        std::vector<std::string> asked; // GetEffectInfo, in order
        const char* created;
        std::vector<DWORD> typeSpecific; // empty: nothing created
    };
    // The offers are listed out of the order of preference, so the choice cannot simply follow the
    // device's own order. The questions stop at the first effect offered: triangle with both
    // sawtooths is settled after four. If none of the six is offered, creation is still tried with
    // the constant force and fails.
    const Row rows[] = {
        {"the constant force and every periodic effect",
         {GUID_SawtoothDown, GUID_Sine, GUID_ConstantForce, GUID_Square, GUID_Triangle, GUID_SawtoothUp},
         {"ConstantForce"},
         "ConstantForce",
         {5000}},
        {"the constant force alone", {GUID_ConstantForce}, {"ConstantForce"}, "ConstantForce", {5000}},
        {"sine, square and triangle",
         {GUID_Triangle, GUID_Square, GUID_Sine},
         {"ConstantForce", "Sine"},
         "Sine",
         Periodic(5000)},
        {"square alone", {GUID_Square}, {"ConstantForce", "Sine", "Square"}, "Square", Periodic(5000)},
        {"triangle and both sawtooths",
         {GUID_SawtoothDown, GUID_SawtoothUp, GUID_Triangle},
         {"ConstantForce", "Sine", "Square", "Triangle"},
         "Triangle",
         Periodic(5000)},
        {"both sawtooths",
         {GUID_SawtoothDown, GUID_SawtoothUp},
         {"ConstantForce", "Sine", "Square", "Triangle", "SawtoothUp"},
         "SawtoothUp",
         Periodic(5000)},
        {"sawtooth down alone",
         {GUID_SawtoothDown},
         {"ConstantForce", "Sine", "Square", "Triangle", "SawtoothUp", "SawtoothDown"},
         "SawtoothDown",
         Periodic(5000)},
        {"a spring and a damper, no force of either kind",
         {GUID_Spring, GUID_Damper},
         {"ConstantForce", "Sine", "Square", "Triangle", "SawtoothUp", "SawtoothDown"},
         "ConstantForce",
         {}},
        {"no effect at all",
         {},
         {"ConstantForce", "Sine", "Square", "Triangle", "SawtoothUp", "SawtoothDown"},
         "ConstantForce",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReleaseTable();
        controllerTable.devices.clear();
        fakePlatform.calls.clear();
        fakePlatform.effectCalls.clear();
        // The questions are recorded apart from the other calls, so they have to be cleared
        // separately and do not appear in fakePlatform.calls.
        fakePlatform.effectInfoQuestions.clear();
        fakePlatform.devices[0].effects = row.offered;
        FillSlots({2});
        Select(L"DirectInput0\uFF1AA");

        Apply(30, 40);

        std::vector<std::string> asked;
        for (const std::string& name : row.asked)
            asked.push_back("A.GetEffectInfo(" + name + ")");
        EXPECT_EQ(fakePlatform.effectInfoQuestions, asked) << "the effects asked about";
        // A row without type-specific values expects the creation to be refused.
        const bool created = !row.typeSpecific.empty();
        std::vector<std::string> calls = {"A.GetProperty(VIDPID)", "A.Acquire",
                                          std::string("A.CreateEffect(") + row.created + ")"};
        if (created)
            calls.push_back("Effect(A).SetParameters");
        EXPECT_EQ(fakePlatform.calls, calls);
        ASSERT_EQ(fakePlatform.effectCalls.size(), created ? 2u : 1u);
        // The fake records a refused creation as well, so its description can be checked: it is
        // the constant force's, with magnitude 5000.
        const std::vector<DWORD> described = created ? row.typeSpecific : std::vector<DWORD>{5000};
        for (const FakeEffectCall& call : fakePlatform.effectCalls) {
            ExpectTheForcesDescription(call);
            // Four bytes for each DWORD: 4 for the constant force, 16 for a periodic effect.
            EXPECT_EQ(call.typeSpecificSize, 4 * described.size()) << call.call;
            EXPECT_EQ(call.typeSpecific, described) << call.call;
        }
        if (created) {
            EXPECT_EQ(fakePlatform.effectCalls[1].parameterFlags, 0x20000140u);
        } else {
            EXPECT_EQ(controllerTable.constantForce, nullptr);
        }
    }
}

// Which effect the table holds is asked once, when it is created; every later setting and
// the silence fill the parameters of the same kind.
TEST_F(VibrationTest, APeriodicEffectTakesItsOwnParametersAtEverySettingAndAtTheSilence)
{
    // No constant force is offered, so the choice falls on sine after two questions.
    fakePlatform.devices[0].effects = {GUID_Sine, GUID_Square, GUID_Triangle};
    FillSlots({2});
    Select(L"DirectInput0\uFF1AA");

    Apply(30, 40);
    Apply(100, 0);
    SilenceVibration(panel_);

    // Two questions over two settings and a silence: the kind is remembered, not looked up again.
    EXPECT_EQ(fakePlatform.effectInfoQuestions,
              (std::vector<std::string>{"A.GetEffectInfo(ConstantForce)", "A.GetEffectInfo(Sine)"}));
    const std::vector<std::string> calls = {
        "A.GetProperty(VIDPID)",
        "A.Acquire",
        "A.CreateEffect(Sine)",
        "Effect(A).SetParameters",
        "A.Acquire",
        "Effect(A).SetParameters",
        "A.Acquire",
        "Effect(A).SetParameters",
    };
    EXPECT_EQ(fakePlatform.calls, calls);
    ASSERT_EQ(fakePlatform.effectCalls.size(), 4u);
    // In the order of the calls: creation and first setting at 30/40, the setting at 100/0, then
    // the silence. The silence fills all four periodic values, with zero for the magnitude and for
    // both directions but the period kept.
    const std::vector<DWORD> parameters[] = {Periodic(5000), Periodic(5000), Periodic(10000), Periodic(0)};
    const std::vector<LONG> directions[] = {{3000, 4000}, {3000, 4000}, {10000, 0}, {0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        const FakeEffectCall& call = fakePlatform.effectCalls[i];
        SCOPED_TRACE(testing::Message() << call.call << " " << i);
        EXPECT_EQ(call.typeSpecificSize, 16u);
        EXPECT_EQ(call.typeSpecific, parameters[i]);
        EXPECT_EQ(call.direction, directions[i]);
        if (i > 0) {
            EXPECT_EQ(call.parameterFlags, 0x20000140u) << "direction and parameters, and a start";
        }
    }
}

// A constant force and a periodic effect alike: the device's offer is asked again before
// each creation, and nothing is set until one succeeds.
struct RefusedEffect {
    const char* name;
    GUID offered;
    const char* created;
    // A constant force is found with one question, so two creations make 2. Sine takes two, the
    // constant force and then sine itself, so they make 4.
    size_t questions; // GetEffectInfo over both creations
};

class RefusedEffectTest : public VibrationTest, public testing::WithParamInterface<RefusedEffect> {};

// The first creation is refused and leaves no effect in the table, which is what makes the next
// application create again. The device's VIDPID property is not read a second time.
TEST_P(RefusedEffectTest, SetsNothingAndTheNextApplicationTriesAgain)
{
    fakePlatform.devices[0].effects = {GetParam().offered};
    fakePlatform.devices[0].createEffectResult = DIERR_DEVICEFULL;
    FillSlots({2});
    Select(L"DirectInput0\uFF1AA");

    Apply(10, 10);
    EXPECT_EQ(controllerTable.constantForce, nullptr);
    EXPECT_TRUE(FakeCallsStartingWith("Effect").empty()) << "nothing to set without an effect";

    fakePlatform.devices[0].createEffectResult = DI_OK;
    Apply(20, 10);

    const std::vector<std::string> expected = {
        "A.GetProperty(VIDPID)",
        "A.Acquire",
        GetParam().created,
        "A.Acquire",
        GetParam().created,
        "Effect(A).SetParameters",
    };
    EXPECT_EQ(fakePlatform.calls, expected);
    EXPECT_EQ(fakePlatform.effectInfoQuestions.size(), GetParam().questions) << "asked again before the second creation";
}

// The row's name becomes part of the test's name, so it may hold letters and digits but no spaces.
INSTANTIATE_TEST_SUITE_P(Kinds, RefusedEffectTest,
                         testing::Values(RefusedEffect{"ConstantForce", GUID_ConstantForce,
                                                       "A.CreateEffect(ConstantForce)", 2},
                                         RefusedEffect{"Sine", GUID_Sine, "A.CreateEffect(Sine)", 4}),
                         [](const testing::TestParamInfo<RefusedEffect>& info) { return std::string(info.param.name); });

// The refusal must not lose the kind for the creation that succeeds: the parameters are still the
// periodic four. Sliders at 20/10 give sqrt(2000² + 1000²) = 2236.07, cut to 2236.
TEST_F(VibrationTest, ARefusedPeriodicEffectOnceCreatedTakesPeriodicParameters)
{
    fakePlatform.devices[0].effects = {GUID_Sine};
    fakePlatform.devices[0].createEffectResult = DIERR_DEVICEFULL;
    FillSlots({2});
    Select(L"DirectInput0\uFF1AA");
    Apply(10, 10);
    fakePlatform.devices[0].createEffectResult = DI_OK;
    Apply(20, 10);
    ASSERT_FALSE(fakePlatform.effectCalls.empty());
    EXPECT_EQ(fakePlatform.effectCalls.back().typeSpecific, Periodic(2236));
}

// The kind goes with the effect: an entry of another device gets the effect that device offers.
TEST_F(VibrationTest, AnEffectMovedToAnotherDeviceIsOfTheKindThatDeviceOffers)
{
    // Device A is limited to square; device B keeps the fake's default offer, which leads to the
    // constant force. Going from A to B and back changes the kind in both directions.
    fakePlatform.devices[0].effects = {GUID_Square};
    FillSlots({2, 2});
    const struct {
        const wchar_t* entry;
        const char* created;
        std::vector<DWORD> typeSpecific;
        bool moved; // from the other device, whose effect ran and gets zero first
    } steps[] = {
        {L"DirectInput0\uFF1AA", "A.CreateEffect(Square)", Periodic(5000), false},
        {L"DirectInput1\uFF1AB", "B.CreateEffect(ConstantForce)", {5000}, true},
        {L"DirectInput0\uFF1AA", "A.CreateEffect(Square)", Periodic(5000), true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.created);
        SendMessageW(Control(IDC_CONTROLLER_LIST), CB_RESETCONTENT, 0, 0);
        Select(step.entry);
        // Cleared at each step, so the counts below cover one application; the effect itself stays
        // in the table from step to step.
        fakePlatform.calls.clear();
        fakePlatform.effectCalls.clear();

        Apply(30, 40);

        // The first two characters of the expected call are the device's prefix, "A." or "B.".
        EXPECT_EQ(FakeCallsStartingWith(std::string(step.created, 2) + "CreateEffect"),
                  std::vector<std::string>{step.created});
        // A move makes three effect calls, the old effect's zero, the creation and the setting;
        // the first step has no old effect and makes two.
        ASSERT_EQ(fakePlatform.effectCalls.size(), step.moved ? 3u : 2u);
        EXPECT_EQ(fakePlatform.effectCalls.back().call, "SetParameters");
        EXPECT_EQ(fakePlatform.effectCalls.back().typeSpecific, step.typeSpecific);
        if (step.moved) {
            EXPECT_EQ(fakePlatform.effectCalls[0].call, "SetParameters") << "the old effect's zero";
            EXPECT_EQ(fakePlatform.effectCalls[0].magnitude, 0);
        }
    }
}

// Without the list, CB_GETLBTEXTLEN and CB_GETLBTEXT both answer 0, and nothing fills the
// buffer: what the last application left on the stack there must not be read as the entry.
TEST_F(VibrationTest, WithoutTheListNothingIsDriven)
{
    Select(L"XInput1\uFF1APad");
    // Reads a valid entry first, so that its text could still lie on the stack when the list is
    // gone.
    Apply(50, 0);
    ASSERT_EQ(fakePlatform.xinputSent.size(), 1u);
    DestroyWindow(Control(IDC_CONTROLLER_LIST));
    fakePlatform.calls.clear();

    // The selected index and the slider still look valid here, so the missing text alone has to
    // stop both the application and the silence.
    Apply(80, 0);
    SilenceVibration(panel_);

    EXPECT_TRUE(fakePlatform.calls.empty()) << testing::PrintToString(fakePlatform.calls);
}

} // namespace
