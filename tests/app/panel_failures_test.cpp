// The panel while platform calls fail one at a time, while a controller goes away, and
// over long runs: it never breaks, shows nothing, and the next action tries again.
#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"
#include "tests/support/panel_fixture.h"
#include "tests/support/process_use.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the panel through its list, sliders and re-scan command, then checks the listed entries,
// the recorded device calls, the visible windows and the references still held. The tests steer
// everything through the global fakes, so the fixture's SetUp must fill those before a test alters
// them. A table of failures that can be switched on and off runs through one common loop. The
// long-run fixture adds two devices and compares the process's use of resources early and late.
// The controller table keeps objects between actions, so it is released before a test expects none
// held.
constexpr int kWheel = 0; // "DirectInput0：Wheel"
// Holds as a list entry only with the two controllers of the base fixture; with the long-run
// devices the pad moves to entry 2.
constexpr int kPad = 1;   // "XInput0：Pad"

BOOL CALLBACK CountVisibleProc(HWND window, LPARAM count)
{
    *reinterpret_cast<int*>(count) += IsWindowVisible(window) ? 1 : 0;
    // TRUE keeps the enumeration going; FALSE would end it at the first window and hide a second
    // one from the count.
    return TRUE;
}

// The thread's visible top-level windows: a message box or any other window would count.
int VisibleThreadWindows()
{
    int windows = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountVisibleProc, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

class PanelFailuresTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The pad's number holds product 0x028E above vendor 0x045E, the same pair as the WMI
        // device id below. That match is why it is expected under XInput only and not a second
        // time under DirectInput.
        fakePlatform.devices = {{L"Wheel", DI8DEVTYPE_DRIVING, 0x00010001, false, {{true}, {true}}},
                                {L"Pad", DI8DEVTYPE_GAMEPAD, 0x028E045E, false, {{false}}}};
        fakeWmi.deviceIds.push_back(XInputDeviceId(0x045E, 0x028E));
        fakePlatform.xinputConnected[0] = true;
    }

    void Drag(int sliderId, LPARAM position)
    {
        // The slider is moved before the notification goes out, so the panel finds the new
        // position when it handles the message.
        SetSliderPosition(sliderId, position);
        Notify(sliderId, TB_THUMBTRACK);
    }

    // What a user does with the panel: every entry chosen and driven, then a re-scan.
    void UseEveryControl()
    {
        // The count comes from the list as it now stands: if a failure leaves it empty, the loop
        // does nothing and only the re-scan runs.
        const int entries = static_cast<int>(ListTexts().size());
        for (int entry = 0; entry < entries; ++entry) {
            ChooseEntry(entry);
            Drag(IDC_LEFT_SLIDER, 40 + entry);
            Drag(IDC_RIGHT_SLIDER, 60);
        }
        Command(IDC_RESET);
    }

    void ExpectPanelUsable()
    {
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(IsWindow(panel_));
        EXPECT_TRUE(IsWindowVisible(panel_));
        EXPECT_TRUE(IsWindowEnabled(Control(IDC_CONTROLLER_LIST)));
        EXPECT_EQ(VisibleThreadWindows(), 1) << "nothing is shown but the panel";
        EXPECT_EQ(FakeObject::OverReleases(), 0);
    }

    // Both controllers, listed as usual and driven as usual.
    void ExpectBothControllersDriven()
    {
        ASSERT_EQ(ListTexts(), (std::vector<std::wstring>{L"DirectInput0\uFF1AWheel", L"XInput0\uFF1APad"}));
        ChooseEntry(kWheel);
        // Cleared after the choice, so that what is checked next was caused by the drag alone.
        fakePlatform.effectCalls.clear();
        Drag(IDC_LEFT_SLIDER, 30);
        // Calling back() on an empty vector is undefined, so the helper has to stop here if
        // nothing was recorded.
        ASSERT_FALSE(fakePlatform.effectCalls.empty());
        EXPECT_EQ(fakePlatform.effectCalls.back().call, "SetParameters");
        // Slider positions run to 100 and are scaled for each interface: 30 becomes 3000 for
        // DirectInput, and 100 becomes 65535 for XInput.
        EXPECT_EQ(fakePlatform.effectCalls.back().direction, (std::vector<LONG>{3000, 0}));
        ChooseEntry(kPad);
        fakePlatform.xinputSent.clear();
        Drag(IDC_RIGHT_SLIDER, 100);
        ASSERT_EQ(fakePlatform.xinputSent.size(), 1u);
        EXPECT_EQ(fakePlatform.xinputSent[0].right, 65535);
    }
};

// One platform call that can be made to fail: inject(true) sets the failure and inject(false) must
// undo it within the same panel session.
struct Failure {
    const char* call;
    std::function<void(bool fail)> inject;
};

// Looked up anew on each call, because SetUp assigns the device list again and a kept reference
// could dangle.
FakeDevice& Wheel()
{
    return fakePlatform.devices[kWheel];
}

HRESULT DirectInputError(bool fail)
{
    return fail ? DIERR_GENERIC : DI_OK;
}

// The lambdas capture nothing and reach the fakes only when run, so the table can be built before
// any fixture exists.
const Failure kFailures[] = {
    {"DirectInput8Create", [](bool fail) { fakePlatform.createDirectInputResult = DirectInputError(fail); }},
    {"EnumDevices", [](bool fail) { fakePlatform.enumDevicesResult = DirectInputError(fail); }},
    {"CreateDevice", [](bool fail) { Wheel().createFails = fail; }},
    {"SetDataFormat", [](bool fail) { Wheel().setDataFormatResult = DirectInputError(fail); }},
    {"SetCooperativeLevel", [](bool fail) { Wheel().setCooperativeLevelResult = DirectInputError(fail); }},
    {"EnumObjects", [](bool fail) { Wheel().enumObjectsResult = DirectInputError(fail); }},
    {"SetProperty", [](bool fail) { Wheel().axes[0].rangeFails = fail; }},
    {"Acquire", [](bool fail) { Wheel().acquireResult = fail ? DIERR_OTHERAPPHASPRIO : DI_OK; }},
    {"CreateEffect", [](bool fail) { Wheel().createEffectResult = DirectInputError(fail); }},
    {"SetParameters", [](bool fail) { Wheel().setParametersResult = fail ? DIERR_NOTEXCLUSIVEACQUIRED : DI_OK; }},
    {"CreateEffect of a periodic effect", [](bool fail) {
         // Set whether failing or not, so the wheel still offers only the sine effect after
         // recovery and the final check goes through a periodic effect too.
         Wheel().effects = {GUID_Sine};
         Wheel().createEffectResult = DirectInputError(fail);
     }},
    {"SetParameters of a periodic effect", [](bool fail) {
         Wheel().effects = {GUID_Sine};
         Wheel().setParametersResult = fail ? DIERR_NOTEXCLUSIVEACQUIRED : DI_OK;
     }},
    {"XInputGetState", [](bool fail) { fakePlatform.xinputConnected[0] = !fail; }},
    {"WMI locator", [](bool fail) { fakeWmi.createLocatorResult = fail ? REGDB_E_CLASSNOTREG : S_OK; }},
    {"ConnectServer", [](bool fail) { fakeWmi.connectServerResult = fail ? WBEM_E_ACCESS_DENIED : WBEM_S_NO_ERROR; }},
    {"CreateInstanceEnum", [](bool fail) { fakeWmi.createInstanceEnumResult = fail ? WBEM_E_INVALID_CLASS : WBEM_S_NO_ERROR; }},
    {"Next", [](bool fail) {
         if (fail)
             fakeWmi.nextAnswers[1] = {static_cast<HRESULT>(WBEM_E_CALL_CANCELLED), 0};
         else
             fakeWmi.nextAnswers.clear();
     }},
    {"Get", [](bool fail) {
         if (fail)
             fakeWmi.values[XInputDeviceId(0x045E, 0x028E)] = FakeDeviceIdValue::GetFails;
         else
             fakeWmi.values.clear();
     }},
};

TEST_F(PanelFailuresTest, EachFailingCallLeavesThePanelUsableAndTheNextActionTriesAgain)
{
    for (const Failure& failure : kFailures) {
        SCOPED_TRACE(failure.call);
        // GoogleTest has already run SetUp once and will run TearDown after the body. Tearing down
        // first keeps the pairs balanced and gives each failure a fresh panel and fresh fakes.
        TearDown();
        SetUp();
        // Comes after SetUp, which would overwrite it, and before OpenPanel, so the failure is
        // there from the start.
        failure.inject(true);

        OpenPanel();
        UseEveryControl();
        // The second round starts from the re-scan that ended the first, with the failure still in
        // place.
        UseEveryControl();
        ExpectPanelUsable();

        failure.inject(false);
        // A single re-scan after the failure is lifted has to bring both controllers back, without
        // reopening the panel.
        Command(IDC_RESET);
        ExpectBothControllersDriven();
        ExpectPanelUsable();
    }
}

// XInputSetState fails once the pad is gone; nothing else depends on its answer.
TEST_F(PanelFailuresTest, FailingXInputSetStateChangesNothingAndIsSentAgain)
{
    OpenPanel();
    ChooseEntry(kPad);
    fakePlatform.xinputConnected[0] = false;

    Drag(IDC_LEFT_SLIDER, 20);
    Drag(IDC_LEFT_SLIDER, 25);

    EXPECT_EQ(fakePlatform.xinputSent.size(), 2u);
    // The slider stays where the user left it, though neither send reached a connected pad.
    EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 25);
    ExpectPanelUsable();
}

TEST_F(PanelFailuresTest, ControllerThatGoesAwayBreaksNothingAndARescanRemovesIt)
{
    OpenPanel();
    ChooseEntry(kWheel);
    Drag(IDC_LEFT_SLIDER, 50);
    // Makes sure an effect exists before the wheel goes; otherwise the moves below would not
    // exercise a lost device that was in use.
    ASSERT_NE(controllerTable.constantForce, nullptr);

    Wheel().attached = false;
    for (LPARAM position : {55, 60, 0})
        Drag(IDC_LEFT_SLIDER, position);
    ExpectPanelUsable();
    // One attempt for the move to 50 and one each for 55, 60 and 0, so moving to zero tries too.
    EXPECT_EQ(FakeCallsStartingWith("Wheel.Acquire").size(), 4u) << "every move tries again";

    Command(IDC_RESET);

    EXPECT_EQ(ListTexts(), std::vector<std::wstring>{L"XInput0\uFF1APad"});
    EXPECT_EQ(controllerTable.directInputListed, 0);
    ExpectPanelUsable();
    ReleaseTable();
    EXPECT_EQ(FakeObject::Held(), 0);
}

// QUENDAL_LONG_RUN=full makes each long run ten times longer; the default keeps CI quick.
int LongRunScale()
{
    // getenv gives null when the variable is unset, hence the check before the string is built;
    // any value but exactly "full" keeps the scale at 1.
    const char* scale = std::getenv("QUENDAL_LONG_RUN");
    return scale && std::string(scale) == "full" ? 10 : 1;
}

class PanelFailuresLongRunTest : public PanelFailuresTest {
protected:
    void SetUp() override
    {
        PanelFailuresTest::SetUp();
        fakePlatform.devices.push_back({L"Stick", DI8DEVTYPE_JOYSTICK, 0x00030003, false, {{true}}});
        fakePlatform.devices.push_back({L"Pad 2", DI8DEVTYPE_GAMEPAD, 0x02EA045E});
        fakeWmi.deviceIds.push_back(XInputDeviceId(0x045E, 0x02EA));
        fakePlatform.xinputConnected[1] = true;
        // Opened last, so that the panel meets all four controllers.
        OpenPanel();
    }

    // The fakes' own record would grow without bound: dropped as the run goes.
    static void ForgetRecord()
    {
        fakePlatform.calls.clear();
        fakePlatform.effectCalls.clear();
        fakePlatform.xinputSent.clear();
        fakePlatform.outputs.clear();
        FakeObject::DestroyReleased();
    }
};

TEST_F(PanelFailuresLongRunTest, RescansReleaseEveryReferenceAndDoNotGrowTheProcess)
{
    const int rescans = 100 * LongRunScale();
    ASSERT_EQ(ListTexts().size(), 4u);
    ProcessUse early;
    for (int scan = 1; scan <= rescans; ++scan) {
        Command(IDC_RESET);
        ForgetRecord();
        // As the program's message loop does before the next click (see the platform tests'
        // ListWindowCallsTest).
        DrainMessages();
        // Measured after a tenth of the run, so that first-use allocations are not taken for
        // growth: with 100 re-scans, the 10th is compared with the 100th.
        if (scan == rescans / 10)
            early = MeasureProcess();
    }
    const ProcessUse late = MeasureProcess();

    EXPECT_EQ(ListTexts().size(), 4u);
    EXPECT_EQ(FakeObject::Held(), 4) << "the last scan's DirectInput object and three device objects";
    ExpectNoGrowth(early, late);
    ReleaseTable();
    EXPECT_EQ(FakeObject::Held(), 0);
    EXPECT_EQ(FakeObject::OverReleases(), 0);
    std::printf("%d re-scans: %s\n", rescans, Describe(early, late).c_str());
}

TEST_F(PanelFailuresLongRunTest, SliderNotificationsWithAnEntrySelectedHoldNothingExtra)
{
    const int notifications = 10000 * LongRunScale();
    ProcessUse early;
    ChooseEntry(kWheel);
    for (int i = 1; i <= notifications; ++i) {
        // The wheel gets notifications 1 to 4999 of 10000 and the pad the rest, since the entry
        // changes before the drag.
        if (i == notifications / 2)
            ChooseEntry(2); // "XInput0：Pad" from here on
        // Odd steps move the left slider and even steps the right. As 2 and 101 share no factor,
        // both sliders pass through every position from 0 to 100.
        Drag(i % 2 ? IDC_LEFT_SLIDER : IDC_RIGHT_SLIDER, i % 101);
        if (i % 1000 == 0) {
            ForgetRecord();
            // As the program's message loop does between two notifications: the X events that
            // the thumbs' redrawing brings back wait in Xlib's queue until the thread takes its
            // messages (see the platform tests' ListWindowCallsTest).
            DrainMessages();
        }
        // 1000 is also a step at which the record was just dropped, as is the last one, so both
        // measurements are taken with the fakes' record empty.
        if (i == 1000)
            early = MeasureProcess();
    }
    DrainMessages();
    const ProcessUse late = MeasureProcess();

    // The effect made for the wheel is still held although an XInput entry was chosen halfway;
    // thousands of moves must not have added another.
    EXPECT_EQ(FakeObject::Held(), 5) << "the scan's four objects and the one effect";
    ExpectNoGrowth(early, late);
    ReleaseTable();
    EXPECT_EQ(FakeObject::Held(), 0);
    std::printf("%d slider notifications: %s\n", notifications, Describe(early, late).c_str());
}

} // namespace
