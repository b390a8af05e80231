// A controller unplugged while the panel uses it: the panel goes on, a re-scan lists what
// remains, and the controller plugged in again is driven again.
#include "app/res/resource.h"
#include "tests/device/device_fixture.h"

namespace {

using DeviceLossTest = DeviceTest;

TEST_F(DeviceLossTest, AChosenControllerUnpluggedLeavesThePanelWorkingAndComesBackWhenPlugged)
{
    struct Case {
        const char* name;
        UINT32 slot;
        UINT32 kind;
        const wchar_t* entry;
        const wchar_t* remaining;
    };
    const Case cases[] = {
        {"the joystick", VBUS_DEFAULT_JOYSTICK_SLOT, VBUS_JOYSTICK, L"DirectInput0\uFF1A", L"XInput0\uFF1A"},
        {"the pad", VBUS_DEFAULT_PAD_SLOT, VBUS_PAD, L"XInput0\uFF1A", L"DirectInput0\uFF1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(Choose(c.entry));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
        ASSERT_TRUE(WaitForRecords("the controller driven", [&](const std::vector<VbusRecord>& r) {
            return !OfSlot(r, c.slot).empty();
        }));

        ASSERT_TRUE(Unplug(c.slot));
        ASSERT_TRUE(WaitForControllers(1));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 40));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 60));
        ASSERT_NO_FATAL_FAILURE(PressButton(IDC_RESET));
        ASSERT_TRUE(WaitForEntries(1));
        EXPECT_TRUE(WaitForSliders(0, 0));
        const std::vector<std::wstring> texts = ListTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].compare(0, wcslen(c.remaining), c.remaining), 0) << "the controller that remains";

        ASSERT_TRUE(Plug(c.slot, DefaultChild(c.kind)));
        ASSERT_TRUE(WaitForControllers(2));
        ASSERT_NO_FATAL_FAILURE(PressButton(IDC_RESET));
        ASSERT_TRUE(WaitForEntries(2));
        const UINT32 beforeDriving = Mark();
        ASSERT_NO_FATAL_FAILURE(Choose(c.entry));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
        EXPECT_TRUE(WaitFor("the plugged controller driven again", [&] {
            return !OfSlot(RecordsSince(beforeDriving), c.slot).empty();
        }, 20000)) << Describe(RecordsSince(beforeDriving));

        ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
        program_.reset();
    }
}

} // namespace
