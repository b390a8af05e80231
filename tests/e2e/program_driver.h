// The built program, started as its own process and driven from outside it: input goes
// in as the system's keyboard and mouse, state comes out through window queries.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Under Wine, moves the calling thread, which must have no window yet, to a desktop of
// its own that Wine draws as one X window, and starts the program there. Without a
// window manager, X draws no frames around Wine's top-level windows: their borders
// could not be grabbed nor their captions seen. Wine's own desktop draws the frames
// itself. On Windows this does nothing: input only reaches the usual desktop.
bool UseOwnDesktop(std::string* error);

// Every wait below is bounded, and one that runs out fails naming what it waited for and
// how long, so that a program that hangs fails its test at the step where it hung.

// Polls until the condition holds or the time is up. A condition that costs much to check
// is polled less often, so as not to take the time of what it waits for.
testing::AssertionResult WaitFor(const std::string& what, const std::function<bool()>& condition,
                                 DWORD timeoutMs, DWORD pollMs = 20);

class RunningProgram {
public:
    // Starts the program with the given command-line arguments; check Started().
    explicit RunningProgram(const std::wstring& arguments = L"");
    // A program still running here is a failed test's leftover: it is killed.
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // The program that the running case drives: the last one made and not yet destroyed.
    static const RunningProgram* Current();

    bool Started() const { return process_ != nullptr; }
    const std::string& StartError() const { return startError_; }

    // Waits for the program's visible top-level window titled "Quendal", makes it the
    // foreground window and waits for the focus inside it, so that keys reach it, and for
    // the end of its first scan.
    testing::AssertionResult WaitForPanel(DWORD timeoutMs);
    // Waits until no scan is under way: the list enabled and the program answering.
    testing::AssertionResult WaitForScan(DWORD timeoutMs) const;
    HWND Panel() const { return panel_; }
    HWND Control(int id) const { return GetDlgItem(panel_, id); }
    // The control's window rectangle in the panel's client coordinates.
    RECT ControlRect(int id) const;
    // The answer of one of the program's windows to a message. A program that does not
    // answer within a few seconds fails the test, once, saying whether it ended or hung, and
    // the answer is then 0.
    LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    LRESULT Ask(int id, UINT message) const { return Ask(Control(id), message); }
    // The window that has the keyboard focus in the program's GUI thread.
    HWND Focus() const;
    bool FocusIs(int id) const { return Focus() == Control(id); }

    // Grabs the panel's border with the left button and lets go elsewhere; fails when
    // the panel's size loop did not start and end with the drag.
    testing::AssertionResult DragBorder(POINT from, POINT to);

    // Succeeds with the exit code when the process has ended in time.
    testing::AssertionResult WaitForExit(DWORD timeoutMs, DWORD* exitCode) const;
    bool Running() const;

private:
    bool InMoveSize() const;
    std::string WhyUnanswered(HWND window) const;

    PROCESS_INFORMATION info_ = {};
    HANDLE process_ = nullptr;
    HWND panel_ = nullptr;
    std::string startError_;
    mutable bool unanswered_ = false;
};

// Keyboard input through SendInput: every key of a chord goes down in order and comes up
// in reverse, as fingers would.
void PressChord(const std::vector<WORD>& keys);
void PressKey(WORD key);

// Mouse input through SendInput, in screen pixels; fails when the pointer did not get
// where it was sent.
testing::AssertionResult MoveMouse(POINT to);
testing::AssertionResult ClickAt(POINT at);
// The left button pressed, or released, at a point where the pointer already rests: the
// halves of a click that a person holds for a while. Every press and release carries its
// point, as Wine's cursor can fall back a step after a move.
void SetLeftButton(bool down, POINT at);

POINT CentreOf(const RECT& rect);

// Ends the Windows session as a log-off does, with Wine's wineboot: every top-level window on
// the test's desktop is sent WM_QUERYENDSESSION and then WM_ENDSESSION, and a process that is
// still running after its answers is ended. Fails when wineboot fails or runs out of time.
testing::AssertionResult EndSession(DWORD timeoutMs);

// Copies the screen's pixels in the rectangle into a 24-bit BMP file.
bool SaveScreenBmp(const RECT& area, const std::wstring& path);
