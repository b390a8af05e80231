#!/bin/sh
# Configures and builds one tree: build/x64 (Quendal64.exe) or build/x86 (Quendal.exe).
# usage: build.sh x64|x86 [targets...]
set -eu

arch=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)

# The tree is the one CMakePresets.json names for the architecture, which CMake reads from the
# working folder. Ninja, the presets' generator, builds a tree from scratch about a tenth
# faster than make does.
cd "$root"
if [ ! -f "build/$arch/CMakeCache.txt" ]; then
    cmake --preset "$arch" >/dev/null
fi
if [ $# -gt 0 ]; then
    for target in "$@"; do set -- "$@" --target "$target"; shift; done
fi
# Quiet unless it fails: Ninja prints a failing command's output with its own progress.
log=$(mktemp)
. "$root/scripts/on-end.sh"
on_end 'rm -f "$log"'
cmake --build --preset "$arch" -j "$(nproc)" "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
