// Wide text as a test's messages carry it: Japanese names and paths included.
#pragma once

#include <string>

std::string Utf8(const std::wstring& text);
