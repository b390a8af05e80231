// A controller unplugged while the panel uses it: the panel goes on, a re-scan lists what
// remains, and the controller plugged in again is driven again.
#include "app/res/resource.h"
#include "tests/device/device_fixture.h"

#include <commctrl.h>

namespace {

using DeviceLossTest = DeviceTest;

// Goes through the same course for the joystick and then for the pad, with a program of its own
// for each: drive the controller, unplug it, work the panel without it, re-scan, plug it in and
// drive it again.
TEST_F(DeviceLossTest, AChosenControllerUnpluggedLeavesThePanelWorkingAndComesBackWhenPlugged)
{
    struct Case {
        const char* name;
        UINT32 slot;
        UINT32 kind;
        const wchar_t* entry;
        const wchar_t* remaining;
    };
    // DirectInput and XInput entries are numbered apart, so both default children have number 0,
    // and the one that remains keeps its head when the other goes.
    const Case cases[] = {
        {"the joystick", VBUS_DEFAULT_JOYSTICK_SLOT, VBUS_JOYSTICK, L"DirectInput0\uFF1A", L"XInput0\uFF1A"},
        {"the pad", VBUS_DEFAULT_PAD_SLOT, VBUS_PAD, L"XInput0\uFF1A", L"DirectInput0\uFF1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(Choose(c.entry));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
        // Shows that the program is really using the controller before it is taken away.
        ASSERT_TRUE(WaitForRecords("the controller driven", [&](const std::vector<VbusRecord>& r) {
            return !OfSlot(r, c.slot).empty();
        }));

        ASSERT_TRUE(Unplug(c.slot));
        ASSERT_TRUE(WaitForControllers(1));
        // The sliders are moved only once DirectInput no longer lists the controller, so that the
        // panel works with one that is gone. Positions other than 0 let the check for 0 and 0
        // below show that the re-scan put them back.
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 40));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 60));
        ASSERT_NO_FATAL_FAILURE(PressButton(IDC_RESET));
        ASSERT_TRUE(WaitForEntries(1));
        EXPECT_TRUE(WaitForSliders(0, 0));
        const std::vector<std::wstring> texts = ListTexts();
        ASSERT_EQ(texts.size(), 1u);
        // Compares only the head of the entry; the controller's name after it is left open.
        EXPECT_EQ(texts[0].compare(0, wcslen(c.remaining), c.remaining), 0) << "the controller that remains";

        ASSERT_TRUE(Plug(c.slot, DefaultChild(c.kind)));
        ASSERT_TRUE(WaitForControllers(2));
        // DirectInput can list a pad plugged again before XInput answers for it: a scan then
        // would rightly list it as a DirectInput entry.
        ASSERT_TRUE(WaitForXInputUsers(1));
        ASSERT_NO_FATAL_FAILURE(PressButton(IDC_RESET));
        ASSERT_TRUE(WaitForEntries(2));
        // Without a mark, the records of the first drive, which came from the same slot, would
        // satisfy the wait below at once.
        const UINT32 beforeDriving = Mark();
        ASSERT_NO_FATAL_FAILURE(Choose(c.entry));
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
        EXPECT_TRUE(WaitFor(
            "the plugged controller driven again", [&] {
                return !OfSlot(RecordsSince(beforeDriving), c.slot).empty();
            },
            kReactionTimeoutMs))
            << Describe(RecordsSince(beforeDriving));

        ASSERT_NO_FATAL_FAILURE(CloseWithEscape());
        // Lets go of the ended program before the next turn opens another.
        program_.reset();
    }
}

} // namespace

namespace {

// Gives a point in screen coordinates at half the slider's height. For a window from 100 to 314
// the channel is 214 - 14 = 200 pixels long, and 20 per cent lies at 100 + 7 + 40 = 147.
POINT ChannelPoint(const RunningProgram& program, int id, int percent)
{
    RECT slider = {};
    GetWindowRect(program.Control(id), &slider);
    // The channel runs 7 pixels in from either end of the slider's window.
    const LONG channel = slider.right - slider.left - 14;
    return {slider.left + 7 + channel * percent / 100, (slider.top + slider.bottom) / 2};
}

// The joystick goes while the user drags the left thumb across its channel.
TEST_F(DeviceLossTest, AJoystickUnpluggedDuringADragLeavesThePanelWorking)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Choose(L"DirectInput0\uFF1A"));
    const POINT pressed = ChannelPoint(*program_, IDC_LEFT_SLIDER, 20);
    ASSERT_TRUE(MoveMouse(pressed));
    // The button stays down from here until the release at 80 per cent, so the moves between are
    // one drag.
    SetLeftButton(true, pressed);
    ASSERT_TRUE(WaitForRecords("the joystick driven by the drag", [](const std::vector<VbusRecord>& r) {
        return !OfSlot(r, VBUS_DEFAULT_JOYSTICK_SLOT).empty();
    }));
    EXPECT_TRUE(MoveMouse(ChannelPoint(*program_, IDC_LEFT_SLIDER, 40)));
    // Calls the bus directly, since Unplug would wait until the child was gone and the drag would
    // stand still meanwhile. The wait comes after the button is released.
    ASSERT_TRUE(UnplugChild(bus_, VBUS_DEFAULT_JOYSTICK_SLOT));
    for (int percent : {50, 60, 70, 80})
        EXPECT_TRUE(MoveMouse(ChannelPoint(*program_, IDC_LEFT_SLIDER, percent)));
    SetLeftButton(false, ChannelPoint(*program_, IDC_LEFT_SLIDER, 80));
    ASSERT_TRUE(Unplug(VBUS_DEFAULT_JOYSTICK_SLOT));
    EXPECT_TRUE(WaitFor(
        "the thumb dragged on past the loss", [&] {
            // The pointer was at 40 when the joystick was unplugged and ends at 80: a position of
            // 70 or more can only come from the moves made after the loss, with some play for the
            // thumb not matching the pointer exactly.
            return program_->Ask(IDC_LEFT_SLIDER, TBM_GETPOS) >= 70;
        },
        kReactionTimeoutMs))
        << "the left slider is at " << program_->Ask(IDC_LEFT_SLIDER, TBM_GETPOS);

    ASSERT_NO_FATAL_FAILURE(PressButton(IDC_RESET));
    EXPECT_TRUE(WaitForEntries(1));
    CloseWithEscape();
}

// The moments are not the program's to choose: the joystick goes at several delays after
// the re-scan starts, so that it goes before, during and after its enumeration.
TEST_F(DeviceLossTest, AJoystickUnpluggedAsARescanRunsLeavesAListOfWhatRemains)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // One program lives through all the delays. Each turn ends with the joystick plugged in again,
    // as the next needs it.
    for (DWORD delayMs : {0u, 5u, 20u, 60u, 150u}) {
        SCOPED_TRACE("unplugged " + std::to_string(delayMs) + " ms after the re-scan began");
        // The later presses of Space, here and after the loop, do not set the focus again: they
        // count on it still being on this button.
        ASSERT_NO_FATAL_FAILURE(FocusOn(IDC_RESET));
        PressKey(VK_SPACE);
        Sleep(delayMs);
        ASSERT_TRUE(Unplug(VBUS_DEFAULT_JOYSTICK_SLOT));
        ASSERT_TRUE(WaitForControllers(1));
        // The scan that met the unplugging may rightly show either list, so a second one, begun
        // when DirectInput has dropped the joystick, is the one that is checked.
        PressKey(VK_SPACE);
        ASSERT_TRUE(WaitForScan());
        EXPECT_TRUE(WaitFor(
            "the list of the pad alone", [&] {
                // The 8 units compared are the whole head, seven characters and the wide colon.
                const std::vector<std::wstring> texts = ListTexts();
                return texts.size() == 1 && texts[0].compare(0, 8, L"XInput0\uFF1A") == 0;
            },
            kReactionTimeoutMs));
        ASSERT_TRUE(Plug(VBUS_DEFAULT_JOYSTICK_SLOT, DefaultChild(VBUS_JOYSTICK)));
        ASSERT_TRUE(WaitForControllers(2));
    }
    // The last turn plugged the joystick in after its scan, so the list still lacks it.
    PressKey(VK_SPACE);
    ASSERT_TRUE(WaitForEntries(2));
    ASSERT_NO_FATAL_FAILURE(Choose(L"DirectInput0\uFF1A"));
    ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_RIGHT_SLIDER, 100));
    EXPECT_TRUE(WaitForRecords("the joystick driven after all", [](const std::vector<VbusRecord>& r) {
        JoystickEffect effect;
        // The slider at 100 stands for the full 10000. No mark is needed, since no slider was
        // moved earlier in this test.
        return LastForce(OfSlot(r, VBUS_DEFAULT_JOYSTICK_SLOT), &effect) && effect.magnitude == 10000;
    }));
    CloseWithEscape();
}

// Closing silences and releases the chosen joystick: it goes at several moments of that.
TEST_F(DeviceLossTest, AJoystickUnpluggedAsThePanelClosesLetsTheProgramEnd)
{
    for (DWORD delayMs : {0u, 5u, 20u, 60u}) {
        SCOPED_TRACE("unplugged " + std::to_string(delayMs) + " ms after Escape");
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(Choose(L"DirectInput0\uFF1A"));
        // Leaves a force standing, so that closing has something to silence when the joystick
        // goes.
        ASSERT_NO_FATAL_FAILURE(MoveSlider(IDC_LEFT_SLIDER, 100));
        PressKey(VK_ESCAPE);
        Sleep(delayMs);
        ASSERT_TRUE(Unplug(VBUS_DEFAULT_JOYSTICK_SLOT));
        ASSERT_NO_FATAL_FAILURE(ExpectEndsWithCodeZero());
        program_.reset();
        // Plugged in only once the program has ended, so that the next turn starts with the
        // joystick in its list. The pad was not touched, so XInput need not be waited for.
        ASSERT_TRUE(Plug(VBUS_DEFAULT_JOYSTICK_SLOT, DefaultChild(VBUS_JOYSTICK)));
        ASSERT_TRUE(WaitForControllers(2));
    }
}

} // namespace
