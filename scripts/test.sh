#!/bin/sh
# Sets up what is missing, builds both programs and their tests, and runs every test of
# both trees in one CTest run, under Wine on a virtual display.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Wine makes the prefix that every test's is a copy of while the trees build, not after:
# the tests would wait for it. Should it fail, the first test makes it again.
mkdir -p "$root/build"
"$root/scripts/wine-prefix.sh" >"$root/build/wine-prefix.log" 2>&1 &
for arch in x64 x86; do
    echo "test: building the $arch tree"
    "$root/scripts/build.sh" $arch
done

# One CTest run over both trees, so that one summary counts them all: a test preset runs the
# tests of its own tree only, so this run names the folder above both. Each tree's tests take
# turns on two displays, the device tier's and the others': four lines of tests, and most of
# their time is spent waiting on Wine, so all four run at once.
printf 'subdirs("x64" "x86")\n' >"$root/build/CTestTestfile.cmake"
# CI runs the suite on more than one platform: each summary is told by the line before it.
echo "test: platform: $(. /etc/os-release && echo "$PRETTY_NAME"), $(env -u TMPDIR wine --version 2>&1)"
exec ctest --test-dir "$root/build" --output-on-failure -j 4
