// The PlayStation pads' own output report, and the HID interface it is written to.
#include "vibration/playstation_pad.h"

#include "controllers/controller_table.h"
#include "platform/hid.h"

namespace {

constexpr WORD kSonyVendor = 0x054C;

// A pad on USB takes a report within a few of its 4 or 5 ms polling intervals. Far beyond
// that a pad has stopped answering; a wait that a person does not feel as a stall lets the
// panel go on. A pad that stops answering while it runs costs twice this: its report and
// the zero report before its interface closes.
constexpr DWORD kPadWriteLimitMs = 100;

// Where a model's USB output report carries its motors. The flags select the motors and
// nothing else; every other byte stays 0, which leaves the light bar, the player lights,
// the triggers' effects and the audio as the pad has them.
struct PadReportLayout {
    BYTE reportId;
    BYTE flags;
    size_t weakMotor;   // the right motor
    size_t strongMotor; // the left, low-frequency motor
    // The output report lengths of its USB interfaces, the id included.
    USHORT usbLengths[2];
};

// Flag 0x01: the motors are set.
constexpr PadReportLayout kDualShock4 = {0x05, 0x01, 4, 5, {32, 32}};
// Flag 0x01: the motors are set, as rumble; 0x02: by the motors rather than by the audio
// haptics. The DualSense Edge declares a longer report of the same layout.
constexpr PadReportLayout kDualSense = {0x02, 0x03, 3, 4, {48, 64}};

const PadReportLayout* LayoutOf(WORD product)
{
    switch (product) {
    case 0x05C4: // DualShock 4
    case 0x09CC: // DualShock 4, second model
    case 0x0BA0: // the DualShock 4's USB wireless adapter
        return &kDualShock4;
    case 0x0CE6: // DualSense
    case 0x0DF2: // DualSense Edge
        return &kDualSense;
    }
    return nullptr;
}

// The product of a Sony pad that this program drives; false for any other device, and for
// a device that does not say.
bool ReadPadProduct(IDirectInputDevice8W* device, WORD* product)
{
    DIPROPDWORD vidPid = {};
    vidPid.diph.dwSize = sizeof(vidPid);
    vidPid.diph.dwHeaderSize = sizeof(vidPid.diph);
    vidPid.diph.dwHow = DIPH_DEVICE;
    if (FAILED(device->GetProperty(DIPROP_VIDPID, &vidPid.diph)) || LOWORD(vidPid.dwData) != kSonyVendor ||
        !LayoutOf(HIWORD(vidPid.dwData)))
        return false;
    *product = HIWORD(vidPid.dwData);
    return true;
}

// The driver fills the path: it is cut at the buffer's end if it brings no terminator.
bool ReadInterfacePath(IDirectInputDevice8W* device, DIPROPGUIDANDPATH* path)
{
    *path = {};
    path->diph.dwSize = sizeof(*path);
    path->diph.dwHeaderSize = sizeof(path->diph);
    path->diph.dwHow = DIPH_DEVICE;
    if (FAILED(device->GetProperty(DIPROP_GUIDANDPATH, &path->diph)))
        return false;
    path->wszPath[MAX_PATH - 1] = L'\0';
    return path->wszPath[0] != L'\0';
}

// The verdict is kept for the device until the pad is released: a device that is no pad on
// USB is not asked again at every slider notification.
void OpenPad(IDirectInputDevice8W* device)
{
    ControllerTable& table = controllerTable;
    WORD product = 0;
    DIPROPGUIDANDPATH path;
    if (!ReadPadProduct(device, &product) || !ReadInterfacePath(device, &path))
        return;
    HANDLE hid = OpenHidInterface(path.wszPath);
    if (hid == INVALID_HANDLE_VALUE)
        return;
    const USHORT length = HidOutputReportLength(hid);
    // Over Bluetooth the first output report switches the pad to its full report mode, in
    // which games reading it through DirectInput get nothing until it reconnects.
    if (!IsPadReportOverUsb(product, length)) {
        CloseHidInterface(hid);
        return;
    }
    table.padInterface = hid;
    table.padProduct = product;
    table.padReportLength = length;
}

// The table says before the write that the pad may run: a write that times out may still
// reach it.
bool WritePadReport(LRESULT left, LRESULT right)
{
    ControllerTable& table = controllerTable;
    BYTE report[kMaxPadReportLength];
    FormatPadReport(table.padProduct, table.padReportLength, left, right, report);
    table.padRunning = PadMotorSpeed(left) != 0 || PadMotorSpeed(right) != 0;
    return WriteHidReport(table.padInterface, report, table.padReportLength, kPadWriteLimitMs);
}

} // namespace

BYTE PadMotorSpeed(LRESULT position)
{
    return static_cast<BYTE>((position * 255 + 50) / 100);
}

bool IsPadReportOverUsb(WORD product, USHORT length)
{
    const PadReportLayout* layout = LayoutOf(product);
    return layout && (length == layout->usbLengths[0] || length == layout->usbLengths[1]);
}

void FormatPadReport(WORD product, USHORT length, LRESULT left, LRESULT right, BYTE* report)
{
    const PadReportLayout& layout = *LayoutOf(product);
    ZeroMemory(report, length);
    report[0] = layout.reportId;
    report[1] = layout.flags;
    report[layout.strongMotor] = PadMotorSpeed(left);
    report[layout.weakMotor] = PadMotorSpeed(right);
}

// A pad whose write failed or timed out is closed, and opened again at each notification while
// its entry stays chosen: one that comes back is driven again, and meanwhile its entry takes
// no DirectInput steps.
bool DrivePlayStationPad(IDirectInputDevice8W* device, LRESULT left, LRESULT right)
{
    ControllerTable& table = controllerTable;
    if (table.padDevice != device) {
        ReleasePad();
        table.padDevice = device;
        OpenPad(device);
    } else if (table.padInterface == INVALID_HANDLE_VALUE && table.padReportLength != 0) {
        OpenPad(device);
    }
    if (table.padReportLength == 0)
        return false;
    if (table.padInterface != INVALID_HANDLE_VALUE && !WritePadReport(left, right))
        ClosePadInterface();
    return true;
}

void SilencePad()
{
    ControllerTable& table = controllerTable;
    if (table.padRunning && table.padInterface != INVALID_HANDLE_VALUE)
        WritePadReport(0, 0);
    table.padRunning = false;
}

void ClosePadInterface()
{
    ControllerTable& table = controllerTable;
    SilencePad();
    if (table.padInterface != INVALID_HANDLE_VALUE)
        CloseHidInterface(table.padInterface);
    table.padInterface = INVALID_HANDLE_VALUE;
}
