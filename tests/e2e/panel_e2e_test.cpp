// The built program as a person meets it: started on its own, seen on the screen, and
// worked with the keyboard and the mouse from outside its process.
#include "app/res/resource.h"
#include "tests/e2e/program_fixture.h"
#include "tests/support/built_program.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

using Box = std::array<LONG, 4>; // left, top, right, bottom

Box BoxOf(const RECT& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

RECT WindowRectOf(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

SIZE SizeOf(const RECT& rect)
{
    return {rect.right - rect.left, rect.bottom - rect.top};
}

struct NamedControl {
    const char* name;
    int id;
};
const NamedControl kControls[] = {
    {"controller list", IDC_CONTROLLER_LIST},
    {"left slider", IDC_LEFT_SLIDER},
    {"right slider", IDC_RIGHT_SLIDER},
    {"link box", IDC_LINK},
    {"re-scan button", IDC_RESET},
    {"exit button", IDC_EXIT},
};

INT_PTR CALLBACK InertDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// The panel as the dialog manager lays out the template that the built program carries,
// with none of the program's code: a hidden copy made from that template in this process,
// whose client area and controls, in its client coordinates, are what the program's panel
// must show. The controls' boxes are indexed by id.
bool TemplateLayout(Box* client, std::map<int, Box>* controls)
{
    HMODULE program = LoadLibraryExW(BuiltProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC resource = program ? FindResourceW(program, MAKEINTRESOURCEW(IDD_PANEL), RT_DIALOG) : nullptr;
    HGLOBAL loaded = resource ? LoadResource(program, resource) : nullptr;
    auto* dialogTemplate = loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
    HWND copy = dialogTemplate ? CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate,
                                                            nullptr, InertDialogProc, 0)
                               : nullptr;
    bool laidOut = copy != nullptr;
    if (copy) {
        RECT rect = {};
        GetClientRect(copy, &rect);
        *client = BoxOf(rect);
        for (const NamedControl& control : kControls) {
            const HWND window = GetDlgItem(copy, control.id);
            laidOut = laidOut && window != nullptr;
            GetWindowRect(window, &rect);
            MapWindowPoints(nullptr, copy, reinterpret_cast<POINT*>(&rect), 2);
            (*controls)[control.id] = BoxOf(rect);
        }
        DestroyWindow(copy);
    }
    if (program)
        FreeLibrary(program);
    return laidOut;
}

class PanelE2ETest : public ProgramTest {
protected:
    // The panel shows the template's size, everything in its place, nothing chosen.
    void ExpectPanelAsTemplate() const
    {
        Box client = {};
        std::map<int, Box> placed;
        ASSERT_TRUE(TemplateLayout(&client, &placed)) << "cannot lay out the template that the program carries";

        RECT actual = {};
        GetClientRect(program_->Panel(), &actual);
        EXPECT_EQ(BoxOf(actual), client) << "the panel's client area";
        for (const NamedControl& control : kControls) {
            SCOPED_TRACE(control.name);
            EXPECT_EQ(BoxOf(program_->ControlRect(control.id)), placed[control.id]);
            EXPECT_TRUE(IsWindowVisible(program_->Control(control.id)));
        }
        EXPECT_EQ(Ask(IDC_CONTROLLER_LIST, CB_GETCOUNT), 0) << "no controller is attached";
        EXPECT_EQ(Ask(IDC_LEFT_SLIDER, TBM_GETPOS), 0);
        EXPECT_EQ(Ask(IDC_RIGHT_SLIDER, TBM_GETPOS), 0);
        EXPECT_EQ(Ask(IDC_LEFT_SLIDER, TBM_GETRANGEMAX), 100);
        EXPECT_EQ(Ask(IDC_RIGHT_SLIDER, TBM_GETRANGEMAX), 100);
        EXPECT_EQ(Ask(IDC_LINK, BM_GETCHECK), BST_UNCHECKED);
    }
};

TEST_F(PanelE2ETest, OpensTitledWithEveryControlWhereTheTemplatePutsIt)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ExpectPanelAsTemplate();

    // The template asks for the panel in the middle of the screen's work area.
    const RECT panel = WindowRectOf(program_->Panel());
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(program_->Panel(), MONITOR_DEFAULTTONEAREST), &monitor));
    EXPECT_NEAR(panel.left + panel.right, monitor.rcWork.left + monitor.rcWork.right, 2);
    EXPECT_NEAR(panel.top + panel.bottom, monitor.rcWork.top + monitor.rcWork.bottom, 2);

    // The picture for the documentation, caption and frame included.
    const std::wstring picture = sizeof(void*) == 8 ? L"panel-x64.bmp" : L"panel-x86.bmp";
    EXPECT_TRUE(SaveScreenBmp(panel, picture));

    CloseWithEscape();
}

TEST_F(PanelE2ETest, ArgumentsOnTheCommandLineChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open(LR"(--help /? "%s%n" -x)"));
    ExpectPanelAsTemplate();
    CloseWithEscape();
}

// The close box, as the panel's own hit testing finds it on its caption.
bool FindCloseBox(const RunningProgram& program, POINT* centre)
{
    const RECT frame = WindowRectOf(program.Panel());
    auto hit = [&](LONG x, LONG y) {
        return program.Ask(program.Panel(), WM_NCHITTEST, 0, MAKELPARAM(x, y));
    };
    LONG top = -1, bottom = -1;
    for (LONG y = frame.top; y < frame.bottom; ++y) {
        if (hit(frame.left + (frame.right - frame.left) / 2, y) == HTCAPTION) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    if (top < 0)
        return false;
    const LONG row = (top + bottom) / 2;
    LONG right = -1, left = -1;
    for (LONG x = frame.right - 1; x > frame.left; --x) {
        if (hit(x, row) == HTCLOSE) {
            right = right < 0 ? x : right;
            left = x;
        } else if (right >= 0) {
            break;
        }
    }
    if (right < 0)
        return false;
    *centre = {(left + right) / 2, row};
    return true;
}

TEST_F(PanelE2ETest, EveryWayOfClosingEndsTheProgramWithCodeZero)
{
    struct Case {
        const char* name;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"Escape", [] { PressKey(VK_ESCAPE); }},
        // Right after opening, with the focus on the controller list.
        {"Alt+F4", [] { PressChord({VK_MENU, VK_F4}); }},
        {"a click on the exit button",
         [this] { EXPECT_TRUE(ClickAt(CentreOf(WindowRectOf(program_->Control(IDC_EXIT))))); }},
        {"a click on the close box",
         [this] {
             POINT closeBox = {};
             ASSERT_TRUE(FindCloseBox(*program_, &closeBox)) << "no close box on the caption";
             EXPECT_TRUE(ClickAt(closeBox));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        c.close();
        ExpectEndsWithCodeZero();
        program_.reset();
    }
}

TEST_F(PanelE2ETest, DraggingTheBorderResizesThePanelAndMovesNoControl)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    std::map<int, Box> placed;
    for (const NamedControl& control : kControls)
        placed[control.id] = BoxOf(program_->ControlRect(control.id));

    struct Case {
        const char* name;
        LRESULT hit;
        // Where the border is grabbed, two pixels inside the panel's outer edge.
        std::function<POINT(const RECT&)> grab;
        SIZE drag;
    };
    const Case cases[] = {
        {"the right border",
         HTRIGHT,
         [](const RECT& r) { return POINT{r.right - 2, (r.top + r.bottom) / 2}; },
         {48, 0}},
        {"the bottom border",
         HTBOTTOM,
         [](const RECT& r) { return POINT{(r.left + r.right) / 2, r.bottom - 2}; },
         {0, 36}},
        {"the bottom right corner",
         HTBOTTOMRIGHT,
         [](const RECT& r) { return POINT{r.right - 2, r.bottom - 2}; },
         {30, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT before = WindowRectOf(program_->Panel());
        const POINT from = c.grab(before);
        ASSERT_EQ(program_->Ask(program_->Panel(), WM_NCHITTEST, 0, MAKELPARAM(from.x, from.y)), c.hit);
        EXPECT_TRUE(program_->DragBorder(from, {from.x + c.drag.cx, from.y + c.drag.cy}));

        const SIZE wanted = {SizeOf(before).cx + c.drag.cx, SizeOf(before).cy + c.drag.cy};
        const auto resized = [&] {
            const SIZE size = SizeOf(WindowRectOf(program_->Panel()));
            return size.cx == wanted.cx && size.cy == wanted.cy;
        };
        EXPECT_TRUE(WaitFor("the panel's new size", resized, kReactionTimeoutMs))
            << "the panel is " << SizeOf(WindowRectOf(program_->Panel())).cx << "x"
            << SizeOf(WindowRectOf(program_->Panel())).cy << ", not " << wanted.cx << "x" << wanted.cy;
        for (const NamedControl& control : kControls)
            EXPECT_EQ(BoxOf(program_->ControlRect(control.id)), placed[control.id]) << control.name;
    }

    CloseWithEscape();
}

TEST_F(PanelE2ETest, KeyboardAloneReachesAndWorksEveryControl)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(program_->FocusIs(IDC_CONTROLLER_LIST)) << "the first control has the focus";

    // The template's order is the Tab order, round to the start.
    for (int id : {IDC_EXIT, IDC_RIGHT_SLIDER, IDC_LEFT_SLIDER, IDC_RESET, IDC_LINK,
                   IDC_CONTROLLER_LIST}) {
        PressKey(VK_TAB);
        ASSERT_TRUE(WaitForFocus(id)) << "Tab should reach control " << id;
    }

    // Down in the empty list selects nothing; the Tab after it shows it was handled.
    PressKey(VK_DOWN);
    PressKey(VK_TAB);
    ASSERT_TRUE(WaitForFocus(IDC_EXIT));
    EXPECT_EQ(Ask(IDC_CONTROLLER_LIST, CB_GETCURSEL), CB_ERR);

    // Unlinked, each slider moves alone.
    struct SliderKey {
        WORD key;
        LRESULT left;
        LRESULT right;
    };
    PressKey(VK_TAB);
    ASSERT_TRUE(WaitForFocus(IDC_RIGHT_SLIDER));
    for (const SliderKey& step : {SliderKey{VK_END, 0, 100}, SliderKey{VK_HOME, 0, 0},
                                  SliderKey{VK_RIGHT, 0, 1}, SliderKey{VK_RIGHT, 0, 2}}) {
        PressKey(step.key);
        EXPECT_TRUE(WaitForSliders(step.left, step.right)) << "after key " << step.key;
    }
    PressKey(VK_TAB);
    ASSERT_TRUE(WaitForFocus(IDC_LEFT_SLIDER));
    for (const SliderKey& step : {SliderKey{VK_END, 100, 2}, SliderKey{VK_LEFT, 99, 2}}) {
        PressKey(step.key);
        EXPECT_TRUE(WaitForSliders(step.left, step.right)) << "after key " << step.key;
    }

    // A re-scan silences the controller first: both sliders go back to rest.
    PressKey(VK_TAB);
    ASSERT_TRUE(WaitForFocus(IDC_RESET));
    PressKey(VK_SPACE);
    EXPECT_TRUE(WaitForSliders(0, 0)) << "the re-scan should stop the sliders";
    EXPECT_EQ(Ask(IDC_CONTROLLER_LIST, CB_GETCOUNT), 0);
    EXPECT_TRUE(program_->Running());

    PressKey(VK_TAB);
    ASSERT_TRUE(WaitForFocus(IDC_LINK));
    PressKey(VK_SPACE);
    EXPECT_TRUE(WaitFor(
        "the link box ticked", [&] { return Ask(IDC_LINK, BM_GETCHECK) == BST_CHECKED; },
        kReactionTimeoutMs));

    // Linked, moving one slider moves the other with it.
    PressChord({VK_SHIFT, VK_TAB});
    ASSERT_TRUE(WaitForFocus(IDC_RESET));
    PressChord({VK_SHIFT, VK_TAB});
    ASSERT_TRUE(WaitForFocus(IDC_LEFT_SLIDER));
    PressKey(VK_END);
    EXPECT_TRUE(WaitForSliders(100, 100));

    CloseWithEscape();
}

TEST_F(PanelE2ETest, AClickInASliderChannelMovesTheThumbToTheClick)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Case {
        const char* name;
        int id;
        int percent;
        LRESULT left;
        LRESULT right;
    };
    const Case cases[] = {
        {"right of the left thumb", IDC_LEFT_SLIDER, 75, 75, 0},
        {"left of the left thumb", IDC_LEFT_SLIDER, 40, 40, 0},
        {"right of the right thumb", IDC_RIGHT_SLIDER, 25, 40, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT slider = WindowRectOf(program_->Control(c.id));
        // The channel runs 7 pixels in from either end of the slider's window.
        const LONG channel = slider.right - slider.left - 14;
        const POINT at = {slider.left + 7 + channel * c.percent / 100, (slider.top + slider.bottom) / 2};
        const auto thumbsAtTheClick = [&](const char* when) {
            const auto thumbsPlaced = [&] {
                return std::abs(Ask(IDC_LEFT_SLIDER, TBM_GETPOS) - c.left) <= 2 &&
                       std::abs(Ask(IDC_RIGHT_SLIDER, TBM_GETPOS) - c.right) <= 2;
            };
            EXPECT_TRUE(WaitFor("the thumbs where the click put them", thumbsPlaced, kReactionTimeoutMs))
                << when << ": left " << Ask(IDC_LEFT_SLIDER, TBM_GETPOS) << ", right "
                << Ask(IDC_RIGHT_SLIDER, TBM_GETPOS);
        };
        // The button is held while the panel handles the press, as a person holds it: the
        // panel hands the held button back to the trackbar with a release and a press of its
        // own, and the person's release comes after both. Released at once, it could fall
        // between the two, and the trackbar would drag on with no button held.
        ASSERT_TRUE(MoveMouse(at));
        SetLeftButton(true, at);
        thumbsAtTheClick("pressed");
        Ask(c.id, WM_NULL);
        SetLeftButton(false, at);
        Ask(c.id, WM_NULL);
        thumbsAtTheClick("released");
    }

    CloseWithEscape();
}

} // namespace
