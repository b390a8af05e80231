// Rows are printed as soon as they are measured, so a run that fails later still shows them.
#include "bench/bench_table.h"

#include <algorithm>
#include <cstdio>

namespace {

double TicksPerNanosecond()
{
    static double perNanosecond = 0;
    if (perNanosecond == 0) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        perNanosecond = static_cast<double>(frequency.QuadPart) / 1e9;
    }
    return perNanosecond;
}

// Nanoseconds up to 100 µs, where a slider notification lives; milliseconds beyond.
std::string Duration(double nanoseconds)
{
    char text[32];
    if (nanoseconds < 100000)
        std::snprintf(text, sizeof(text), "%.0f ns", nanoseconds);
    else
        std::snprintf(text, sizeof(text), "%.2f ms", nanoseconds / 1e6);
    return text;
}

} // namespace

LONGLONG Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double NanosecondsSince(LONGLONG start)
{
    return static_cast<double>(Ticks() - start) / TicksPerNanosecond();
}

void DrainMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT)
            DispatchMessageW(&message);
    }
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

void PrintRow(int section, const std::string& measured, double nanoseconds,
              const std::string& reference, double referenceNanoseconds)
{
    std::string against = "-";
    std::string ratio = "-";
    if (referenceNanoseconds > 0) {
        against = Duration(referenceNanoseconds);
        char text[32];
        std::snprintf(text, sizeof(text), "%.2fx", nanoseconds / referenceNanoseconds);
        ratio = text;
    }
    std::printf("| %d | %s | %s | %s | %s | %s |\n", section, measured.c_str(),
                Duration(nanoseconds).c_str(), reference.c_str(), against.c_str(), ratio.c_str());
    // The script reads the rows through a pipe: each must get there even if a later step hangs.
    std::fflush(stdout);
}
