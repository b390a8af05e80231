// Quendal on Wine's own platform with the tests' virtual controller bus: a slider step to
// the report at the pad and at the joystick, scans of the bus's controllers, an
// identification as the machine's Plug and Play entities grow, and the start and memory of
// Quendal64.exe beside a program that only shows the same panel template. It plugs the bus's
// children and adds entities to the Wine prefix it runs in: scripts/bench.sh gives it a
// throwaway one with the bus installed.
// usage: quendal_bench_real <Quendal64.exe> <minimal_panel.exe>   (Unix or Windows paths)
#include "app/panel.h"
#include "app/res/resource.h"
#include "bench/bench_table.h"
#include "bench/bus_controllers.h"
#include "bench/slider_reports.h"
#include "controllers/controller_scan.h"
#include "controllers/controller_table.h"
#include "controllers/xinput_product.h"
#include "platform/wmi.h"
#include "tests/device/bus/device_link.h"

#include <commctrl.h>
#include <oleauto.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kLaunches = 15;
constexpr DWORD kPanelTimeoutMs = 30000;
// The scan that is timed as the entities grow: 2 joysticks and 2 pads.
constexpr int kScannedPairs = 2;
// Entities added, step by step, to the ones a fresh prefix lists.
constexpr int kAddedEntities[] = {0, 100, 400, 1600};

// A product no Plug and Play id names: the query walks the whole list.
const GUID kUnknownProduct = {0xFFFF045E, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};

std::string Times(int count)
{
    return "median of " + std::to_string(count);
}

// 15 timings, or as many as 12 seconds allow and at least 3: a scan of 8 controllers takes
// seconds, and so does an identification at 1,600 entities.
template <typename Timed>
double BoundedMedian(Timed timed, int* count)
{
    std::vector<double> times;
    const LONGLONG start = Ticks();
    while (times.size() < 3 || (times.size() < 15 && NanosecondsSince(start) < 12e9))
        times.push_back(timed());
    *count = static_cast<int>(times.size());
    return Median(times);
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

// --- Scans of the bus's controllers, in this process's own panel --------------------------

// A scan as the re-scan button runs it, the previous scan's objects let go first.
void ForgetScan()
{
    ReleaseTable();
    ClearTable();
}

double TimeScan(HWND panel)
{
    ForgetScan();
    const LONGLONG start = Ticks();
    ScanControllers(panel);
    return NanosecondsSince(start);
}

std::string Utf8(const wchar_t* text)
{
    char bytes[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof(bytes) - 1, nullptr, nullptr);
    return bytes;
}

// The list as the scan left it, entry by entry.
std::string Listed(HWND panel)
{
    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    std::string listed;
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        if (SendMessageW(list, CB_GETLBTEXTLEN, i, 0) < 256)
            SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        listed += (i ? ", " : "") + Utf8(text);
    }
    return listed;
}

std::string ListedCounts(HWND panel)
{
    return "listed: " + std::to_string(CountEntries(panel, L"XInput")) + " XInput + " +
           std::to_string(CountEntries(panel, L"DirectInput")) + " DirectInput";
}

// Rows of scans with the bus's 2 default controllers, with none, and with 4 and 8.
bool BenchScans(HWND panel, HANDLE bus)
{
    const auto scanRow = [&](int pairs, const std::string& measured, const std::string& attached) {
        // Device objects let go before their devices are unplugged.
        ForgetScan();
        if (!AttachControllers(bus, pairs, pairs))
            return false;
        int scans = 0;
        const double scan = BoundedMedian([&] { return TimeScan(panel); }, &scans);
        PrintRow(2, measured,
                 attached + "; Wine's DirectInput, XInput and WMI, " +
                     std::to_string(CountPlugAndPlayEntities()) + " Plug and Play entities; " +
                     (pairs == 1 ? "listed: " + Listed(panel) : ListedCounts(panel)) + "; panel open; " +
                     Times(scans),
                 Duration(scan));
        return true;
    };
    return scanRow(1, "scan of the bus's 2 controllers",
                   "its force-feedback joystick and its XInput pad, so 2 identifications: the pad's ends "
                   "at its IG_ id, the joystick's walks the whole list") &&
           scanRow(0, "scan, no controller", "the bus with no child, so no identification") &&
           scanRow(2, "scan of 4 controllers", "the bus's 2 joysticks and 2 pads") &&
           scanRow(4, "scan of 8 controllers",
                   "the bus's 4 joysticks and 4 pads: all its slots, all 4 XInput users");
}

// --- Identification and the scan as the machine's Plug and Play entities grow ------------

// Before anything else of this process has used WMI: the call that loads it.
void BenchFirstIdentification()
{
    const double first = TimeIdentification();
    PrintRow(3, "identification, first of a process",
             "Wine's WMI listing " + std::to_string(CountPlugAndPlayEntities()) +
                 " Plug and Play entities; one call, before the panel's first scan",
             Duration(first));
}

bool BenchIdentification(HWND panel, HANDLE bus)
{
    ForgetScan();
    if (!AttachControllers(bus, kScannedPairs, kScannedPairs))
        return false;
    const int fresh = CountPlugAndPlayEntities();
    const std::string scanned = "the bus's " + std::to_string(kScannedPairs) + " joysticks and " +
                                std::to_string(kScannedPairs) + " pads";
    std::vector<int> listed;
    std::vector<double> identifications, scans;
    int written = 0;
    for (int added : kAddedEntities) {
        if (!AddEntities(written, added))
            std::fprintf(stderr, "bench: could not write Plug and Play entities into the prefix\n");
        written = added;
        listed.push_back(CountPlugAndPlayEntities());
        if (listed.back() != fresh + added)
            std::fprintf(stderr, "bench: Wine's WMI lists %d entities, not %d\n", listed.back(),
                         fresh + added);
        const std::string entities = "Wine's WMI listing " + std::to_string(listed.back()) +
                                     " Plug and Play entities; ";
        const bool base = listed.size() == 1;
        const std::string against = "the same with " + std::to_string(listed[0]) + ": ";
        // The first walk after the entities were written is not one a scan meets.
        TimeIdentification();
        int calls = 0;
        identifications.push_back(BoundedMedian(TimeIdentification, &calls));
        PrintRow(3, "identification, a product no entity names (the whole list walked)",
                 entities + "panel open; " + Times(calls), Duration(identifications.back()),
                 base ? "-" : against + Duration(identifications[0]),
                 base ? "-" : Ratio(identifications.back(), identifications[0]));
        // The identifications above tell how the scan grows; it is timed at both ends only.
        if (!base && added != kAddedEntities[std::size(kAddedEntities) - 1])
            continue;
        scans.push_back(BoundedMedian([&] { return TimeScan(panel); }, &calls));
        PrintRow(3, "scan of " + std::to_string(2 * kScannedPairs) + " controllers",
                 entities + scanned + "; panel open; " + Times(calls), Duration(scans.back()),
                 base ? "-" : against + Duration(scans[0]), base ? "-" : Ratio(scans.back(), scans[0]));
    }
    return true;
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

// The same start with the bus's joystick and pad attached: its scan identifies both.
void BenchStartWithControllers(const std::wstring& program, double withoutControllers)
{
    // The first start after the devices came pulls their drivers' parts into the caches.
    LaunchOnce(program);
    std::vector<Launch> launches;
    for (int i = 0; i < kLaunches; ++i) {
        const Launch launch = LaunchOnce(program);
        if (launch.ok)
            launches.push_back(launch);
    }
    if (launches.empty()) {
        std::fprintf(stderr, "bench: Quendal64.exe never showed its panel with controllers attached\n");
        return;
    }
    const double start = MedianOf(launches, &Launch::answersNs);
    PrintRow(4, "start to panel answering, the bus's 2 controllers attached",
             "Quendal64.exe, the bus's joystick and pad, so 2 identifications, the first of the process "
             "among them; " + Times(static_cast<int>(launches.size())) + " starts",
             Duration(start), "the same start with no controller: " + Duration(withoutControllers),
             Ratio(start, withoutControllers));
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
    HANDLE bus = OpenBus();
    if (bus == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "bench: the virtual controller bus is not installed in this prefix (error %lu)\n",
                     GetLastError());
        return 1;
    }

    // The bus comes up with its joystick and pad: Wine finishes installing them before either
    // is unplugged. The starts come before this process has a window of its own, which could
    // take the started ones' activation.
    if (!AttachControllers(bus, 1, 1) || !AttachControllers(bus, 0, 0))
        return 1;
    const double start = BenchStart(program, minimal);
    if (!AttachControllers(bus, 1, 1))
        return 1;
    BenchStartWithControllers(program, start);
    BenchFirstIdentification();

    // The template's sliders are trackbars, registered by the common controls.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    // The panel scans the bus's joystick and pad as it opens. Identification runs with the
    // panel open in the program, and so it is timed here.
    HWND panel = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PANEL), nullptr,
                                    MainDialogProc, 0);
    if (!panel) {
        std::fprintf(stderr, "bench: the panel could not be created (error %lu)\n", GetLastError());
        return 1;
    }
    DrainMessages();
    BenchPadSlider(panel, bus);
    BenchJoystickSlider(panel, bus);
    // The scans below replace the list: the chosen entry goes, as the re-scan button lets it go.
    controllerTable.selectedEntry = -1;
    const bool measured = BenchScans(panel, bus) && BenchIdentification(panel, bus);
    SendMessageW(panel, WM_CLOSE, 0, 0);
    DrainMessages();
    CloseHandle(bus);
    return measured ? 0 : 1;
}
