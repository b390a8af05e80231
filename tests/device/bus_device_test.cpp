// The bus itself: its children answer the platform as a controller's firmware would.
#include "tests/device/device_fixture.h"

#include <dinput.h>
#include <setupapi.h>
// MinGW-w64 10's header declares hid.dll's functions without C linkage; 12's gives it.
extern "C" {
#include <hidsdi.h>
}

#include <cwctype>

namespace {

using BusDeviceTest = DeviceTest;

// DirectInput packs a HID device's ids into the first field of guidProduct, the product in the
// high half and the vendor in the low half.
constexpr DWORD kJoystickProduct = 0x0f0f1209; // product 0F0F, vendor 1209

// Writes to the caller's GUID only on a match, so a GUID that starts as GUID_NULL and is still
// GUID_NULL after the enumeration means that the joystick was not listed.
BOOL CALLBACK FindJoystick(const DIDEVICEINSTANCEW* instance, void* found)
{
    if (instance->guidProduct.Data1 != kJoystickProduct)
        return DIENUM_CONTINUE;
    *static_cast<GUID*>(found) = instance->guidInstance;
    return DIENUM_STOP;
}

TEST_F(BusDeviceTest, InputFedToTheJoystickReachesDirectInput)
{
    IDirectInput8W* directInput = nullptr;
    ASSERT_EQ(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                 reinterpret_cast<void**>(&directInput), nullptr), DI_OK);
    GUID joystick = GUID_NULL;
    directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, FindJoystick, &joystick, DIEDFL_ATTACHEDONLY);
    IDirectInputDevice8W* device = nullptr;
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_FALSE(IsEqualGUID(joystick, GUID_NULL)) << "DirectInput does not list the joystick";
    ASSERT_EQ(directInput->CreateDevice(joystick, &device, nullptr), DI_OK);
    // The format has to be set before Acquire, and it fixes the layout that GetDeviceState fills:
    // c_dfDIJoystick goes with DIJOYSTATE.
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
    // Background access lets the device be read although this window is never shown and never has
    // the focus.
    ASSERT_EQ(device->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);

    // X, Y, then the buttons: X at its right end, Y at the top, button 1 down.
    DIJOYSTATE state = {};
    EXPECT_TRUE(WaitFor("the joystick's input read back", [&] {
        // The report is sent anew at each attempt, so one that went by before DirectInput was
        // reading costs only a retry. The axis bytes 255 and 0 are read back at the ends of
        // DirectInput's range, 65535 and 0, and the last byte, 1, sets the first button's bit
        // alone, so rgbButtons[0] has its high bit set and rgbButtons[1] has not.
        SendInput(bus_, VBUS_DEFAULT_JOYSTICK_SLOT, {VBUS_JOYSTICK_INPUT, 255, 0, 1});
        device->Poll();
        return SUCCEEDED(device->GetDeviceState(sizeof(state), &state)) && state.lX == 65535 && state.lY == 0 &&
               (state.rgbButtons[0] & 0x80) != 0 && (state.rgbButtons[1] & 0x80) == 0;
    }, kReactionTimeoutMs)) << "X " << state.lX << ", Y " << state.lY << ", button 1 " << int(state.rgbButtons[0]);

    device->Unacquire();
    device->Release();
    directInput->Release();
    DestroyWindow(window);
}

// The path of the first HID collection whose path names the id, or an empty one.
std::wstring HidPathOf(const std::wstring& id)
{
    GUID hid = {};
    HidD_GetHidGuid(&hid);
    const HDEVINFO set = SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return L"";
    std::wstring found;
    SP_DEVICE_INTERFACE_DATA data = {sizeof(data)};
    // The loop ends at the first match, or when the enumeration has no interface left at index i.
    for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data); ++i) {
        DWORD bytes = 0;
        // Called without a buffer, this fails and only reports how many bytes the detail takes;
        // the second call then fills a buffer of that size. The cbSize it wants is that of the
        // fixed structure, not of the buffer.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &bytes, nullptr);
        std::vector<BYTE> buffer(bytes);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(*detail);
        if (bytes == 0 || !SetupDiGetDeviceInterfaceDetailW(set, &data, detail, bytes, nullptr, nullptr))
            continue;
        std::wstring path = detail->DevicePath;
        for (wchar_t& c : path)
            c = static_cast<wchar_t>(std::towlower(c));
        // The comparison runs on a lowercased copy, so the id must be given in lower case; the
        // path returned keeps the spelling that the platform gave it.
        if (path.find(id) != std::wstring::npos)
            found = detail->DevicePath;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Wine's HID class driver asks a device for its strings, on a program's behalf and, from
// Wine 10 on, for the serial number when it starts the device: each child answers them all.
TEST_F(BusDeviceTest, EachChildAnswersEveryStringAsFirmwareWould)
{
    struct Row {
        const char* name;
        const wchar_t* id;
        const wchar_t* product;
        const wchar_t* serial;
    };
    const Row rows[] = {
        {"the joystick", L"vid_1209&pid_0f0f", kJoystickName, L"QV000000"},
        {"the pad, whose product string is Wine's own for its ids", L"vid_045e&pid_028e", kPadName, L"QV000001"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring path = HidPathOf(row.id);
        ASSERT_FALSE(path.empty()) << "no HID collection of the child is listed";
        // The string queries need neither read nor write access, so none is asked for, and sharing
        // both lets the open succeed while others hold the device.
        const HANDLE device = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE) << "the HID collection does not open, error " << GetLastError();
        // Zeroed buffers leave an empty string after a query that fails, so the comparisons below
        // then report a plain mismatch.
        wchar_t product[128] = {}, manufacturer[128] = {}, serial[128] = {};
        // The size is in bytes, not characters: 256 for these 128 units. The checks go on after a
        // failure, so one run tells about all three strings.
        EXPECT_TRUE(HidD_GetProductString(device, product, sizeof(product))) << "the product string";
        EXPECT_TRUE(HidD_GetManufacturerString(device, manufacturer, sizeof(manufacturer)))
            << "the manufacturer string";
        EXPECT_TRUE(HidD_GetSerialNumberString(device, serial, sizeof(serial))) << "the serial number";
        EXPECT_EQ(std::wstring(product), row.product);
        EXPECT_EQ(std::wstring(manufacturer), L"Quendal");
        EXPECT_EQ(std::wstring(serial), row.serial);
        CloseHandle(device);
    }
}

} // namespace
