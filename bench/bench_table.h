// What both bench programs share: the performance counter, the thread's message queue, the
// panel worked as a user works it, and the rows they print into one markdown table.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

LONGLONG Ticks();
double NanosecondsSince(LONGLONG start);
double Median(std::vector<double> values);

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

// Chooses the list's entry at index and puts both sliders where a drag would leave them.
void SelectEntryAndSliders(HWND panel, int index);
// One step of a drag of the left slider, as the trackbar reports it to the panel.
void SendDragStep(HWND panel);

std::string Duration(double nanoseconds);
std::string Megabytes(double bytes);
// value / reference, for the rows whose reference is the same thing without Quendal's part.
std::string Ratio(double value, double reference);

void PrintRow(int section, const std::string& measured, const std::string& conditions,
              const std::string& figure, const std::string& against = "-",
              const std::string& ratio = "-");
