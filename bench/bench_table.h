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

// count timed calls of call, each after an untimed call of prepare; first warmUps untimed
// calls of both, which take what a first call pays once (loading, caches, first device opens).
inline void NothingToPrepare() {}

template <typename Prepare, typename Call>
std::vector<double> Timings(int warmUps, int count, Prepare prepare, Call call)
{
    for (int i = 0; i < warmUps; ++i) {
        prepare();
        call();
    }
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        prepare();
        const LONGLONG start = Ticks();
        call();
        times.push_back(NanosecondsSince(start));
    }
    return times;
}

// Where a round of a row began: the clock, and the kernel's count of the microseconds in which
// some task on the machine waited for a processor (its CPU pressure), -1 where the kernel
// keeps none. Other work does not change a row of memory: it is gathered with a default Mark,
// and shows no share.
struct Mark {
    LONGLONG ticks = 0;
    long long waitedMicroseconds = -1;
};
Mark MarkNow();

// A row of the table and its repetitions, which may be gathered in several rounds over the run:
// other work on a shared machine comes in bursts of seconds, and a row timed within one burst
// would be as far off as the burst is long. Its figure is their median; its spread their first
// to third quartile (nearest rank), wide when either lies further than kWideSpread of the
// median from it. A burst that lasts the whole run leaves the spread narrow and every figure
// high: the share of the row's rounds in which work waited for a processor tells of it.
struct Row {
    Row() = default;
    Row(int section, const std::string& measured, const std::string& repetition, int warmUps)
        : section(section), measured(measured), repetition(repetition), warmUps(warmUps)
    {
    }

    int section = 0;
    std::string measured;
    // What one repetition is, for the conditions: "scans".
    std::string repetition;
    // Untimed repetitions at the start of each round.
    int warmUps = 0;
    // As the first round found them.
    std::string conditions;
    std::vector<double> times;
    int rounds = 0;
    // The rounds' time, and the part of it in which some task waited for a processor; the
    // latter negative when a round could not tell.
    double roundsNs = 0;
    double waitedNs = 0;
};
constexpr double kWideSpread = 0.25;

// Adds the times of a round that began at began to row; conditions that differ from the first
// round's are said on the error output.
void Gather(Row* row, const Mark& began, const std::string& conditions, const std::vector<double>& times);

// Chooses the first list entry that begins with prefix and puts both sliders where a drag
// would leave them, the left at 60 and the right at 40; false when no entry begins so.
bool SelectEntryAndSliders(HWND panel, const wchar_t* prefix);
// How many list entries begin with prefix.
int CountEntries(HWND panel, const wchar_t* prefix);
// One step of a drag of the left slider, as the trackbar reports it to the panel.
void SendDragStep(HWND panel);

using Unit = std::string (*)(double);
std::string Duration(double nanoseconds);
std::string Megabytes(double bytes);

// Prints row with its figure and spread in unit. A reference is what the figure is set
// against, named by against, and their ratio is given: only for a reference that is the same
// thing without Quendal's part, or the same call with fewer Plug and Play entities.
void PrintRow(const Row& row, Unit unit, const std::string& against = "", const Row* reference = nullptr);
