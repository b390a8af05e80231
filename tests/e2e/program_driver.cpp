// Starting the program, finding its panel, and the keyboard, mouse and screen of a user.
#include "tests/e2e/program_driver.h"

#include "app/res/resource.h"
#include "tests/support/built_program.h"

#include <cstdio>
#include <string>

using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;

namespace {

// A window that is not hung answers a message at once; the pointer and the size loop
// follow input within a moment, even for a 32-bit program under qemu.
constexpr UINT kAnswerTimeoutMs = 5000;
constexpr DWORD kInputTimeoutMs = 5000;

struct PanelSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindPanel(HWND window, LPARAM lParam)
{
    auto* search = reinterpret_cast<PanelSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32);
    if (owner == search->processId && IsWindowVisible(window) &&
        std::wstring(title) == L"Quendal") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

INPUT KeyInput(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    switch (key) {
    // The navigation cluster's keys are the keyboard's extended ones.
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        break;
    }
    if (up)
        input.ki.dwFlags |= KEYEVENTF_KEYUP;
    return input;
}

// SendInput's absolute coordinates span the primary screen as 0..65535; rounding up
// lands on the wanted pixel rather than the one before it.
LONG Normalized(LONG pixel, int screenSize)
{
    return static_cast<LONG>((static_cast<long long>(pixel) * 65536 + screenSize - 1) / screenSize);
}

INPUT MouseInput(DWORD flags, POINT at = {})
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_MOVE) {
        input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
        input.mi.dx = Normalized(at.x, GetSystemMetrics(SM_CXSCREEN));
        input.mi.dy = Normalized(at.y, GetSystemMetrics(SM_CYSCREEN));
    }
    return input;
}

// A press or a release of the left button that carries its own position. Under Wine each move
// warps the X pointer inside a grab, and the grab makes X tell Wine's desktop process where the
// pointer was before, which it reports as a move of its own. Should that report come in after
// the program's report of the new position, the system's cursor falls back a step, while
// GetCursorPos, once the cursor has been still for a moment, reads the X pointer where it was
// sent. A bare press would then land where the pointer was before, and a bare release would
// end a drag wherever such a report left it.
INPUT ButtonInput(bool down, POINT at)
{
    return MouseInput(MOUSEEVENTF_MOVE | (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP), at);
}

void Send(std::vector<INPUT> inputs)
{
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

bool SameCursor(POINT expected)
{
    POINT cursor = {};
    return GetCursorPos(&cursor) && cursor.x == expected.x && cursor.y == expected.y;
}

// The desktop that UseOwnDesktop moved this thread to; empty on the usual one.
std::wstring ownDesktop;

const RunningProgram* currentProgram = nullptr;

// The processes a test starts open on the desktop where this thread looks for the program
// and sends input.
bool StartOnTestDesktop(const std::wstring& path, std::wstring commandLine, PROCESS_INFORMATION* info)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    std::wstring desktop = ownDesktop;
    if (!desktop.empty())
        startup.lpDesktop = desktop.data();
    return CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, info) != FALSE;
}

// Handles what reaches this thread until the process ends or the time is up.
DWORD WaitTakingMessages(HANDLE process, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        const DWORD waited = MsgWaitForMultipleObjects(1, &process, FALSE, left, QS_ALLINPUT);
        if (waited != WAIT_OBJECT_0 + 1)
            return waited;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
}

} // namespace

bool UseOwnDesktop(std::string* error)
{
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        return true;
    const wchar_t name[] = L"QuendalE2E";
    const wchar_t size[] = L"1024x768";
    // Wine makes a desktop of a new name a virtual one when the prefix gives that name a
    // size; the value concerns no other desktop, so it is left for the next run.
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Explorer\\Desktops", 0,
                                  nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(size),
                                sizeof(size));
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        *error = "cannot name the desktop's size in the registry: error " + std::to_string(status);
        return false;
    }
    HDESK desktop = CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (!desktop || !SetThreadDesktop(desktop)) {
        *error = "cannot move the test onto a desktop of its own: error " +
                 std::to_string(GetLastError());
        return false;
    }
    // Wine's explorer makes the desktop's window, and reads the size, on first demand.
    GetDesktopWindow();
    const bool sized = GetSystemMetrics(SM_CXSCREEN) == 1024 && GetSystemMetrics(SM_CYSCREEN) == 768;
    if (!sized) {
        *error = "Wine did not make the desktop a virtual one of 1024x768";
        return false;
    }
    ownDesktop = name;
    return true;
}

AssertionResult WaitFor(const std::string& what, const std::function<bool()>& condition,
                        DWORD timeoutMs, DWORD pollMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition())
            return AssertionSuccess();
        if (GetTickCount64() >= deadline)
            return AssertionFailure() << "timed out after " << timeoutMs << " ms waiting for " << what;
        Sleep(pollMs);
    }
}

RunningProgram::RunningProgram(const std::wstring& arguments)
{
    currentProgram = this;
    const std::wstring path = BuiltProgramPath();
    if (path.empty()) {
        startError_ = "QUENDAL_PROGRAM is not set: it must name the built program";
        return;
    }
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    if (!StartOnTestDesktop(path, commandLine, &info_)) {
        startError_ = "CreateProcessW failed with error " + std::to_string(GetLastError()) +
                      " for QUENDAL_PROGRAM";
        return;
    }
    process_ = info_.hProcess;
}

RunningProgram::~RunningProgram()
{
    if (currentProgram == this)
        currentProgram = nullptr;
    if (!process_)
        return;
    if (Running()) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(process_);
}

const RunningProgram* RunningProgram::Current()
{
    return currentProgram;
}

AssertionResult RunningProgram::WaitForPanel(DWORD timeoutMs)
{
    PanelSearch search = {info_.dwProcessId, nullptr};
    AssertionResult found = WaitFor(
        "a visible window titled \"Quendal\" from the program", [&] {
            EnumWindows(FindPanel, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    if (!found)
        return found;
    panel_ = search.found;
    // The scan runs before the message loop; input sent earlier would wait behind it.
    if (WaitForInputIdle(process_, timeoutMs) == WAIT_TIMEOUT) {
        return AssertionFailure() << "timed out after " << timeoutMs
                                  << " ms waiting for the program's message loop to wait for input";
    }
    // Keys go to the foreground window's focus, which the dialog manager sets a moment
    // after the window shows.
    AssertionResult focused = WaitFor(
        "the panel in the foreground with the focus on one of its controls", [&] {
            if (GetForegroundWindow() != panel_)
                SetForegroundWindow(panel_);
            return GetForegroundWindow() == panel_ && IsChild(panel_, Focus());
        },
        timeoutMs);
    return focused ? WaitForScan(timeoutMs) : focused;
}

// The panel shows itself, and takes the focus, before its first scan; under qemu on a busy
// machine a scan takes seconds, and messages sent meanwhile wait. Once it is over the list is
// enabled again and the program answers at once.
AssertionResult RunningProgram::WaitForScan(DWORD timeoutMs) const
{
    return WaitFor(
        "the panel's scan to end", [&] {
            DWORD_PTR answer = 0;
            return IsWindowEnabled(Control(IDC_CONTROLLER_LIST)) &&
                   SendMessageTimeoutW(panel_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer) != 0;
        },
        timeoutMs);
}

std::string RunningProgram::WhyUnanswered(HWND window) const
{
    const DWORD error = GetLastError();
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process_, &exitCode) && exitCode != STILL_ACTIVE) {
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08lX", exitCode);
        return std::string("it has ended, with exit code ") + code;
    }
    if (!IsWindow(window))
        return "the window asked is gone (error " + std::to_string(error) + ")";
    // SMTO_ABORTIFHUNG gives up at once on a window that Windows counts as hung.
    if (IsHungAppWindow(window))
        return "its window is hung, not taking messages";
    return "no answer within " + std::to_string(kAnswerTimeoutMs) + " ms (error " + std::to_string(error) + ")";
}

LRESULT RunningProgram::Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const
{
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &answer))
        return static_cast<LRESULT>(answer);
    // A wait polls the program many times a second: once it has crashed or hung, every later
    // question fails at once, and one failure says all that they would.
    if (!unanswered_)
        ADD_FAILURE() << "the program did not answer message 0x" << std::hex << message << std::dec << ": "
                      << WhyUnanswered(window)
                      << "; the questions that it leaves unanswered after this one fail without a line of their own";
    unanswered_ = true;
    return 0;
}

RECT RunningProgram::ControlRect(int id) const
{
    RECT rect = {};
    GetWindowRect(Control(id), &rect);
    MapWindowPoints(nullptr, panel_, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

HWND RunningProgram::Focus() const
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(panel_, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

AssertionResult RunningProgram::WaitForExit(DWORD timeoutMs, DWORD* exitCode) const
{
    if (!process_)
        return AssertionFailure() << "the program was never started";
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0)
        return AssertionFailure() << "timed out after " << timeoutMs << " ms waiting for the program to end";
    if (!GetExitCodeProcess(process_, exitCode))
        return AssertionFailure() << "the program's exit code cannot be read";
    return AssertionSuccess();
}

bool RunningProgram::Running() const
{
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool RunningProgram::InMoveSize() const
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(GetWindowThreadProcessId(panel_, nullptr), &info) &&
           (info.flags & GUI_INMOVESIZE) != 0;
}

AssertionResult RunningProgram::DragBorder(POINT from, POINT to)
{
    AssertionResult moved = MoveMouse(from);
    if (!moved)
        return moved;
    Send({ButtonInput(true, from)});
    AssertionResult started = WaitFor(
        "the panel's size loop to start", [&] { return InMoveSize(); },
        kInputTimeoutMs);
    // Wine's size loop follows the moves it is sent, but the cursor that it reports
    // meanwhile falls back to the X pointer, which stays where the drag began: the
    // moves go out at a hand's pace instead of being waited for.
    constexpr int kSteps = 4;
    for (int step = 1; step <= kSteps; ++step) {
        Send({MouseInput(MOUSEEVENTF_MOVE, {from.x + (to.x - from.x) * step / kSteps,
                                            from.y + (to.y - from.y) * step / kSteps})});
        Sleep(50);
    }
    Send({ButtonInput(false, to)});
    AssertionResult ended = WaitFor(
        "the panel's size loop to end", [&] { return !InMoveSize(); },
        kInputTimeoutMs);
    return started ? ended : started;
}

void PressChord(const std::vector<WORD>& keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys)
        inputs.push_back(KeyInput(key, false));
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        inputs.push_back(KeyInput(*key, true));
    Send(inputs);
}

void PressKey(WORD key)
{
    PressChord({key});
}

AssertionResult MoveMouse(POINT to)
{
    // Under Wine the pointer's X events reach the program after the move itself and can
    // carry the cursor back a step: the move counts once the cursor has stayed put.
    ULONGLONG steadySince = 0;
    const std::string where = "(" + std::to_string(to.x) + ", " + std::to_string(to.y) + ")";
    return WaitFor(
        "the pointer to rest at " + where, [&] {
            if (!SameCursor(to)) {
                steadySince = 0;
                Send({MouseInput(MOUSEEVENTF_MOVE, to)});
                return false;
            }
            if (steadySince == 0)
                steadySince = GetTickCount64();
            return GetTickCount64() - steadySince >= 200;
        },
        kInputTimeoutMs);
}

AssertionResult ClickAt(POINT at)
{
    AssertionResult moved = MoveMouse(at);
    if (moved)
        Send({ButtonInput(true, at), ButtonInput(false, at)});
    return moved;
}

void SetLeftButton(bool down, POINT at)
{
    Send({ButtonInput(down, at)});
}

POINT CentreOf(const RECT& rect)
{
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

bool SaveScreenBmp(const RECT& area, const std::wstring& path)
{
    const LONG width = area.right - area.left;
    const LONG height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return false;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height; // bottom-up, the BMP file's own order
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    header.biSizeImage = stride * static_cast<DWORD>(height);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != FALSE;
        GdiFlush();
        SelectObject(memory, previous);
    }

    bool written = false;
    if (copied) {
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42; // "BM"
        file.bfOffBits = sizeof(file) + sizeof(header);
        file.bfSize = file.bfOffBits + header.biSizeImage;
        HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out != INVALID_HANDLE_VALUE) {
            DWORD done = 0;
            written = WriteFile(out, &file, sizeof(file), &done, nullptr) && done == sizeof(file) &&
                      WriteFile(out, &header, sizeof(header), &done, nullptr) && done == sizeof(header) &&
                      WriteFile(out, bits, header.biSizeImage, &done, nullptr) &&
                      done == header.biSizeImage;
            CloseHandle(out);
        }
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written;
}

// --shutdown keeps wineboot from starting the session's programs again once it has ended it.
AssertionResult EndSession(DWORD timeoutMs)
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    PROCESS_INFORMATION info = {};
    if (!StartOnTestDesktop(std::wstring(system) + L"\\wineboot.exe", L"wineboot.exe --end-session --shutdown",
                            &info))
        return AssertionFailure() << "wineboot could not be started: error " << GetLastError();
    // wineboot waits for the answer of every window on the desktop, this thread's included.
    const DWORD waited = WaitTakingMessages(info.hProcess, timeoutMs);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (waited != WAIT_OBJECT_0)
        return AssertionFailure() << "wineboot did not end the session within " << timeoutMs << " ms";
    if (code != 0)
        return AssertionFailure() << "wineboot --end-session ended with code " << code;
    return AssertionSuccess();
}
