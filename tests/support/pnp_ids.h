// The Plug and Play ids that WMI lists, read from outside the program: by the device tests,
// to see what the platform hands the program, and by the bench, to count what a walk covers.
#pragma once

#include <string>
#include <vector>

// Every Win32_PNPEntity's DeviceID, in WMI's order; an entity without one gives an empty id.
// False when WMI cannot be walked.
bool ListPnpIds(std::vector<std::wstring>* ids);
