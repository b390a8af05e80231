// WMI's locator, the way into the Plug and Play device list.
#include "platform/wmi.h"

HRESULT CreateWbemLocator(IWbemLocator** locator)
{
    return CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                            reinterpret_cast<void**>(locator));
}
