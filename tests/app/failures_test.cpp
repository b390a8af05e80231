// The panel while platform calls fail one at a time, while a controller goes away, and
// over long runs: it never breaks, shows nothing, and the next action tries again.
#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"
#include "tests/support/panel_fixture.h"

#include <psapi.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Serves both as the wheel's place in the list and, in Wheel(), as its index in
// fakePlatform.devices, so the wheel has to stay the first device SetUp adds.
constexpr int kWheel = 0; // "DirectInput0：Wheel"
constexpr int kPad = 1;   // "XInput0：Pad"

BOOL CALLBACK CountVisibleProc(HWND window, LPARAM count)
{
    *reinterpret_cast<int*>(count) += IsWindowVisible(window) ? 1 : 0;
    // TRUE keeps the enumeration going; FALSE would end it at the first window and leave the count
    // short.
    return TRUE;
}

// The thread's visible top-level windows: a message box or any other window would count.
int VisibleThreadWindows()
{
    int windows = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountVisibleProc, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Sets up a force-feedback wheel and an XInput pad, but leaves opening the panel to the test, so
// that a failure can be in place before the first scan.
class PanelFailuresTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The third value is the product GUID's Data1, product id in the high word and vendor id
        // in the low: 0x028E045E is product 0x028E of vendor 0x045E.
        fakePlatform.devices = {{L"Wheel", DI8DEVTYPE_DRIVING, 0x00010001, false, {{true}, {true}}},
                                {L"Pad", DI8DEVTYPE_GAMEPAD, 0x028E045E, false, {{false}}}};
        // The pad is listed as XInput0 only if WMI names its id and user 0 answers. Without either
        // it becomes DirectInput1, behind the wheel's DirectInput0.
        fakeWmi.deviceIds.push_back(XInputDeviceId(0x045E, 0x028E));
        fakePlatform.xinputConnected[0] = true;
    }

    void Drag(int sliderId, LPARAM position)
    {
        // The position is set before the notification, so that a handler reading the slider finds
        // the new value.
        SetSliderPosition(sliderId, position);
        Notify(sliderId, TB_THUMBTRACK);
    }

    // What a user does with the panel: every entry chosen and driven, then a re-scan.
    void UseEveryControl()
    {
        // After a scan that listed nothing this is 0: the loop is skipped and only the re-scan is
        // exercised.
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
        ASSERT_TRUE(IsWindow(panel_));
        EXPECT_TRUE(IsWindowVisible(panel_));
        // ScanControllers disables the list while it works, so a scan that left early on a failure
        // would show here.
        EXPECT_TRUE(IsWindowEnabled(Control(IDC_CONTROLLER_LIST)));
        EXPECT_EQ(VisibleThreadWindows(), 1) << "nothing is shown but the panel";
        EXPECT_EQ(FakeObject::OverReleases(), 0);
    }

    // Both controllers, listed as usual and driven as usual.
    void ExpectBothControllersDriven()
    {
        ASSERT_EQ(ListTexts(), (std::vector<std::wstring>{L"DirectInput0\uFF1AWheel", L"XInput0\uFF1APad"}));
        ChooseEntry(kWheel);
        // Cleared after the entry is chosen, so that what is recorded below comes from the drag
        // alone.
        fakePlatform.effectCalls.clear();
        Drag(IDC_LEFT_SLIDER, 30);
        // An ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(fakePlatform.effectCalls.empty());
        EXPECT_EQ(fakePlatform.effectCalls.back().call, "SetParameters");
        // Slider position 30 becomes 3000, 100 units of direction per slider step.
        EXPECT_EQ(fakePlatform.effectCalls.back().direction, (std::vector<LONG>{3000, 0}));
        ChooseEntry(kPad);
        fakePlatform.xinputSent.clear();
        Drag(IDC_RIGHT_SLIDER, 100);
        ASSERT_EQ(fakePlatform.xinputSent.size(), 1u);
        // Position 100 has to reach 65535, the largest speed an XInput motor's WORD can hold.
        EXPECT_EQ(fakePlatform.xinputSent[0].right, 65535);
    }
};

// One platform call to break: inject(true) makes it fail and inject(false) makes it work again.
// Each function looks its fake up when called, since SetUp replaces the device list every round.
struct Failure {
    const char* call;
    std::function<void(bool fail)> inject;
};

FakeDevice& Wheel()
{
    return fakePlatform.devices[kWheel];
}

HRESULT DirectInputError(bool fail)
{
    return fail ? DIERR_GENERIC : DI_OK;
}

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
    {"XInputGetState", [](bool fail) { fakePlatform.xinputConnected[0] = !fail; }},
    {"WMI locator", [](bool fail) { fakeWmi.createLocatorResult = fail ? REGDB_E_CLASSNOTREG : S_OK; }},
    {"ConnectServer", [](bool fail) { fakeWmi.connectServerResult = fail ? WBEM_E_ACCESS_DENIED : WBEM_S_NO_ERROR; }},
    {"CreateInstanceEnum",
     [](bool fail) { fakeWmi.createInstanceEnumResult = fail ? WBEM_E_INVALID_CLASS : WBEM_S_NO_ERROR; }},
    {"Next", [](bool fail) {
         // A failed result with no objects ends FindProduct's loop, so the pad counts as no XInput
         // product for that scan.
         if (fail)
             fakeWmi.nextAnswers[1] = {static_cast<HRESULT>(WBEM_E_CALL_CANCELLED), 0};
         else
             fakeWmi.nextAnswers.clear();
     }},
    {"Get", [](bool fail) {
         // ObjectNamesProduct answers false for an object whose property cannot be read, and the
         // search moves on to the next object instead of giving up.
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
        // The framework has already run SetUp before the body and runs TearDown after it, so each
        // round tears down first and leaves its own fixture standing for the next.
        TearDown();
        SetUp();
        // Has to follow SetUp, which would overwrite the fakes, and precede OpenPanel, so that the
        // panel meets the failure from its start.
        failure.inject(true);

        OpenPanel();
        UseEveryControl();
        // The second pass drives the list that the first pass's re-scan built while the call was
        // still failing.
        UseEveryControl();
        ExpectPanelUsable();

        failure.inject(false);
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
    // No re-scan follows, so the pad's entry stays selected and the drags still go to user 0.
    fakePlatform.xinputConnected[0] = false;

    Drag(IDC_LEFT_SLIDER, 20);
    Drag(IDC_LEFT_SLIDER, 25);

    EXPECT_EQ(fakePlatform.xinputSent.size(), 2u);
    EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 25);
    ExpectPanelUsable();
}

TEST_F(PanelFailuresTest, ControllerThatGoesAwayBreaksNothingAndARescanRemovesIt)
{
    OpenPanel();
    ChooseEntry(kWheel);
    Drag(IDC_LEFT_SLIDER, 50);
    ASSERT_NE(controllerTable.constantForce, nullptr);

    Wheel().attached = false;
    for (LPARAM position : {55, 60, 0})
        Drag(IDC_LEFT_SLIDER, position);
    ExpectPanelUsable();
    // One Acquire from the drag to 50 and one from each of the three moves after the wheel left.
    EXPECT_EQ(FakeCallsStartingWith("Wheel.Acquire").size(), 4u) << "every move tries again";

    Command(IDC_RESET);

    EXPECT_EQ(ListTexts(), std::vector<std::wstring>{L"XInput0\uFF1APad"});
    // An XInput entry does not advance this count, though the pad's device object sits in slot 0.
    // ReleaseTable walks the slots rather than the count, so it releases that object too.
    EXPECT_EQ(controllerTable.directInputListed, 0);
    ExpectPanelUsable();
    ReleaseTable();
    EXPECT_EQ(FakeObject::Held(), 0);
}

struct ProcessUse {
    size_t freshHandle = 0;
    SIZE_T privateBytes = 0;
};

// Wine's process handle count and GUI object counts stay 0 and it reports no private usage: a
// new handle's value, which takes the lowest free slot of the handle table, and the pagefile
// usage stand in for them, on Windows as well. Wine's pagefile usage is Linux's count of the
// process's anonymous memory: it takes in the libraries under Wine's drivers, Xlib among them.
ProcessUse MeasureProcess()
{
    ProcessUse use;
    HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    use.freshHandle = reinterpret_cast<size_t>(probe);
    CloseHandle(probe);
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    use.privateBytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    return use;
}

// The heaps settle within 64 KiB: with messages taken, Wine 10's grew by 20 to 40 KiB over a
// thousand re-scans and by no more over three thousand.
void ExpectNoGrowth(const ProcessUse& early, const ProcessUse& late)
{
    ASSERT_GT(early.privateBytes, 0u) << "the process's memory could not be measured";
    ASSERT_GT(early.freshHandle, 0u);
    EXPECT_LE(late.freshHandle, early.freshHandle);
    EXPECT_LE(late.privateBytes, early.privateBytes + 64 * 1024);
}

std::string Describe(const ProcessUse& early, const ProcessUse& late)
{
    return "a new handle's value " + std::to_string(early.freshHandle) + " -> " + std::to_string(late.freshHandle) +
           ", private bytes " + std::to_string(early.privateBytes) + " -> " + std::to_string(late.privateBytes);
}

// Wine's X11 driver reads the X events that a window call brings back while it waits for the X
// server, and keeps them in Xlib's queue until the thread takes its messages: 224 bytes each in
// a 64-bit process, 112 in a 32-bit one. Wine 10 asks for the property changes of every window
// it makes, so EnableWindow on a drop-down list, which rewrites the hints of the list's popup,
// brings back 5 events and SetWindowPos 6 (4 of them property changes); Wine 8 brings back the 2
// moves of SetWindowPos alone. A re-scan makes two EnableWindow calls and one SetWindowPos on the
// panel's list: 16 events, 3.6 KB in a 64-bit process, on Wine 10 when nothing takes them. Taken, the
// queue's memory is used again: the long runs take them after every step, as the program's
// message loop does between two clicks. The calls are checked one by one on a list of their own.
struct ListCall {
    const char* name;
    void (*call)(HWND list);
};

const ListCall kListCalls[] = {
    {"EnableWindow", [](HWND list) {
         EnableWindow(list, FALSE);
         EnableWindow(list, TRUE);
     }},
    {"SetWindowPos", [](HWND list) { SetWindowPos(list, nullptr, 0, 0, 200, 256, SWP_NOMOVE); }},
};

TEST(ListWindowCallsTest, HoldNothingOnceTheThreadTakesItsMessages)
{
    constexpr int kCalls = 1000;
    HWND window = CreateWindowW(WC_STATICW, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    HWND list = CreateWindowW(WC_COMBOBOXW, L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 200, 256,
                              window, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    // Measured from the tenth of the calls on, as the long runs are: the window's first
    // painting and the first calls' allocations come before.
    for (const ListCall& listCall : kListCalls) {
        SCOPED_TRACE(listCall.name);
        ProcessUse early;
        for (int i = 1; i <= kCalls; ++i) {
            listCall.call(list);
            DrainMessages();
            if (i == kCalls / 10)
                early = MeasureProcess();
        }
        ExpectNoGrowth(early, MeasureProcess());
    }
    // What each holds while nothing takes the messages, for the record: the growth, which is
    // less where the events fill room that the process's C heap already had. Last, since the
    // events they leave in the queue would make room for those of the checks.
    for (const ListCall& listCall : kListCalls) {
        const ProcessUse early = MeasureProcess();
        for (int i = 0; i < kCalls; ++i)
            listCall.call(list);
        const ProcessUse late = MeasureProcess();
        std::printf("%s, %d times without messages taken: the process grew by %ld bytes a call\n",
                    listCall.name, kCalls, static_cast<long>(late.privateBytes - early.privateBytes) / kCalls);
    }
    DestroyWindow(window);
    DrainMessages();
}

// QUENDAL_LONG_RUN=full runs the figures given in the project's notes; the default keeps CI quick.
int LongRunScale()
{
    const char* scale = std::getenv("QUENDAL_LONG_RUN");
    return scale && std::string(scale) == "full" ? 10 : 1;
}

class LongRunTest : public PanelFailuresTest {
protected:
    void SetUp() override
    {
        PanelFailuresTest::SetUp();
        fakePlatform.devices.push_back({L"Stick", DI8DEVTYPE_JOYSTICK, 0x00030003, false, {{true}}});
        fakePlatform.devices.push_back({L"Pad 2", DI8DEVTYPE_GAMEPAD, 0x02EA045E});
        fakeWmi.deviceIds.push_back(XInputDeviceId(0x045E, 0x02EA));
        fakePlatform.xinputConnected[1] = true;
        // Opened last, so that the first scan already finds all four controllers.
        OpenPanel();
    }

    // The fakes' own record would grow without bound: dropped as the run goes.
    static void ForgetRecord()
    {
        fakePlatform.calls.clear();
        fakePlatform.effectCalls.clear();
        fakePlatform.xinputSent.clear();
        FakeObject::DestroyReleased();
    }
};

TEST_F(LongRunTest, RescansReleaseEveryReferenceAndDoNotGrowTheProcess)
{
    const int rescans = 100 * LongRunScale();
    ASSERT_EQ(ListTexts().size(), 4u);
    ProcessUse early;
    for (int scan = 1; scan <= rescans; ++scan) {
        Command(IDC_RESET);
        ForgetRecord();
        // As the program's message loop does before the next click (see ListWindowCallsTest).
        DrainMessages();
        // Measured after a tenth of the run, scan 10 of 100, so that what the first scans set up
        // once does not count as growth. The record is dropped beforehand and stays out of the
        // figure.
        if (scan == rescans / 10)
            early = MeasureProcess();
    }
    const ProcessUse late = MeasureProcess();

    EXPECT_EQ(ListTexts().size(), 4u);
    // The wheel keeps slot 0. The pad's object in slot 1 is released when the stick takes that
    // slot, and the second pad's stays in slot 2: three devices for four entries.
    EXPECT_EQ(FakeObject::Held(), 4) << "the last scan's DirectInput object and three device objects";
    ExpectNoGrowth(early, late);
    ReleaseTable();
    EXPECT_EQ(FakeObject::Held(), 0);
    EXPECT_EQ(FakeObject::OverReleases(), 0);
    std::printf("%d re-scans: %s\n", rescans, Describe(early, late).c_str());
}

TEST_F(LongRunTest, SliderNotificationsWithAnEntrySelectedHoldNothingExtra)
{
    const int notifications = 10000 * LongRunScale();
    ProcessUse early;
    ChooseEntry(kWheel);
    for (int i = 1; i <= notifications; ++i) {
        if (i == notifications / 2)
            ChooseEntry(2); // "XInput0：Pad" from here on
        // Positions run from 0 to 100. As 101 is odd, each slider meets every position within 202
        // steps; a modulus of 100 would give one slider only odd values and the other only even
        // ones.
        Drag(i % 2 ? IDC_LEFT_SLIDER : IDC_RIGHT_SLIDER, i % 101);
        if (i % 1000 == 0)
            ForgetRecord();
        if (i == 1000)
            early = MeasureProcess();
    }
    const ProcessUse late = MeasureProcess();

    // Choosing the pad halfway does not release the wheel's effect, which stays in the table until
    // ReleaseTable.
    EXPECT_EQ(FakeObject::Held(), 5) << "the scan's four objects and the one effect";
    ExpectNoGrowth(early, late);
    ReleaseTable();
    EXPECT_EQ(FakeObject::Held(), 0);
    std::printf("%d slider notifications: %s\n", notifications, Describe(early, late).c_str());
}

} // namespace
