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

// The kind of child the slot is to hold, 0 for none.
UINT32 WantedKind(UINT32 slot, int joysticks, int pads)
{
    const int index = static_cast<int>(slot / 2);
    if (slot % 2 == 0)
        return index < joysticks ? VBUS_JOYSTICK : 0;
    return index < pads ? VBUS_PAD : 0;
}

// Unplugs the children not wanted and plugs the wanted ones that are missing. A slot's
// kind never changes, so no slot is plugged while its previous child is still going.
bool PlugWanted(HANDLE bus, int joysticks, int pads)
{
    VbusSlots slots = {};
    if (!ReadSlots(bus, &slots)) {
        std::fprintf(stderr, "bench: the bus did not tell its slots (error %lu)\n", GetLastError());
        return false;
    }
    for (UINT32 slot = 0; slot < VBUS_SLOTS; ++slot) {
        const UINT32 kind = WantedKind(slot, joysticks, pads);
        const bool plugged = slots.slots[slot].plugged != 0;
        const bool refused = (!kind && plugged && !UnplugChild(bus, slot)) ||
                             (kind && !plugged && !PlugChild(bus, slot, DefaultChild(kind)));
        if (refused) {
            std::fprintf(stderr, "bench: the bus refused to %s slot %u (error %lu)\n", kind ? "plug" : "unplug",
                         slot, GetLastError());
            return false;
        }
    }
    return true;
}

bool Settled(HANDLE bus, int joysticks, int pads)
{
    VbusSlots slots = {};
    if (!ReadSlots(bus, &slots))
        return false;
    for (UINT32 slot = 0; slot < VBUS_SLOTS; ++slot) {
        const VbusSlotState& state = slots.slots[slot];
        const bool wanted = WantedKind(slot, joysticks, pads) != 0;
        if (wanted ? !state.started : state.exists != 0)
            return false;
    }
    const int users = pads < XUSER_MAX_COUNT ? pads : XUSER_MAX_COUNT;
    return static_cast<int>(ControllersListed()) == joysticks + pads && XInputUsersConnected() == users;
}

} // namespace

bool AttachControllers(HANDLE bus, int joysticks, int pads)
{
    if (!PlugWanted(bus, joysticks, pads))
        return false;
    const ULONGLONG deadline = GetTickCount64() + kAttachTimeoutMs;
    while (!Settled(bus, joysticks, pads)) {
        if (GetTickCount64() >= deadline) {
            std::fprintf(stderr,
                         "bench: %d joysticks and %d pads not seen within %lu s: DirectInput lists %d "
                         "controllers, XInput has %d users\n",
                         joysticks, pads, kAttachTimeoutMs / 1000, static_cast<int>(ControllersListed()), XInputUsersConnected());
            return false;
        }
        Sleep(50);
    }
    VbusSlots slots = {};
    if (ReadSlots(bus, &slots))
        ForgetUnpluggedChildren(slots);
    return true;
}
