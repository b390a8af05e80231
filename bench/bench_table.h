// What both bench programs share: the performance counter, the thread's message queue,
// and the rows they print into one markdown table.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

LONGLONG Ticks();
double NanosecondsSince(LONGLONG start);
double Median(std::vector<double> values);

// Dispatches what the panel queued for this thread, the quit message excepted.
void DrainMessages();

// A reference of 0 or less means the row has nothing to be set against: no ratio.
void PrintRow(int section, const std::string& measured, double nanoseconds,
              const std::string& reference, double referenceNanoseconds);
