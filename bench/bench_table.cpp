// Rows are printed as soon as they are measured, so a run that fails later still shows them.
#include "bench/bench_table.h"

#include "app/res/resource.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace {

std::string Format(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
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
    return static_cast<double>(ticks) * 1e9 / static_cast<double>(frequency.QuadPart);
}

double NanosecondsSince(LONGLONG start)
{
    return Nanoseconds(Ticks() - start);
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

double Percentile(std::vector<double> values, int percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = (values.size() * static_cast<size_t>(percent) + 99) / 100;
    return values[rank > 0 ? rank - 1 : 0];
}

void DrainMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT)
            DispatchMessageW(&message);
    }
}

// Choosing an entry stops the motors, which moves both sliders to 0: they are set after it.
bool SelectEntryAndSliders(HWND panel, const wchar_t* prefix)
{
    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    const LRESULT index = SendMessageW(list, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(prefix));
    if (index == CB_ERR)
        return false;
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(panel, WM_COMMAND, MAKEWPARAM(IDC_CONTROLLER_LIST, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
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
        if (SendMessageW(list, CB_GETLBTEXTLEN, i, 0) < 256)
            SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        count += wcsncmp(text, prefix, wcslen(prefix)) == 0;
    }
    return count;
}

void SendDragStep(HWND panel)
{
    SendMessageW(panel, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0),
                 reinterpret_cast<LPARAM>(GetDlgItem(panel, IDC_LEFT_SLIDER)));
}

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

std::string Ratio(double value, double reference)
{
    return reference > 0 ? Format("%.2fx", value / reference) : "-";
}

void PrintRow(int section, const std::string& measured, const std::string& conditions,
              const std::string& figure, const std::string& against, const std::string& ratio)
{
    std::printf("| %d | %s | %s | %s | %s | %s |\n", section, measured.c_str(), conditions.c_str(),
                figure.c_str(), against.c_str(), ratio.c_str());
    // The script reads the rows through a pipe: each must get there even if a later step hangs.
    std::fflush(stdout);
}
