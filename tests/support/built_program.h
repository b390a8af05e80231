// The built program under test, which the build names in QUENDAL_PROGRAM.
#pragma once

#include <string>

// Its path as Wine's Windows side sees it; empty when QUENDAL_PROGRAM is not set.
std::wstring BuiltProgramPath();
