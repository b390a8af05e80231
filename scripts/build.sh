#!/bin/sh
# Configures and builds one tree: build/x64 (Quendal64.exe) or build/x86 (Quendal.exe).
# A build waits while another one of the same tree runs, from any command: two at once in one
# tree would race each other's configure step and Ninja's files.
# usage: build.sh x64|x86 [targets...]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/arguments.sh"
at_most $# "$@"
case ${1:-} in
x64 | x86) ;;
"") refuse "x64|x86: parameter not set" ;;
*) refuse "unknown argument: $1" ;;
esac
arch=$1
shift

# The tree is the one CMakePresets.json names for the architecture, which CMake reads from the
# working folder. Ninja, the presets' generator, builds a tree from scratch about a tenth
# faster than make does.
cd "$root"
mkdir -p "build/$arch"
# Held until this script, and the compilers that it starts, have ended.
exec 9>"build/$arch/build.lock"
if ! flock -n 9; then
    echo "build: waiting for another build of build/$arch to end" >&2
    flock 9
fi
# Ninja's file, not CMake's cache: a configure step that failed (on a machine without the
# compilers yet) leaves a cache behind, and Ninja's file only once it passed.
if [ ! -f "build/$arch/build.ninja" ]; then
    cmake --preset "$arch" >/dev/null
fi
if [ $# -gt 0 ]; then
    for target in "$@"; do set -- "$@" --target "$target"; shift; done
fi
# Quiet unless it fails: Ninja prints a failing command's output with its own progress.
log=$(mktemp)
. "$root/scripts/on-end.sh"
# shellcheck disable=SC2016 # expanded when the script ends
on_end 'rm -f "$log"'
cmake --build --preset "$arch" -j "$(nproc)" "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
