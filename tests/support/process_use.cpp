// Handles and private memory, as Windows and Wine both let a process measure them.
#include "tests/support/process_use.h"

#include <psapi.h>

#include <gtest/gtest.h>

// Wine's process handle count and GUI object counts stay 0 and it reports no private usage: a
// new handle's value, which takes the lowest free slot of the handle table, and the pagefile
// usage stand in for them, on Windows as well. Wine's pagefile usage is Linux's count of the
// process's anonymous memory: it takes in the libraries under Wine's drivers, Xlib among them.
ProcessUse MeasureProcess()
{
    ProcessUse use;
    HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    use.freshHandle = reinterpret_cast<size_t>(probe);
    CloseHandle(probe);
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    use.privateBytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    return use;
}

// The heaps settle within 64 KiB: with messages taken, Wine 10's grew by 20 to 40 KiB over a
// thousand re-scans and by no more over three thousand.
void ExpectNoGrowth(const ProcessUse& early, const ProcessUse& late)
{
    ASSERT_GT(early.privateBytes, 0u) << "the process's memory could not be measured";
    ASSERT_GT(early.freshHandle, 0u);
    EXPECT_LE(late.freshHandle, early.freshHandle);
    EXPECT_LE(late.privateBytes, early.privateBytes + 64 * 1024);
}

std::string Describe(const ProcessUse& early, const ProcessUse& late)
{
    return "a new handle's value " + std::to_string(early.freshHandle) + " -> " + std::to_string(late.freshHandle) +
           ", private bytes " + std::to_string(early.privateBytes) + " -> " + std::to_string(late.privateBytes);
}
