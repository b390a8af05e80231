// The screenshot and the state file of a failed case.
#include "tests/e2e/failure_record.h"

#include "app/res/resource.h"
#include "tests/e2e/program_driver.h"
#include "tests/support/utf8.h"

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// A program that hangs leaves "(no answer)" in the record instead of holding up the test.
constexpr UINT kAnswerTimeoutMs = 2000;

struct NamedControl {
    int id;
    const char* name;
};
const NamedControl kControls[] = {
    {IDC_CONTROLLER_LIST, "controller list"},
    {IDC_LEFT_SLIDER, "left slider"},
    {IDC_RIGHT_SLIDER, "right slider"},
    {IDC_LINK, "link box"},
    {IDC_RESET, "re-scan button"},
    {IDC_EXIT, "exit button"},
};

// The return value says whether the window replied in time, not what it replied: an error code
// such as CB_ERR still counts as an answer. On false, *answer keeps its old value.
bool Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &result))
        return false;
    *answer = static_cast<LRESULT>(result);
    return true;
}

std::string AnswerText(HWND window, UINT message)
{
    LRESULT answer = 0;
    return Answer(window, message, 0, 0, &answer) ? std::to_string(answer) : "(no answer)";
}

// Tells two failures apart: "(no answer)" when the window did not reply in time, "(CB_ERR)" when
// the list replied that it has no such entry.
std::string EntryText(HWND list, LRESULT index)
{
    LRESULT length = 0;
    if (!Answer(list, CB_GETLBTEXTLEN, index, 0, &length))
        return "(no answer)";
    // Must come before the cast below: CB_ERR is -1, and -1 + 1 would give a buffer with no room
    // for text.
    if (length < 0)
        return "(CB_ERR)";
    // CB_GETLBTEXTLEN leaves out the terminator that CB_GETLBTEXT writes, so an entry of 3
    // characters needs 4 here and is cut back to 3 afterwards.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT copied = 0;
    if (!Answer(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(&text[0]), &copied))
        return "(no answer)";
    if (copied < 0)
        return "(CB_ERR)";
    text.resize(static_cast<size_t>(copied));
    return "\"" + Utf8(text) + "\"";
}

void AddListLines(HWND list, std::vector<std::string>* lines)
{
    LRESULT count = 0;
    if (!Answer(list, CB_GETCOUNT, 0, 0, &count)) {
        lines->push_back("list: (no answer)");
        return;
    }
    lines->push_back("list: " + std::to_string(count) + " entries, selection " +
                     AnswerText(list, CB_GETCURSEL));
    // A count of CB_ERR, -1, is printed above as it is and gives no entry lines.
    for (LRESULT i = 0; i < count; ++i)
        lines->push_back("  " + std::to_string(i) + ": " + EntryText(list, i));
}

// Gives a line such as "left slider: 40 in 0..100". Each number is a question of its own, so one
// may read "(no answer)" beside others that were answered.
std::string SliderLine(const char* name, HWND slider)
{
    return std::string(name) + ": " + AnswerText(slider, TBM_GETPOS) + " in " +
           AnswerText(slider, TBM_GETRANGEMIN) + ".." + AnswerText(slider, TBM_GETRANGEMAX);
}

std::string LinkLine(HWND link)
{
    LRESULT check = 0;
    if (!Answer(link, BM_GETCHECK, 0, 0, &check))
        return "link box: (no answer)";
    // A box in the indeterminate state, 2, prints as "state 2".
    return std::string("link box: ") + (check == BST_CHECKED     ? "ticked"
                                        : check == BST_UNCHECKED ? "not ticked"
                                                                 : "state " + std::to_string(check));
}

std::string FocusLine(const RunningProgram& program)
{
    const HWND focus = program.Focus();
    for (const NamedControl& control : kControls) {
        // Without the test for null, having no focus at all would match a control whose handle is
        // null.
        if (focus && focus == program.Control(control.id))
            return std::string("focus: ") + control.name;
    }
    return focus ? "focus: a window outside the panel's controls" : "focus: none";
}

// Each early return names the stage at which the program stopped being usable. The order matters,
// since the questions further down need a started program with a panel.
std::vector<std::string> ProgramState(const RunningProgram* program)
{
    if (!program)
        return {"program: none started in this case"};
    if (!program->Started())
        return {"program: did not start: " + program->StartError()};
    DWORD code = 0;
    // If no exit code can be had, the panel is still looked for below.
    if (!program->Running() && program->WaitForExit(0, &code))
        return {"program: ended with code " + std::to_string(code)};
    const HWND panel = program->Panel();
    if (!panel)
        return {"program: running, its panel not found"};
    RECT frame = {};
    GetWindowRect(panel, &frame);
    std::vector<std::string> lines = {
        "program: running",
        "panel: (" + std::to_string(frame.left) + ", " + std::to_string(frame.top) + ")-(" +
            std::to_string(frame.right) + ", " + std::to_string(frame.bottom) + "), " +
            (GetForegroundWindow() == panel ? "in the foreground" : "not in the foreground"),
        FocusLine(*program),
    };
    AddListLines(program->Control(IDC_CONTROLLER_LIST), &lines);
    lines.push_back(SliderLine("left slider", program->Control(IDC_LEFT_SLIDER)));
    lines.push_back(SliderLine("right slider", program->Control(IDC_RIGHT_SLIDER)));
    lines.push_back(LinkLine(program->Control(IDC_LINK)));
    return lines;
}

bool WriteLines(const std::wstring& path, const std::vector<std::string>& lines)
{
    // Binary mode keeps the line ends as a bare "\n" on Windows too.
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    bool written = true;
    // fputs stands left of the &&, so the remaining lines are still tried after one has failed.
    for (const std::string& line : lines)
        written = std::fputs((line + "\n").c_str(), file) >= 0 && written;
    // Closing comes first in the condition, so the file is closed even after a failed write, and
    // an error while flushing the last bytes counts as well.
    return std::fclose(file) == 0 && written;
}

// Under Wine the Unix path is the one that a reader of the test's log can open.
std::string Shown(const std::wstring& path)
{
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    // Only Wine's kernel32 exports this function; on Windows the lookup gives null and the full
    // Windows path is used.
    const FARPROC wine = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (wine) {
        char* unixName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(wine))(path.c_str());
        if (unixName) {
            std::string shown = unixName;
            // The name was allocated on the process heap for the caller to free, hence the copy
            // before this line.
            HeapFree(GetProcessHeap(), 0, unixName);
            return shown;
        }
    }
    wchar_t full[MAX_PATH] = {};
    return GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr) ? Utf8(full) : Utf8(path);
}

// For example, "Sizes/PanelTest" and "Opens/0" become "Sizes-PanelTest.Opens-0".
std::wstring CaseName(const testing::TestInfo& test)
{
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    // Parameterized cases carry slashes in their names; a file name may not.
    for (char& c : name) {
        if (c == '/')
            c = '-';
    }
    return std::wstring(name.begin(), name.end());
}

// A test program in its build tree keeps its records in the tree's tests\failures, where the
// failures.clear fixture of the next CTest run removes them, whatever the working folder of a
// run by hand: one from the checkout's root would leave them where git sees them. A program
// copied out of its tree (the Linux tier's machine copies it) keeps them in its working folder.
std::wstring FailureFolder()
{
    wchar_t program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return L"failures";
    std::wstring tree(program, length);
    tree.resize(tree.find_last_of(L'\\') + 1);
    if (GetFileAttributesW((tree + L"CMakeCache.txt").c_str()) == INVALID_FILE_ATTRIBUTES)
        return L"failures";
    return tree + L"tests\\failures";
}

std::string ScreenshotError(DWORD error)
{
    if (error == ERROR_SUCCESS)
        return "reading the screen failed, and GDI gave no error code";
    // The screen is read through the desktop's window, the one window that the save touches.
    if (error == ERROR_INVALID_WINDOW_HANDLE)
        return "the test desktop's window, through which the screen is read, was gone (error 1400)";
    return "saving it failed with error " + std::to_string(error);
}

// Empty means that the case has nothing to add. Record calls it at the failure, and OnTestEnd
// clears it so that the next case does not inherit it.
std::function<std::vector<std::string>()> moreState;

void Record(const testing::TestInfo& test)
{
    const std::wstring folder = FailureFolder();
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring base = folder + L"\\" + CaseName(test);
    const std::wstring picture = base + L".bmp";
    const std::wstring stateFile = base + L".txt";

    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // GDI's calls fail without an error code of their own: what the case's last call left, such
    // as 1400 from a panel already gone, would be taken for the save's.
    SetLastError(ERROR_SUCCESS);
    if (SaveScreenBmp(screen, picture))
        std::printf("screenshot at the failure: %s\n", Shown(picture).c_str());
    else
        std::printf("no screenshot at the failure: %s\n", ScreenshotError(GetLastError()).c_str());

    std::vector<std::string> lines = ProgramState(RunningProgram::Current());
    if (moreState) {
        const std::vector<std::string> more = moreState();
        lines.insert(lines.end(), more.begin(), more.end());
    }
    if (WriteLines(stateFile, lines))
        std::printf("the program's state at the failure: %s\n", Shown(stateFile).c_str());
    else
        std::printf("no state file at the failure: writing it failed with error %lu\n", GetLastError());
    std::fflush(stdout);
}

// The first failure of a case is where the program shows what went wrong; by the case's end
// the test may have closed it.
class FailureRecorder : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { recorded_ = false; }

    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        // Null when the failure happens outside a test, such as in a suite's set-up; there is then
        // no case to name the files after.
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        if (!result.failed() || recorded_ || !test)
            return;
        // Set before recording, so that a failure reported meanwhile cannot start a second record.
        recorded_ = true;
        Record(*test);
    }

    void OnTestEnd(const testing::TestInfo&) override { moreState = nullptr; }

    bool recorded_ = false;
};

} // namespace

void RecordFailedCases()
{
    // A second listener would record every failure twice.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // GoogleTest owns the listeners it is given and deletes them at exit.
    testing::UnitTest::GetInstance()->listeners().Append(new FailureRecorder);
}

// A later call in the same case replaces the earlier function; the two are not combined.
void SetMoreFailureState(std::function<std::vector<std::string>()> lines)
{
    moreState = std::move(lines);
}
