// A whole walk over WMI's Plug and Play entities, one at a time.
#include "tests/support/pnp_ids.h"

#include <windows.h>
#include <oleauto.h>
#include <wbemidl.h>

namespace {

// Bounds the wait for a single entity, not the whole walk.
constexpr LONG kNextTimeoutMs = 10000;

void AddIds(IEnumWbemClassObject* objects, std::vector<std::wstring>* ids)
{
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    // The end of the enumeration and a timeout are both success codes, so the returned count is
    // what tells whether object holds anything.
    while (SUCCEEDED(objects->Next(kNextTimeoutMs, 1, &object, &returned)) && returned == 1) {
        VARIANT id;
        VariantInit(&id);
        // DeviceID can be a null variant or a null BSTR; either gives an empty id, so the list
        // keeps one element per entity.
        const bool named = SUCCEEDED(object->Get(L"DeviceID", 0, &id, nullptr, nullptr)) && id.vt == VT_BSTR &&
                           id.bstrVal;
        ids->push_back(named ? id.bstrVal : L"");
        // The wstring has copied the text by now, so the BSTR can be freed.
        VariantClear(&id);
        object->Release();
    }
}

} // namespace

bool ListPnpIds(std::vector<std::wstring>* ids)
{
    ids->clear();
    // S_FALSE (already initialised on this thread) counts: it too must be balanced.
    const bool comInitialised = SUCCEEDED(CoInitialize(nullptr));
    BSTR path = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(L"Win32_PNPEntity");
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* objects = nullptr;
    // Each step needs the interface that the one before it obtained. The first failure ends the
    // chain and leaves the later pointers null, which the releases below check for.
    const bool walked =
        path && className &&
        SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator))) &&
        SUCCEEDED(locator->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
        SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &objects));
    if (walked)
        AddIds(objects, ids);
    // Every interface is released before CoUninitialize, which may unload the libraries behind
    // them.
    if (objects)
        objects->Release();
    if (services)
        services->Release();
    if (locator)
        locator->Release();
    // SysFreeString accepts null, so a failed allocation needs no check here.
    SysFreeString(className);
    SysFreeString(path);
    if (comInitialised)
        CoUninitialize();
    return walked;
}
