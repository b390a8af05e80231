// Quendal on Wine's own platform: a slider step, a scan, an identification as the machine's
// Plug and Play entities grow, and the start and memory of Quendal64.exe beside a program
// that only shows the same panel template. It adds entities to the Wine prefix it runs in:
// scripts/bench.sh gives it a throwaway one.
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
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kDragSteps = 501;
constexpr int kScans = 15;
constexpr int kLaunches = 15;
constexpr DWORD kPanelTimeoutMs = 30000;
// The scan that the identification figures are carried over to.
constexpr int kScannedControllers = 4;
// Entities added, step by step, to the ones a fresh prefix lists.
constexpr int kAddedEntities[] = {0, 100, 400, 1600};

// A product no Plug and Play id names: the query walks the whole list.
const GUID kUnknownProduct = {0xFFFF045E, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};

void Nothing() {}

std::string Times(int count)
{
    return "median of " + std::to_string(count);
}

// --- A slider step and a scan, in this process's own panel -----------------------------

void BenchSlider(HWND panel)
{
    // What the scan writes for an XInput controller of user 0, which Wine has not got.
    SendMessageW(GetDlgItem(panel, IDC_CONTROLLER_LIST), CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(L"XInput0\uFF1APad"));
    SelectEntryAndSliders(panel, 0);
    const double step = MedianTime(kDragSteps, Nothing, [&] { SendDragStep(panel); });
    const double lookUps = MedianTime(kDragSteps, Nothing, [&] {
        for (int id : {IDC_LINK, IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER, IDC_CONTROLLER_LIST,
                       IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER})
            GetDlgItem(panel, id);
    });
    constexpr int kCalls = 2000;
    XINPUT_VIBRATION vibration = {39321, 26214};
    const double output = MedianTime(15, Nothing, [&] {
        for (int i = 0; i < kCalls; ++i)
            SetXInputState(0, &vibration);
    }) / kCalls;
    PrintRow(1, "slider drag step to XInputSetState",
             "XInput entry of user 0, no pad connected (Wine answers 1167); Wine's XInput; " +
                 Times(kDragSteps),
             Duration(step), "Wine's XInputSetState alone: " + Duration(output));
    PrintRow(1, "of which the step's 6 GetDlgItem look-ups",
             "3 by the slider handler, 3 by ApplyVibration; the same panel; " + Times(kDragSteps),
             Duration(lookUps));
}

double BenchScan(HWND panel)
{
    const double scan = MedianTime(kScans, [] {
        ReleaseTable();
        ClearTable();
    }, [&] { ScanControllers(panel); });
    PrintRow(2, "scan, no controller",
             "Wine's DirectInput and XInput, nothing attached, so no identification; panel open; " +
                 Times(kScans),
             Duration(scan));
    return scan;
}

// --- Identification against Wine's WMI ---------------------------------------------------

// How many Win32_PNPEntity objects Wine's WMI hands out: what each identification walks.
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

// Wine's WMI lists a device key of the Enum tree once the key has a ClassGUID value.
bool AddEntities(int from, int to)
{
    static const wchar_t kSystemClass[] = L"{4d36e97d-e325-11ce-bfc1-08002be10318}";
    for (int i = from; i < to; ++i) {
        wchar_t path[80];
        swprintf(path, 80, L"System\\CurrentControlSet\\Enum\\ROOT\\BENCH_ENTITY\\%04d", i);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        const LONG written = RegSetValueExW(key, L"ClassGUID", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(kSystemClass),
                                            sizeof(kSystemClass));
        RegCloseKey(key);
        if (written != ERROR_SUCCESS)
            return false;
    }
    return true;
}

double TimeIdentification()
{
    const LONGLONG start = Ticks();
    if (IsXInputProduct(kUnknownProduct))
        std::fprintf(stderr, "bench: Wine's WMI named a product that does not exist\n");
    return NanosecondsSince(start);
}

// 15 calls, or as many as 12 seconds allow and at least 5: one takes seconds at 1,600 entities.
double IdentificationMedian(int* calls)
{
    std::vector<double> times;
    const LONGLONG start = Ticks();
    while (times.size() < 5 || (times.size() < 15 && NanosecondsSince(start) < 12e9))
        times.push_back(TimeIdentification());
    *calls = static_cast<int>(times.size());
    return Median(times);
}

// Returns the first identification of the process.
double BenchIdentification(double scanWithoutControllers)
{
    const double first = TimeIdentification();
    const int fresh = CountPlugAndPlayEntities();
    PrintRow(3, "identification, first of a process",
             "Wine's WMI listing " + std::to_string(fresh) + " Plug and Play entities; one call",
             Duration(first));
    std::vector<int> listed;
    std::vector<double> medians;
    int written = 0;
    for (int added : kAddedEntities) {
        if (!AddEntities(written, added))
            std::fprintf(stderr, "bench: could not write Plug and Play entities into the prefix\n");
        written = added;
        listed.push_back(CountPlugAndPlayEntities());
        if (listed.back() != fresh + added)
            std::fprintf(stderr, "bench: Wine's WMI lists %d entities, not %d\n", listed.back(),
                         fresh + added);
        // The first walk after the entities were written is not one a scan meets.
        TimeIdentification();
        int calls = 0;
        medians.push_back(IdentificationMedian(&calls));
        const bool base = medians.size() == 1;
        PrintRow(3, "identification, a product no entity names (the whole list walked)",
                 "Wine's WMI listing " + std::to_string(listed.back()) +
                     " Plug and Play entities; panel open; " + Times(calls),
                 Duration(medians.back()),
                 base ? "-" : "the same with " + std::to_string(listed[0]) + ": " + Duration(medians[0]),
                 base ? "-" : Ratio(medians.back(), medians[0]));
    }
    const std::string scanned = std::to_string(kScannedControllers);
    for (size_t i = 0; i < medians.size(); ++i) {
        PrintRow(3, "scan of " + scanned + " controllers, derived",
                 std::to_string(listed[i]) + " Plug and Play entities; derived: the scan with no " +
                     "controller + " + scanned + " \xC3\x97 the identification with as many entities",
                 Duration(scanWithoutControllers + kScannedControllers * medians[i]));
    }
    return first;
}

// --- Starting Quendal64.exe and the minimal program --------------------------------------

// Wine shows the host's root as drive Z:.
std::wstring WindowsPath(std::wstring path)
{
    if (!path.empty() && path[0] == L'/') {
        std::replace(path.begin(), path.end(), L'/', L'\\');
        path = L"Z:" + path;
    }
    return path;
}

// Each start waits for the one before it to end, so one panel at most has the title.
HWND ShownPanel(DWORD processId)
{
    HWND panel = FindWindowW(nullptr, L"Quendal");
    DWORD owner = 0;
    if (panel)
        GetWindowThreadProcessId(panel, &owner);
    return owner == processId && IsWindowVisible(panel) ? panel : nullptr;
}

struct Launch {
    bool ok = false;
    // Until the panel's thread answers a sent message: its scan is done, its message loop runs.
    double answersNs = 0;
    double workingSet = 0;
    double privateBytes = 0;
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
    HWND panel = nullptr;
    const ULONGLONG deadline = GetTickCount64() + kPanelTimeoutMs;
    // Sleep(1) between looks: the started program needs the CPU more than the poll does.
    while (!(panel = ShownPanel(info.dwProcessId)) && GetTickCount64() < deadline &&
           WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT)
        Sleep(1);
    if (panel) {
        DWORD_PTR result = 0;
        PROCESS_MEMORY_COUNTERS memory = {};
        if (SendMessageTimeoutW(panel, WM_NULL, 0, 0, SMTO_NORMAL, kPanelTimeoutMs, &result)) {
            launch.answersNs = NanosecondsSince(start);
            launch.ok = GetProcessMemoryInfo(info.hProcess, &memory, sizeof(memory));
            launch.workingSet = static_cast<double>(memory.WorkingSetSize);
            launch.privateBytes = static_cast<double>(memory.PagefileUsage);
        }
        PostMessageW(panel, WM_CLOSE, 0, 0);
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

double MedianOf(const std::vector<Launch>& launches, double Launch::*field)
{
    std::vector<double> values;
    for (const Launch& launch : launches)
        values.push_back(launch.*field);
    return Median(values);
}

// Returns Quendal64.exe's median time to a panel that answers.
double BenchStart(const std::wstring& program, const std::wstring& minimal)
{
    // The first start of each pulls its file and Wine's DLLs into the caches.
    LaunchOnce(program);
    LaunchOnce(minimal);
    std::vector<Launch> programs, minimals;
    for (int i = 0; i < kLaunches; ++i) {
        // Alternating which goes first, so neither always follows the other's exit.
        for (int side = 0; side < 2; ++side) {
            const bool programSide = (side == 0) == (i % 2 == 0);
            const Launch launch = LaunchOnce(programSide ? program : minimal);
            if (launch.ok)
                (programSide ? programs : minimals).push_back(launch);
        }
    }
    if (programs.empty() || minimals.empty()) {
        std::fprintf(stderr, "bench: a program never showed its panel\n");
        return 0;
    }
    const std::string conditions = "Quendal64.exe, no controller attached, so no identification; " +
                                   Times(static_cast<int>(programs.size())) + " starts";
    const auto row = [&](int section, const std::string& measured, double Launch::*field,
                         std::string (*format)(double)) {
        const double quendal = MedianOf(programs, field);
        const double reference = MedianOf(minimals, field);
        PrintRow(section, measured, conditions, format(quendal),
                 "a program showing the same template and nothing else: " + format(reference),
                 Ratio(quendal, reference));
    };
    row(4, "start to panel answering (scan done, message loop running)", &Launch::answersNs, Duration);
    // Wine fills these from the Unix process: VmRSS, and RssAnon + VmSwap.
    row(5, "working set, panel answering", &Launch::workingSet, Megabytes);
    row(5, "private memory (PagefileUsage), panel answering", &Launch::privateBytes, Megabytes);
    return MedianOf(programs, &Launch::answersNs);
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

    // Before this process has a window of its own, which could take the started ones' activation.
    const double start = BenchStart(program, minimal);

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
    BenchSlider(panel);
    const double scan = BenchScan(panel);
    const double first = BenchIdentification(scan);
    SendMessageW(panel, WM_CLOSE, 0, 0);
    DrainMessages();

    PrintRow(4, "start to panel answering, 1 controller attached, derived",
             "derived: the start above + the first identification of a process",
             Duration(start + first));
    return 0;
}
