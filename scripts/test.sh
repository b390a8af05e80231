#!/bin/sh
# Sets up what is missing, builds both programs and their tests, and runs every test of
# both trees in one CTest run, under Wine on a virtual display.
# Ctrl-C, or TERM, stops the run and ends what it started: the Wine prefix being made, the
# tests, and their displays and Wine servers.
#
# The tier on the real Linux input stack (scripts/linux-stack.sh) runs last, alone: its virtual
# machines carry their own Debian 12 and 13, whatever the machine runs. --without-linux-stack
# leaves it out, as CI's run in the Debian 13 root does: there it would run the same machines
# again.
# usage: test.sh [--without-linux-stack]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/arguments.sh"
help_if_asked "$@"
without=""
case ${1:-} in
"") ;;
--without-linux-stack) without=1 ;;
*) refuse "unknown argument: $1" ;;
esac
[ $# -le 1 ] || refuse "unknown argument: $2"
. "$root/scripts/wine.sh"
. "$root/scripts/on-end.sh"
# Both run in sessions of their own, so that a signal reaches each of their processes, Wine's
# loaders among them; the Wine servers and X servers that outlive them are the fixtures'.
maker="" run=""
# shellcheck disable=SC2317 # on_end's trap calls it
stop_run() {
    [ -z "$maker" ] || { kill -TERM "-$maker" 2>/dev/null; wait "$maker"; }
    [ -z "$run" ] || { kill -TERM "-$run" 2>/dev/null; wait "$run"; }
    # The sessions of the trees' tests and of their device tiers (tests/CMakeLists.txt) that
    # no fixture was left to stop.
    for pid in "$root"/build/*/display.pid "$root"/build/*/devices/display.pid; do
        [ -f "$pid" ] || continue
        "$root/scripts/display.sh" stop "${pid%/display.pid}" "${pid%/display.pid}/wineprefix"
    done
}
on_end stop_run

"$root/scripts/setup.sh"
# Wine makes the prefix that every test's is a copy of while the trees build, not after:
# the tests would wait for it. Should it fail, the first test makes it again.
mkdir -p "$root/build"
setsid "$root/scripts/wine-prefix.sh" >"$root/build/wine-prefix.log" 2>&1 &
maker=$!
for arch in x64 x86; do
    echo "test: building the $arch tree"
    "$root/scripts/build.sh" $arch
done
wait "$maker" || true
maker=""

# One CTest run over both trees, so that one summary counts them all: a test preset runs the
# tests of its own tree only, so this run names the folder above both. Each tree's tests take
# turns on two displays, the device tier's and the others': four lines of tests, and most of
# their time is spent waiting on Wine, so all four run at once.
printf 'subdirs("x64" "x86")\n' >"$root/build/CTestTestfile.cmake"
# CI runs the suite on more than one platform: each summary is told by the line before it.
echo "test: platform: $(. /etc/os-release && echo "$PRETTY_NAME"), $($wine_env wine --version 2>&1)"
if [ -n "$without" ]; then
    setsid ctest --test-dir "$root/build" --output-on-failure -j 4 --label-exclude linux-stack &
else
    setsid ctest --test-dir "$root/build" --output-on-failure -j 4 &
fi
run=$!
status=0
wait "$run" || status=$?
run=""
exit "$status"
