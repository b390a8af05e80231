#include "tests/support/built_program.h"

#include <windows.h>

#include <algorithm>

std::wstring BuiltProgramPath()
{
    const DWORD length = GetEnvironmentVariableW(L"QUENDAL_PROGRAM", nullptr, 0);
    if (length == 0) return {};
    std::wstring path(length, L'\0');
    path.resize(GetEnvironmentVariableW(L"QUENDAL_PROGRAM", &path[0], length));
    // The build hands over a Unix path; Wine maps the Unix root to drive Z:.
    if (!path.empty() && path[0] == L'/') {
        std::replace(path.begin(), path.end(), L'/', L'\\');
        path = L"Z:" + path;
    }
    return path;
}
