// The scan: DirectInput's game controllers, prepared for force feedback and labelled
// as XInput or DirectInput entries of the controller list.
#include "controllers/controller_scan.h"

#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "controllers/list_entry.h"
#include "controllers/xinput_product.h"
#include "platform/directinput.h"
#include "platform/window_rect.h"
#include "platform/xinput.h"

#include <vector>

namespace {

constexpr int kListHeight = 256;
constexpr DWORD kMaxEffectAxes = 2;

HINSTANCE WindowInstance(HWND window)
{
#ifdef _WIN64
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
#else
    return reinterpret_cast<HINSTANCE>(GetWindowLongW(window, GWL_HINSTANCE));
#endif
}

void ProbeXInputUsers()
{
    ControllerTable& table = controllerTable;
    table.xinputAnswered = 0;
    for (DWORD user = 0; user < XUSER_MAX_COUNT; ++user) {
        XINPUT_STATE state;
        if (GetXInputState(user, &state) == ERROR_SUCCESS)
            table.xinputUsers[table.xinputAnswered++] = static_cast<int>(user);
    }
}

void EmptyList(HWND list)
{
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        SendMessageW(list, CB_DELETESTRING, 0, 0);
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

// Without the list's rectangle there is no width to keep: the list stays as it is.
void SetListHeight(HWND list)
{
    RECT rect;
    if (!GetWindowRectangle(list, &rect))
        return;
    SetWindowPos(list, nullptr, 0, 0, rect.right - rect.left, kListHeight, SWP_NOMOVE);
}

bool IsUnlisted(DWORD devType)
{
    const BYTE type = GET_DIDEVICE_TYPE(devType);
    return type == DI8DEVTYPE_KEYBOARD ||
           (type == DI8DEVTYPE_SUPPLEMENTAL &&
            GET_DIDEVICE_SUBTYPE(devType) == DI8DEVTYPESUPPLEMENTAL_UNKNOWN);
}

// Takes the slot directInputListed for a new device object. An XInput product listed
// just before left its object there; nothing names it, so it is let go first.
void TakeSlot(int slot)
{
    ControllerTable& table = controllerTable;
    ResizeSlots(static_cast<size_t>(slot) + 1);
    ReleaseDevices(static_cast<size_t>(slot));
    table.ffAxisCounts[slot] = 0;
}

void PrepareDevice(IDirectInputDevice8W* device, DWORD* ffAxisCount)
{
    device->SetDataFormat(&c_dfDIJoystick);
    device->SetCooperativeLevel(controllerTable.panel, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    device->EnumObjects(AxisEnumProc, ffAxisCount, DIDFT_AXIS);
    if (*ffAxisCount > kMaxEffectAxes)
        *ffAxisCount = kMaxEffectAxes;
}

// Counts a listed device in the scan's counters and gives its entry's kind and number.
// XInput knows only the users that answered this scan. A product beyond them keeps its
// place in the count but is listed under its DirectInput slot: the user still sees the
// controller, and no entry ever names a user index that no controller answered to.
EntryKind CountAndNumberEntry(bool xinputProduct, int* number)
{
    ControllerTable& table = controllerTable;
    if (xinputProduct) {
        const int listed = table.xinputListed++;
        if (listed < table.xinputAnswered) {
            *number = table.xinputUsers[listed];
            return EntryKind::XInput;
        }
    }
    *number = table.directInputListed++;
    return EntryKind::DirectInput;
}

} // namespace

void ScanControllers(HWND window)
{
    ControllerTable& table = controllerTable;
    const HINSTANCE instance = WindowInstance(window);
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    HWND list = GetDlgItem(table.panel, IDC_CONTROLLER_LIST);
    EnableWindow(list, FALSE);

    CreateDirectInput(instance, &table.directInput);
    ProbeXInputUsers();
    EmptyList(list);
    if (table.directInput) {
        // One walk of WMI serves every device of the scan, and only this scan.
        std::vector<DWORD> xinputProducts = ListXInputProducts();
        table.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, DeviceEnumProc, &xinputProducts,
                                       DIEDFL_ATTACHEDONLY);
    }

    SetListHeight(list);
    EnableWindow(list, TRUE);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

BOOL CALLBACK DeviceEnumProc(const DIDEVICEINSTANCEW* deviceInstance, void* context)
{
    ControllerTable& table = controllerTable;
    const std::vector<DWORD>& xinputProducts = *static_cast<const std::vector<DWORD>*>(context);
    if (IsUnlisted(deviceInstance->dwDevType)) {
        if (IsXInputProduct(xinputProducts, deviceInstance->guidProduct))
            ++table.xinputListed;
        return DIENUM_CONTINUE;
    }

    const int slot = table.directInputListed;
    TakeSlot(slot);
    table.directInput->CreateDevice(deviceInstance->guidInstance, &table.devices[slot], nullptr);
    if (table.devices[slot])
        PrepareDevice(table.devices[slot], &table.ffAxisCounts[slot]);

    const bool xinputProduct = IsXInputProduct(xinputProducts, deviceInstance->guidProduct);
    int number = 0;
    const EntryKind kind = CountAndNumberEntry(xinputProduct, &number);
    wchar_t text[kEntryTextSize];
    FormatListEntry(text, kind, number, deviceInstance->tszProductName,
                    ARRAYSIZE(deviceInstance->tszProductName));
    SendMessageW(GetDlgItem(table.panel, IDC_CONTROLLER_LIST), CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(text));
    return DIENUM_CONTINUE;
}

BOOL CALLBACK AxisEnumProc(const DIDEVICEOBJECTINSTANCEW* objectInstance, void* context)
{
    DIPROPRANGE range = {};
    range.diph.dwSize = sizeof(DIPROPRANGE);
    range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    range.diph.dwObj = objectInstance->dwType;
    range.diph.dwHow = DIPH_BYID;
    range.lMin = -1000;
    range.lMax = 1000;

    IDirectInputDevice8W* device = controllerTable.devices[controllerTable.directInputListed];
    if (FAILED(device->SetProperty(DIPROP_RANGE, &range.diph)))
        return DIENUM_STOP;
    if (objectInstance->dwFlags & DIDOI_FFACTUATOR)
        ++*static_cast<DWORD*>(context);
    return DIENUM_CONTINUE;
}
