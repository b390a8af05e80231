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

// Every pointer is set to null as it is released, so that releasing twice (a re-scan,
// then the close) releases nothing twice.
void ReleaseTable()
{
    ControllerTable& table = controllerTable;
    for (IDirectInputDevice8W* device : table.devices) {
        if (device)
            device->Unacquire();
    }
    if (table.constantForce) {
        table.constantForce->Release();
        table.constantForce = nullptr;
        table.effectDevice = nullptr;
    }
    for (IDirectInputDevice8W*& device : table.devices) {
        if (device) {
            device->Release();
            device = nullptr;
        }
    }
    if (table.directInput) {
        table.directInput->Release();
        table.directInput = nullptr;
    }
}
