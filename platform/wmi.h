// The one place that creates the WMI locator; test builds link a fake in its place.
#pragma once

#include <windows.h>
#include <wbemidl.h>

HRESULT CreateWbemLocator(IWbemLocator** locator);
