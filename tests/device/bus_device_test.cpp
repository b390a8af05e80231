// The bus itself: its children answer the platform as a controller's firmware would.
#include "tests/device/device_fixture.h"

#include <dinput.h>
#include <setupapi.h>
// MinGW-w64 10's header declares hid.dll's functions without C linkage; 12's gives it.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cwctype>

namespace {

using BusDeviceTest = DeviceTest;

// DirectInput puts the product id in the high word of guidProduct.Data1 and the vendor id in the
// low word, so this one number matches both at once.
constexpr DWORD kJoystickProduct = 0x0f0f1209; // product 0F0F, vendor 1209

// Copies out the instance GUID of the first device with the joystick's ids and ends the
// enumeration there. When none matches, nothing is written, so the caller's GUID_NULL still stands
// and means "not listed".
BOOL CALLBACK FindJoystick(const DIDEVICEINSTANCEW* instance, void* found)
{
    if (instance->guidProduct.Data1 != kJoystickProduct)
        return DIENUM_CONTINUE;
    *static_cast<GUID*>(found) = instance->guidInstance;
    return DIENUM_STOP;
}

// Follows one report the whole way: the bus hands it to the child, the HID stack reads it from
// there, and DirectInput turns it into the DIJOYSTATE checked here.
TEST_F(BusDeviceTest, InputFedToTheJoystickReachesDirectInput)
{
    IDirectInput8W* directInput = nullptr;
    ASSERT_EQ(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                 reinterpret_cast<void**>(&directInput), nullptr),
              DI_OK);
    GUID joystick = GUID_NULL;
    directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, FindJoystick, &joystick, DIEDFL_ATTACHEDONLY);
    IDirectInputDevice8W* device = nullptr;
    // SetCooperativeLevel wants a window of this process. A message-only one does, as it is never
    // shown, and background access lets the state be read without focus.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_FALSE(IsEqualGUID(joystick, GUID_NULL)) << "DirectInput does not list the joystick";
    ASSERT_EQ(directInput->CreateDevice(joystick, &device, nullptr), DI_OK);
    // This format lays the data out as a DIJOYSTATE, so the size passed to GetDeviceState below
    // has to be that structure's.
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
    ASSERT_EQ(device->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);

    // X, Y, then the buttons: X at its right end, Y at the top, button 1 down.
    DIJOYSTATE state = {};
    // Each pass feeds the same report again before it reads. That is harmless, as the report holds
    // positions and not movements. X at 255 comes back as 65535, the top of the axis range, and Y
    // at 0 as 0. Bit 0 of the last byte is button 1; button 2 has to stay up, which shows that the
    // bits are not shifted.
    EXPECT_TRUE(WaitFor(
        "the joystick's input read back", [&] {
            SendInput(bus_, VBUS_DEFAULT_JOYSTICK_SLOT, {VBUS_JOYSTICK_INPUT, 255, 0, 1});
            device->Poll();
            return SUCCEEDED(device->GetDeviceState(sizeof(state), &state)) && state.lX == 65535 && state.lY == 0 &&
                   (state.rgbButtons[0] & 0x80) != 0 && (state.rgbButtons[1] & 0x80) == 0;
        },
        kReactionTimeoutMs))
        << "X " << state.lX << ", Y " << state.lY << ", button 1 " << int(state.rgbButtons[0]);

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
    // Ends at the first match or when the interfaces run out. An entry whose details can't be read
    // is skipped, and the index still moves on.
    for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data); ++i) {
        DWORD bytes = 0;
        // Asked without a buffer, this call fails by design and only reports the bytes that the
        // details need.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &bytes, nullptr);
        std::vector<BYTE> buffer(bytes);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // cbSize is the size of the fixed structure, not of the longer buffer that also holds the
        // path; the call checks it.
        detail->cbSize = sizeof(*detail);
        if (bytes == 0 || !SetupDiGetDeviceInterfaceDetailW(set, &data, detail, bytes, nullptr, nullptr))
            continue;
        std::wstring path = detail->DevicePath;
        for (wchar_t& c : path)
            c = static_cast<wchar_t>(std::towlower(c));
        // The id is compared with a lower-case copy, so callers must pass it in lower case. The
        // path is returned as the system spells it.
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
    // The two rows differ in product and serial number, so a string answered for the wrong child
    // shows up as a mismatch.
    const Row rows[] = {
        {"the joystick", L"vid_1209&pid_0f0f", kJoystickName, L"QV000000"},
        {"the pad, whose product string is Wine's own for its ids", L"vid_045e&pid_028e", kPadName, L"QV000001"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring path = HidPathOf(row.id);
        ASSERT_FALSE(path.empty()) << "no HID collection of the child is listed";
        // No read or write access is asked for: the string queries work without it, and the open
        // does not depend on being granted either.
        const HANDLE device = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE) << "the HID collection does not open, error " << GetLastError();
        // The HidD calls take their buffer sizes in bytes, here 256 for 128 characters. The arrays
        // start zeroed because the checks go on to compare them even after a call has failed.
        wchar_t product[128] = {}, manufacturer[128] = {}, serial[128] = {};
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

// The tests below plug their child here beside the two default ones and unplug it after each row,
// so the count of controllers goes from two to three and back.
constexpr UINT32 kPlayStationSlot = 2;
constexpr UINT16 kSony = 0x054c;

// Goes through the enumeration's single context pointer: the key is read by the callback, and the
// instance is written by it, or stays GUID_NULL if nothing matches.
struct DirectInputFind {
    DWORD productKey;
    GUID instance;
};

// Stops at the first device with the key, so two devices with the same ids could not be told apart
// here.
BOOL CALLBACK FindProduct(const DIDEVICEINSTANCEW* instance, void* context)
{
    auto* find = static_cast<DirectInputFind*>(context);
    if (instance->guidProduct.Data1 != find->productKey)
        return DIENUM_CONTINUE;
    find->instance = instance->guidInstance;
    return DIENUM_STOP;
}

// What DirectInput says of the device of a product: its ids, as DIPROP_VIDPID packs them, and
// the path of its HID interface. False when it lists no such device or does not answer.
bool DirectInputIdsAndPath(UINT16 vendorId, UINT16 productId, DWORD* ids, std::wstring* path)
{
    IDirectInput8W* directInput = nullptr;
    if (FAILED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                  reinterpret_cast<void**>(&directInput), nullptr)))
        return false;
    // Product 0x09cc with vendor 0x054c gives the key 0x09cc054c. The cast comes before the shift
    // because a 16-bit id would otherwise be shifted as a signed int, which ids from 0x8000 up
    // would overflow.
    DirectInputFind find = {static_cast<DWORD>(productId) << 16 | vendorId, GUID_NULL};
    directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, FindProduct, &find, DIEDFL_ATTACHEDONLY);
    IDirectInputDevice8W* device = nullptr;
    bool answered = false;
    if (!IsEqualGUID(find.instance, GUID_NULL) &&
        SUCCEEDED(directInput->CreateDevice(find.instance, &device, nullptr))) {
        // Each header gives the size of the whole structure, then its own; object 0 with
        // DIPH_DEVICE means the device itself and not one of its axes or buttons.
        DIPROPDWORD vidPid = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 0};
        DIPROPGUIDANDPATH guidAndPath = {{sizeof(DIPROPGUIDANDPATH), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, {}, {}};
        // The path is not asked for once the ids have failed, yet both results are copied out
        // below. They hold an answer only when the function returns true.
        answered = SUCCEEDED(device->GetProperty(DIPROP_VIDPID, &vidPid.diph)) &&
                   SUCCEEDED(device->GetProperty(DIPROP_GUIDANDPATH, &guidAndPath.diph));
        *ids = vidPid.dwData;
        *path = guidAndPath.wszPath;
        device->Release();
    }
    directInput->Release();
    return answered;
}

// Works on its own copy, so the caller's path keeps its spelling for CreateFileW.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The HID interface that DirectInput names for a PlayStation child declares what the real
// pad's does: a game pad whose longest input, output and feature reports have the real
// lengths, the id first; a pad paired over Bluetooth keeps its Bluetooth id in the path.
TEST_F(BusDeviceTest, EachPlayStationChildDeclaresTheReportLengthsOfTheRealPad)
{
    struct Row {
        const char* name;
        UINT32 kind;
        UINT16 productId;
        const wchar_t* pathPart;
        USHORT input;
        USHORT output;
        USHORT feature;
    };
    // Some rows share a product id and differ only in how the pad is connected. The ids can't tell
    // those apart, but the start of the path can. The path parts are in lower case to match
    // Lower's result.
    const Row rows[] = {
        {"DualShock 4 over USB", VBUS_DUALSHOCK4, 0x09cc, L"\\\\?\\hid#vid_054c&pid_09cc#", 64, 32, 49},
        {"DualSense over USB", VBUS_DUALSENSE, 0x0ce6, L"\\\\?\\hid#vid_054c&pid_0ce6#", 64, 48, 64},
        {"DualSense Edge over USB", VBUS_DUALSENSE_EDGE, 0x0df2, L"\\\\?\\hid#vid_054c&pid_0df2#", 64, 64, 64},
        {"DualShock 4 over Bluetooth", VBUS_DUALSHOCK4_BLUETOOTH, 0x09cc,
         L"\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002054c_pid&09cc#", 78, 78, 41},
        {"DualSense over Bluetooth", VBUS_DUALSENSE_BLUETOOTH, 0x0ce6,
         L"\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002054c_pid&0ce6#", 78, 547, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Plug(kPlayStationSlot, DefaultChild(row.kind)));
        ASSERT_TRUE(WaitForControllers(3));
        DWORD ids = 0;
        std::wstring path;
        ASSERT_TRUE(DirectInputIdsAndPath(kSony, row.productId, &ids, &path))
            << "DirectInput does not list the pad, or does not answer its ids and path";
        EXPECT_EQ(LOWORD(ids), kSony) << "the vendor, in DIPROP_VIDPID's low word";
        EXPECT_EQ(HIWORD(ids), row.productId) << "the product, in DIPROP_VIDPID's high word";
        // With a start position of 0, rfind tries only the beginning of the path, so 0 means that
        // the path starts with this part.
        EXPECT_EQ(Lower(path).rfind(row.pathPart, 0), 0u) << testing::PrintToString(path);

        const HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE) << "the HID interface does not open, error " << GetLastError();
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        HIDP_CAPS caps = {};
        // From here on the checks are EXPECTs, so a wrong length still lets the handle be closed
        // and the child unplugged for the next row.
        EXPECT_TRUE(HidD_GetPreparsedData(device, &preparsed));
        EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
        EXPECT_EQ(caps.UsagePage, 0x01) << "the generic desktop page";
        EXPECT_EQ(caps.Usage, 0x05) << "a game pad";
        EXPECT_EQ(caps.InputReportByteLength, row.input);
        EXPECT_EQ(caps.OutputReportByteLength, row.output);
        EXPECT_EQ(caps.FeatureReportByteLength, row.feature);
        if (preparsed)
            HidD_FreePreparsedData(preparsed);
        CloseHandle(device);
        ASSERT_TRUE(Unplug(kPlayStationSlot));
        // The next row uses the same slot and perhaps the same ids, so DirectInput must have
        // dropped this pad before it is searched again.
        ASSERT_TRUE(WaitForControllers(2));
    }
}

// A write to the HID interface reaches the child as one output report, whole and as written,
// and fails when the child fails every output.
TEST_F(BusDeviceTest, AWriteToAPlayStationChildArrivesWholeAndFailsWhereTheChildFailsOutput)
{
    struct Row {
        const char* name;
        UINT32 flags;
        BOOL written;
    };
    const Row rows[] = {
        {"a DualSense", 0, TRUE},
        {"a DualSense that fails every output", VBUS_FAIL_OUTPUT, FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Plug(kPlayStationSlot,
                         ChildConfig(VBUS_DUALSENSE, kSony, 0x0ce6, L"Wireless Controller", L"", row.flags)));
        ASSERT_TRUE(WaitForControllers(3));
        DWORD ids = 0;
        std::wstring path;
        ASSERT_TRUE(DirectInputIdsAndPath(kSony, 0x0ce6, &ids, &path));
        const HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE) << "error " << GetLastError();

        // Weak motor 64, strong 128, and the last byte set as a light would be.
        BYTE report[48] = {VBUS_DUALSENSE_OUTPUT, 0x03, 0x00, 64, 128};
        // Byte 47 is the last of the 48, so a report cut short on the way would lose it. It also
        // accounts for "other bytes set" in the description below.
        report[47] = 0x5a;
        // Taken just before the write, so that whatever the child received while it was being
        // started is not counted.
        const UINT32 mark = Mark();
        DWORD done = 0;
        // The handle is not opened for overlapped use, so WriteFile returns only once the request
        // is completed, and the records can be read without waiting.
        EXPECT_EQ(WriteFile(device, report, sizeof(report), &done, nullptr), row.written) << "error " << GetLastError();
        CloseHandle(device);
        const std::vector<VbusRecord> received = OfSlot(RecordsSince(mark), kPlayStationSlot);
        // Exactly one record means that the write was neither split nor repeated; the assertion
        // also guards the uses of received[0] below.
        ASSERT_EQ(received.size(), 1u) << Describe(received);
        EXPECT_EQ(received[0].type, static_cast<UINT32>(VBUS_WRITE_REPORT));
        EXPECT_EQ(received[0].length, sizeof(report));
        EXPECT_TRUE(std::equal(report, report + sizeof(report), received[0].bytes)) << Describe(received);
        // A refused output is recorded too, with its bytes, and differs only in this mark. Both
        // sides are made bool before they are compared.
        EXPECT_EQ(received[0].failed != 0, !row.written);
        // Bytes 3 and 4 of the report, 64 and 128, are the weak and the strong motor; the
        // description names the strong one first.
        EXPECT_EQ(DescribeRecord(received[0], VBUS_DUALSENSE),
                  std::string("DualSense: strong 128, weak 64, other bytes set") +
                      (row.written ? "" : " (answered with an error)"));
        ASSERT_TRUE(Unplug(kPlayStationSlot));
        ASSERT_TRUE(WaitForControllers(2));
    }
}

} // namespace
