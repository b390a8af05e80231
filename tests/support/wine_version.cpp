/*
 * Reads the leading number of the version text that Wine's ntdll exports: "10.0" gives 10.
 */
#include "tests/support/wine_version.h"

#include <windows.h>

#include <cstdlib>

int WineMajorVersion()
{
    using WineVersion = const char*(CDECL*)();
    const FARPROC wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    return wine ? std::atoi(reinterpret_cast<WineVersion>(reinterpret_cast<void*>(wine))()) : 0;
}
