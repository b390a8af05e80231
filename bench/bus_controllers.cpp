#include "bench/bus_controllers.h"

#include "platform/xinput.h"
#include "tests/device/bus/device_link.h"

#include <cstdio>

namespace {

// Plug and Play installs a child's stack in about a second; several come one after another.
constexpr DWORD kAttachTimeoutMs = 30000;

int XInputUsersConnected()
{
    int count = 0;
    for (DWORD user = 0; user < XUSER_MAX_COUNT; ++user) {
        XINPUT_STATE state;
        count += GetXInputState(user, &state) == ERROR_SUCCESS;
    }
    return count;
}

constexpr UINT32 kDualSenseSlot = 2;

// What is wanted where.
struct Wanted {
    int joysticks;
    int pads;
    bool dualSense;
};

// The kind of child the slot is to hold, 0 for none.
UINT32 WantedKind(UINT32 slot, const Wanted& wanted)
{
    if (wanted.dualSense && slot == kDualSenseSlot)
        return VBUS_DUALSENSE;
    const int index = static_cast<int>(slot / 2);
    if (slot % 2 == 0)
        return index < wanted.joysticks ? VBUS_JOYSTICK : 0;
    return index < wanted.pads ? VBUS_PAD : 0;
}

// Unplugs the children not wanted, or not of the kind wanted in their slot, and plugs the
// wanted ones whose slot is free: a slot whose child is still going is plugged at a later call.
bool PlugWanted(HANDLE bus, const Wanted& wanted)
{
    VbusSlots slots = {};
    if (!ReadSlots(bus, &slots)) {
        std::fprintf(stderr, "bench: the bus did not tell its slots (error %lu)\n", GetLastError());
        return false;
    }
    for (UINT32 slot = 0; slot < VBUS_SLOTS; ++slot) {
        const UINT32 kind = WantedKind(slot, wanted);
        const VbusSlotState& state = slots.slots[slot];
        const bool unplug = state.plugged && state.kind != kind;
        const bool plug = kind && !state.plugged && !state.exists;
        const bool refused = (unplug && !UnplugChild(bus, slot)) || (plug && !PlugChild(bus, slot, DefaultChild(kind)));
        if (refused) {
            std::fprintf(stderr, "bench: the bus refused to %s slot %u (error %lu)\n", unplug ? "unplug" : "plug",
                         slot, GetLastError());
            return false;
        }
    }
    return true;
}

bool Settled(HANDLE bus, const Wanted& wanted)
{
    VbusSlots slots = {};
    if (!ReadSlots(bus, &slots))
        return false;
    for (UINT32 slot = 0; slot < VBUS_SLOTS; ++slot) {
        const VbusSlotState& state = slots.slots[slot];
        const UINT32 kind = WantedKind(slot, wanted);
        if (kind ? !state.started || state.kind != kind : state.exists != 0)
            return false;
    }
    const int users = wanted.pads < XUSER_MAX_COUNT ? wanted.pads : XUSER_MAX_COUNT;
    return static_cast<int>(ControllersListed()) == wanted.joysticks + wanted.pads + (wanted.dualSense ? 1 : 0) &&
           XInputUsersConnected() == users;
}

} // namespace

bool AttachControllers(HANDLE bus, int joysticks, int pads, bool dualSense)
{
    const Wanted wanted = {joysticks, pads, dualSense};
    const ULONGLONG deadline = GetTickCount64() + kAttachTimeoutMs;
    for (;;) {
        if (!PlugWanted(bus, wanted))
            return false;
        if (Settled(bus, wanted))
            break;
        if (GetTickCount64() >= deadline) {
            std::fprintf(stderr,
                         "bench: %d joysticks, %d pads and %d DualSense not seen within %lu s: DirectInput lists %d "
                         "controllers, XInput has %d users\n",
                         joysticks, pads, dualSense ? 1 : 0, kAttachTimeoutMs / 1000,
                         static_cast<int>(ControllersListed()), XInputUsersConnected());
            return false;
        }
        Sleep(50);
    }
    VbusSlots slots = {};
    if (ReadSlots(bus, &slots))
        ForgetUnpluggedChildren(slots);
    return true;
}
