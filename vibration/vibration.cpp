// Slider positions turned into XInput motor speeds, a PlayStation pad's motor speeds or a
// DirectInput force: a constant force, or a periodic effect on a device that offers none.
#include "vibration/vibration.h"

#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "controllers/list_entry.h"
#include "vibration/playstation_pad.h"
#include "vibration/xinput_hold.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

namespace {

static_assert(sizeof(DIEFFECT) == (sizeof(void*) == 8 ? 80 : 56),
              "DIEFFECT must be the DirectInput 6+ layout, dwStartDelay included");

// Both sliders at 100 would give 14142; beyond the documented range Wine's DirectInput
// plays a wrong force where Windows truncates, so the strongest force is the same everywhere.
constexpr LONG kMaxMagnitude = DI_FFNOMINALMAX;

// The trackbar's default range, which another process can change: a position beyond it
// would make a speed that a 16-bit field cannot hold, or a force beyond LONG's range.
constexpr LRESULT kMaxPosition = 100;

LRESULT SliderPosition(HWND panel, int id)
{
    const LRESULT position = SendMessageW(GetDlgItem(panel, id), TBM_GETPOS, 0, 0);
    return std::clamp<LRESULT>(position, 0, kMaxPosition);
}

WORD MotorSpeed(LRESULT position)
{
    return static_cast<WORD>(static_cast<double>(position) * 655.35);
}

// The XInput user that an entry names, or -1. An entry that another process added can carry
// any number, or none at all (-1): XInput knows only the users 0 to 3.
int XInputUserOf(const wchar_t* text)
{
    if (ListEntryKind(text) != EntryKind::XInput)
        return -1;
    const long user = ListEntryNumber(text);
    return user >= 0 && user < XUSER_MAX_COUNT ? static_cast<int>(user) : -1;
}

// 20 Hz, in microseconds: a vibration that a force-feedback stick or wheel can play and a
// hand feels as one. Linux's rumble emulation plays a periodic effect at its magnitude alone.
constexpr DWORD kPeriodMicroseconds = 50000;

// The periodic effects in the order they are tried on a device without a constant force.
const GUID* const kPeriodicEffects[] = {&GUID_Sine, &GUID_Square, &GUID_Triangle, &GUID_SawtoothUp,
                                        &GUID_SawtoothDown};

// The force's type-specific parameters for either kind of effect.
struct ForceParameters {
    DICONSTANTFORCE constant;
    DIPERIODIC periodic;
};

bool Offers(IDirectInputDevice8W* device, REFGUID kind)
{
    DIEFFECTINFOW info = {};
    info.dwSize = sizeof(info);
    return SUCCEEDED(device->GetEffectInfo(&info, kind));
}

// A device that offers neither kind gets the constant force, whose creation then fails.
const GUID& EffectFor(IDirectInputDevice8W* device)
{
    if (Offers(device, GUID_ConstantForce))
        return GUID_ConstantForce;
    for (const GUID* kind : kPeriodicEffects) {
        if (Offers(device, *kind))
            return *kind;
    }
    return GUID_ConstantForce;
}

void UseParameters(bool periodic, ForceParameters* parameters, DIEFFECT* effect)
{
    if (periodic) {
        effect->cbTypeSpecificParams = sizeof(DIPERIODIC);
        effect->lpvTypeSpecificParams = &parameters->periodic;
    } else {
        effect->cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
        effect->lpvTypeSpecificParams = &parameters->constant;
    }
}

// An effect plays on the device object it was created on; an entry that names another
// device needs an effect of its own. Which effects a device offers is asked only when one is
// to be created.
void EnsureEffectOn(IDirectInputDevice8W* device, ForceParameters* parameters, DIEFFECT* effect)
{
    ControllerTable& table = controllerTable;
    if (table.effectDevice != device)
        ReleaseEffect();
    if (table.constantForce)
        return;
    const GUID& kind = EffectFor(device);
    const bool periodic = kind != GUID_ConstantForce;
    UseParameters(periodic, parameters, effect);
    device->CreateEffect(kind, effect, &table.constantForce, nullptr);
    if (table.constantForce) {
        table.effectDevice = device;
        table.effectPeriodic = periodic;
    }
}

// The slot of a DirectInput entry whose device object the scan made, or -1. An entry that
// another process added can carry any number.
long SlotOf(const wchar_t* text)
{
    const std::vector<IDirectInputDevice8W*>& devices = controllerTable.devices;
    if (ListEntryKind(text) != EntryKind::DirectInput)
        return -1;
    const long slot = ListEntryNumber(text);
    if (slot < 0 || static_cast<size_t>(slot) >= devices.size() || !devices[static_cast<size_t>(slot)])
        return -1;
    return slot;
}

void ApplyDirectInput(long slot, LRESULT left, LRESULT right)
{
    ControllerTable& table = controllerTable;
    IDirectInputDevice8W* device = table.devices[static_cast<size_t>(slot)];
    if (DrivePlayStationPad(device, left, right))
        return;

    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {static_cast<LONG>(left * 100), static_cast<LONG>(right * 100)};
    const double x = direction[0];
    const double y = direction[1];
    const LONG magnitude = std::min(static_cast<LONG>(std::sqrt(x * x + y * y)), kMaxMagnitude);
    ForceParameters parameters = {{magnitude}, {static_cast<DWORD>(magnitude), 0, 0, kPeriodMicroseconds}};
    DIEFFECT effect = {};
    effect.dwSize = sizeof(DIEFFECT);
    effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    effect.dwDuration = INFINITE;
    effect.dwSamplePeriod = 0;
    effect.dwGain = DI_FFNOMINALMAX;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.dwTriggerRepeatInterval = 0;
    effect.cAxes = table.ffAxisCounts[slot];
    effect.rgdwAxes = axes;
    effect.rglDirection = direction;
    effect.lpEnvelope = nullptr;
    effect.dwStartDelay = 0;

    device->Acquire();
    EnsureEffectOn(device, &parameters, &effect);
    if (!table.constantForce)
        return;
    UseParameters(table.effectPeriodic, &parameters, &effect);
    table.effectRunning = magnitude != 0;
    table.constantForce->SetParameters(&effect, DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
}

// CB_GETLBTEXT takes no buffer size: only a text known to fit is fetched.
bool SelectedEntryText(HWND panel, wchar_t (&text)[kEntryTextSize])
{
    HWND list = GetDlgItem(panel, IDC_CONTROLLER_LIST);
    const WPARAM entry = static_cast<WPARAM>(controllerTable.selectedEntry);
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, entry, 0);
    if (length == CB_ERR || length >= static_cast<LRESULT>(kEntryTextSize))
        return false;
    // Without the list both messages answer 0, and nothing fills the buffer: only a copy of
    // the whole length asked for is a text.
    return list && SendMessageW(list, CB_GETLBTEXT, entry, reinterpret_cast<LPARAM>(text)) == length;
}

// Another process can change the chosen entry's text: whatever ran before that the entry no
// longer names is not left running while the panel drives another controller.
void ApplyToEntry(const wchar_t* text, LRESULT left, LRESULT right)
{
    ControllerTable& table = controllerTable;
    const int user = XInputUserOf(text);
    const long slot = SlotOf(text);
    IDirectInputDevice8W* device = slot == -1 ? nullptr : table.devices[static_cast<size_t>(slot)];
    if (user != table.heldUser)
        SilenceHeldUser();
    if (device != table.effectDevice)
        SilenceEffect();
    if (device != table.padDevice)
        SilencePad();
    if (user != -1)
        SendXInputSpeeds(static_cast<DWORD>(user), {MotorSpeed(left), MotorSpeed(right)});
    else if (device)
        ApplyDirectInput(slot, left, right);
}

} // namespace

void ApplyVibration(HWND panel)
{
    wchar_t text[kEntryTextSize];
    if (!SelectedEntryText(panel, text))
        return;
    const LRESULT left = SliderPosition(panel, IDC_LEFT_SLIDER);
    const LRESULT right = SliderPosition(panel, IDC_RIGHT_SLIDER);
    ApplyToEntry(text, left, right);
}

// Not the sliders' positions: another process can raise a slider's minimum, and a thumb put
// back to 0 then still reads more than 0.
void SilenceVibration(HWND panel)
{
    wchar_t text[kEntryTextSize];
    if (SelectedEntryText(panel, text))
        ApplyToEntry(text, 0, 0);
}

// The type-specific parameters alone: a force of zero needs neither axes nor a direction.
void SilenceEffect()
{
    ControllerTable& table = controllerTable;
    if (!table.effectRunning)
        return;
    table.effectRunning = false;
    ForceParameters parameters = {{0}, {0, 0, 0, kPeriodMicroseconds}};
    DIEFFECT effect = {};
    effect.dwSize = sizeof(DIEFFECT);
    UseParameters(table.effectPeriodic, &parameters, &effect);
    table.constantForce->SetParameters(&effect, DIEP_TYPESPECIFICPARAMS);
}

void SilenceDriven()
{
    SilenceHeldUser();
    SilenceEffect();
    SilencePad();
}
