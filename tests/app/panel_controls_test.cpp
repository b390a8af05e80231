// The controller list, the re-scan button and the sliders on the real panel.
#include "app/panel_controls.h"

#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"
#include "tests/support/panel_fixture.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// These are list positions, the values that ChooseEntry takes and that
// controllerTable.selectedEntry holds. They follow the sorted order of the list, not the order in
// which the devices are enumerated.
constexpr int kWheel = 0; // "DirectInput0：Wheel" sorts first
constexpr int kPad = 1;   // "XInput2：Pad"

// A position of 0 to 100 becomes the motor speed expected in an XInput send. The product is cut
// off, not rounded: 50 gives 32767.5 and so 32767, and 25 gives 16383.75 and so 16383. A larger
// position than 100 would not fit into a WORD.
WORD Speed(LRESULT position)
{
    return static_cast<WORD>(position * 655.35);
}

class PanelControlsTest : public PanelTest {
protected:
    void SetUp() override
    {
        // The devices must be in place before OpenPanel, because opening the panel runs the first
        // scan. Tests that need a hook in that scan call PanelTest::SetUp themselves and open the
        // panel later.
        PanelTest::SetUp();
        AttachControllers();
        OpenPanel();
        // The tests pick entries by index, so a different order would make them drive the wrong
        // controller. A failure here is fatal and the test body is then not run.
        ASSERT_EQ(ListTexts(), (std::vector<std::wstring>{L"DirectInput0\uFF1AWheel", L"XInput2\uFF1APad"}));
        // The first scan has left its own calls in the log. They are dropped so that a test which
        // expects an empty log sees only what it caused itself.
        fakePlatform.calls.clear();
    }

    // The pad is enumerated first: its entry is listed before the wheel's sorts in front of it.
    static void AttachControllers()
    {
        // The pad's number carries 0x045E in its low half and 0x028E in its high half, the same
        // pair that is given to the fake WMI below. That match lists it as an XInput entry; the
        // wheel's number has no counterpart there and it stays a DirectInput entry.
        fakePlatform.devices = {{L"Pad", DI8DEVTYPE_GAMEPAD, 0x028E045E},
                                {L"Wheel", DI8DEVTYPE_DRIVING, 0x00010001, false, {{true}, {true}}}};
        fakeWmi.deviceIds.push_back(XInputDeviceId(0x045E, 0x028E));
        // The connected slot is what the pad's entry is named after, XInput2, and the user number
        // that its sends must carry. Slot 2 rather than 0 shows that the number is really looked
        // up.
        fakePlatform.xinputConnected[2] = true;
    }

    // The position is set first because the notification carries only a code: the panel reads the
    // slider itself. In the other order it would send the position from before the drag.
    void Drag(int sliderId, LPARAM position, WORD code = TB_THUMBTRACK)
    {
        SetSliderPosition(sliderId, position);
        Notify(sliderId, code);
    }

    // The cursor over a slider's window, x pixels right of its left edge.
    void PutCursorOver(int sliderId, LONG x)
    {
        // GetWindowRect gives screen coordinates, the same kind that the cursor position uses. The
        // height is the slider's middle. An x below 0 or above the slider's width puts the cursor
        // beside the slider.
        RECT rect;
        GetWindowRect(Control(sliderId), &rect);
        fakePlatform.cursor = {rect.left + x, (rect.top + rect.bottom) / 2};
    }

    // This is the width of the whole window. The channel that a click is measured against is 14
    // pixels narrower, 7 at each end.
    LONG SliderWidth(int sliderId) const
    {
        RECT rect;
        GetWindowRect(Control(sliderId), &rect);
        return rect.right - rect.left;
    }

    // Where the trackbar draws its thumb, in its own client pixels.
    RECT ThumbRect(int sliderId) const
    {
        RECT rect = {};
        SendMessageW(Control(sliderId), TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&rect));
        return rect;
    }

    // True when all of rect waits to be painted again.
    bool AwaitsPainting(int sliderId, const RECT& rect) const
    {
        // GetUpdateRgn copies into a region that must already exist, so an empty one is made for
        // it.
        HRGN update = CreateRectRgn(0, 0, 0, 0);
        HRGN outside = CreateRectRgnIndirect(&rect);
        // What remains of the rectangle after the update region is taken away must be nothing.
        // With no update pending the whole rectangle remains and the answer is false; a failed
        // CombineRgn returns ERROR, which is not NULLREGION, and also gives false. FALSE for the
        // erase flag leaves the pending update as it is.
        const bool covered = GetUpdateRgn(Control(sliderId), update, FALSE) != ERROR &&
                             CombineRgn(outside, outside, update, RGN_DIFF) == NULLREGION;
        DeleteObject(outside);
        DeleteObject(update);
        return covered;
    }
};

std::string Describe(const RECT& rect)
{
    return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ")-(" + std::to_string(rect.right) +
           ", " + std::to_string(rect.bottom) + ")";
}

// The link works on the sliders alone and needs no selected controller. The first drag brings both
// to 40, the second brings both to 70, and as no entry is chosen neither reaches a device.
TEST_F(PanelControlsTest, WithoutSelectionSlidersMoveAndNothingIsSent)
{
    SetLinked(true);
    Drag(IDC_LEFT_SLIDER, 40);
    Drag(IDC_RIGHT_SLIDER, 70, TB_ENDTRACK);

    EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 70);
    EXPECT_EQ(SliderPosition(IDC_RIGHT_SLIDER), 70);
    EXPECT_TRUE(fakePlatform.calls.empty());
}

TEST_F(PanelControlsTest, UnlinkedDragMovesOnlyItsSliderAndSendsBothPositions)
{
    ChooseEntry(kPad);
    // This comes after the choice because choosing an entry puts both sliders back to 0. Setting
    // the position sends no notification, so the drag below is the only cause of a send.
    SetSliderPosition(IDC_RIGHT_SLIDER, 25);

    Drag(IDC_LEFT_SLIDER, 60);

    EXPECT_EQ(SliderPosition(IDC_RIGHT_SLIDER), 25);
    // Exactly one send also shows that the first choice of a controller has sent nothing. It must
    // carry both motors, since one XInput call sets the two speeds together and a left drag must
    // not stop the right motor.
    ASSERT_EQ(fakePlatform.xinputSent.size(), 1u);
    EXPECT_EQ(fakePlatform.xinputSent[0].user, 2u);
    EXPECT_EQ(fakePlatform.xinputSent[0].left, Speed(60));
    EXPECT_EQ(fakePlatform.xinputSent[0].right, Speed(25));
}

TEST_F(PanelControlsTest, LinkedNotificationCopiesTheSenderBeforeTheOutput)
{
    ChooseEntry(kPad);
    SetLinked(true);
    for (const int sender : {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}) {
        const int other = sender == IDC_LEFT_SLIDER ? IDC_RIGHT_SLIDER : IDC_LEFT_SLIDER;
        for (const WORD code : {TB_THUMBTRACK, TB_LINEDOWN, TB_TOP, TB_BOTTOM, TB_THUMBPOSITION, TB_ENDTRACK}) {
            SCOPED_TRACE(testing::Message() << (sender == IDC_LEFT_SLIDER ? "left" : "right") << " slider, code "
                                            << code);
            // The other slider is moved away again in each round. Without that it would still
            // stand at 55 from the round before and a lost copy would go unnoticed.
            SetSliderPosition(other, 10);
            Drag(sender, 55, code);
            EXPECT_EQ(SliderPosition(other), 55);
            ASSERT_FALSE(fakePlatform.xinputSent.empty());
            // The last send is the one of this round, as the earlier rounds have left theirs in
            // the list. Output made before the copy would show Speed(10) for the other motor.
            EXPECT_EQ(fakePlatform.xinputSent.back().left, Speed(55));
            EXPECT_EQ(fakePlatform.xinputSent.back().right, Speed(55));
        }
    }
}

// Another process can send the panel WM_HSCROLL naming any window, or none.
TEST_F(PanelControlsTest, AnySenderButTheLeftSliderIsTakenForTheRightSlider)
{
    ChooseEntry(kPad);
    const HWND senders[] = {nullptr, Control(IDC_CONTROLLER_LIST), panel_};
    for (const HWND sender : senders) {
        SCOPED_TRACE(testing::Message() << "sender " << sender);
        SetSliderPosition(IDC_LEFT_SLIDER, 10);
        SetSliderPosition(IDC_RIGHT_SLIDER, 70);
        // With the link on, the copy shows which slider was taken for the sender. Had it been the
        // left one, its 10 would have gone to the right slider; instead the right one's 70 goes to
        // the left.
        SetLinked(true);
        SendMessageW(panel_, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0), reinterpret_cast<LPARAM>(sender));
        EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 70) << "the right slider's position, copied";
        EXPECT_EQ(SliderPosition(IDC_RIGHT_SLIDER), 70);

        // The copy above has raised the left slider to 70, so it is lowered again. The right one
        // stays at 70, which makes the move to the middle visible.
        SetSliderPosition(IDC_LEFT_SLIDER, 10);
        SetLinked(false);
        PutCursorOver(IDC_RIGHT_SLIDER, SliderWidth(IDC_RIGHT_SLIDER) / 2);
        SendMessageW(panel_, WM_HSCROLL, MAKEWPARAM(TB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(sender));
        // A deviation of 1 is allowed because the click's position is cut off to a whole number
        // and half of an odd width loses half a pixel.
        EXPECT_NEAR(SliderPosition(IDC_RIGHT_SLIDER), 50, 1) << "the channel click moves the right slider";
        EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 10);
        ASSERT_FALSE(fakePlatform.xinputSent.empty());
        EXPECT_EQ(fakePlatform.xinputSent.back().left, Speed(10));
    }
}

TEST_F(PanelControlsTest, TickingTheLinkBoxMovesAndSendsNothing)
{
    ChooseEntry(kPad);
    SetSliderPosition(IDC_LEFT_SLIDER, 20);
    SetSliderPosition(IDC_RIGHT_SLIDER, 90);
    fakePlatform.calls.clear();

    // The box's state is set before its command is sent, as it is after a real click. Both
    // directions are tried from unequal positions, so a copy either way would change the 20 or the
    // 90.
    SetLinked(true);
    Command(IDC_LINK);
    SetLinked(false);
    Command(IDC_LINK);

    EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 20);
    EXPECT_EQ(SliderPosition(IDC_RIGHT_SLIDER), 90);
    EXPECT_TRUE(fakePlatform.calls.empty());
}

TEST_F(PanelControlsTest, EveryNotificationOfADragSends)
{
    ChooseEntry(kWheel);
    for (LPARAM position : {5, 10, 15, 20, 25})
        Drag(IDC_LEFT_SLIDER, position);
    // The last two notifications come with the slider still at 25. They count all the same: five
    // drags and these two make seven sends, so an unchanged position is not filtered out.
    Notify(IDC_LEFT_SLIDER, TB_THUMBPOSITION);
    Notify(IDC_LEFT_SLIDER, TB_ENDTRACK);

    EXPECT_EQ(FakeCallsStartingWith("Wheel.Acquire").size(), 7u);
    EXPECT_EQ(FakeCallsStartingWith("Effect(Wheel).SetParameters").size(), 7u);
    // The left position of 25 appears as 25 * 100 = 2500 in the first direction value. The second
    // is 0 because choosing the wheel has put the right slider to rest.
    EXPECT_EQ(fakePlatform.effectCalls.back().direction, (std::vector<LONG>{2500, 0}));
}

TEST(PanelControlsPageClickPosition, DividesBeforeItMultipliesAndTruncates)
{
    struct Case {
        const char* name;
        LONG innerWidth;
        LONG offset; // cursor x from the inner left edge
        int position;
    };
    const Case cases[] = {
        {"width 194, cursor 97 in", 194, 97, 49},
        {"width 193, cursor on the inner right edge", 193, 193, 99},
        {"on the inner left edge", 193, 0, 0},
        {"between -1 and 0 truncates to 0", 200, -1, 0},
        {"in the left margin", 193, -7, -3},
        {"in the right margin", 193, 200, 103},
        {"far beyond the right end", 193, 1000, 518},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT slider = {300, 40, 300 + c.innerWidth + 14, 66};
        int position = -1000;
        EXPECT_TRUE(PageClickPosition(slider.left + 7 + c.offset, slider, &position));
        EXPECT_EQ(position, c.position);
    }
}

// Only a channel of no width would divide by zero. The margins of a narrower slider
// overlap: its width is negative, and the trackbar clamps what the division gives.
TEST(PanelControlsPageClickPosition, OnlyAChannelOfNoWidthGivesNoPositionAndNoCursorLeavesIntsRange)
{
    constexpr LONG kLongMax = std::numeric_limits<LONG>::max();
    constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
    constexpr int kIntMax = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        RECT slider;
        LONG cursorX;
        bool placed;
        int position;
    };
    const Case cases[] = {
        {"14 pixels wide: the margins meet", {300, 40, 314, 66}, 310, false, 0},
        {"15 pixels wide: a channel of one pixel", {300, 40, 315, 66}, 308, true, 100},
        {"13 pixels wide: a width of -1", {300, 40, 313, 66}, 308, true, -100},
        {"10 pixels wide: a width of -4, the cursor 2 left of the inner left", {300, 40, 310, 66}, 305, true, 50},
        {"10 pixels wide: a width of -4, the cursor 3 right of the inner left", {300, 40, 310, 66}, 310, true, -75},
        {"a width of -4, the cursor at the start of LONG", {0, 40, 10, 66}, kLongMin, true, kIntMax},
        {"a channel of one pixel, the cursor at the end of LONG", {0, 40, 15, 66}, kLongMax, true, kIntMax},
        {"a channel of one pixel, the cursor at the start of LONG",
         {0, 40, 15, 66},
         kLongMin,
         true,
         std::numeric_limits<int>::min()},
        {"4 pixels wide at the end of LONG: a width of -10", {kLongMax - 4, 40, kLongMax, 66}, kLongMax, true, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int position = -1000;
        EXPECT_EQ(PageClickPosition(c.cursorX, c.slider, &position), c.placed) << "whether a position is given";
        if (c.placed) {
            EXPECT_EQ(position, c.position);
        }
    }
}

// The thumb goes to the cursor, not one page (20) along; whatever lies beyond the
// channel's ends is brought to 0 or 100 by the trackbar itself.
TEST_F(PanelControlsTest, ChannelClickMovesTheThumbsToTheCursorAndTheTrackbarClamps)
{
    struct Case {
        const char* name;
        LONG x; // from the slider window's left edge
        bool linked;
        LRESULT sender, other;
    };
    const LONG width = SliderWidth(IDC_RIGHT_SLIDER);
    const LONG middle = width / 2;
    // In the margin, x = 2 is 5 pixels left of the channel and gives a negative position, which
    // ends at 0. Past the right end the result is above 100 and ends at 100. The linked cases
    // expect the copy to be the clamped position, not the raw one.
    const Case cases[] = {
        {"middle, unlinked", middle, false, 50, 33},
        {"middle, linked", middle, true, 50, 50},
        {"left margin", 2, true, 0, 0},
        {"beyond the right end", width + 40, true, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSliderPosition(IDC_LEFT_SLIDER, 33);
        SetLinked(c.linked);
        PutCursorOver(IDC_RIGHT_SLIDER, c.x);

        // The same code is sent in all cases, even where the thumb has to go left to reach the
        // margin. The cursor decides where it goes, not the direction that the code names.
        Notify(IDC_RIGHT_SLIDER, TB_PAGEDOWN);

        EXPECT_NEAR(SliderPosition(IDC_RIGHT_SLIDER), c.sender, 1);
        EXPECT_NEAR(SliderPosition(IDC_LEFT_SLIDER), c.other, 1);
    }
}

// A click must not send the thumbs anywhere on a place it could not read. The trackbar
// holds the mouse all the same: while the button is held it is handed back.
TEST_F(PanelControlsTest, ChannelClickWithoutAPlaceForTheThumbMovesNothingButStillHandsTheButtonBack)
{
    struct Case {
        const char* name;
        bool cursorFails;
        bool windowRectFails;
        LONG sliderWidth; // 0: as the template makes it
        bool buttonHeld;
    };
    const Case cases[] = {
        {"GetCursorPos fails", true, false, 0, true},
        {"GetWindowRect fails", false, true, 0, true},
        {"a slider of 14 pixels has no channel", false, false, 14, true},
        {"GetCursorPos fails with the button already up", true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a newly opened panel. The shrunk slider of one case would otherwise keep
        // its 14 pixels in the next.
        TearDown();
        SetUp();
        ChooseEntry(kPad);
        if (c.sliderWidth) {
            RECT rect;
            GetWindowRect(Control(IDC_RIGHT_SLIDER), &rect);
            SetWindowPos(Control(IDC_RIGHT_SLIDER), nullptr, 0, 0, c.sliderWidth, rect.bottom - rect.top,
                         SWP_NOMOVE | SWP_NOZORDER);
            ASSERT_EQ(SliderWidth(IDC_RIGHT_SLIDER), c.sliderWidth);
        }
        SetLinked(true);
        SetSliderPosition(IDC_LEFT_SLIDER, 33);
        SetSliderPosition(IDC_RIGHT_SLIDER, 60);
        // A quarter along the slider lies below 25, well away from the 60 set above, so a thumb
        // that did follow the cursor would be seen. For the 14 pixel slider the cursor goes to its
        // right edge.
        PutCursorOver(IDC_RIGHT_SLIDER, c.sliderWidth ? c.sliderWidth : SliderWidth(IDC_RIGHT_SLIDER) / 4);
        fakePlatform.leftButtonHeld = c.buttonHeld;
        fakePlatform.cursorFails = c.cursorFails;
        fakePlatform.windowRectFails = c.windowRectFails;
        fakePlatform.xinputSent.clear();

        Notify(IDC_RIGHT_SLIDER, TB_PAGEUP);

        // The link is on, yet the left slider keeps 33. Without a place the link's copy is left
        // out together with the move, otherwise the left slider would stand at 60 here.
        EXPECT_EQ(SliderPosition(IDC_RIGHT_SLIDER), 60);
        EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 33);
        const std::vector<DWORD> handedBack = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN};
        // The order counts: the release comes first and the press second, so the button ends up
        // pressed, as the user is really holding it. With the button already up a press would
        // leave it stuck down, hence no events at all.
        EXPECT_EQ(fakePlatform.mouseEvents, c.buttonHeld ? handedBack : std::vector<DWORD>{})
            << "a release and a press exactly while the button is held";
        ASSERT_EQ(fakePlatform.xinputSent.size(), 1u) << "the positions as they stand are still sent";
        EXPECT_EQ(fakePlatform.xinputSent[0].left, Speed(33));
        EXPECT_EQ(fakePlatform.xinputSent[0].right, Speed(60));
    }
}

TEST_F(PanelControlsTest, ButtonEventsAreSynthesizedOnlyWhileTheButtonIsHeld)
{
    PutCursorOver(IDC_LEFT_SLIDER, 50);
    fakePlatform.leftButtonHeld = false;
    Notify(IDC_LEFT_SLIDER, TB_PAGEUP);
    EXPECT_TRUE(fakePlatform.mouseEvents.empty());

    fakePlatform.leftButtonHeld = true;
    Notify(IDC_LEFT_SLIDER, TB_PAGEDOWN);
    EXPECT_EQ(fakePlatform.mouseEvents, (std::vector<DWORD>{MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN}));

    fakePlatform.mouseEvents.clear();
    // The button is still held here, so it is the code alone that keeps the events away. Releasing
    // the button during a thumb drag would break the drag off.
    Notify(IDC_LEFT_SLIDER, TB_THUMBTRACK);
    EXPECT_TRUE(fakePlatform.mouseEvents.empty()) << "only channel clicks";
}

TEST_F(PanelControlsTest, ChoosingAnotherEntrySilencesThePreviousAndSendsNothingToTheNew)
{
    ChooseEntry(kPad);
    Drag(IDC_LEFT_SLIDER, 70);
    Drag(IDC_RIGHT_SLIDER, 30);
    // The two drags have already driven the pad. Clearing the logs leaves the single send that the
    // change of entry makes.
    fakePlatform.calls.clear();
    fakePlatform.xinputSent.clear();

    ChooseEntry(kWheel);

    ASSERT_EQ(fakePlatform.xinputSent.size(), 1u);
    EXPECT_EQ(fakePlatform.xinputSent[0].user, 2u);
    EXPECT_EQ(fakePlatform.xinputSent[0].left, 0);
    EXPECT_EQ(fakePlatform.xinputSent[0].right, 0);
    // The wheel is not touched by being chosen. Its first output has to wait for a slider
    // notification after the choice.
    EXPECT_TRUE(FakeCallsStartingWith("Wheel").empty());
    EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 0);
    EXPECT_EQ(SliderPosition(IDC_RIGHT_SLIDER), 0);
    EXPECT_EQ(controllerTable.selectedEntry, kWheel);
}

// With no earlier selection there is no controller to silence, which is the one difference from a
// later choice: the sliders still go to 0 and the new entry is stored.
TEST_F(PanelControlsTest, FirstChoiceOnlyMovesTheSliders)
{
    SetSliderPosition(IDC_LEFT_SLIDER, 40);

    ChooseEntry(kWheel);

    EXPECT_TRUE(fakePlatform.calls.empty());
    EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 0);
    EXPECT_EQ(controllerTable.selectedEntry, kWheel);
}

TEST_F(PanelControlsTest, RescanSilencesTheSelectedControllerAndLeavesNoSelection)
{
    ChooseEntry(kPad);
    Drag(IDC_LEFT_SLIDER, 90);
    fakePlatform.xinputSent.clear();

    Command(IDC_RESET);

    // The stop has to go out while the old selection still says which controller to address; after
    // the scan it is -1. One send with both motors is enough.
    ASSERT_EQ(fakePlatform.xinputSent.size(), 1u);
    EXPECT_EQ(fakePlatform.xinputSent[0].left, 0);
    EXPECT_EQ(controllerTable.selectedEntry, -1);
    EXPECT_EQ(SendMessageW(Control(IDC_CONTROLLER_LIST), CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SliderPosition(IDC_LEFT_SLIDER), 0);
    EXPECT_EQ(ListTexts().size(), 2u);

    fakePlatform.xinputSent.clear();
    Drag(IDC_LEFT_SLIDER, 50);
    EXPECT_TRUE(fakePlatform.xinputSent.empty()) << "nothing selected after a re-scan";
}

// Another process can raise a slider's minimum: a thumb put back to 0 then stays at 50,
// which would drive the controller at half strength as the program let go of it.
TEST_F(PanelControlsTest, SilenceIsZeroWhateverRangeTheSlidersWereGiven)
{
    struct Way {
        const char* name;
        UINT message;
        WPARAM wParam;
    };
    const Way ways[] = {
        {"choosing another entry", WM_COMMAND, MAKEWPARAM(IDC_CONTROLLER_LIST, CBN_SELCHANGE)},
        {"a re-scan", WM_COMMAND, MAKEWPARAM(IDC_RESET, BN_CLICKED)},
        {"a close", WM_CLOSE, 0},
    };
    for (const int entry : {kPad, kWheel}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (entry == kPad ? ", the pad" : ", the wheel"));
            TearDown();
            SetUp();
            ChooseEntry(entry);
            for (const int id : {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}) {
                // From here a slider put to 0 stands at 50. A stop that read the sliders back
                // would send Speed(50), which is 32767, instead of 0.
                SendMessageW(Control(id), TBM_SETRANGEMIN, TRUE, 50);
                Drag(id, 100);
            }
            fakePlatform.xinputSent.clear();
            fakePlatform.effectCalls.clear();
            // CB_SETCURSEL from a program does not cause a CBN_SELCHANGE, so the panel has not
            // heard of the other entry yet. In the re-scan and close cases the list therefore
            // shows one controller while another is driven, and the stop must go to the driven
            // one.
            SendMessageW(Control(IDC_CONTROLLER_LIST), CB_SETCURSEL, entry == kPad ? kWheel : kPad, 0);

            SendMessageW(panel_, way.message, way.wParam, 0);

            if (entry == kPad) {
                ASSERT_EQ(fakePlatform.xinputSent.size(), 1u);
                EXPECT_EQ(fakePlatform.xinputSent[0].left, 0);
                EXPECT_EQ(fakePlatform.xinputSent[0].right, 0);
            } else {
                // The wheel's output goes through a DirectInput effect rather than XInput. Its
                // stop is one update with magnitude and both direction values at 0.
                ASSERT_EQ(fakePlatform.effectCalls.size(), 1u);
                EXPECT_EQ(fakePlatform.effectCalls[0].magnitude, 0);
                EXPECT_EQ(fakePlatform.effectCalls[0].direction, (std::vector<LONG>{0, 0}));
            }
        }
    }
}

// TBM_SETPOS without a redraw moves the thumb without drawing it: the slider would go on
// showing 70 while the controller is silent. Every move the program makes is checked where
// it shows: the thumb's old place waits to be painted over, its new place to be painted,
// and the thumb that the trackbar paints is the one of the new position.
TEST_F(PanelControlsTest, EveryThumbTheProgramMovesIsRedrawnAtItsNewPlace)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> act;
        std::vector<int> moved; // the sliders the program moves to 0
    };
    const Case cases[] = {
        {"choosing another entry",
         [&] { ChooseEntry(kPad); },
         [&] { ChooseEntry(kWheel); },
         {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}},
        {"a re-scan", [&] { ChooseEntry(kPad); }, [&] { Command(IDC_RESET); }, {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}},
        {"a linked copy", [&] { SetLinked(true); }, [&] { Drag(IDC_LEFT_SLIDER, 0); }, {IDC_RIGHT_SLIDER}},
        // Wine invalidates the place of the position it is sent, not of the one it clamps to.
        {"a linked channel click on the inner left edge",
         [&] {
             SetLinked(true);
             PutCursorOver(IDC_RIGHT_SLIDER, 7);
         },
         [&] { Notify(IDC_RIGHT_SLIDER, TB_PAGEUP); },
         {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.prepare();
        std::map<int, RECT> thumbAt0, thumbAt70;
        for (const int id : {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}) {
            SetSliderPosition(id, 0);
            thumbAt0[id] = ThumbRect(id);
            SetSliderPosition(id, 70);
            thumbAt70[id] = ThumbRect(id);
            ASSERT_FALSE(EqualRect(&thumbAt0[id], &thumbAt70[id])) << "the thumb must move between 0 and 70";
            ValidateRect(Control(id), nullptr);
            ASSERT_FALSE(GetUpdateRect(Control(id), nullptr, FALSE)) << "nothing waits to be painted before";
        }

        c.act();

        for (const int id : c.moved) {
            SCOPED_TRACE(id == IDC_LEFT_SLIDER ? "left slider" : "right slider");
            ASSERT_EQ(SliderPosition(id), 0);
            const RECT thumb = ThumbRect(id);
            EXPECT_TRUE(EqualRect(&thumb, &thumbAt0[id]))
                << "the trackbar paints its thumb at " << Describe(thumb) << ", the thumb of 0 is at "
                << Describe(thumbAt0[id]);
            EXPECT_TRUE(AwaitsPainting(id, thumbAt70[id]))
                << "the thumb drawn at 70, " << Describe(thumbAt70[id]) << ", is not painted over";
            EXPECT_TRUE(AwaitsPainting(id, thumbAt0[id]))
                << "the thumb of 0, " << Describe(thumbAt0[id]) << ", is not painted";
        }
    }
}

// The list is disabled during a scan, but another process can still send the panel a
// selection change or a slider notification while the scan waits on WMI. Here both come
// from inside the fake WMI's Next, each time the scan asks about a device: once the pad's
// entry is listed, it is chosen, and the wheel's entry then sorts in before it.
TEST_F(PanelControlsTest, DuringAScanSelectionChangesAreDroppedAndSliderNotificationsSendNothing)
{
    struct Case {
        const char* name;
        bool opening; // during the panel's first scan, else during a re-scan
    };
    for (const Case& c : {Case{"the first scan", true}, Case{"a re-scan", false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        PanelTest::SetUp();
        AttachControllers();
        // The pad's entry waits for the end of the enumeration, and the wheel's comes after its
        // creation: a third device is created while an entry is listed.
        fakePlatform.devices.push_back({L"Stick", DI8DEVTYPE_JOYSTICK, 0x00020001});
        if (!c.opening)
            OpenPanel();
        bool choseAListedEntry = false;
        long selectedDuringTheScan = -1;
        // Messages reach the panel within WMI's calls, which all come before the enumeration;
        // the devices' creation stands for any later call of the scan.
        fakePlatform.onCall = [&](const std::string& call) {
            if (call.rfind("Next(", 0) != 0 && call.rfind("CreateDevice(", 0) != 0)
                return;
            HWND panel = controllerTable.panel;
            HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
            HWND left = GetDlgItem(panel, IDC_LEFT_SLIDER);
            choseAListedEntry |= SendMessageW(list, CB_SETCURSEL, 0, 0) != CB_ERR;
            SendMessageW(panel, WM_COMMAND, MAKEWPARAM(IDC_CONTROLLER_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
            selectedDuringTheScan = std::max<long>(selectedDuringTheScan, controllerTable.selectedEntry);
            SendMessageW(GetDlgItem(panel, IDC_LINK), BM_SETCHECK, BST_CHECKED, 0);
            SendMessageW(left, TBM_SETPOS, TRUE, 80);
            SendMessageW(panel, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0), reinterpret_cast<LPARAM>(left));
        };
        fakePlatform.calls.clear();

        if (c.opening)
            OpenPanel();
        else
            Command(IDC_RESET);
        fakePlatform.onCall = nullptr;

        ASSERT_TRUE(choseAListedEntry) << "no entry was listed yet whenever the scan called the platform";
        EXPECT_EQ(selectedDuringTheScan, -1) << "a selection change was taken during the scan";
        std::vector<std::string> output = FakeCallsStartingWith("XInputSetState");
        for (const std::string& call : fakePlatform.calls) {
            if (call.find("Acquire") != std::string::npos || call.find("Effect") != std::string::npos)
                output.push_back(call);
        }
        EXPECT_TRUE(output.empty()) << "sent during the scan: " << testing::PrintToString(output);
        EXPECT_EQ(FakeObject::CallsAfterRelease(), 0);
        EXPECT_EQ(SliderPosition(IDC_RIGHT_SLIDER), 80) << "the link still copies during a scan";
        EXPECT_EQ(controllerTable.selectedEntry, -1) << "nothing is selected after a scan";

        fakePlatform.calls.clear();
        Drag(IDC_LEFT_SLIDER, 50);
        EXPECT_TRUE(fakePlatform.calls.empty()) << "sent after the scan: " << testing::PrintToString(fakePlatform.calls);
    }
}

TEST_F(PanelControlsTest, SelectionChangeWithNoCurrentSelectionStoresNone)
{
    // With no current choice the list answers CB_ERR, which is -1, the same value that stands for
    // no selection in the table. The drag after it must not use -1 as an index.
    ChooseEntry(-1);
    EXPECT_EQ(controllerTable.selectedEntry, -1);
    Drag(IDC_LEFT_SLIDER, 50);
    EXPECT_TRUE(fakePlatform.calls.empty());
}

} // namespace
