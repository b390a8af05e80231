// The controller table and the release of the interfaces it holds.
#include "controllers/controller_table.h"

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

// Unacquiring a device stops the effects it plays; the effect then goes before its device.
// Every pointer is set to null as it is released, so that releasing twice (a re-scan, then
// the close) releases nothing twice.
void ReleaseDevices(size_t first)
{
    ControllerTable& table = controllerTable;
    bool effectGoes = false;
    for (size_t slot = first; slot < table.devices.size(); ++slot) {
        if (IDirectInputDevice8W* device = table.devices[slot]) {
            device->Unacquire();
            effectGoes = effectGoes || device == table.effectDevice;
        }
    }
    if (effectGoes)
        ReleaseEffect();
    for (size_t slot = first; slot < table.devices.size(); ++slot) {
        IDirectInputDevice8W*& device = table.devices[slot];
        if (device) {
            device->Release();
            device = nullptr;
        }
    }
}

void ReleaseEffect()
{
    ControllerTable& table = controllerTable;
    if (table.constantForce) {
        table.constantForce->Release();
        table.constantForce = nullptr;
        table.effectDevice = nullptr;
    }
}

void ReleaseTable()
{
    ControllerTable& table = controllerTable;
    ReleaseDevices(0);
    if (table.directInput) {
        table.directInput->Release();
        table.directInput = nullptr;
    }
}
