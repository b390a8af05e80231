// The held XInput speeds, and the panel's timer that renews them.
#include "vibration/xinput_hold.h"

#include "controllers/controller_table.h"
#include "platform/xinput.h"

namespace {

// A quarter of winebus's cut-off of 1000 ms: a busy thread or a slow machine that delays a
// tick or two still renews the speeds well before the rumble ends.
constexpr UINT kHoldPeriodMs = 250;

// The speeds that slider positions give are multiples of 655.35 cut to an integer: none is
// 1, so a flipped speed is never 0 and a motor that runs never stops for a renewal. The
// difference of 1 in 65535 lies below every pad's resolution (Xbox pads take the high byte).
WORD Flipped(WORD speed)
{
    return speed == 0 ? 0 : static_cast<WORD>(speed ^ 1);
}

} // namespace

// The table is brought up to date before the call: whatever reaches the panel while XInput
// works meets the hold as it will be.
void SendXInputSpeeds(DWORD user, XINPUT_VIBRATION vibration)
{
    ControllerTable& table = controllerTable;
    if (vibration.wLeftMotorSpeed == 0 && vibration.wRightMotorSpeed == 0) {
        ReleaseHold();
    } else {
        if (table.heldUser == -1)
            SetTimer(table.panel, kHoldTimer, kHoldPeriodMs, nullptr);
        table.heldUser = static_cast<int>(user);
        table.heldVibration = vibration;
    }
    SetXInputState(user, &vibration);
}

void RenewHeldSpeeds()
{
    ControllerTable& table = controllerTable;
    if (table.heldUser == -1)
        return;
    XINPUT_VIBRATION& held = table.heldVibration;
    held.wLeftMotorSpeed = Flipped(held.wLeftMotorSpeed);
    held.wRightMotorSpeed = Flipped(held.wRightMotorSpeed);
    SetXInputState(static_cast<DWORD>(table.heldUser), &held);
}

void SilenceHeldUser()
{
    ControllerTable& table = controllerTable;
    if (table.heldUser == -1)
        return;
    const DWORD user = static_cast<DWORD>(table.heldUser);
    ReleaseHold();
    XINPUT_VIBRATION zero = {};
    SetXInputState(user, &zero);
}
