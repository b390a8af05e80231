// Tells, from a DirectInput product GUID, whether the controller is served through XInput.
#pragma once

#include <windows.h>

// Runs one complete WMI query of the Plug and Play ids; false on any failure.
bool IsXInputProduct(const GUID& guidProduct);

// True when a Plug and Play id marks an XInput device ("IG_") with the vendor and
// product ids that productKey (a product GUID's Data1) carries.
bool IdentifierNamesProduct(const wchar_t* identifier, DWORD productKey);
