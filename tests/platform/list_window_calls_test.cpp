// Window calls on a drop-down list, as the panel's re-scan makes them, measured on Wine itself:
// what they cost the process depends on whether the thread takes its messages, which the
// program's message loop does between two clicks and the panel's long runs do after each step.
#include "tests/support/process_use.h"
#include "tests/support/thread_messages.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>

namespace {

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

} // namespace
