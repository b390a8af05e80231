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
constexpr int kWarmUpRounds = 3;
constexpr int kRounds = 21;

DWORD ProductKey(WORD product)
{
    return static_cast<DWORD>(product) << 16 | kVendor;
}

GUID ProductGuid(DWORD productKey)
{
    return GUID{productKey, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
}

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

void DrainMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT)
            DispatchMessageW(&message);
    }
}

HWND OpenPanel()
{
    HWND panel = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PANEL),
                                    nullptr, MainDialogProc, 0);
    DrainMessages();
    return panel;
}

// The fake objects die with ResetFakePlatform, so the table lets go of them first.
void ClosePanel(HWND panel)
{
    if (panel)
        SendMessageW(panel, WM_CLOSE, 0, 0);
    DrainMessages();
    ReleaseTable();
    controllerTable = ControllerTable();
    ResetFakePlatform();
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

// What ApplyVibration asks of the panel's controls before it can call the platform,
// done the same way; tells how much of its overhead is the controls.
LRESULT ReadPanel(HWND panel, wchar_t (&text)[256])
{
    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    const WPARAM entry = static_cast<WPARAM>(controllerTable.selectedEntry);
    LRESULT sum = SendMessageW(list, CB_GETLBTEXTLEN, entry, 0);
    sum += SendMessageW(list, CB_GETLBTEXT, entry, reinterpret_cast<LPARAM>(text));
    sum += SendMessageW(GetDlgItem(panel, IDC_LEFT_SLIDER), TBM_GETPOS, 0, 0);
    sum += SendMessageW(GetDlgItem(panel, IDC_RIGHT_SLIDER), TBM_GETPOS, 0, 0);
    return sum;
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

void BenchApplyVibration()
{
    constexpr int kBatch = 2000;
    constexpr LPARAM kLeft = 60;
    constexpr LPARAM kRight = 40;

    fakePlatform.devices = {ForceFeedbackDevice(L"Pad", kFirstProduct),
                            ForceFeedbackDevice(L"Wheel", kFirstProduct + 1)};
    fakePlatform.xinputConnected[0] = true;
    fakeWmi.deviceIds.push_back(XInputDeviceId(kVendor, kFirstProduct));
    HWND panel = OpenPanel();
    if (!panel) {
        std::fprintf(stderr, "bench: the panel could not be created (error %lu)\n", GetLastError());
        return;
    }
    HWND leftSlider = GetDlgItem(panel, IDC_LEFT_SLIDER);

    // XInput: the fake's XInputSetState is the whole of what the platform is asked.
    SelectEntry(panel, L"XInput0\uFF1APad");
    SetSliders(panel, kLeft, kRight);
    XINPUT_VIBRATION vibration = {static_cast<WORD>(kLeft * 655.35), static_cast<WORD>(kRight * 655.35)};
    double own = 0;
    double bare = 0;
    TimeSideBySide(kBatch, [&] { ApplyVibration(panel); },
                   [&] { SetXInputState(0, &vibration); }, &own, &bare);
    PrintRow(1, "ApplyVibration, XInput entry", own, "bare SetXInputState (fake)", bare);

    TimeSideBySide(kBatch, [&] {
        SendMessageW(panel, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0), reinterpret_cast<LPARAM>(leftSlider));
    }, [&] { SetXInputState(0, &vibration); }, &own, &bare);
    PrintRow(1, "whole slider notification (WM_HSCROLL to the panel), XInput entry", own,
             "bare SetXInputState (fake)", bare);

    wchar_t text[256];
    TimeSideBySide(kBatch, [&] { ReadPanel(panel, text); },
                   [&] { SetXInputState(0, &vibration); }, &own, &bare);
    PrintRow(1, "of which reading the controls (CB_GETLBTEXTLEN, CB_GETLBTEXT, 2 TBM_GETPOS, 3 GetDlgItem)",
             own, "bare SetXInputState (fake)", bare);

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
    TimeSideBySide(kBatch, [&] { ApplyVibration(panel); }, bareDirectInput, &own, &bare);
    PrintRow(1, "ApplyVibration, DirectInput entry", own,
             "bare Acquire + SetParameters (fake)", bare);

    TimeSideBySide(kBatch, [&] {
        SendMessageW(panel, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0), reinterpret_cast<LPARAM>(leftSlider));
    }, bareDirectInput, &own, &bare);
    PrintRow(1, "whole slider notification (WM_HSCROLL to the panel), DirectInput entry", own,
             "bare Acquire + SetParameters (fake)", bare);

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

void BenchScan(int count)
{
    // About the same number of WMI queries per batch whatever the count.
    const int scansPerBatch = std::max(1, 32 / count);

    HWND panel = OpenPanel();
    AttachControllers(count);
    std::vector<GUID> products;
    for (int i = 0; i < count; ++i)
        products.push_back(ProductGuid(ProductKey(static_cast<WORD>(kFirstProduct + i))));

    std::vector<double> scanTimes;
    std::vector<double> identifyTimes;
    for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
        double scanNs = 0;
        double identifyNs = 0;
        for (int side = 0; side < 2; ++side) {
            const bool scanSide = (side == 0) == (round % 2 == 0);
            for (int i = 0; i < scansPerBatch; ++i) {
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
            scanTimes.push_back(scanNs / scansPerBatch);
            identifyTimes.push_back(identifyNs / scansPerBatch);
        }
        // The fake objects of this round go, the attached controllers come back.
        ReleaseTable();
        ClearTable();
        ResetFakePlatform();
        AttachControllers(count);
    }
    const LRESULT listed = SendMessageW(GetDlgItem(panel, IDC_CONTROLLER_LIST), CB_GETCOUNT, 0, 0);
    if (listed != count)
        std::fprintf(stderr, "bench: the scan of %d controllers listed %ld\n", count, static_cast<long>(listed));
    PrintRow(2, "ScanControllers, " + std::to_string(count) + " fake controller" + (count > 1 ? "s" : "") +
                    " (" + std::to_string((count + 1) / 2) + " XInput)",
             Median(scanTimes), std::to_string(count) + " IsXInputProduct call" + (count > 1 ? "s" : "") +
                                    " alone", Median(identifyTimes));
    ClosePanel(panel);
}

// Every IsXInputProduct call initialises COM itself, as on the program's own thread,
// where nothing else does: the pair is part of what identification costs.
void BenchComPair()
{
    const GUID product = ProductGuid(ProductKey(0xFFFF));
    double pair = 0;
    double query = 0;
    TimeSideBySide(200, [] {
        if (SUCCEEDED(CoInitialize(nullptr)))
            CoUninitialize();
    }, [&] { IsXInputProduct(product); }, &pair, &query);
    PrintRow(2, "of which CoInitialize + CoUninitialize (each IsXInputProduct pays it)", pair,
             "IsXInputProduct, fake WMI with its 8 default ids", query);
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

// Each call walks every id: no id names the product.
double TimeIdentification(int idCount)
{
    const std::vector<std::wstring> ids = UnrelatedIds(idCount);
    const GUID product = ProductGuid(ProductKey(0xFFFF));
    const int callsPerBatch = std::max(2, 8000 / idCount);
    std::vector<double> times;
    for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
        ResetFakePlatform();
        fakeWmi.deviceIds = ids;
        const LONGLONG start = Ticks();
        for (int i = 0; i < callsPerBatch; ++i) {
            if (IsXInputProduct(product))
                std::fprintf(stderr, "bench: an unrelated id named the product\n");
        }
        if (round >= kWarmUpRounds)
            times.push_back(NanosecondsSince(start) / callsPerBatch);
    }
    ResetFakePlatform();
    return Median(times);
}

void BenchIdentificationGrowth()
{
    const int counts[] = {20, 200, 2000};
    double first = 0;
    double last = 0;
    for (int count : counts) {
        const double perCall = TimeIdentification(count);
        if (first == 0) {
            first = perCall;
            PrintRow(3, "IsXInputProduct, fake WMI listing 20 Plug and Play ids, none matching",
                     perCall, "-", 0);
        } else {
            PrintRow(3, "IsXInputProduct, fake WMI listing " + std::to_string(count) + " ids, none matching",
                     perCall, "the same with 20 ids", first);
        }
        last = perCall;
    }
    PrintRow(3, "IsXInputProduct, fake WMI: each further id (slope 20 to 2000 ids)",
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
    for (int count : {1, 4, 16})
        BenchScan(count);
    BenchComPair();
    BenchIdentificationGrowth();
    return 0;
}
