/*
 * Turns UTF-16 text into UTF-8 with two calls, the first for the size and the second for the
 * bytes.
 */
#include "tests/support/utf8.h"

#include <windows.h>

std::string Utf8(const std::wstring& text)
{
    // WideCharToMultiByte fails on a length of 0.
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                         0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size, nullptr,
                        nullptr);
    return utf8;
}
