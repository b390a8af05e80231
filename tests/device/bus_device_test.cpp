// The bus itself: an input report fed to a child reaches its readers as a controller's would.
#include "tests/device/device_fixture.h"

#include <dinput.h>

namespace {

using BusDeviceTest = DeviceTest;

constexpr DWORD kJoystickProduct = 0x0f0f1209; // product 0F0F, vendor 1209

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
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
    ASSERT_EQ(device->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);

    // Report 1: X, Y, then the buttons: X at its right end, Y at the top, button 1 down.
    DIJOYSTATE state = {};
    EXPECT_TRUE(WaitFor("the joystick's input read back", [&] {
        SendInput(bus_, VBUS_DEFAULT_JOYSTICK_SLOT, {1, 255, 0, 1});
        device->Poll();
        return SUCCEEDED(device->GetDeviceState(sizeof(state), &state)) && state.lX == 65535 && state.lY == 0 &&
               (state.rgbButtons[0] & 0x80) != 0 && (state.rgbButtons[1] & 0x80) == 0;
    }, 20000)) << "X " << state.lX << ", Y " << state.lY << ", button 1 " << int(state.rgbButtons[0]);

    device->Unacquire();
    device->Release();
    directInput->Release();
    DestroyWindow(window);
}

} // namespace
