// Quendal's own share of a scan of more controllers than the virtual controller bus can
// plug: the tests' fake platform with 16. The fakes record every call as a string; the
// figure includes that.
#include "app/panel.h"
#include "app/res/resource.h"
#include "bench/bench_table.h"
#include "controllers/controller_scan.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"
#include "tests/support/thread_messages.h"

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr WORD kVendor = 0x045E;
constexpr WORD kFirstProduct = 0x1000;
constexpr int kScans = 31;
// Twice the bus's 8 slots, and twice as many XInput products as XInput has users.
constexpr int kControllers = 16;

FakeDevice ForceFeedbackPad(WORD product)
{
    FakeDevice device;
    device.name = L"Pad " + std::to_wstring(product - kFirstProduct);
    device.productKey = static_cast<DWORD>(product) << 16 | kVendor;
    device.axes = {FakeAxis{true, false}, FakeAxis{true, false}};
    return device;
}

// The fake objects die with ResetFakePlatform, so the table lets go of them first.
void ForgetFakes()
{
    ReleaseTable();
    ClearTable();
    ResetFakePlatform();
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

void BenchScan(HWND panel)
{
    const Mark began = MarkNow();
    const auto attach = [&] {
        ForgetFakes();
        AttachControllers(kControllers);
    };
    const std::vector<double> scans = Timings(1, kScans, attach, [&] { ScanControllers(panel); });
    Row row{2, "scan of " + std::to_string(kControllers) + " controllers, fake platform", "scans", 1};
    Gather(&row, began,
           "fake DirectInput, XInput and WMI; XInput products: " + std::to_string(kControllers / 2) + ", among " +
               std::to_string(fakeWmi.deviceIds.size()) + " Plug and Play ids; 4 XInput users; listed: " +
               std::to_string(CountEntries(panel, L"XInput")) + " XInput + " +
               std::to_string(CountEntries(panel, L"DirectInput")) + " DirectInput; panel open",
           scans);
    PrintRow(row, Duration);
}

} // namespace

int main()
{
    // The template's sliders are trackbars, registered by the common controls.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    ResetFakePlatform();
    HWND panel = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PANEL), nullptr,
                                    MainDialogProc, 0);
    if (!panel) {
        std::fprintf(stderr, "bench: the panel could not be created (error %lu)\n", GetLastError());
        return 1;
    }
    DrainMessages();
    BenchScan(panel);
    SendMessageW(panel, WM_CLOSE, 0, 0);
    DrainMessages();
    ForgetFakes();
    return 0;
}
