#!/bin/sh
# Sets up what is missing, builds both programs and their tests, and runs every test of
# both trees in one CTest run, under Wine on a virtual display.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
echo "test: building the x64 and x86 trees"
"$root/scripts/build.sh" x64
"$root/scripts/build.sh" x86

# One CTest run over both trees, so that one summary counts them all.
printf 'subdirs("x64" "x86")\n' >"$root/build/CTestTestfile.cmake"
exec ctest --test-dir "$root/build" --output-on-failure -j 2
