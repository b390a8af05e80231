// XInput devices are the Plug and Play devices whose id carries "IG_"; WMI lists the ids.
#include "controllers/xinput_product.h"

#include "platform/wmi.h"

#include <cwchar>

namespace {

constexpr ULONG kBatchSize = 20;
constexpr LONG kBatchTimeoutMs = 10000;

// Only ASCII digits count: an id is never written in other scripts' digits.
int HexDigitValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// A pad paired over Bluetooth has "VID&" and "PID&" in its id where a USB one has "VID_" and
// "PID_", followed by one run of hex digits: first where the id comes from (four digits over
// Classic, "0002" for a USB vendor id; two over LE), then the id itself. Its last four digits
// are the id, however long a driver makes the run.
DWORD ReadBluetoothId(const wchar_t* identifier, const wchar_t* prefix)
{
    const wchar_t* at = wcsstr(identifier, prefix);
    if (!at)
        return 0;
    DWORD id = 0;
    for (const wchar_t* digit = at + wcslen(prefix); HexDigitValue(*digit) >= 0; ++digit)
        id = (id << 4 | static_cast<DWORD>(HexDigitValue(*digit))) & 0xFFFF;
    return id;
}

// The id's text from the first "VID_" or "PID_" on, read as prefix and up to four hex digits;
// an id that is absent or cannot be read counts as 0. Only an id without the USB prefix is
// read in its Bluetooth form.
DWORD ReadId(const wchar_t* identifier, const wchar_t* usbPrefix, const wchar_t* usbFormat,
             const wchar_t* bluetoothPrefix)
{
    const wchar_t* at = wcsstr(identifier, usbPrefix);
    if (!at)
        return ReadBluetoothId(identifier, bluetoothPrefix);
    unsigned int id = 0;
    if (swscanf(at, usbFormat, &id) != 1)
        return 0;
    return id;
}

bool ObjectNamesProduct(IWbemClassObject* object, BSTR propertyName, DWORD productKey)
{
    VARIANT value;
    VariantInit(&value);
    if (FAILED(object->Get(propertyName, 0, &value, nullptr, nullptr)))
        return false;
    const bool matches = value.vt == VT_BSTR && value.bstrVal &&
                         IdentifierNamesProduct(value.bstrVal, productKey);
    VariantClear(&value);
    return matches;
}

struct Query {
    BSTR namespacePath = nullptr;
    BSTR className = nullptr;
    BSTR propertyName = nullptr;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* enumerator = nullptr;
    IWbemClassObject* batch[kBatchSize] = {};
};

bool Connect(Query& query)
{
    if (FAILED(CreateWbemLocator(&query.locator)) || !query.locator)
        return false;
    query.namespacePath = SysAllocString(L"\\\\.\\root\\cimv2");
    if (!query.namespacePath)
        return false;
    query.className = SysAllocString(L"Win32_PNPEntity");
    if (!query.className)
        return false;
    query.propertyName = SysAllocString(L"DeviceID");
    if (!query.propertyName)
        return false;
    if (FAILED(query.locator->ConnectServer(query.namespacePath, nullptr, nullptr, nullptr, 0,
                                            nullptr, nullptr, &query.services)) ||
        !query.services)
        return false;
    CoSetProxyBlanket(query.services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                      RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    return SUCCEEDED(query.services->CreateInstanceEnum(query.className, 0, nullptr,
                                                        &query.enumerator)) &&
           query.enumerator;
}

// A matching object and the unexamined rest of its batch stay in their slots for FreeQuery.
bool FindProduct(Query& query, DWORD productKey)
{
    for (;;) {
        ULONG returned = 0;
        if (FAILED(query.enumerator->Next(kBatchTimeoutMs, kBatchSize, query.batch, &returned)) ||
            returned == 0)
            return false;
        for (ULONG i = 0; i < returned && i < kBatchSize; ++i) {
            if (ObjectNamesProduct(query.batch[i], query.propertyName, productKey))
                return true;
            query.batch[i]->Release();
            query.batch[i] = nullptr;
        }
    }
}

void FreeQuery(Query& query)
{
    SysFreeString(query.namespacePath);
    SysFreeString(query.propertyName);
    SysFreeString(query.className);
    for (IWbemClassObject* object : query.batch) {
        if (object)
            object->Release();
    }
    if (query.enumerator)
        query.enumerator->Release();
    if (query.locator)
        query.locator->Release();
    if (query.services)
        query.services->Release();
}

} // namespace

bool IdentifierNamesProduct(const wchar_t* identifier, DWORD productKey)
{
    if (!wcsstr(identifier, L"IG_"))
        return false;
    const DWORD vendorId = ReadId(identifier, L"VID_", L"VID_%4X", L"VID&");
    const DWORD productId = ReadId(identifier, L"PID_", L"PID_%4X", L"PID&");
    return ((productId & 0xFFFF) << 16 | (vendorId & 0xFFFF)) == productKey;
}

bool IsXInputProduct(const GUID& guidProduct)
{
    // S_FALSE (already initialised on this thread) counts: it too must be balanced.
    const bool comInitialised = SUCCEEDED(CoInitialize(nullptr));
    Query query;
    const bool found = Connect(query) && FindProduct(query, guidProduct.Data1);
    FreeQuery(query);
    if (comInitialised)
        CoUninitialize();
    return found;
}
