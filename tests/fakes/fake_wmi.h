// The fake WMI behind CreateWbemLocator: a locator, its namespace, an enumeration of
// Win32_PNPEntity and one object per Plug and Play id, each call recorded in
// fakePlatform.calls. What they answer is set in fakeWmi.
#pragma once

#include "tests/fakes/fake_platform.h"

#include <windows.h>
#include <wbemidl.h>

#include <map>
#include <string>
#include <vector>

// What an object's Get(L"DeviceID") answers.
enum class FakeDeviceIdValue {
    Text,       // VT_BSTR holding the id, a fresh string each time
    GetFails,   // WBEM_E_FAILED, the VARIANT untouched
    Empty,      // VT_NULL, as WMI gives a property without a value
    Integer,    // VT_I4
    Object,     // VT_UNKNOWN holding a fake: only VariantClear releases it
    NullString, // VT_BSTR with a null string
};

// How one call of Next answers instead of handing out a full batch.
struct FakeNextAnswer {
    HRESULT result;
    ULONG count; // objects handed out at most, still no more than are left
};

struct FakeWmi {
    // The Plug and Play ids of Win32_PNPEntity, in the order the enumeration hands them out:
    // by default those of a fresh Wine prefix, none of them an XInput pad's.
    std::vector<std::wstring> deviceIds = {
        L"DISPLAY\\DEFAULT_MONITOR\\0000&0000",
        L"HID\\VID_845E&PID_0001\\0&0000&0&0",
        L"HID\\VID_845E&PID_0002\\0&0000&0&0",
        L"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00\\00000000",
        L"ROOT\\WINE\\WINEBUS",
        L"ROOT\\WINE\\WINEUSB",
        L"WINEBUS\\VID_845E&PID_0001\\0&0000&0&0",
        L"WINEBUS\\VID_845E&PID_0002\\0&0000&0&0",
    };
    // Ids whose Get does not answer Text.
    std::map<std::wstring, FakeDeviceIdValue> values;

    HRESULT createLocatorResult = S_OK;
    bool locatorNull = false; // success without a locator
    HRESULT connectServerResult = WBEM_S_NO_ERROR;
    bool servicesNull = false;
    // The namespace then answers IClientSecurity, as a proxy does, so that CoSetProxyBlanket
    // reaches SetBlanket; otherwise only its QueryInterface is recorded.
    bool proxySecurity = false;
    HRESULT setBlanketResult = S_OK;
    HRESULT createInstanceEnumResult = WBEM_S_NO_ERROR;
    bool enumeratorNull = false;
    // By the number of the Next call, from 1 in each enumeration. A failure hands out nothing.
    std::map<int, FakeNextAnswer> nextAnswers;

    // DeviceID strings Get has allocated, for VariantClear to free.
    int stringsHandedOut = 0;
};

extern FakeWmi fakeWmi;

// Back to the defaults; ResetFakePlatform calls it.
void ResetFakeWmi();

// The Plug and Play id of an XInput pad with the given vendor and product ids, as
// "HID\VID_045E&PID_028E&IG_00\7&1234&0&0000".
std::wstring XInputDeviceId(WORD vendor, WORD product);

// Watches the COM task allocator, which hands out every BSTR once the BSTR cache is off,
// for allocations on the thread that made the watch; one watch at a time. The cache stays
// off for the rest of the process.
class TaskMemoryWatch {
public:
    TaskMemoryWatch();
    ~TaskMemoryWatch();
    TaskMemoryWatch(const TaskMemoryWatch&) = delete;
    TaskMemoryWatch& operator=(const TaskMemoryWatch&) = delete;

    // False when the allocator could not be watched; then the counts say nothing.
    bool Active() const { return active_; }
    long Allocated() const;
    // Allocated while watched and not freed since.
    long Outstanding() const;
    // Makes the n-th allocation (from 1) after the fake locator is handed out fail, the way
    // SysAllocString fails when memory runs out.
    void RefuseAfterLocator(int n);

private:
    bool active_ = false;
};
