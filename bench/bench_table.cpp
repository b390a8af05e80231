// Rows are printed when their rounds are done, or when one failed: a failed round ends the
// rounds, and what the others gathered is still printed.
#include "bench/bench_table.h"

#include "app/res/resource.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The format must hold exactly one conversion that takes a double. A text longer than 31
// characters is cut off there.
std::string Format(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Takes its own copy to sort, so the caller's times stay in the order they were gathered. An even
// count gives the mean of the two middle values: 10, 20, 30 and 50 give 25.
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

// The nearest-rank percentile: the smallest value that percent of the values do not exceed.
double Percentile(std::vector<double> values, int percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Adding 99 before the division rounds the rank up: 15 values at 25 percent give 474 / 100 =
    // 4, the fourth smallest.
    const size_t rank = (values.size() * static_cast<size_t>(percent) + 99) / 100;
    // Ranks count from 1. At 0 percent the rank is 0, and subtracting 1 from it would wrap round,
    // so the smallest value is taken.
    return values[rank > 0 ? rank - 1 : 0];
}

struct Summary {
    double median = 0;
    double lowerQuartile = 0;
    double upperQuartile = 0;
};

// The initialisers follow the order of Summary's fields. No values at all give three zeros.
Summary Summarise(const std::vector<double>& values)
{
    return {Median(values), Percentile(values, 25), Percentile(values, 75)};
}

std::string Spread(const Summary& summary, Unit unit)
{
    // With a median of 100 the spread is wide once a quartile is below 75 or above 125; exactly 75
    // or 125 is not.
    const bool wide = summary.lowerQuartile < summary.median * (1 - kWideSpread) ||
                      summary.upperQuartile > summary.median * (1 + kWideSpread);
    return unit(summary.lowerQuartile) + " to " + unit(summary.upperQuartile) + (wide ? ", wide" : "");
}

// "median of 15 scans, 3 in each of 5 rounds after 2 untimed"
std::string Repetitions(const Row& row)
{
    std::string text = "median of " + std::to_string(row.times.size()) + " " + row.repetition;
    const std::string untimed = row.warmUps > 0 ? " after " + std::to_string(row.warmUps) + " untimed" : "";
    // The division assumes that every round added the same number of times. A single round leaves
    // this part out: "median of 31 scans, after 1 untimed".
    if (row.rounds > 1)
        return text + ", " + std::to_string(row.times.size() / static_cast<size_t>(row.rounds)) + " in each of " +
               std::to_string(row.rounds) + " rounds" + untimed;
    return text + (untimed.empty() ? "" : "," + untimed);
}

} // namespace

LONGLONG Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double Nanoseconds(LONGLONG ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Converted to double before the multiplication, which in 64-bit integers would overflow after
    // some 9.2 billion ticks.
    return static_cast<double>(ticks) * 1e9 / static_cast<double>(frequency.QuadPart);
}

double NanosecondsSince(LONGLONG start)
{
    return Nanoseconds(Ticks() - start);
}

Mark MarkNow()
{
    Mark mark;
    mark.ticks = Ticks();
    // Wine shows the host's root as drive Z:. The file's first line counts the time in which
    // at least one task waited: "some avg10=... total=<microseconds>".
    HANDLE file = CreateFileW(L"Z:\\proc\\pressure\\cpu", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    // The mark keeps its -1, which Gather takes as "could not tell".
    if (file == INVALID_HANDLE_VALUE)
        return mark;
    // Zero-filled and read one byte short, so that strstr finds a terminator whatever the file
    // holds.
    char text[256] = {};
    DWORD read = 0;
    const bool readable = ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
    CloseHandle(file);
    const char* total = readable ? std::strstr(text, "total=") : nullptr;
    // The 6 skips "total=" itself, and atoll stops at the first character that is no digit.
    if (total && std::strncmp(text, "some ", 5) == 0)
        mark.waitedMicroseconds = std::atoll(total + 6);
    return mark;
}

void Gather(Row* row, const Mark& began, const std::string& conditions, const std::vector<double>& times)
{
    // Taken before the bookkeeping below, which then does not count towards the round.
    const Mark ended = MarkNow();
    if (row->rounds == 0)
        row->conditions = conditions;
    else if (conditions != row->conditions)
        std::fprintf(stderr, "bench: round %d of \"%s\" found other conditions: %s\n", row->rounds + 1,
                     row->measured.c_str(), conditions.c_str());
    row->times.insert(row->times.end(), times.begin(), times.end());
    ++row->rounds;
    row->roundsNs += Nanoseconds(ended.ticks - began.ticks);
    // One round without a count makes the whole row's share unknown: the -1 stays through later
    // rounds that have one. This also keeps a default Mark, whose ticks are 0, from yielding a
    // share of a meaningless duration.
    if (began.waitedMicroseconds < 0 || ended.waitedMicroseconds < 0 || row->waitedNs < 0)
        row->waitedNs = -1;
    else
        row->waitedNs += static_cast<double>(ended.waitedMicroseconds - began.waitedMicroseconds) * 1e3;
}

// Choosing an entry stops the motors, which moves both sliders to 0: they are set after it.
bool SelectEntryAndSliders(HWND panel, const wchar_t* prefix)
{
    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    const LRESULT index = SendMessageW(list, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(prefix));
    if (index == CB_ERR)
        return false;
    // CB_SETCURSEL does not notify the parent, so the notification is sent by hand. It comes
    // second because the panel's handler reads the list's current selection.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(panel, WM_COMMAND, MAKEWPARAM(IDC_CONTROLLER_LIST, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    // TBM_SETPOS sends the panel no WM_HSCROLL: these positions reach the controller only with a
    // later slider notification, such as SendDragStep's.
    SendMessageW(GetDlgItem(panel, IDC_LEFT_SLIDER), TBM_SETPOS, TRUE, 60);
    SendMessageW(GetDlgItem(panel, IDC_RIGHT_SLIDER), TBM_SETPOS, TRUE, 40);
    return true;
}

int CountEntries(HWND panel, const wchar_t* prefix)
{
    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    int count = 0;
    const LRESULT entries = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < entries; ++i) {
        wchar_t text[256] = {};
        // The length leaves out the terminator, so 255 characters just fit. A longer entry is not
        // copied and is compared as an empty text.
        if (SendMessageW(list, CB_GETLBTEXTLEN, i, 0) < 256)
            SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        count += wcsncmp(text, prefix, wcslen(prefix)) == 0;
    }
    return count;
}

// The message's position can stay 0, as the panel reads only the code and asks the trackbar for
// its thumb. Being sent, not posted, it returns once the panel has handled the step, so a caller
// can time it.
void SendDragStep(HWND panel)
{
    SendMessageW(panel, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0),
                 reinterpret_cast<LPARAM>(GetDlgItem(panel, IDC_LEFT_SLIDER)));
}

// The unit is chosen before rounding: 1500 gives "1.5 µs", but 999.7 gives "1000 ns".
std::string Duration(double nanoseconds)
{
    if (nanoseconds < 1e3)
        return Format("%.0f ns", nanoseconds);
    if (nanoseconds < 1e6)
        return Format("%.1f \xC2\xB5s", nanoseconds / 1e3);
    if (nanoseconds < 1e9)
        return Format("%.1f ms", nanoseconds / 1e6);
    return Format("%.2f s", nanoseconds / 1e9);
}

std::string Megabytes(double bytes)
{
    return Format("%.1f MiB", bytes / (1024 * 1024));
}

void PrintRow(const Row& row, Unit unit, const std::string& against, const Row* reference)
{
    if (row.times.empty())
        return;
    const Summary figure = Summarise(row.times);
    std::string setAgainst = "-";
    std::string ratio = "-";
    if (reference && !reference->times.empty()) {
        const Summary base = Summarise(reference->times);
        setAgainst = against + ": " + unit(base.median) + " (" + Spread(base, unit) + ")";
        // A reference median of 0 has no ratio, and the dash stays.
        if (base.median > 0)
            ratio = Format("%.2fx", figure.median / base.median);
    }
    // Waiting for 0.5 s of rounds that took 2 s gives "25 %".
    const std::string contended =
        row.waitedNs < 0 || row.roundsNs <= 0 ? "-" : Format("%.0f %%", 100 * row.waitedNs / row.roundsNs);
    std::printf("| %d | %s | %s; %s | %s | %s | %s | %s | %s |\n", row.section, row.measured.c_str(),
                row.conditions.c_str(), Repetitions(row).c_str(), unit(figure.median).c_str(),
                Spread(figure, unit).c_str(), contended.c_str(), setAgainst.c_str(), ratio.c_str());
    // The script reads the rows through a pipe: each must get there even if a later step hangs.
    std::fflush(stdout);
}
