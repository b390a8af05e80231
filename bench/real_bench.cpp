// Quendal on Wine's own platform with the tests' virtual controller bus: a slider step to
// the report at the pad, at the DualSense and at the joystick, scans of the bus's controllers, an
// identification as the machine's Plug and Play entities grow, and the start and memory of
// Quendal64.exe beside a program that only shows the same panel template. It plugs the bus's
// children and adds entities to the Wine prefix it runs in: scripts/bench.sh gives it a
// throwaway one with the bus installed.
// usage: quendal_bench_real <Quendal64.exe> <minimal_panel.exe>   (Unix or Windows paths)
// It starts itself with --first-identification to time a process's first identification.
#include "app/panel.h"
#include "app/res/resource.h"
#include "bench/bench_table.h"
#include "bench/bus_controllers.h"
#include "bench/slider_reports.h"
#include "controllers/controller_scan.h"
#include "controllers/controller_table.h"
#include "controllers/xinput_product.h"
#include "tests/device/bus/device_link.h"
#include "tests/support/pnp_ids.h"
#include "tests/support/thread_messages.h"

#include <commctrl.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPanelTimeoutMs = 30000;
// The rows gather their repetitions in this many rounds, one after another over the run. Other
// work on a shared machine comes in bursts of seconds to tens of seconds that slow everything
// here alike, several times over: a row's median stays clear of a burst that holds up fewer
// than half of its rounds.
constexpr int kRounds = 5;
constexpr int kStartsPerRound = 3;
// The first scans after controllers are plugged use several times the processor time of the
// later ones (seen: 200 and 140 ms, then about 60, with the same 4), however long the bench
// waits before them: what they pay once is kept out of a row.
constexpr int kScanWarmUps = 2;
constexpr int kScansPerRound = 3;
// A process's first identification can only be timed once in it: each is a new process.
constexpr int kFirstIdentificationsPerRound = 2;
const wchar_t kFirstIdentificationOption[] = L"--first-identification";
// The identifications timed as the entities grow run with 2 joysticks and 2 pads attached.
constexpr int kIdentifiedPairs = 2;
// Entities added, step by step, to the ones the prefix lists, and how many identifications
// each round times at each step.
struct EntityStep {
    int added;
    int identifications;
};
constexpr EntityStep kEntitySteps[] = {{0, 3}, {100, 3}, {400, 3}, {800, 1}};
constexpr size_t kEntityStepCount = sizeof(kEntitySteps) / sizeof(kEntitySteps[0]);
// The scans timed as the entities grow: 1 joystick, then a pad beside it, then 2 of each; each
// with as many entities as the prefix lists beside the 4 controllers, plus the step's. At 800
// a scan took seconds.
struct ScannedControllers {
    int joysticks;
    int pads;
};
constexpr ScannedControllers kScannedControllers[] = {{1, 0}, {1, 1}, {2, 2}};
constexpr size_t kScannedCount = sizeof(kScannedControllers) / sizeof(kScannedControllers[0]);
struct ScanStep {
    int added;
    int scans;
};
constexpr ScanStep kScanSteps[] = {{0, 3}, {400, 3}, {800, 1}};
constexpr size_t kScanStepCount = sizeof(kScanSteps) / sizeof(kScanSteps[0]);

// A product no Plug and Play id names: the query walks the whole list.
const GUID kUnknownProduct = {0xFFFF045E, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};

// --- Identification against Wine's WMI ---------------------------------------------------

// How many Win32_PNPEntity objects Wine's WMI hands out: what each identification walks.
int CountPlugAndPlayEntities()
{
    std::vector<std::wstring> ids;
    return ListPnpIds(&ids) ? static_cast<int>(ids.size()) : -1;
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

bool RemoveEntities(int count)
{
    for (int i = 0; i < count; ++i) {
        wchar_t path[80];
        swprintf(path, 80, L"System\\CurrentControlSet\\Enum\\ROOT\\BENCH_ENTITY\\%04d", i);
        if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, path) != ERROR_SUCCESS)
            return false;
    }
    return true;
}

void Identify()
{
    if (IsXInputProduct(ListXInputProducts(), kUnknownProduct))
        std::fprintf(stderr, "bench: Wine's WMI named a product that does not exist\n");
}

// --- Scans of the bus's controllers, in this process's own panel --------------------------

// A scan as the re-scan button runs it, the previous scan's objects let go first.
void ForgetScan()
{
    ReleaseTable();
    ClearTable();
}

std::vector<double> ScanTimes(HWND panel, int warmUps, int count)
{
    return Timings(warmUps, count, ForgetScan, [&] { ScanControllers(panel); });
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

// Scans with the bus's 2 default controllers, with none, and with 4 and 8.
struct ScanCase {
    int pairs;
    const char* measured;
    const char* attached;
};
constexpr ScanCase kScanCases[] = {
    {1, "scan of the bus's 2 controllers",
     "its force-feedback joystick and its XInput pad, both identified from the scan's one walk of the whole list"},
    {0, "scan, no controller", "the bus with no child: the walk, and no device"},
    {2, "scan of 4 controllers", "the bus's 2 joysticks and 2 pads"},
    {4, "scan of 8 controllers", "the bus's 4 joysticks and 4 pads: all its slots, all 4 XInput users"},
};
constexpr size_t kScanCaseCount = sizeof(kScanCases) / sizeof(kScanCases[0]);

std::vector<Row> ScanRows()
{
    std::vector<Row> rows;
    for (const ScanCase& scan : kScanCases)
        rows.push_back(Row{2, scan.measured, "scans", kScanWarmUps});
    return rows;
}

bool GatherScans(HWND panel, HANDLE bus, std::vector<Row>* rows)
{
    for (size_t i = 0; i < kScanCaseCount; ++i) {
        const ScanCase& scan = kScanCases[i];
        // Device objects let go before their devices are unplugged.
        ForgetScan();
        if (!AttachControllers(bus, scan.pairs, scan.pairs))
            return false;
        const Mark began = MarkNow();
        const std::vector<double> times = ScanTimes(panel, kScanWarmUps, kScansPerRound);
        Gather(&(*rows)[i], began,
               std::string(scan.attached) + "; Wine's DirectInput, XInput and WMI, " +
                   std::to_string(CountPlugAndPlayEntities()) + " Plug and Play entities; " +
                   (scan.pairs == 1 ? "listed: " + Listed(panel) : ListedCounts(panel)) + "; panel open",
               times);
    }
    return true;
}

// --- Identification and the scan as the machine's Plug and Play entities grow ------------

// A new process of this program times its one identification and prints it.
int TimeFirstIdentification()
{
    const LONGLONG start = Ticks();
    Identify();
    std::printf("%.0f\n", NanosecondsSince(start));
    return 0;
}

// One identification in a new process of this program, before the process has used COM or
// WMI; negative when the process could not be started or said nothing.
double FirstIdentificationInNewProcess()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + kFirstIdentificationOption;
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    if (!CreatePipe(&reading, &writing, &inheritable, 0))
        return -1;
    SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writing;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    const bool started = CreateProcessW(self, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &info);
    // Only the child holds the writing end now: the reads below end when it exits.
    CloseHandle(writing);
    std::string printed;
    char bytes[64];
    DWORD read = 0;
    while (started && ReadFile(reading, bytes, sizeof(bytes), &read, nullptr) && read > 0)
        printed.append(bytes, read);
    CloseHandle(reading);
    if (!started)
        return -1;
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return printed.empty() ? -1 : std::atof(printed.c_str());
}

void GatherFirstIdentifications(Row* row)
{
    const Mark began = MarkNow();
    std::vector<double> times;
    for (int i = 0; i < kFirstIdentificationsPerRound; ++i) {
        const double time = FirstIdentificationInNewProcess();
        if (time < 0) {
            std::fprintf(stderr, "bench: a new process of the bench timed no identification\n");
            return;
        }
        times.push_back(time);
    }
    Gather(row, began,
           "Wine's WMI listing " + std::to_string(CountPlugAndPlayEntities()) +
               " Plug and Play entities; a process of its own, no panel",
           times);
}

// The identification row of each entity step, and the scan row of each count of controllers
// at each scan step.
struct EntityRows {
    std::vector<Row> identifications;
    std::vector<std::vector<Row>> scans;
    // What a fresh prefix lists with the 4 controllers attached.
    int fresh = 0;
};

std::string ControllerCount(const ScannedControllers& scanned)
{
    const int count = scanned.joysticks + scanned.pads;
    return std::to_string(count) + (count == 1 ? " controller" : " controllers");
}

EntityRows NewEntityRows()
{
    EntityRows rows;
    for (size_t i = 0; i < kEntityStepCount; ++i)
        rows.identifications.push_back(
            Row{3, "identification, a product no entity names (the whole list walked)", "calls", 1});
    for (const ScannedControllers& scanned : kScannedControllers) {
        std::vector<Row> steps;
        // The first scans after a plug go first in the first step, the new entities' first walk
        // before each step.
        for (size_t i = 0; i < kScanStepCount; ++i)
            steps.push_back(Row{3, "scan of " + ControllerCount(scanned), "scans", i == 0 ? kScanWarmUps : 0});
        rows.scans.push_back(steps);
    }
    return rows;
}

// Writes or removes entities until the prefix holds count of its own; false when the registry
// refused.
bool HoldEntities(int* written, int count)
{
    const bool held = count > *written ? AddEntities(*written, count) : RemoveEntities(*written) && AddEntities(0, count);
    *written = count;
    return held;
}

std::string ListedEntities(int expected)
{
    const int listed = CountPlugAndPlayEntities();
    if (listed != expected)
        std::fprintf(stderr, "bench: Wine's WMI lists %d entities, not %d\n", listed, expected);
    return "Wine's WMI listing " + std::to_string(listed) + " Plug and Play entities";
}

bool GatherIdentificationSteps(HANDLE bus, EntityRows* rows)
{
    ForgetScan();
    if (!AttachControllers(bus, kIdentifiedPairs, kIdentifiedPairs))
        return false;
    const int fresh = CountPlugAndPlayEntities();
    rows->fresh = fresh;
    int written = 0;
    for (size_t i = 0; i < kEntityStepCount; ++i) {
        const EntityStep& step = kEntitySteps[i];
        if (!HoldEntities(&written, step.added))
            std::fprintf(stderr, "bench: could not write Plug and Play entities into the prefix\n");
        const std::string entities = ListedEntities(fresh + step.added);
        // The first walk after the entities were written is not one a scan meets.
        const Mark identifying = MarkNow();
        const std::vector<double> identifications = Timings(1, step.identifications, NothingToPrepare, Identify);
        Gather(&rows->identifications[i], identifying, entities + "; panel open", identifications);
    }
    if (!HoldEntities(&written, 0))
        std::fprintf(stderr, "bench: could not remove the Plug and Play entities it wrote\n");
    return true;
}

// Fewer controllers have fewer entities of their own: the prefix makes up the difference, so
// that every count of controllers is scanned with as many entities.
bool GatherScanSteps(HWND panel, HANDLE bus, EntityRows* rows)
{
    for (size_t c = 0; c < kScannedCount; ++c) {
        const ScannedControllers& scanned = kScannedControllers[c];
        ForgetScan();
        if (!AttachControllers(bus, scanned.joysticks, scanned.pads))
            return false;
        const int own = CountPlugAndPlayEntities();
        const std::string attached = "the bus's " + std::to_string(scanned.joysticks) + " joystick" +
                                     (scanned.joysticks == 1 ? "" : "s") +
                                     (scanned.pads ? " and " + std::to_string(scanned.pads) + " pad" +
                                                         (scanned.pads == 1 ? "" : "s")
                                                   : "");
        int written = 0;
        for (size_t i = 0; i < kScanStepCount; ++i) {
            const ScanStep& step = kScanSteps[i];
            if (!HoldEntities(&written, rows->fresh - own + step.added))
                std::fprintf(stderr, "bench: could not write Plug and Play entities into the prefix\n");
            const std::string entities = ListedEntities(rows->fresh + step.added);
            Identify();
            Row& row = rows->scans[c][i];
            const Mark scanning = MarkNow();
            const std::vector<double> scans = ScanTimes(panel, row.warmUps, step.scans);
            Gather(&row, scanning, entities + "; " + attached + "; panel open", scans);
        }
        if (!HoldEntities(&written, 0))
            std::fprintf(stderr, "bench: could not remove the Plug and Play entities it wrote\n");
    }
    return true;
}

void PrintEntityRows(const EntityRows& rows)
{
    const Row& baseIdentification = rows.identifications[0];
    const std::string against = "the same with " + std::to_string(rows.fresh);
    for (size_t i = 0; i < kEntityStepCount; ++i)
        PrintRow(rows.identifications[i], Duration, against, i > 0 ? &baseIdentification : nullptr);
    // Each scan is set against the scan of 1 controller with as many entities, in the same run.
    for (size_t i = 0; i < kScanStepCount; ++i) {
        const Row& one = rows.scans[0][i];
        for (size_t c = 0; c < kScannedCount; ++c)
            PrintRow(rows.scans[c][i], Duration, "the scan of " + ControllerCount(kScannedControllers[0]),
                     c > 0 ? &one : nullptr);
    }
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

// Each start waits for the one before it to end, so one started panel at most has the title;
// the bench's own panel has it too.
HWND ShownPanel(DWORD processId)
{
    HWND panel = nullptr;
    while ((panel = FindWindowExW(nullptr, panel, nullptr, L"Quendal"))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(panel, &owner);
        if (owner == processId)
            return IsWindowVisible(panel) ? panel : nullptr;
    }
    return nullptr;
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

using LaunchField = double Launch::*;

std::vector<double> ValuesOf(const std::vector<Launch>& launches, LaunchField field)
{
    std::vector<double> values;
    for (const Launch& launch : launches)
        values.push_back(launch.*field);
    return values;
}

// Quendal64.exe's starts and memory, each beside the minimal program's, and its starts with
// controllers.
struct StartRows {
    Row start{4, "start to panel answering (scan done, message loop running)", "starts", 1};
    Row minimalStart{4, "the minimal program's start", "starts", 1};
    Row workingSet{5, "working set, panel answering", "starts", 1};
    Row minimalWorkingSet{5, "the minimal program's working set", "starts", 1};
    Row privateBytes{5, "private memory (PagefileUsage), panel answering", "starts", 1};
    Row minimalPrivateBytes{5, "the minimal program's private memory", "starts", 1};
    Row withControllers{4, "start to panel answering, the bus's 2 controllers attached", "starts", 1};
};

// The first start of a round may follow a while of other work: it pulls the program's file
// and Wine's DLLs back into the caches, and is not timed.
bool WarmUp(const std::wstring& program)
{
    return LaunchOnce(program).ok;
}

// Starts without a controller, then with the bus's joystick and pad, whose scan identifies
// both. The bench's own panel is hidden meanwhile: it could take the started ones' activation.
bool GatherStarts(HWND panel, HANDLE bus, const std::wstring& program, const std::wstring& minimal,
                  StartRows* rows)
{
    ShowWindow(panel, SW_HIDE);
    ForgetScan();
    if (!AttachControllers(bus, 0, 0))
        return false;
    const Mark began = MarkNow();
    bool shown = WarmUp(program) && WarmUp(minimal);
    std::vector<Launch> programs, minimals;
    for (int i = 0; i < kStartsPerRound && shown; ++i) {
        // Alternating which goes first, so neither always follows the other's exit.
        for (int side = 0; side < 2 && shown; ++side) {
            const bool programSide = (side == 0) == (i % 2 == 0);
            const Launch launch = LaunchOnce(programSide ? program : minimal);
            shown = launch.ok;
            (programSide ? programs : minimals).push_back(launch);
        }
    }
    if (!shown) {
        std::fprintf(stderr, "bench: a program did not show its panel\n");
        return false;
    }
    const std::string conditions = "Quendal64.exe, no controller attached, so the scan's walk and no device; "
                                   "alternating with the other program's starts";
    Gather(&rows->start, began, conditions, ValuesOf(programs, &Launch::answersNs));
    Gather(&rows->minimalStart, began, conditions, ValuesOf(minimals, &Launch::answersNs));
    const Mark memory;
    Gather(&rows->workingSet, memory, conditions, ValuesOf(programs, &Launch::workingSet));
    Gather(&rows->minimalWorkingSet, memory, conditions, ValuesOf(minimals, &Launch::workingSet));
    Gather(&rows->privateBytes, memory, conditions, ValuesOf(programs, &Launch::privateBytes));
    Gather(&rows->minimalPrivateBytes, memory, conditions, ValuesOf(minimals, &Launch::privateBytes));

    if (!AttachControllers(bus, 1, 1))
        return false;
    const Mark withControllers = MarkNow();
    shown = WarmUp(program);
    std::vector<Launch> launches;
    for (int i = 0; i < kStartsPerRound && shown; ++i) {
        launches.push_back(LaunchOnce(program));
        shown = launches.back().ok;
    }
    if (!shown) {
        std::fprintf(stderr, "bench: Quendal64.exe did not show its panel with controllers attached\n");
        return false;
    }
    Gather(&rows->withControllers, withControllers,
           "Quendal64.exe, the bus's joystick and pad, identified from the scan's walk, the first of the process",
           ValuesOf(launches, &Launch::answersNs));
    ShowWindow(panel, SW_SHOW);
    return true;
}

void PrintStartRows(const StartRows& rows)
{
    const std::string minimal = "a program showing the same template and nothing else";
    PrintRow(rows.start, Duration, minimal, &rows.minimalStart);
    PrintRow(rows.withControllers, Duration, "the same start with no controller", &rows.start);
    // Wine fills these from the Unix process: VmRSS, and RssAnon + VmSwap.
    PrintRow(rows.workingSet, Megabytes, minimal, &rows.minimalWorkingSet);
    PrintRow(rows.privateBytes, Megabytes, minimal, &rows.minimalPrivateBytes);
}

// A scan as the panel's re-scan button runs it, of what the slider rows choose from: the bus's
// joystick and pad, which the starts left attached, and then a DualSense beside them. Wine's
// XInput numbers pads in the order they come and keeps a pad's user while it stays: the starts
// began with every child gone, so the default pad came back alone and holds user 0.
void RescanControllers(HWND panel)
{
    ForgetScan();
    ScanControllers(panel);
}

} // namespace

int main()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments && count == 2 && wcscmp(arguments[1], kFirstIdentificationOption) == 0) {
        LocalFree(arguments);
        return TimeFirstIdentification();
    }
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

    // The bus comes up with its joystick and pad: Wine finishes installing them before the
    // panel's first scan.
    if (!AttachControllers(bus, 1, 1))
        return 1;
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
    StartRows starts;
    SliderRows sliders;
    std::vector<Row> scans = ScanRows();
    Row first{3, "identification, first of a process", "processes", 0};
    EntityRows entities = NewEntityRows();
    bool measured = true;
    for (int round = 0; round < kRounds && measured; ++round) {
        measured = GatherStarts(panel, bus, program, minimal, &starts);
        if (!measured)
            break;
        RescanControllers(panel);
        GatherPadSlider(panel, bus, &sliders);
        GatherJoystickSlider(panel, bus, &sliders);
        // A DualSense on USB beside them takes DirectInput entry 0, which the joystick's row
        // chooses: its row comes last.
        measured = AttachControllers(bus, 1, 1, true);
        if (!measured)
            break;
        RescanControllers(panel);
        GatherDualSenseSlider(panel, bus, &sliders);
        // The scans below replace the list: the chosen entry goes, as the re-scan button lets it go.
        controllerTable.selectedEntry = -1;
        // The DualSense goes, its device object first: a first identification walks the
        // entities of the bus's two controllers, as it did before the DualSense's row.
        ForgetScan();
        measured = AttachControllers(bus, 1, 1);
        if (!measured)
            break;
        GatherFirstIdentifications(&first);
        measured = GatherScans(panel, bus, &scans) && GatherIdentificationSteps(bus, &entities) &&
                   GatherScanSteps(panel, bus, &entities);
    }
    // What a failed round leaves out, the rows' repetitions say.
    PrintStartRows(starts);
    PrintSliderRows(sliders);
    for (const Row& row : scans)
        PrintRow(row, Duration);
    PrintRow(first, Duration);
    PrintEntityRows(entities);
    SendMessageW(panel, WM_CLOSE, 0, 0);
    DrainMessages();
    CloseHandle(bus);
    return measured ? 0 : 1;
}
