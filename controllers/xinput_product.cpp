// XInput devices are the Plug and Play devices whose id carries "IG_"; WMI lists the ids.
#include "controllers/xinput_product.h"

#include "platform/wmi.h"

#include <algorithm>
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

// An id with "IG_" names an XInput device; its key is made of the ids read from it.
bool ReadXInputProductKey(const wchar_t* identifier, DWORD* productKey)
{
    if (!wcsstr(identifier, L"IG_"))
        return false;
    const DWORD vendorId = ReadId(identifier, L"VID_", L"VID_%4X", L"VID&");
    const DWORD productId = ReadId(identifier, L"PID_", L"PID_%4X", L"PID&");
    *productKey = (productId & 0xFFFF) << 16 | (vendorId & 0xFFFF);
    return true;
}

bool ReadObjectProductKey(IWbemClassObject* object, BSTR propertyName, DWORD* productKey)
{
    VARIANT value;
    VariantInit(&value);
    if (FAILED(object->Get(propertyName, 0, &value, nullptr, nullptr)))
        return false;
    const bool xinput = value.vt == VT_BSTR && value.bstrVal &&
                        ReadXInputProductKey(value.bstrVal, productKey);
    VariantClear(&value);
    return xinput;
}

struct Query {
    BSTR namespacePath = nullptr;
    BSTR className = nullptr;
    BSTR propertyName = nullptr;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* enumerator = nullptr;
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

// Almost all of a walk is WMI's enumeration of every device before the first object comes
// back: stopping at a match would save nothing, so one walk lists every XInput id at once.
// Each object is let go as soon as it has been read; a batch that comes back empty, whether
// the list ended or the wait ran out, ends the walk.
bool ListProducts(Query& query, std::vector<DWORD>* products)
{
    for (;;) {
        IWbemClassObject* batch[kBatchSize] = {};
        ULONG returned = 0;
        if (FAILED(query.enumerator->Next(kBatchTimeoutMs, kBatchSize, batch, &returned)))
            return false;
        if (returned == 0)
            return true;
        for (ULONG i = 0; i < returned && i < kBatchSize; ++i) {
            DWORD productKey = 0;
            if (ReadObjectProductKey(batch[i], query.propertyName, &productKey))
                products->push_back(productKey);
            batch[i]->Release();
        }
    }
}

void FreeQuery(Query& query)
{
    SysFreeString(query.namespacePath);
    SysFreeString(query.propertyName);
    SysFreeString(query.className);
    if (query.enumerator)
        query.enumerator->Release();
    if (query.locator)
        query.locator->Release();
    if (query.services)
        query.services->Release();
}

} // namespace

// A walk cut short would list some pads and not others: none is trusted.
std::vector<DWORD> ListXInputProducts()
{
    // S_FALSE (already initialised on this thread) counts: it too must be balanced.
    const bool comInitialised = SUCCEEDED(CoInitialize(nullptr));
    Query query;
    std::vector<DWORD> products;
    if (!Connect(query) || !ListProducts(query, &products))
        products.clear();
    FreeQuery(query);
    if (comInitialised)
        CoUninitialize();
    return products;
}

bool IsXInputProduct(const std::vector<DWORD>& xinputProducts, const GUID& guidProduct)
{
    return std::find(xinputProducts.begin(), xinputProducts.end(), guidProduct.Data1) != xinputProducts.end();
}
