// Each time runs from the performance counter read just before the call to the bus driver's
// reading of it when the report arrived: both count the same clock in every process of the
// Wine server.
#include "bench/slider_reports.h"

#include "app/res/resource.h"
#include "bench/bench_table.h"
#include "controllers/controller_table.h"
#include "platform/xinput.h"
#include "tests/device/bus/device_link.h"
#include "vibration/playstation_pad.h"

#include <commctrl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each round's steps of a row. The calls alone begin with the speeds of the left slider at 60:
// an odd count of steps after the untimed one leaves it at 61, so that their first call, too,
// changes what the pad has.
constexpr int kSteps = 101;
static_assert(kSteps % 2 == 1, "the last step must leave the left slider at 61");
constexpr DWORD kReportTimeoutMs = 5000;
// Wine's XInput sends only what changed: the left slider moves between two positions, so
// every step sends something. The right slider stays where SelectEntryAndSliders put it.
constexpr LPARAM kLeftPositions[2] = {60, 61};
constexpr LPARAM kRightPosition = 40;
// Effect Operation's command that starts an effect.
constexpr int kEffectStart = 1;
// Where the bus's controllers put a DualSense, and its entry beside them.
constexpr UINT32 kDualSenseSlot = 2;
const wchar_t kDualSenseEntry[] = L"DirectInput0\uFF1AWireless Controller";

// Where the bus's next record will be numbered.
UINT32 NextRecord(HANDLE bus)
{
    std::vector<VbusRecord> records;
    UINT32 next = 0;
    ReadRecords(bus, UINT32_MAX, &records, &next);
    return next;
}

// The arrival of the first wanted record from *mark on, in performance counter ticks; 0 when
// none arrives in time. *mark moves past every record read.
template <typename IsWanted>
LONGLONG ArrivalOf(HANDLE bus, UINT32* mark, IsWanted isWanted)
{
    const ULONGLONG deadline = GetTickCount64() + kReportTimeoutMs;
    std::vector<VbusRecord> records;
    for (;;) {
        UINT32 next = *mark;
        if (ReadRecords(bus, *mark, &records, &next)) {
            *mark = next;
            for (const VbusRecord& record : records) {
                if (isWanted(record))
                    return record.time;
            }
        }
        if (GetTickCount64() >= deadline)
            return 0;
        // The arrival time is the driver's own: how late this looks does not count.
        Sleep(1);
    }
}

// A first untimed call (it may create what the later ones reuse), then kSteps timed ones,
// each after an untimed prepare; both alternate on their argument. Empty when a report did
// not come, which is said on stderr.
template <typename Prepare, typename Call, typename IsWanted>
std::vector<double> TimesToReport(HANDLE bus, const char* what, Prepare prepare, Call call, IsWanted isWanted)
{
    std::vector<double> times;
    UINT32 mark = NextRecord(bus);
    for (int i = -1; i < kSteps; ++i) {
        prepare(i + 1);
        const LONGLONG start = Ticks();
        call(i + 1);
        const LONGLONG arrived = ArrivalOf(bus, &mark, isWanted);
        if (!arrived) {
            std::fprintf(stderr, "bench: no report at the device within %lu s of %s\n",
                         kReportTimeoutMs / 1000, what);
            return {};
        }
        if (i >= 0)
            times.push_back(Nanoseconds(arrived - start));
    }
    return times;
}

// Where a drag would have moved the left slider before it notifies the panel.
void MoveLeftSlider(HWND panel, int i)
{
    SendMessageW(GetDlgItem(panel, IDC_LEFT_SLIDER), TBM_SETPOS, TRUE, kLeftPositions[i % 2]);
}

void NoPreparation(int) {}

// A message sent to a control of the panel from the panel's thread, as the step sends them.
std::vector<double> SendTimes(HWND panel)
{
    HWND slider = GetDlgItem(panel, IDC_LEFT_SLIDER);
    return Timings(1, kSteps, NothingToPrepare, [&] { SendMessageW(slider, TBM_GETPOS, 0, 0); });
}

int sentMessages = 0;

LRESULT CALLBACK CountSentMessage(int code, WPARAM wParam, LPARAM lParam)
{
    ++sentMessages;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The messages one step sends in the panel's thread, the controls' own to each other included.
int MessagesSentByStep(HWND panel)
{
    sentMessages = 0;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, CountSentMessage, nullptr, GetCurrentThreadId());
    if (!hook)
        return -1;
    SendDragStep(panel);
    UnhookWindowsHookEx(hook);
    return sentMessages;
}

bool IsPadRumble(const VbusRecord& record)
{
    PadRumble rumble = {};
    return record.slot == VBUS_DEFAULT_PAD_SLOT && DecodePadRumble(record, &rumble);
}

bool IsDualSenseMotors(const VbusRecord& record)
{
    PlayStationRumble rumble = {};
    return record.slot == kDualSenseSlot && DecodePlayStationRumble(record, VBUS_DUALSENSE, &rumble);
}

bool IsJoystickStart(const VbusRecord& record)
{
    return record.slot == VBUS_DEFAULT_JOYSTICK_SLOT &&
           JoystickReportOf(record) == JoystickReport::EffectOperation && EffectCommand(record) == kEffectStart;
}

// The program's own parameters for the joystick at the left slider's position and the right at 40.
DIEFFECT ForceAt(LPARAM left, DWORD axes[2], LONG direction[2], DICONSTANTFORCE* force)
{
    axes[0] = DIJOFS_X;
    axes[1] = DIJOFS_Y;
    direction[0] = static_cast<LONG>(left * 100);
    direction[1] = static_cast<LONG>(kRightPosition * 100);
    force->lMagnitude = static_cast<LONG>(std::hypot(direction[0], direction[1]));
    DIEFFECT effect = {};
    effect.dwSize = sizeof(DIEFFECT);
    effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    effect.dwDuration = INFINITE;
    effect.dwGain = DI_FFNOMINALMAX;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = controllerTable.ffAxisCounts.empty() ? 0 : controllerTable.ffAxisCounts[0];
    effect.rgdwAxes = axes;
    effect.rglDirection = direction;
    effect.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
    effect.lpvTypeSpecificParams = force;
    return effect;
}

} // namespace

void GatherPadSlider(HWND panel, HANDLE bus, SliderRows* rows)
{
    if (!SelectEntryAndSliders(panel, L"XInput0\uFF1A")) {
        std::fprintf(stderr, "bench: the panel lists no XInput entry of user 0\n");
        return;
    }
    const Mark began = MarkNow();
    const std::vector<double> steps = TimesToReport(
        bus, "a slider step", [&](int i) { MoveLeftSlider(panel, i); }, [&](int) { SendDragStep(panel); },
        IsPadRumble);
    // The speeds the program sends for the two positions.
    XINPUT_VIBRATION speeds[2] = {{39321, 26214}, {39976, 26214}};
    const std::vector<double> calls = TimesToReport(
        bus, "XInputSetState", NoPreparation, [&](int i) { SetXInputState(0, &speeds[i % 2]); }, IsPadRumble);
    if (steps.empty() || calls.empty())
        return;
    const std::string conditions = "XInput entry of user 0, the bus's XInput pad; Wine's XInput; the left slider "
                                   "between 60 and 61, so each step changes the left motor's speed";
    Gather(&rows->padSteps, began, conditions, steps);
    Gather(&rows->padCalls, began, conditions, calls);

    const Mark lookingUp = MarkNow();
    const std::vector<double> lookUps = Timings(1, kSteps, NothingToPrepare, [&] {
        for (int id : {IDC_LINK, IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER, IDC_CONTROLLER_LIST,
                       IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER})
            GetDlgItem(panel, id);
    });
    Gather(&rows->lookUps, lookingUp, "3 by the slider handler, 3 by ApplyVibration; the same panel", lookUps);
}

void GatherDualSenseSlider(HWND panel, HANDLE bus, SliderRows* rows)
{
    if (!SelectEntryAndSliders(panel, kDualSenseEntry)) {
        std::fprintf(stderr, "bench: the panel lists no DualSense as DirectInput entry 0\n");
        return;
    }
    const Mark began = MarkNow();
    const std::vector<double> steps = TimesToReport(
        bus, "a slider step", [&](int i) { MoveLeftSlider(panel, i); }, [&](int) { SendDragStep(panel); },
        IsDualSenseMotors);
    // The first step opened the pad's interface; the writes alone go through the same handle.
    const HANDLE pad = controllerTable.padInterface;
    const USHORT length = controllerTable.padReportLength;
    if (steps.empty() || pad == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "bench: the DualSense's entry did not open the pad's HID interface\n");
        return;
    }
    BYTE reports[2][kMaxPadReportLength];
    for (int i = 0; i < 2; ++i)
        FormatPadReport(controllerTable.padProduct, length, kLeftPositions[i], kRightPosition, reports[i]);
    const std::vector<double> writes = TimesToReport(
        bus, "WriteFile", NoPreparation,
        [&](int i) {
            DWORD written = 0;
            WriteFile(pad, reports[i % 2], length, &written, nullptr);
        },
        IsDualSenseMotors);
    if (writes.empty())
        return;
    const std::string conditions = "DirectInput entry 0, the bus's DualSense on USB; its " + std::to_string(length) +
                                   "-byte output report written to its HID interface; the left slider between 60 "
                                   "and 61, so each step changes the strong motor's speed";
    Gather(&rows->dualSenseSteps, began, conditions, steps);
    Gather(&rows->dualSenseWrites, began, conditions, writes);
}

void GatherJoystickSlider(HWND panel, HANDLE bus, SliderRows* rows)
{
    if (!SelectEntryAndSliders(panel, L"DirectInput0\uFF1A")) {
        std::fprintf(stderr, "bench: the panel lists no DirectInput entry 0\n");
        return;
    }
    const Mark began = MarkNow();
    // Nothing of this process is acquired yet.
    const std::vector<double> plainSends = SendTimes(panel);
    SetForegroundWindow(panel);
    if (GetForegroundWindow() != panel)
        std::fprintf(stderr, "bench: the panel is not in the foreground, so DirectInput plays no force\n");
    // The first step creates the effect; the call alone then drives the same one.
    const std::vector<double> steps = TimesToReport(
        bus, "a slider step", [&](int i) { MoveLeftSlider(panel, i); }, [&](int) { SendDragStep(panel); },
        IsJoystickStart);
    IDirectInputDevice8W* device = controllerTable.devices.empty() ? nullptr : controllerTable.devices[0];
    IDirectInputEffect* effect = controllerTable.constantForce;
    if (steps.empty() || !device || !effect) {
        std::fprintf(stderr, "bench: the DirectInput entry got no device or no effect\n");
        return;
    }
    DWORD axes[2];
    LONG direction[2];
    DICONSTANTFORCE force;
    DIEFFECT parameters = {};
    const std::vector<double> calls = TimesToReport(
        bus, "Acquire + SetParameters",
        [&](int i) { parameters = ForceAt(kLeftPositions[i % 2], axes, direction, &force); },
        [&](int) {
            device->Acquire();
            effect->SetParameters(&parameters, DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
        },
        IsJoystickStart);
    if (calls.empty())
        return;
    const std::string conditions = "DirectInput entry 0, the bus's force-feedback joystick, " +
                                   std::to_string(controllerTable.ffAxisCounts[0]) +
                                   " force-feedback axes; Wine's DirectInput; panel in the foreground, device "
                                   "acquired exclusively; the left slider between 60 and 61, so each step sends "
                                   "a constant force, an effect and a start report";
    Gather(&rows->joystickSteps, began, conditions, steps);
    Gather(&rows->joystickCalls, began, conditions, calls);

    // Wine's DirectInput hooks the messages sent in a thread while a device acquired there with
    // a foreground cooperative level stays acquired, as the joystick now is.
    const std::vector<double> hookedSends = SendTimes(panel);
    const std::string sends = "TBM_GETPOS to a slider, the joystick acquired in the foreground; a step sends " +
                              std::to_string(MessagesSentByStep(panel)) + " (counted by a hook of its own)";
    Gather(&rows->hookedSends, began, sends, hookedSends);
    Gather(&rows->plainSends, began, sends, plainSends);
}

void PrintSliderRows(const SliderRows& rows)
{
    PrintRow(rows.padSteps, Duration, "Wine's XInputSetState alone, to the report, as often in the same rounds",
             &rows.padCalls);
    PrintRow(rows.lookUps, Duration);
    PrintRow(rows.dualSenseSteps, Duration,
             "WriteFile of the same report alone, to the report, as often in the same rounds", &rows.dualSenseWrites);
    PrintRow(rows.joystickSteps, Duration,
             "Wine's Acquire + SetParameters alone, to the start report, as often in the same rounds",
             &rows.joystickCalls);
    PrintRow(rows.hookedSends, Duration, "the same before anything was acquired, as often in the same rounds",
             &rows.plainSends);
}
