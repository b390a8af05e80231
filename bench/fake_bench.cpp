// Quendal's own code on the fake platform, each timed beside the platform calls it has to
// make anyway. The fakes record every call as a string: that cost counts as platform cost
// on both sides of every ratio, so the ratio shows only what the program adds.
#include "app/panel.h"
#include "app/res/resource.h"
#include "bench/bench_table.h"
#include "controllers/controller_scan.h"
#include "controllers/controller_table.h"
#include "controllers/xinput_product.h"
#include "platform/xinput.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"
#include "vibration/vibration.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr WORD kVendor = 0x045E;
constexpr WORD kFirstProduct = 0x1000;
// Rounds alternate the two sides, so that a slow stretch of the machine hits both alike;
// the first rounds only warm caches and are not counted.
constexpr int kWarmUpRounds = 2;
constexpr int kRounds = 15;
// Under Wine a slider notification costs about 0.1 ms: 500 of them make a round.
constexpr int kNotificationBatch = 500;

DWORD ProductKey(WORD product)
{
    return static_cast<DWORD>(product) << 16 | kVendor;
}

GUID ProductGuid(DWORD productKey)
{
    return GUID{productKey, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
}

// No Plug and Play id names it, so every query walks the whole list.
const GUID kUnknownProduct = ProductGuid(ProductKey(0xFFFF));

FakeDevice ForceFeedbackDevice(const std::wstring& name, WORD product)
{
    FakeDevice device;
    device.name = name;
    device.productKey = ProductKey(product);
    device.axes = {FakeAxis{true, false}, FakeAxis{true, false}};
    return device;
}

// The growing records are what a long loop would otherwise also be timing.
void ClearRecords()
{
    fakePlatform.calls.clear();
    fakePlatform.xinputSent.clear();
    fakePlatform.effectCalls.clear();
}

HWND OpenPanel()
{
    HWND panel = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PANEL),
                                    nullptr, MainDialogProc, 0);
    if (!panel)
        std::fprintf(stderr, "bench: the panel could not be created (error %lu)\n", GetLastError());
    DrainMessages();
    return panel;
}

// The fake objects die with ResetFakePlatform, so the table lets go of them first.
void ForgetFakes()
{
    ReleaseTable();
    ClearTable();
    ResetFakePlatform();
}

void ClosePanel(HWND panel)
{
    if (panel)
        SendMessageW(panel, WM_CLOSE, 0, 0);
    DrainMessages();
    ForgetFakes();
    controllerTable = ControllerTable();
}

void SelectEntry(HWND panel, const wchar_t* text)
{
    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    const LRESULT index = SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(text));
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(panel, WM_COMMAND, MAKEWPARAM(IDC_CONTROLLER_LIST, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
}

// Selecting stops the motors, which moves both sliders to 0: positions are set after it.
void SetSliders(HWND panel, LPARAM left, LPARAM right)
{
    SendMessageW(GetDlgItem(panel, IDC_LEFT_SLIDER), TBM_SETPOS, TRUE, left);
    SendMessageW(GetDlgItem(panel, IDC_RIGHT_SLIDER), TBM_SETPOS, TRUE, right);
}

// Times batches of two loops in alternating order; the medians of ns per call of each.
template <typename Own, typename Bare>
void TimeSideBySide(int batch, Own own, Bare bare, double* ownNs, double* bareNs)
{
    std::vector<double> ownTimes;
    std::vector<double> bareTimes;
    for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
        double times[2] = {};
        for (int side = 0; side < 2; ++side) {
            const bool ownSide = (side == 0) == (round % 2 == 0);
            ClearRecords();
            const LONGLONG start = Ticks();
            for (int i = 0; i < batch; ++i) {
                if (ownSide)
                    own();
                else
                    bare();
            }
            times[ownSide ? 0 : 1] = NanosecondsSince(start) / batch;
        }
        if (round >= kWarmUpRounds) {
            ownTimes.push_back(times[0]);
            bareTimes.push_back(times[1]);
        }
    }
    *ownNs = Median(ownTimes);
    *bareNs = Median(bareTimes);
}

void SendThumbTrack(HWND panel, HWND slider)
{
    SendMessageW(panel, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

void BenchApplyVibration()
{
    constexpr LPARAM kLeft = 60;
    constexpr LPARAM kRight = 40;

    fakePlatform.devices = {ForceFeedbackDevice(L"Pad", kFirstProduct),
                            ForceFeedbackDevice(L"Wheel", kFirstProduct + 1)};
    fakePlatform.xinputConnected[0] = true;
    fakeWmi.deviceIds.push_back(XInputDeviceId(kVendor, kFirstProduct));
    HWND panel = OpenPanel();
    if (!panel)
        return;
    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    HWND leftSlider = GetDlgItem(panel, IDC_LEFT_SLIDER);
    HWND rightSlider = GetDlgItem(panel, IDC_RIGHT_SLIDER);

    // XInput: the fake's XInputSetState is the whole of what the platform is asked.
    SelectEntry(panel, L"XInput0\uFF1APad");
    SetSliders(panel, kLeft, kRight);
    XINPUT_VIBRATION vibration = {static_cast<WORD>(kLeft * 655.35), static_cast<WORD>(kRight * 655.35)};
    auto bareXInput = [&] { SetXInputState(0, &vibration); };
    const std::string xinputReference = "bare SetXInputState (fake)";
    double own = 0;
    double bare = 0;
    TimeSideBySide(kNotificationBatch, [&] { ApplyVibration(panel); }, bareXInput, &own, &bare);
    PrintRow(1, "ApplyVibration, XInput entry", own, xinputReference, bare);

    TimeSideBySide(kNotificationBatch, [&] { SendThumbTrack(panel, leftSlider); }, bareXInput, &own, &bare);
    PrintRow(1, "whole slider notification (WM_HSCROLL to the panel), XInput entry", own,
             xinputReference, bare);

    // What ApplyVibration asks of the window system before it reaches the platform,
    // done the same way here, split into the look-ups and the messages.
    TimeSideBySide(kNotificationBatch, [&] {
        GetDlgItem(panel, IDC_CONTROLLER_LIST);
        GetDlgItem(panel, IDC_LEFT_SLIDER);
        GetDlgItem(panel, IDC_RIGHT_SLIDER);
    }, bareXInput, &own, &bare);
    PrintRow(1, "of which its 3 GetDlgItem calls", own, xinputReference, bare);

    wchar_t text[256];
    const WPARAM entry = static_cast<WPARAM>(controllerTable.selectedEntry);
    TimeSideBySide(kNotificationBatch, [&] {
        SendMessageW(list, CB_GETLBTEXTLEN, entry, 0);
        SendMessageW(list, CB_GETLBTEXT, entry, reinterpret_cast<LPARAM>(text));
        SendMessageW(leftSlider, TBM_GETPOS, 0, 0);
        SendMessageW(rightSlider, TBM_GETPOS, 0, 0);
    }, bareXInput, &own, &bare);
    PrintRow(1, "of which its 4 messages (CB_GETLBTEXTLEN, CB_GETLBTEXT, 2 TBM_GETPOS)", own,
             xinputReference, bare);

    // DirectInput: the first call creates the effect; after it each call is an Acquire
    // and a SetParameters on the fake objects.
    SelectEntry(panel, L"DirectInput0\uFF1AWheel");
    SetSliders(panel, kLeft, kRight);
    ApplyVibration(panel);
    IDirectInputDevice8W* device = controllerTable.devices.empty() ? nullptr : controllerTable.devices[0];
    IDirectInputEffect* effect = controllerTable.constantForce;
    if (!device || !effect) {
        std::fprintf(stderr, "bench: the DirectInput entry got no device or no effect\n");
        ClosePanel(panel);
        return;
    }
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {static_cast<LONG>(kLeft * 100), static_cast<LONG>(kRight * 100)};
    DICONSTANTFORCE force = {static_cast<LONG>(std::sqrt(6000.0 * 6000.0 + 4000.0 * 4000.0))};
    DIEFFECT parameters = {};
    parameters.dwSize = sizeof(DIEFFECT);
    parameters.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    parameters.dwDuration = INFINITE;
    parameters.dwGain = DI_FFNOMINALMAX;
    parameters.dwTriggerButton = DIEB_NOTRIGGER;
    parameters.cAxes = 2;
    parameters.rgdwAxes = axes;
    parameters.rglDirection = direction;
    parameters.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
    parameters.lpvTypeSpecificParams = &force;
    const DWORD flags = DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START;
    auto bareDirectInput = [&] {
        device->Acquire();
        effect->SetParameters(&parameters, flags);
    };
    const std::string directInputReference = "bare Acquire + SetParameters (fake)";
    TimeSideBySide(kNotificationBatch, [&] { ApplyVibration(panel); }, bareDirectInput, &own, &bare);
    PrintRow(1, "ApplyVibration, DirectInput entry", own, directInputReference, bare);

    TimeSideBySide(kNotificationBatch, [&] { SendThumbTrack(panel, leftSlider); }, bareDirectInput,
                   &own, &bare);
    PrintRow(1, "whole slider notification (WM_HSCROLL to the panel), DirectInput entry", own,
             directInputReference, bare);

    ClosePanel(panel);
}

// count controllers, the even ones XInput products that the fake WMI lists and that
// XInput users answer for, as far as there are users.
void AttachControllers(int count)
{
    for (int i = 0; i < count; ++i) {
        const WORD product = static_cast<WORD>(kFirstProduct + i);
        fakePlatform.devices.push_back(ForceFeedbackDevice(L"Pad " + std::to_wstring(i), product));
        if (i % 2 == 0)
            fakeWmi.deviceIds.push_back(XInputDeviceId(kVendor, product));
    }
    for (bool& connected : fakePlatform.xinputConnected)
        connected = true;
}

void BenchScan(HWND panel, int count)
{
    // About the same number of WMI queries per round whatever the count.
    const int scansPerRound = std::max(2, 32 / count);

    AttachControllers(count);
    std::vector<GUID> products;
    for (int i = 0; i < count; ++i)
        products.push_back(ProductGuid(ProductKey(static_cast<WORD>(kFirstProduct + i))));

    std::vector<double> scanTimes;
    std::vector<double> identifyTimes;
    LRESULT listed = 0;
    for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
        double scanNs = 0;
        double identifyNs = 0;
        for (int side = 0; side < 2; ++side) {
            const bool scanSide = (side == 0) == (round % 2 == 0);
            for (int i = 0; i < scansPerRound; ++i) {
                // What the re-scan button does first; not the scan's own work.
                ReleaseTable();
                ClearTable();
                const LONGLONG start = Ticks();
                if (scanSide) {
                    ScanControllers(panel);
                } else {
                    for (const GUID& product : products)
                        IsXInputProduct(product);
                }
                (scanSide ? scanNs : identifyNs) += NanosecondsSince(start);
            }
        }
        if (round >= kWarmUpRounds) {
            scanTimes.push_back(scanNs / scansPerRound);
            identifyTimes.push_back(identifyNs / scansPerRound);
        }
        listed = SendMessageW(GetDlgItem(panel, IDC_CONTROLLER_LIST), CB_GETCOUNT, 0, 0);
        // The fake objects of this round go, the attached controllers come back.
        ForgetFakes();
        AttachControllers(count);
    }
    if (listed != count)
        std::fprintf(stderr, "bench: the scan of %d controllers listed %ld\n", count, static_cast<long>(listed));
    const std::string plural = count > 1 ? "s" : "";
    PrintRow(2, "ScanControllers, " + std::to_string(count) + " fake controller" + plural + " (" +
                    std::to_string((count + 1) / 2) + " XInput)",
             Median(scanTimes), std::to_string(count) + " IsXInputProduct call" + plural + " alone",
             Median(identifyTimes));
    ForgetFakes();
}

// The window calls of a scan, made the same way here: the ones made once per scan, and
// the ones made for each listed controller.
void BenchScanWindowCalls(HWND panel)
{
    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    const GUID product = ProductGuid(ProductKey(kFirstProduct));
    auto identify = [&] { IsXInputProduct(product); };
    double own = 0;
    double bare = 0;
    TimeSideBySide(20, [&] {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        EnableWindow(GetDlgItem(panel, IDC_CONTROLLER_LIST), FALSE);
        SendMessageW(list, CB_GETCOUNT, 0, 0);
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        RECT rect;
        GetWindowRect(list, &rect);
        SetWindowPos(list, nullptr, 0, 0, rect.right - rect.left, 256, SWP_NOMOVE);
        EnableWindow(list, TRUE);
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }, identify, &own, &bare);
    PrintRow(2, "of which its once-per-scan window calls (wait cursor, list disabled, emptied, resized, enabled)",
             own, "1 IsXInputProduct call alone", bare);

    TimeSideBySide(50, [&] {
        SendMessageW(GetDlgItem(panel, IDC_CONTROLLER_LIST), CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(L"DirectInput0\uFF1APad 1"));
        SendMessageW(list, CB_DELETESTRING, 0, 0);
    }, identify, &own, &bare);
    PrintRow(2, "of which its window calls per controller (GetDlgItem, CB_ADDSTRING, CB_DELETESTRING)",
             own, "1 IsXInputProduct call alone", bare);
}

// Under Wine a CoInitialize and CoUninitialize pair takes microseconds while the panel is
// open, and about a millisecond once no window is left: both are shown, the panel's case
// being the program's.
void BenchComWithoutWindow(double withPanelNs)
{
    double pair = 0;
    double query = 0;
    TimeSideBySide(100, [] {
        if (SUCCEEDED(CoInitialize(nullptr)))
            CoUninitialize();
    }, [] { IsXInputProduct(kUnknownProduct); }, &pair, &query);
    PrintRow(3, "IsXInputProduct, fake WMI with its 8 default ids, no window open in the process",
             query, "the same with the panel open", withPanelNs);
    PrintRow(3, "CoInitialize + CoUninitialize (each IsXInputProduct pays it), no window open",
             pair, "IsXInputProduct, no window open", query);
}

std::vector<std::wstring> UnrelatedIds(int count)
{
    std::vector<std::wstring> ids;
    for (int i = 0; i < count; ++i) {
        wchar_t id[80];
        swprintf(id, 80, L"USB\\VID_%04X&PID_%04X\\6&%08X&0&%04d", 0x1000 + i % 97, 0x2000 + i,
                 0x1234567u * static_cast<unsigned>(i + 1), i);
        ids.push_back(id);
    }
    return ids;
}

// No id names the product: each call walks all of them.
double TimeIdentification(const std::vector<std::wstring>& ids)
{
    const int callsPerRound = std::max(4, 8000 / static_cast<int>(ids.size()));
    std::vector<double> times;
    for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
        ForgetFakes();
        fakeWmi.deviceIds = ids;
        const LONGLONG start = Ticks();
        for (int i = 0; i < callsPerRound; ++i) {
            if (IsXInputProduct(kUnknownProduct))
                std::fprintf(stderr, "bench: an unrelated id named the product\n");
        }
        if (round >= kWarmUpRounds)
            times.push_back(NanosecondsSince(start) / callsPerRound);
    }
    ForgetFakes();
    return Median(times);
}

void BenchIdentificationGrowth()
{
    const double first = TimeIdentification(UnrelatedIds(20));
    PrintRow(3, "IsXInputProduct, fake WMI listing 20 Plug and Play ids, none matching", first, "-", 0);
    const double middle = TimeIdentification(UnrelatedIds(200));
    PrintRow(3, "IsXInputProduct, fake WMI listing 200 ids, none matching", middle,
             "the same with 20 ids", first);
    const double last = TimeIdentification(UnrelatedIds(2000));
    PrintRow(3, "IsXInputProduct, fake WMI listing 2000 ids, none matching", last,
             "the same with 20 ids", first);
    PrintRow(3, "IsXInputProduct, fake WMI: each further id (slope from 20 to 2000 ids)",
             (last - first) / (2000 - 20), "-", 0);
}

} // namespace

int main()
{
    // The template's sliders are trackbars, registered by the common controls.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    ResetFakePlatform();
    BenchApplyVibration();

    // Identification is timed with the panel open, as it runs in the program.
    HWND panel = OpenPanel();
    if (!panel)
        return 1;
    for (int count : {1, 4, 16})
        BenchScan(panel, count);
    BenchScanWindowCalls(panel);
    const double withPanel = TimeIdentification(FakeWmi().deviceIds);
    BenchIdentificationGrowth();
    ClosePanel(panel);

    BenchComWithoutWindow(withPanel);
    return 0;
}
