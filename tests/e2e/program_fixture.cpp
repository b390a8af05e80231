// Opening the built program, working its controls from the keyboard, and waiting on it.
#include "tests/e2e/program_fixture.h"

#include "app/res/resource.h"
#include "tests/e2e/failure_record.h"
#include "tests/support/built_program.h"

#include <commctrl.h>

#include <cwctype>

// Drives the built program through its panel by keyboard and judges it by what its windows answer.
// The suite's set-up prepares the desktop once, and a failure there is kept in a static string
// that each test's set-up checks. Open must come before the methods that work the panel, since
// they go through the program it starts. Those methods move the focus by Tab, send keys, then
// mostly poll until the program shows the effect, because sent input is handled some time later in
// another process.
std::string ProgramTest::desktopError_;

void ProgramTest::SetUpTestSuite()
{
    RecordFailedCases();
    // UseOwnDesktop writes the string only when it fails, so an error from an earlier suite would
    // otherwise fail this one too.
    desktopError_.clear();
    UseOwnDesktop(&desktopError_);
}

void ProgramTest::SetUp()
{
    ASSERT_FALSE(BuiltProgramPath().empty())
        << "QUENDAL_PROGRAM must name the built program, e.g. build/x64/Quendal64.exe";
    ASSERT_TRUE(desktopError_.empty()) << desktopError_;
}

void ProgramTest::TearDown()
{
    // Destroying the driver kills a program that is still running, so a failed test leaves none
    // behind for the next.
    program_.reset();
}

void ProgramTest::Open(const std::wstring& arguments)
{
    program_ = std::make_unique<RunningProgram>(arguments);
    ASSERT_TRUE(program_->Started()) << program_->StartError();
    const testing::AssertionResult shown = program_->WaitForPanel(kStartTimeoutMs);
    DWORD code = 0;
    // A timeout of zero makes WaitForExit a plain question: has the process ended by now?
    ASSERT_TRUE(shown) << (program_->WaitForExit(0, &code) ? "; the program has ended with code " + std::to_string(code)
                                                           : std::string("; the program still runs"));
}

void ProgramTest::ExpectEndsWithCodeZero()
{
    DWORD code = 0xDEAD;
    ASSERT_TRUE(program_->WaitForExit(kReactionTimeoutMs, &code));
    EXPECT_EQ(code, 0u);
}

void ProgramTest::CloseWithEscape()
{
    PressKey(VK_ESCAPE);
    ExpectEndsWithCodeZero();
}

std::vector<std::wstring> ProgramTest::ListTexts() const
{
    std::vector<std::wstring> texts;
    const LRESULT count = Ask(IDC_CONTROLLER_LIST, CB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = program_->Ask(program_->Control(IDC_CONTROLLER_LIST), CB_GETLBTEXTLEN, i);
        // CB_ERR is negative; on it, or on an entry over 1000 characters, the texts read so far
        // are returned.
        if (length < 0 || length > 1000)
            return texts;
        // The length leaves out the terminator that CB_GETLBTEXT writes, so the buffer has one
        // character more and is cut back afterwards.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        program_->Ask(program_->Control(IDC_CONTROLLER_LIST), CB_GETLBTEXT, i,
                      reinterpret_cast<LPARAM>(&text[0]));
        text.resize(static_cast<size_t>(length));
        texts.push_back(text);
    }
    return texts;
}

void ProgramTest::FocusOn(int id)
{
    for (int presses = 0; presses < 8 && !program_->FocusIs(id); ++presses) {
        const HWND before = program_->Focus();
        PressKey(VK_TAB);
        // Without this wait the loop would read the old focus, press Tab again and run past the
        // wanted control.
        ASSERT_TRUE(WaitFor(
            "the focus to leave its control", [&] { return program_->Focus() != before; },
            kReactionTimeoutMs));
    }
    ASSERT_TRUE(program_->FocusIs(id)) << "Tab never reached control " << id;
}

void ProgramTest::Choose(const std::wstring& prefix)
{
    const std::vector<std::wstring> texts = ListTexts();
    LRESULT wanted = -1;
    for (size_t i = 0; i < texts.size() && wanted == -1; ++i) {
        if (texts[i].compare(0, prefix.size(), prefix) == 0)
            wanted = static_cast<LRESULT>(i);
    }
    ASSERT_NE(wanted, -1) << "no entry begins with the wanted text";
    // Typing an entry's first letter selects it at once, where arrows would pass over the
    // entries between, each a choice that silences the controller before it.
    ASSERT_NO_FATAL_FAILURE(FocusOn(IDC_CONTROLLER_LIST));
    for (int presses = 0; presses < 16; ++presses) {
        const LRESULT current = Ask(IDC_CONTROLLER_LIST, CB_GETCURSEL);
        if (current == wanted)
            return;
        // A letter's virtual-key code is its capital. Each press moves to the next entry with that
        // letter: with "Pad 1" and "Pad 2" and nothing selected, reaching "Pad 2" takes two.
        PressKey(static_cast<WORD>(towupper(prefix[0])));
        ASSERT_TRUE(WaitFor(
            "the selection to move", [&] {
                return Ask(IDC_CONTROLLER_LIST, CB_GETCURSEL) != current;
            },
            kReactionTimeoutMs));
    }
    FAIL() << "the keyboard never selected entry " << wanted;
}

void ProgramTest::MoveSlider(int id, int position)
{
    ASSERT_NO_FATAL_FAILURE(FocusOn(id));
    // Starting from the nearer end makes the old position irrelevant and needs at most 50 arrows:
    // 70 is End and 30 times Left, 30 is Home and 30 times Right.
    const bool fromTop = position > 50;
    PressKey(fromTop ? VK_END : VK_HOME);
    const int steps = fromTop ? 100 - position : position;
    for (int i = 0; i < steps; ++i)
        PressKey(fromTop ? VK_LEFT : VK_RIGHT);
    ASSERT_TRUE(WaitFor(
        "slider " + std::to_string(id) + " at " + std::to_string(position),
        [&] { return Ask(id, TBM_GETPOS) == position; }, kReactionTimeoutMs));
}

void ProgramTest::SetLinked(bool linked)
{
    // Space toggles the box, so pressing it when the state is already right would undo it.
    if ((Ask(IDC_LINK, BM_GETCHECK) == BST_CHECKED) == linked)
        return;
    ASSERT_NO_FATAL_FAILURE(FocusOn(IDC_LINK));
    PressKey(VK_SPACE);
    ASSERT_TRUE(WaitFor(
        "the link box changed", [&] {
            return (Ask(IDC_LINK, BM_GETCHECK) == BST_CHECKED) == linked;
        },
        kReactionTimeoutMs));
}

// Returns without waiting for the button's effect; the caller has to wait for that.
void ProgramTest::PressButton(int id)
{
    ASSERT_NO_FATAL_FAILURE(FocusOn(id));
    PressKey(VK_SPACE);
}

testing::AssertionResult ProgramTest::WaitForFocus(int id) const
{
    return WaitFor(
        "the focus on control " + std::to_string(id), [&] { return program_->FocusIs(id); },
        kReactionTimeoutMs);
}

testing::AssertionResult ProgramTest::WaitForSliders(LRESULT left, LRESULT right) const
{
    return WaitFor(
        "the sliders at " + std::to_string(left) + " and " + std::to_string(right), [&] {
            return Ask(IDC_LEFT_SLIDER, TBM_GETPOS) == left && Ask(IDC_RIGHT_SLIDER, TBM_GETPOS) == right;
        },
        kReactionTimeoutMs);
}

testing::AssertionResult ProgramTest::WaitForEntries(size_t count) const
{
    // The entries are counted only after the scan, so that a passing count in a half-filled list
    // is not taken for the result.
    testing::AssertionResult scanned = WaitForScan();
    if (!scanned)
        return scanned;
    return WaitFor(
        std::to_string(count) + " entries in the list", [&] {
            return Ask(IDC_CONTROLLER_LIST, CB_GETCOUNT) == static_cast<LRESULT>(count);
        },
        kReactionTimeoutMs);
}
