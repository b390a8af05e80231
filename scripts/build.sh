#!/bin/sh
# Configures and builds one tree: build/x64 (Quendal64.exe) or build/x86 (Quendal.exe).
# usage: build.sh x64|x86 [targets...]
set -eu

arch=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
tree="$root/build/$arch"

# Ninja builds a tree from scratch about a tenth faster than make does.
if [ ! -f "$tree/CMakeCache.txt" ]; then
    cmake -G Ninja -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
          -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if [ $# -gt 0 ]; then
    for target in "$@"; do set -- "$@" --target "$target"; shift; done
fi
# Quiet unless it fails: Ninja prints a failing command's output with its own progress.
log=$(mktemp)
. "$root/scripts/on-end.sh"
on_end 'rm -f "$log"'
cmake --build "$tree" -j "$(nproc)" "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
