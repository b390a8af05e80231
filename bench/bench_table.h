// What both bench programs share: the performance counter, the thread's message queue, the
// panel worked as a user works it, and the rows they print into one markdown table.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

LONGLONG Ticks();
// Performance counter ticks, of this process or of the bus's driver, in nanoseconds.
double Nanoseconds(LONGLONG ticks);
double NanosecondsSince(LONGLONG start);
double Median(std::vector<double> values);
// The nearest-rank percentile: the smallest value that percent of the values do not exceed.
double Percentile(std::vector<double> values, int percent);

// The median of count timed calls of call, each after an untimed call of prepare.
template <typename Prepare, typename Call>
double MedianTime(int count, Prepare prepare, Call call)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        prepare();
        const LONGLONG start = Ticks();
        call();
        times.push_back(NanosecondsSince(start));
    }
    return Median(times);
}

// Dispatches what the panel queued for this thread, the quit message excepted.
void DrainMessages();

// Chooses the first list entry that begins with prefix and puts both sliders where a drag
// would leave them, the left at 60 and the right at 40; false when no entry begins so.
bool SelectEntryAndSliders(HWND panel, const wchar_t* prefix);
// How many list entries begin with prefix.
int CountEntries(HWND panel, const wchar_t* prefix);
// One step of a drag of the left slider, as the trackbar reports it to the panel.
void SendDragStep(HWND panel);

std::string Duration(double nanoseconds);
std::string Megabytes(double bytes);
// value / reference, for the rows whose reference is the same thing without Quendal's part.
std::string Ratio(double value, double reference);

void PrintRow(int section, const std::string& measured, const std::string& conditions,
              const std::string& figure, const std::string& against = "-",
              const std::string& ratio = "-");
