// XInput devices are the Plug and Play devices whose id carries "IG_"; WMI lists the ids.
#include "controllers/xinput_product.h"

#include "platform/wmi.h"

#include <cwchar>

namespace {

constexpr ULONG kBatchSize = 20;
constexpr LONG kBatchTimeoutMs = 10000;

// The id's text from the first "VID_" or "PID_" on, read as prefix and up to four hex digits;
// an id that is absent or cannot be read counts as 0.
DWORD ReadId(const wchar_t* identifier, const wchar_t* prefix, const wchar_t* format)
{
    const wchar_t* at = wcsstr(identifier, prefix);
    unsigned int id = 0;
    if (!at || swscanf(at, format, &id) != 1)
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
    const DWORD vendorId = ReadId(identifier, L"VID_", L"VID_%4X");
    const DWORD productId = ReadId(identifier, L"PID_", L"PID_%4X");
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
