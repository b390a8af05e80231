// Slider positions as the controllers receive them: motor speeds at the XInput pad, a
// constant force at the force-feedback joystick.
#include "app/res/resource.h"
#include "tests/device/device_fixture.h"
#include "tests/support/wine_version.h"

#include <cmath>

namespace {

using VibrationDeviceTest = DeviceTest;

const wchar_t kPadEntry[] = L"XInput0\uFF1A";
const wchar_t kJoystickEntry[] = L"DirectInput0\uFF1A";

TEST_F(VibrationDeviceTest, ThePadReceivesEachSliderAsTheSpeedOfItsMotor)
{
    struct Row {
        const char* name;
        bool linked;
        int left;
        int right;
        UINT16 leftSpeed;
        UINT16 rightSpeed;
    };
    // Linked rows move only the left slider; the right one follows it.
    const Row rows[] = {
        {"left 1", false, 1, 0, 655, 0},
        {"left 3", false, 3, 0, 1966, 0},
        {"left 50", false, 50, 0, 32767, 0},
        {"left 100, right 3", false, 100, 3, 65535, 1966},
        {"right 99", false, 0, 99, 0, 64879},
        {"right 100", false, 0, 100, 0, 65535},
        {"linked at 50", true, 50, -1, 32767, 32767},
        {"linked at 1", true, 1, -1, 655, 655},
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Choose(kPadEntry));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(SetLinked(row.linked));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, row.left));
        if (!row.linked) {
            ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, row.right));
        }
        ASSERT_TRUE(WaitForRecords("the pad's motors at " + std::to_string(row.leftSpeed) + " and " +
                                       std::to_string(row.rightSpeed),
                                   [&](const std::vector<VbusRecord>& records) {
                                       PadRumble rumble = {};
                                       return LastRumble(OfSlot(records, VBUS_DEFAULT_PAD_SLOT), &rumble) &&
                                              RumbleIs(rumble, row.leftSpeed, row.rightSpeed);
                                   }));
    }
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(OfSlot(Records(), VBUS_DEFAULT_JOYSTICK_SLOT).empty()) << "only the chosen controller is driven";
    CloseWithEscape();
}

// Wine's XInput writes a report only when a speed changes, and under Wine on Linux each report
// is a rumble of one second: the renewals must reach the pad, each well inside that second.
TEST_F(VibrationDeviceTest, AHeldSliderKeepsReachingThePadUntilItIsBackAtZero)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Choose(kPadEntry));
    const UINT32 beforeHold = Mark();
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
    std::vector<VbusRecord> held;
    ASSERT_TRUE(WaitForRecords("the pad's speeds and four renewals", [&](const std::vector<VbusRecord>&) {
        held = OfSlot(RecordsSince(beforeHold), VBUS_DEFAULT_PAD_SLOT);
        return held.size() >= 5;
    }));
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "report " << i);
        PadRumble rumble = {};
        ASSERT_TRUE(DecodePadRumble(held[i], &rumble)) << Describe(held);
        EXPECT_EQ(rumble.left, i % 2 ? 65534 : 65535) << Describe(held);
        EXPECT_EQ(rumble.right, 0) << Describe(held);
        if (i > 0) {
            const double ms = 1000.0 * static_cast<double>(held[i].time - held[i - 1].time) /
                              static_cast<double>(frequency.QuadPart);
            EXPECT_LT(ms, 1000.0) << "ms since the report before: the rumble would have ended";
        }
    }

    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 0));
    ASSERT_TRUE(WaitForRecords("the pad silenced", [](const std::vector<VbusRecord>& records) {
        PadRumble rumble = {};
        return LastRumble(OfSlot(records, VBUS_DEFAULT_PAD_SLOT), &rumble) && rumble.left == 0 && rumble.right == 0;
    }));
    const UINT32 silenced = Mark();
    // Three periods of the renewal's timer.
    Sleep(750);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(RecordsSince(silenced).empty()) << "after the silence:\n"
                                                << Describe(RecordsSince(silenced));
    CloseWithEscape();
}

// The direction as DirectInput's polar angle in hundredths of a degree, cut after the second
// decimal: clockwise from the top, the left slider pushing right (+X) and the right slider
// pushing down (+Y); 90 degrees is straight right.
TEST_F(VibrationDeviceTest, TheJoystickReceivesBothSlidersAsOneConstantForce)
{
    struct Row {
        const char* name;
        int left;
        int right;
        INT16 magnitude;
        double degrees;
    };
    const Row rows[] = {
        {"30 and 40", 30, 40, 5000, 143.13},
        {"0 and 3", 0, 3, 300, 180.00},
        {"60 and 70: the root 9219.54 truncated", 60, 70, 9219, 139.39},
        {"100 and 0", 100, 0, 10000, 90.00},
        {"100 and 100: 14142 held at the strongest force", 100, 100, 10000, 135.00},
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Choose(kJoystickEntry));

    // The very first key press already plays a force.
    ASSERT_NO_FATAL_FAILURE(FocusOn(IDC_LEFT_SLIDER));
    const UINT32 beforeFirstPress = Mark();
    PressKey(VK_END);
    ASSERT_TRUE(WaitForRecords("a force of 10000 from the first key press, started", [&](const std::vector<VbusRecord>&) {
        JoystickEffect effect;
        return LastForce(RecordsSince(beforeFirstPress), &effect) && effect.magnitude == 10000 && effect.started;
    }));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, row.left));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, row.right));
        JoystickEffect played;
        ASSERT_TRUE(WaitForRecords("a constant force of " + std::to_string(row.magnitude) + ", started",
                                   [&](const std::vector<VbusRecord>& records) {
                                       return LastForce(OfSlot(records, VBUS_DEFAULT_JOYSTICK_SLOT), &played) &&
                                              played.magnitude == row.magnitude && played.started;
                                   }));
        const std::vector<UINT16>& directions = played.directions;
        ASSERT_EQ(directions.size(), 2u) << "two directions, one per force-feedback axis";
        VbusRecord effect = {};
        ASSERT_TRUE(LastEffect(OfSlot(Records(), VBUS_DEFAULT_JOYSTICK_SLOT), &effect));
        const EffectParameters parameters = EffectParametersOf(effect);
        EXPECT_EQ(parameters.type, 1) << "a constant force, the joystick's one effect type";
        EXPECT_EQ(parameters.duration, 0xffff) << "an endless effect";
        EXPECT_EQ(parameters.triggerRepeat, 0) << "no repeat interval";
        EXPECT_EQ(parameters.gainPercent, 100) << "the full gain";
        EXPECT_EQ(parameters.triggerButton, 0xff) << "no trigger button";
        EXPECT_NEAR(directions[0] / 100.0, row.degrees, 0.005) << "the force's direction";
        EXPECT_EQ(directions[1], 0u) << "the second angle of a force in the plane";
    }
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(OfSlot(Records(), VBUS_DEFAULT_PAD_SLOT).empty()) << "only the chosen controller is driven";
    CloseWithEscape();
}

// Between the program's calls and the joystick stands the platform's DirectInput, and the
// two generations of Wine send different reports for the same calls
// (dlls/dinput/joystick_hid.c): Wine 8 sends an envelope report, all zero, when it creates a
// constant force, and Wine 10 none for an effect without an envelope, as the program's is.
// Wine 10 also follows the reset of an acquisition with "stop all effects" where autocenter
// is off; the program leaves it on, so neither version sends that.
TEST_F(VibrationDeviceTest, TheFirstKeyPressAcquiresTheJoystickAndStartsOneEffect)
{
    struct Platform {
        int wine;
        std::vector<std::string> reports;
    };
    const Platform platforms[] = {
        {8,
         {"joystick: device reset", "joystick: constant force 10000", "joystick: envelope",
          "joystick: direction 90.00\xC2\xB0", "joystick: effect start"}},
        {10,
         {"joystick: device reset", "joystick: constant force 10000", "joystick: direction 90.00\xC2\xB0",
          "joystick: effect start"}},
    };
    const int wine = WineMajorVersion();
    const Platform* platform = nullptr;
    for (const Platform& known : platforms) {
        if (known.wine == wine)
            platform = &known;
    }
    ASSERT_NE(platform, nullptr) << "the reports that Wine " << wine << " sends for these calls are not known";

    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Choose(kJoystickEntry));
    ASSERT_NO_FATAL_FAILURE(FocusOn(IDC_LEFT_SLIDER));
    const UINT32 beforeFirstPress = Mark();
    PressKey(VK_END);
    // Up to the first start: what the key press's later notifications add is another matter.
    std::vector<std::string> received;
    ASSERT_TRUE(WaitForRecords("the joystick's effect started", [&](const std::vector<VbusRecord>&) {
        received.clear();
        for (const VbusRecord& record : OfSlot(RecordsSince(beforeFirstPress), VBUS_DEFAULT_JOYSTICK_SLOT)) {
            received.push_back(DescribeRecord(record, VBUS_JOYSTICK));
            if (JoystickReportOf(record) == JoystickReport::EffectOperation)
                return true;
        }
        return false;
    })) << Describe(RecordsSince(beforeFirstPress));
    EXPECT_EQ(received, platform->reports) << "on Wine " << wine;
    CloseWithEscape();
}

} // namespace
