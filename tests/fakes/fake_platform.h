// What the fake platform answers and what it was asked: the test build links these in
// place of DirectInput, XInput, the WMI locator, the mouse and window rectangles.
#pragma once

#include "tests/fakes/fake_com.h"

#include <windows.h>
#include <dinput.h>
#include <xinput.h>

#include <functional>
#include <string>
#include <vector>

struct FakeAxis {
    bool ffActuator = false;
    bool rangeFails = false;
};

// One game controller as DirectInput enumerates it.
struct FakeDevice {
    std::wstring name;
    DWORD devType = DI8DEVTYPE_GAMEPAD;
    DWORD productKey = 0; // guidProduct.Data1: product id << 16 | vendor id
    bool createFails = false;
    std::vector<FakeAxis> axes;
    // The name its calls are recorded under; the product name's ASCII when empty.
    std::string label;
    // A detached device is not enumerated, and its objects' calls fail as for a lost device.
    bool attached = true;
    // What the device object's calls answer; a test may change them while it lives.
    HRESULT setDataFormatResult = DI_OK;
    HRESULT setCooperativeLevelResult = DI_OK;
    HRESULT enumObjectsResult = DI_OK;
    HRESULT acquireResult = DI_OK;
    HRESULT createEffectResult = DI_OK;
    HRESULT setParametersResult = DI_OK;
    // DIPROP_VIDPID answers productKey; DIPROP_GUIDANDPATH answers hidPath, whole, whatever
    // its length.
    HRESULT vidPidResult = DI_OK;
    HRESULT pathResult = DI_OK;
    std::wstring hidPath;
    // The effects that GetEffectInfo says the device offers; CreateEffect refuses any other.
    std::vector<GUID> effects = {GUID_ConstantForce};
};

// A DIEFFECT as CreateEffect or SetParameters saw it.
struct FakeEffectCall {
    std::string call; // "CreateEffect" or "SetParameters"
    std::string device;
    DWORD size, flags, duration, samplePeriod, gain, triggerButton, triggerRepeatInterval;
    std::vector<DWORD> axes;
    std::vector<LONG> direction;
    bool hasEnvelope;
    DWORD typeSpecificSize;
    LONG magnitude; // the first field of the type-specific parameters
    // The type-specific parameters, field by field: each field of DICONSTANTFORCE and
    // DIPERIODIC takes 32 bits.
    std::vector<DWORD> typeSpecific;
    DWORD startDelay;
    DWORD parameterFlags; // SetParameters only
};

// A HID interface as CreateFileW finds it by its path.
struct FakeHidInterface {
    std::wstring path;
    bool openFails = false;
    USHORT outputReportLength = 0; // 0: the capabilities cannot be read
    bool writeFails = false;
    // Holds every report pending, as a pad that stops answering: each write waits its whole
    // limit, is cancelled and fails, and reaches nothing.
    bool pends = false;
    int handlesOpen = 0; // kept by the fake
};

struct FakeHidWrite {
    std::wstring path;
    std::vector<BYTE> report;
};

// What reached a controller: a speed, force or report that runs it or leaves it at rest, or
// the end of what it plays: its device unacquired, its interface closed.
enum class FakeOutputKind {
    Runs,
    Rests,
    Unacquired,
    Closed,
};

struct FakeOutput {
    std::string controller; // "XInput<user>", or the label of a device, its pad's too
    FakeOutputKind kind;
};

struct FakeXInputSend {
    DWORD user;
    WORD left;
    WORD right;
};

struct FakePlatform {
    // DirectInput
    HRESULT createDirectInputResult = DI_OK;
    HRESULT enumDevicesResult = DI_OK;
    std::vector<FakeDevice> devices;
    std::vector<FakeEffectCall> effectCalls;
    // The GetEffectInfo questions, "A.GetEffectInfo(Sine)": kept apart from calls, whose order
    // is that of what reaches the devices, because a question sets nothing there.
    std::vector<std::string> effectInfoQuestions;

    // XInput
    bool xinputConnected[XUSER_MAX_COUNT] = {};
    // XInputGetCapabilitiesEx: missing, as on Wine 8, unless a test gives the pads' ids, as
    // product id << 16 | vendor id, by user; a connected user whose pad has none fails it.
    bool capabilitiesExPresent = false;
    DWORD xinputProductKeys[XUSER_MAX_COUNT] = {};
    bool xinputProductKnown[XUSER_MAX_COUNT] = {};
    std::vector<FakeXInputSend> xinputSent;

    // HID interfaces
    std::vector<FakeHidInterface> hidInterfaces;
    std::vector<FakeHidWrite> hidWrites;
    int hidHandlesOpen = 0;
    // The time that writes to pending interfaces waited, in milliseconds.
    DWORD hidWaitedMs = 0;
    // Writes, closes and questions on an interface with no handle open.
    int hidCallsOnClosedHandles = 0;

    // Mouse
    POINT cursor = {};
    bool leftButtonHeld = false;
    std::vector<DWORD> mouseEvents;

    // A failing call still fills in what a successful one would: only its result tells
    // the caller that the point or rectangle must not be used.
    bool cursorFails = false;
    bool windowRectFails = false; // otherwise the real windows' own rectangles

    // What reached the controllers, in order, and a hook that runs at each.
    std::vector<FakeOutput> outputs;
    std::function<void(const FakeOutput& output)> onOutput;

    // Every call into a fake, in order, as "Object.Method(arguments)".
    std::vector<std::string> calls;
    // Runs at each recorded call, for tests that look at the world at that moment.
    std::function<void(const std::string& call)> onCall;
};

extern FakePlatform fakePlatform;

// Back to a platform with nothing attached; destroys every fake object.
void ResetFakePlatform();

void RecordFakeCall(const std::string& call);
void RecordFakeOutput(const std::string& controller, FakeOutputKind kind);

// A device object for fakePlatform.devices[index], as CreateDevice would give it.
IDirectInputDevice8W* CreateFakeDevice(size_t index);

// A name or path as the calls record it: its ASCII, '?' for every other character.
std::string Narrow(const std::wstring& text);

// The calls recorded so far whose text starts with prefix.
std::vector<std::string> FakeCallsStartingWith(const std::string& prefix);
