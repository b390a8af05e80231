// The controller table and the release of the interfaces it holds.
#include "controllers/controller_table.h"

#include "platform/hid.h"
#include "vibration/playstation_pad.h"
#include "vibration/vibration.h"

ControllerTable controllerTable;

void ClearTable()
{
    controllerTable.devices.clear();
    controllerTable.ffAxisCounts.clear();
    controllerTable.xinputListed = 0;
    controllerTable.directInputListed = 0;
}

void ResizeSlots(size_t count)
{
    controllerTable.devices.resize(count, nullptr);
    controllerTable.ffAxisCounts.resize(count, 0);
}

namespace {

// Unacquiring a device stops the effects it plays.
void UnacquireDevices(size_t first)
{
    ControllerTable& table = controllerTable;
    for (size_t slot = first; slot < table.devices.size(); ++slot) {
        if (!table.devices[slot])
            continue;
        table.devices[slot]->Unacquire();
        if (table.devices[slot] == table.effectDevice)
            table.effectRunning = false;
    }
}

bool IsAmongDevices(size_t first, const IDirectInputDevice8W* device)
{
    const std::vector<IDirectInputDevice8W*>& devices = controllerTable.devices;
    for (size_t slot = first; slot < devices.size(); ++slot) {
        if (devices[slot] && devices[slot] == device)
            return true;
    }
    return false;
}

// Every pointer is set to null as it is released, so that releasing twice (a re-scan, then
// the close) releases nothing twice.
void ReleaseDeviceObjects(size_t first)
{
    for (size_t slot = first; slot < controllerTable.devices.size(); ++slot) {
        IDirectInputDevice8W*& device = controllerTable.devices[slot];
        if (device) {
            device->Release();
            device = nullptr;
        }
    }
}

} // namespace

// Unacquiring a device stops the effects it plays; the effect then goes before its device.
void ReleaseDevices(size_t first)
{
    UnacquireDevices(first);
    if (IsAmongDevices(first, controllerTable.effectDevice))
        ReleaseEffect();
    if (IsAmongDevices(first, controllerTable.padDevice))
        ReleasePad();
    ReleaseDeviceObjects(first);
}

// Released while it plays a force, an effect may leave its device pushing: it is given zero
// first.
void ReleaseEffect()
{
    ControllerTable& table = controllerTable;
    SilenceEffect();
    if (table.constantForce) {
        table.constantForce->Release();
        table.constantForce = nullptr;
        table.effectDevice = nullptr;
    }
}

void ReleasePad()
{
    ControllerTable& table = controllerTable;
    ClosePadInterface();
    table.padDevice = nullptr;
    table.padProduct = 0;
    table.padReportLength = 0;
}

// No hold, no timer; and before the panel exists, KillTimer would look among the thread's own
// timers.
void ReleaseHold()
{
    ControllerTable& table = controllerTable;
    if (table.heldUser == -1)
        return;
    KillTimer(table.panel, kHoldTimer);
    table.heldUser = -1;
}

// The table holds a reference to its effect whatever device the effect was created on.
void ReleaseTable()
{
    ControllerTable& table = controllerTable;
    UnacquireDevices(0);
    ReleaseEffect();
    ReleasePad();
    ReleaseHold();
    ReleaseDeviceObjects(0);
    if (table.directInput) {
        table.directInput->Release();
        table.directInput = nullptr;
    }
}
