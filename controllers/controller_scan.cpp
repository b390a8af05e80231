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

#include <cwchar>
#include <string>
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

// An XInput product that DirectInput showed and that takes a user: the user is chosen once the
// enumeration has shown them all, since DirectInput's order is not XInput's.
struct XInputProductShown {
    DWORD productKey;
    std::wstring name;
    bool listed; // an unlisted kind takes a user and gets no entry
};

// What one scan knows beside the table, and nothing keeps once it ends.
struct Scan {
    std::vector<DWORD> xinputProducts;
    // By a user's place in xinputUsers: the product key of its pad, where XInput tells it.
    DWORD userProducts[XUSER_MAX_COUNT] = {};
    bool userProductKnown[XUSER_MAX_COUNT] = {};
    std::vector<XInputProductShown> xinputProductsShown;
};

void ProbeXInputUsers(Scan* scan)
{
    ControllerTable& table = controllerTable;
    table.xinputAnswered = 0;
    for (DWORD user = 0; user < XUSER_MAX_COUNT; ++user) {
        XINPUT_STATE state;
        if (GetXInputState(user, &state) != ERROR_SUCCESS)
            continue;
        const int place = table.xinputAnswered++;
        table.xinputUsers[place] = static_cast<int>(user);
        XInputCapabilitiesEx capabilities = {};
        scan->userProductKnown[place] = GetXInputCapabilitiesEx(user, &capabilities) == ERROR_SUCCESS;
        scan->userProducts[place] = static_cast<DWORD>(capabilities.productId) << 16 | capabilities.vendorId;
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

// Counts an XInput product in the scan. XInput knows only the users that answered this scan:
// a product beyond them keeps its place in the count but takes no user, and is listed under its
// DirectInput slot, so that the user still sees the controller and no entry ever names a user
// index that no controller answered to.
bool TakeXInputUser(Scan* scan, const DIDEVICEINSTANCEW* deviceInstance, bool listed)
{
    ControllerTable& table = controllerTable;
    if (table.xinputListed++ >= table.xinputAnswered)
        return false;
    const wchar_t* name = deviceInstance->tszProductName;
    scan->xinputProductsShown.push_back(
        {deviceInstance->guidProduct.Data1, std::wstring(name, wcsnlen(name, ARRAYSIZE(deviceInstance->tszProductName))),
         listed});
    return true;
}

void AddEntry(EntryKind kind, int number, const wchar_t* name, size_t nameCapacity)
{
    wchar_t text[kEntryTextSize];
    FormatListEntry(text, kind, number, name, nameCapacity);
    SendMessageW(GetDlgItem(controllerTable.panel, IDC_CONTROLLER_LIST), CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(text));
}

// The place in xinputUsers of the first user not taken yet; when matching, only a user whose
// pad XInput said has the product's ids counts.
int FreePlace(const Scan& scan, const bool* taken, bool matching, DWORD productKey)
{
    for (int place = 0; place < controllerTable.xinputAnswered; ++place) {
        const bool matches = scan.userProductKnown[place] && scan.userProducts[place] == productKey;
        if (!taken[place] && (matches || !matching))
            return place;
    }
    return -1;
}

// Each product first takes the user whose pad has its ids, the lowest such user first, so that
// pads of one model keep DirectInput's order among them; the products left over then take the
// users left over in DirectInput's order, which is all there is where XInput tells no ids.
// There are never more products than users: TakeXInputUser counted them.
void ListXInputEntries(const Scan& scan)
{
    const std::vector<XInputProductShown>& shown = scan.xinputProductsShown;
    bool taken[XUSER_MAX_COUNT] = {};
    std::vector<int> places(shown.size(), -1);
    for (const bool matching : {true, false}) {
        for (size_t i = 0; i < shown.size(); ++i) {
            if (places[i] < 0)
                places[i] = FreePlace(scan, taken, matching, shown[i].productKey);
            if (places[i] >= 0)
                taken[places[i]] = true;
        }
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].listed)
            AddEntry(EntryKind::XInput, controllerTable.xinputUsers[places[i]], shown[i].name.c_str(),
                     shown[i].name.size());
    }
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
    Scan scan;
    ProbeXInputUsers(&scan);
    EmptyList(list);
    if (table.directInput) {
        // One walk of WMI serves every device of the scan, and only this scan.
        scan.xinputProducts = ListXInputProducts();
        table.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, DeviceEnumProc, &scan, DIEDFL_ATTACHEDONLY);
        ListXInputEntries(scan);
    }

    SetListHeight(list);
    EnableWindow(list, TRUE);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

BOOL CALLBACK DeviceEnumProc(const DIDEVICEINSTANCEW* deviceInstance, void* context)
{
    ControllerTable& table = controllerTable;
    Scan* scan = static_cast<Scan*>(context);
    const bool xinputProduct = IsXInputProduct(scan->xinputProducts, deviceInstance->guidProduct);
    if (IsUnlisted(deviceInstance->dwDevType)) {
        if (xinputProduct)
            TakeXInputUser(scan, deviceInstance, false);
        return DIENUM_CONTINUE;
    }

    const int slot = table.directInputListed;
    TakeSlot(slot);
    table.directInput->CreateDevice(deviceInstance->guidInstance, &table.devices[slot], nullptr);
    if (table.devices[slot])
        PrepareDevice(table.devices[slot], &table.ffAxisCounts[slot]);

    if (xinputProduct && TakeXInputUser(scan, deviceInstance, true))
        return DIENUM_CONTINUE;
    AddEntry(EntryKind::DirectInput, table.directInputListed++, deviceInstance->tszProductName,
             ARRAYSIZE(deviceInstance->tszProductName));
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
