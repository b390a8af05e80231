#!/bin/sh
# Configures and builds one tree: build/x64 (Quendal64.exe) or build/x86 (Quendal.exe).
# usage: build.sh x64|x86 [targets...]
set -eu

arch=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
tree="$root/build/$arch"

if [ ! -f "$tree/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
          -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if [ $# -gt 0 ]; then
    for target in "$@"; do set -- "$@" --target "$target"; shift; done
fi
cmake --build "$tree" -j "$(nproc)" "$@" >/dev/null
