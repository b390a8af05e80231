// The fake XInput, mouse and window rectangles, and the platform's shared record.
#include "tests/fakes/fake_platform.h"

#include "tests/fakes/fake_wmi.h"

#include "platform/mouse.h"
#include "platform/window_rect.h"
#include "platform/xinput.h"

// One global holds both what the fakes are to answer and what was asked of them. A test sets its
// fields, runs the code, then reads the lists of calls and outputs. The XInput and mouse functions
// below record a call first and read their settings after, so an onCall hook can still change the
// answer to the call it is told of.
FakePlatform fakePlatform;

// Assigning a fresh FakePlatform also drops the onCall and onOutput hooks. Pointers to fake
// objects and snapshots taken earlier are invalid afterwards.
void ResetFakePlatform()
{
    FakeObject::DestroyAll();
    fakePlatform = FakePlatform();
    ResetFakeWmi();
}

void RecordFakeCall(const std::string& call)
{
    // Stored before the hook runs, so the hook finds its own call already in the list.
    fakePlatform.calls.push_back(call);
    if (fakePlatform.onCall)
        fakePlatform.onCall(call);
}

void RecordFakeOutput(const std::string& controller, FakeOutputKind kind)
{
    fakePlatform.outputs.push_back({controller, kind});
    if (fakePlatform.onOutput)
        fakePlatform.onOutput(fakePlatform.outputs.back());
}

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    // Works on single wchar_t units: "é" becomes one "?", and a surrogate pair becomes two.
    for (wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

std::vector<std::string> FakeCallsStartingWith(const std::string& prefix)
{
    std::vector<std::string> matching;
    for (const std::string& call : fakePlatform.calls) {
        // A call shorter than the prefix does not match, and an empty prefix matches every call.
        if (call.compare(0, prefix.size(), prefix) == 0)
            matching.push_back(call);
    }
    return matching;
}

DWORD GetXInputState(DWORD userIndex, XINPUT_STATE* state)
{
    RecordFakeCall("XInputGetState(" + std::to_string(userIndex) + ")");
    // The range is tested first, because userIndex then indexes the array of slots.
    if (userIndex >= XUSER_MAX_COUNT || !fakePlatform.xinputConnected[userIndex])
        return ERROR_DEVICE_NOT_CONNECTED;
    *state = XINPUT_STATE();
    return ERROR_SUCCESS;
}

DWORD GetXInputCapabilitiesEx(DWORD userIndex, XInputCapabilitiesEx* capabilities)
{
    // Stands for a system without this function: nothing is recorded, as no call could be made.
    if (!fakePlatform.capabilitiesExPresent)
        return ERROR_PROC_NOT_FOUND;
    RecordFakeCall("XInputGetCapabilitiesEx(" + std::to_string(userIndex) + ")");
    if (userIndex >= XUSER_MAX_COUNT || !fakePlatform.xinputConnected[userIndex] ||
        !fakePlatform.xinputProductKnown[userIndex])
        return ERROR_DEVICE_NOT_CONNECTED;
    *capabilities = XInputCapabilitiesEx();
    // The key holds the vendor in its low word and the product in its high word: 0x56781234 gives
    // vendor 0x1234 and product 0x5678.
    capabilities->vendorId = LOWORD(fakePlatform.xinputProductKeys[userIndex]);
    capabilities->productId = HIWORD(fakePlatform.xinputProductKeys[userIndex]);
    return ERROR_SUCCESS;
}

DWORD SetXInputState(DWORD userIndex, XINPUT_VIBRATION* vibration)
{
    RecordFakeCall("XInputSetState(" + std::to_string(userIndex) + ")");
    // Kept before the connection is checked, so speeds sent to an empty slot are recorded too,
    // though the call then fails.
    fakePlatform.xinputSent.push_back(
        {userIndex, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed});
    const bool runs = vibration->wLeftMotorSpeed != 0 || vibration->wRightMotorSpeed != 0;
    RecordFakeOutput("XInput" + std::to_string(userIndex), runs ? FakeOutputKind::Runs : FakeOutputKind::Rests);
    if (userIndex >= XUSER_MAX_COUNT || !fakePlatform.xinputConnected[userIndex])
        return ERROR_DEVICE_NOT_CONNECTED;
    return ERROR_SUCCESS;
}

BOOL GetCursorPosition(POINT* point)
{
    RecordFakeCall("GetCursorPos");
    *point = fakePlatform.cursor;
    // The point is filled in even when the call is set to fail.
    return !fakePlatform.cursorFails;
}

SHORT GetAsyncButtonState(int virtualKey)
{
    RecordFakeCall("GetAsyncKeyState(" + std::to_string(virtualKey) + ")");
    const bool held = virtualKey == VK_LBUTTON && fakePlatform.leftButtonHeld;
    // The top bit marks a button as down, which makes the SHORT negative: a test for < 0 and a
    // mask with 0x8000 both see it.
    return static_cast<SHORT>(held ? 0x8000 : 0);
}

void SynthesizeMouseEvent(DWORD flags)
{
    RecordFakeCall("mouse_event(" + std::to_string(flags) + ")");
    fakePlatform.mouseEvents.push_back(flags);
}

BOOL GetWindowRectangle(HWND window, RECT* rect)
{
    // The real window is asked first, so rect may be filled even when windowRectFails turns the
    // answer into a failure.
    return GetWindowRect(window, rect) && !fakePlatform.windowRectFails;
}
