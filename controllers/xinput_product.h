// Tells, from a DirectInput product GUID, whether the controller is served through XInput.
#pragma once

#include <windows.h>

#include <vector>

// The product keys (product id << 16 | vendor id, as a product GUID's Data1 holds them) of
// the Plug and Play ids that mark an XInput device ("IG_"), from one complete WMI walk; empty
// when any step of the walk fails.
std::vector<DWORD> ListXInputProducts();

bool IsXInputProduct(const std::vector<DWORD>& xinputProducts, const GUID& guidProduct);
