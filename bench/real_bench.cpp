// Quendal's code on Wine's own WMI, and the start of Quendal64.exe beside the start of a
// program that only shows the same panel template.
// usage: quendal_bench_real <Quendal64.exe> <minimal_panel.exe>   (Unix or Windows paths)
#include "app/panel.h"
#include "app/res/resource.h"
#include "bench/bench_table.h"
#include "controllers/controller_scan.h"
#include "controllers/controller_table.h"
#include "controllers/xinput_product.h"
#include "platform/wmi.h"
#include "platform/xinput.h"

#include <commctrl.h>
#include <oleauto.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWmiCalls = 15;
constexpr int kScans = 15;
constexpr int kLaunches = 15;
constexpr DWORD kPanelTimeoutMs = 30000;

// A product no Plug and Play id names: the query walks the whole list.
const GUID kUnknownProduct = {0xFFFF045E, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};

// How many Win32_PNPEntity objects Wine's WMI hands out, to tell what each query walks.
int CountPlugAndPlayEntities()
{
    if (FAILED(CoInitialize(nullptr)))
        return -1;
    int count = -1;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* enumerator = nullptr;
    BSTR namespacePath = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(L"Win32_PNPEntity");
    if (SUCCEEDED(CreateWbemLocator(&locator)) && locator &&
        SUCCEEDED(locator->ConnectServer(namespacePath, nullptr, nullptr, nullptr, 0, nullptr,
                                         nullptr, &services)) && services &&
        SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &enumerator)) && enumerator) {
        count = 0;
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        while (SUCCEEDED(enumerator->Next(10000, 1, &object, &returned)) && returned == 1) {
            ++count;
            object->Release();
        }
    }
    if (enumerator)
        enumerator->Release();
    if (services)
        services->Release();
    if (locator)
        locator->Release();
    SysFreeString(className);
    SysFreeString(namespacePath);
    CoUninitialize();
    return count;
}

double TimeIdentification()
{
    const LONGLONG start = Ticks();
    if (IsXInputProduct(kUnknownProduct))
        std::fprintf(stderr, "bench: Wine's WMI named a product that does not exist\n");
    return NanosecondsSince(start);
}

// The real platform's side of a slider notification, for the fake's figures to be read against.
void BenchRealXInput()
{
    XINPUT_VIBRATION vibration = {39321, 26214};
    constexpr int kCalls = 2000;
    std::vector<double> times;
    for (int round = 0; round < 11; ++round) {
        const LONGLONG start = Ticks();
        for (int i = 0; i < kCalls; ++i)
            SetXInputState(0, &vibration);
        times.push_back(NanosecondsSince(start) / kCalls);
    }
    PrintRow(1, "for scale: SetXInputState on Wine's real XInput (user 0, nothing connected)",
             Median(times), "-", 0);
}

// Wine has no game controllers here: the scan is DirectInput, XInput and the window calls.
void BenchRealScan(HWND panel)
{
    std::vector<double> times;
    for (int i = 0; i < kScans; ++i) {
        ReleaseTable();
        ClearTable();
        const LONGLONG start = Ticks();
        ScanControllers(panel);
        times.push_back(NanosecondsSince(start));
    }
    PrintRow(2, "for scale: ScanControllers on Wine's real DirectInput and XInput, no controllers",
             Median(times), "-", 0);
}

void BenchRealWmi()
{
    // The first query loads and starts Wine's WMI provider: shown apart, not in the median.
    const double first = TimeIdentification();
    std::vector<double> times;
    for (int i = 0; i < kWmiCalls; ++i)
        times.push_back(TimeIdentification());
    const double median = Median(times);

    // The thread holds COM here, to tell what setting it up on each call costs.
    std::vector<double> heldTimes;
    if (SUCCEEDED(CoInitialize(nullptr))) {
        for (int i = 0; i < kWmiCalls; ++i)
            heldTimes.push_back(TimeIdentification());
        CoUninitialize();
    }

    const int entities = CountPlugAndPlayEntities();
    const std::string listed = entities < 0 ? "an unknown number of" : std::to_string(entities);
    PrintRow(3, "IsXInputProduct, Wine's real WMI (" + listed + " Plug and Play entities), panel open, median of " +
                    std::to_string(kWmiCalls),
             median, "-", 0);
    PrintRow(3, "IsXInputProduct, Wine's real WMI, first call of the process", first,
             "later calls (median)", median);
    PrintRow(3, "IsXInputProduct, Wine's real WMI, COM already initialised on the thread", Median(heldTimes),
             "the program's way (COM initialised by each call)", median);
}

// Wine shows the host's root as drive Z:.
std::wstring WindowsPath(std::wstring path)
{
    if (!path.empty() && path[0] == L'/') {
        std::replace(path.begin(), path.end(), L'/', L'\\');
        path = L"Z:" + path;
    }
    return path;
}

struct PanelSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindShownPanel(HWND window, LPARAM lParam)
{
    auto* search = reinterpret_cast<PanelSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window))
        return TRUE;
    wchar_t title[16] = {};
    GetWindowTextW(window, title, 16);
    if (std::wstring(title) != L"Quendal")
        return TRUE;
    search->found = window;
    return FALSE;
}

struct Launch {
    bool ok = false;
    double shownNs = 0;
    // Until the panel's thread answers a sent message: it has reached a message loop.
    double answersNs = 0;
};

Launch LaunchOnce(const std::wstring& path)
{
    Launch launch;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    std::wstring commandLine = L"\"" + path + L"\"";
    const LONGLONG start = Ticks();
    if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        std::fprintf(stderr, "bench: CreateProcessW failed with error %lu for %ls\n", GetLastError(),
                     path.c_str());
        return launch;
    }
    PanelSearch search = {info.dwProcessId, nullptr};
    const ULONGLONG deadline = GetTickCount64() + kPanelTimeoutMs;
    // Sleep(1) between looks: the started program needs the CPU more than the poll does.
    for (;;) {
        EnumWindows(FindShownPanel, reinterpret_cast<LPARAM>(&search));
        if (search.found || GetTickCount64() >= deadline ||
            WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0)
            break;
        Sleep(1);
    }
    if (search.found) {
        launch.shownNs = NanosecondsSince(start);
        DWORD_PTR result = 0;
        if (SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_NORMAL, kPanelTimeoutMs, &result)) {
            launch.answersNs = NanosecondsSince(start);
            launch.ok = true;
        }
        PostMessageW(search.found, WM_CLOSE, 0, 0);
    } else {
        std::fprintf(stderr, "bench: no visible window titled Quendal from %ls\n", path.c_str());
    }
    if (WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 10000);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return launch;
}

void BenchStart(const std::wstring& program, const std::wstring& minimal)
{
    // The first start of each pulls its file and Wine's DLLs into the caches.
    LaunchOnce(program);
    LaunchOnce(minimal);
    std::vector<double> programShown, programAnswers, minimalShown, minimalAnswers;
    for (int i = 0; i < kLaunches; ++i) {
        // Alternating which goes first, so neither always follows the other's exit.
        for (int side = 0; side < 2; ++side) {
            const bool programSide = (side == 0) == (i % 2 == 0);
            const Launch launch = LaunchOnce(programSide ? program : minimal);
            if (!launch.ok)
                continue;
            (programSide ? programShown : minimalShown).push_back(launch.shownNs);
            (programSide ? programAnswers : minimalAnswers).push_back(launch.answersNs);
        }
    }
    if (programShown.empty() || minimalShown.empty()) {
        std::fprintf(stderr, "bench: a program never showed its panel\n");
        return;
    }
    PrintRow(4, "Quendal64.exe, start to panel visible, median of " + std::to_string(programShown.size()),
             Median(programShown), "minimal program showing the same template", Median(minimalShown));
    // Other work on the machine only ever adds time: the fastest start is the steadiest figure.
    PrintRow(4, "Quendal64.exe, start to panel visible, fastest",
             *std::min_element(programShown.begin(), programShown.end()), "minimal program, fastest",
             *std::min_element(minimalShown.begin(), minimalShown.end()));
    PrintRow(4, "Quendal64.exe, start to panel answering a sent message (scan done, message loop)",
             Median(programAnswers), "minimal program, the same", Median(minimalAnswers));
    PrintRow(4, "Quendal64.exe, start to panel answering a sent message, fastest",
             *std::min_element(programAnswers.begin(), programAnswers.end()), "minimal program, fastest",
             *std::min_element(minimalAnswers.begin(), minimalAnswers.end()));
}

} // namespace

int main()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 3) {
        std::fprintf(stderr, "usage: quendal_bench_real <Quendal64.exe> <minimal_panel.exe>\n");
        return 2;
    }
    const std::wstring program = WindowsPath(arguments[1]);
    const std::wstring minimal = WindowsPath(arguments[2]);
    LocalFree(arguments);

    // The template's sliders are trackbars, registered by the common controls.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    // Identification runs with the panel open in the program, and so it is timed here.
    HWND panel = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PANEL), nullptr,
                                    MainDialogProc, 0);
    if (!panel) {
        std::fprintf(stderr, "bench: the panel could not be created (error %lu)\n", GetLastError());
        return 1;
    }
    DrainMessages();
    BenchRealXInput();
    BenchRealScan(panel);
    BenchRealWmi();
    SendMessageW(panel, WM_CLOSE, 0, 0);
    DrainMessages();

    BenchStart(program, minimal);
    return 0;
}
