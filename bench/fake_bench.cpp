// Quendal's own share where Wine has no controller to offer: a DirectInput controller's
// slider, and scans of several controllers. The fakes record every call as a string; the
// figures include that, and the fake's own cost is shown beside them.
#include "app/panel.h"
#include "app/res/resource.h"
#include "bench/bench_table.h"
#include "controllers/controller_scan.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"

#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

constexpr WORD kVendor = 0x045E;
constexpr WORD kFirstProduct = 0x1000;
constexpr int kDragSteps = 501;
constexpr int kScans = 31;

FakeDevice ForceFeedbackPad(WORD product)
{
    FakeDevice device;
    device.name = L"Pad " + std::to_wstring(product - kFirstProduct);
    device.productKey = static_cast<DWORD>(product) << 16 | kVendor;
    device.axes = {FakeAxis{true, false}, FakeAxis{true, false}};
    return device;
}

// The records grow with every call: a long loop would time their growth too.
void ClearRecords()
{
    fakePlatform.calls.clear();
    fakePlatform.effectCalls.clear();
}

// The fake objects die with ResetFakePlatform, so the table lets go of them first.
void ForgetFakes()
{
    ReleaseTable();
    ClearTable();
    ResetFakePlatform();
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

void ClosePanel(HWND panel)
{
    SendMessageW(panel, WM_CLOSE, 0, 0);
    DrainMessages();
    ForgetFakes();
    controllerTable = ControllerTable();
}

void BenchDirectInputSlider()
{
    fakePlatform.devices = {ForceFeedbackPad(kFirstProduct)};
    HWND panel = OpenPanel();
    if (!panel)
        return;
    SelectEntryAndSliders(panel, 0);
    // The first step creates the effect; every later one is an Acquire and a SetParameters.
    SendDragStep(panel);
    IDirectInputDevice8W* device = controllerTable.devices.empty() ? nullptr : controllerTable.devices[0];
    IDirectInputEffect* effect = controllerTable.constantForce;
    if (!device || !effect || fakePlatform.effectCalls.empty()) {
        std::fprintf(stderr, "bench: the DirectInput entry got no device or no effect\n");
        ClosePanel(panel);
        return;
    }
    const double step = MedianTime(kDragSteps, ClearRecords, [&] { SendDragStep(panel); });

    // The same two calls with the parameters the program passed: what the fake costs.
    const FakeEffectCall passed = fakePlatform.effectCalls.back();
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {passed.direction.at(0), passed.direction.at(1)};
    DICONSTANTFORCE force = {passed.magnitude};
    DIEFFECT parameters = {};
    parameters.dwSize = sizeof(DIEFFECT);
    parameters.dwFlags = passed.flags;
    parameters.dwDuration = passed.duration;
    parameters.dwGain = passed.gain;
    parameters.dwTriggerButton = passed.triggerButton;
    parameters.cAxes = 2;
    parameters.rgdwAxes = axes;
    parameters.rglDirection = direction;
    parameters.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
    parameters.lpvTypeSpecificParams = &force;
    constexpr int kPairs = 1000;
    const double pair = MedianTime(15, ClearRecords, [&] {
        for (int i = 0; i < kPairs; ++i) {
            device->Acquire();
            effect->SetParameters(&parameters, passed.parameterFlags);
        }
    }) / kPairs;
    PrintRow(1, "slider drag step to Acquire + SetParameters",
             "DirectInput entry, 2 force-feedback axes; fake DirectInput; median of " +
                 std::to_string(kDragSteps),
             Duration(step), "the fake's Acquire + SetParameters alone: " + Duration(pair));
    ClosePanel(panel);
}

// count force-feedback pads; the even ones are XInput products that the fake WMI lists,
// and XInput users 0 to 3 answer.
void AttachControllers(int count)
{
    for (int i = 0; i < count; ++i) {
        const WORD product = static_cast<WORD>(kFirstProduct + i);
        fakePlatform.devices.push_back(ForceFeedbackPad(product));
        if (i % 2 == 0)
            fakeWmi.deviceIds.push_back(XInputDeviceId(kVendor, product));
    }
    for (bool& connected : fakePlatform.xinputConnected)
        connected = true;
}

int CountEntries(HWND list, const wchar_t* prefix)
{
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

void BenchScan(HWND panel, int count)
{
    const double scan = MedianTime(kScans, [&] {
        ForgetFakes();
        AttachControllers(count);
    }, [&] { ScanControllers(panel); });
    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    PrintRow(2, "scan of " + std::to_string(count) + " controller" + (count > 1 ? "s" : ""),
             "fake platform; XInput products: " + std::to_string((count + 1) / 2) + ", among " +
                 std::to_string(fakeWmi.deviceIds.size()) + " Plug and Play ids; 4 XInput users; listed: " +
                 std::to_string(CountEntries(list, L"XInput")) + " XInput + " +
                 std::to_string(CountEntries(list, L"DirectInput")) + " DirectInput; panel open; " +
                 "median of " + std::to_string(kScans),
             Duration(scan));
}

} // namespace

int main()
{
    // The template's sliders are trackbars, registered by the common controls.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    ResetFakePlatform();
    BenchDirectInputSlider();

    HWND panel = OpenPanel();
    if (!panel)
        return 1;
    for (int count : {1, 4, 16})
        BenchScan(panel, count);
    ClosePanel(panel);
    return 0;
}
