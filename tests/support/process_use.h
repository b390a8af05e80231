// What the test process holds, measured before and after many rounds of the same work: a
// round that holds something back grows it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

struct ProcessUse {
    size_t freshHandle = 0;
    SIZE_T privateBytes = 0;
};

ProcessUse MeasureProcess();
// Fails the test when the process grew from early to late beyond what its heaps settle in.
void ExpectNoGrowth(const ProcessUse& early, const ProcessUse& late);
std::string Describe(const ProcessUse& early, const ProcessUse& late);
