// XInput 1.4: which users are connected, the ids of their pads, and their motor speeds.
#include "platform/xinput.h"

namespace {

// XInputGetCapabilitiesEx is undocumented. xinput1_4 exports it by ordinal only, 108, on
// Windows 8 and later and on Wine 10; Wine 8 has none. Its layout and its first argument,
// which must be 1, are what public controller libraries have relied on for years. Whoever
// calls it copes with its absence and its failure.
constexpr WORD kGetCapabilitiesExOrdinal = 108;
constexpr DWORD kGetCapabilitiesExReserved = 1;

using GetCapabilitiesExProc = DWORD(WINAPI*)(DWORD reserved, DWORD userIndex, DWORD flags,
                                             XInputCapabilitiesEx* capabilities);

} // namespace

DWORD GetXInputState(DWORD userIndex, XINPUT_STATE* state)
{
    return XInputGetState(userIndex, state);
}

DWORD SetXInputState(DWORD userIndex, XINPUT_VIBRATION* vibration)
{
    return XInputSetState(userIndex, vibration);
}

// The program imports xinput1_4, so the module is loaded for as long as the program runs.
DWORD GetXInputCapabilitiesEx(DWORD userIndex, XInputCapabilitiesEx* capabilities)
{
    HMODULE xinput = GetModuleHandleW(L"xinput1_4.dll");
    FARPROC found = xinput ? GetProcAddress(xinput, MAKEINTRESOURCEA(kGetCapabilitiesExOrdinal)) : nullptr;
    if (!found)
        return ERROR_PROC_NOT_FOUND;
    const auto getCapabilitiesEx = reinterpret_cast<GetCapabilitiesExProc>(reinterpret_cast<void*>(found));
    return getCapabilitiesEx(kGetCapabilitiesExReserved, userIndex, 0, capabilities);
}
