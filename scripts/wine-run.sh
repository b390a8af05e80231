#!/bin/sh
# Runs a Windows program of a build tree under Wine: CMake's cross-compiling emulator.
# usage: wine-run.sh <build-tree> <program.exe> [arguments...]
# The tree's Wine prefix is made on first use and reused. The display is QUENDAL_DISPLAY
# when set, else the one the tree's tests started, else the caller's.
set -eu

tree=$1
shift
program=$1

export WINEPREFIX="$tree/wineprefix"
export WINEDEBUG=-all
export LANG=ja_JP.UTF-8
export LC_ALL=ja_JP.UTF-8
if [ -n "${QUENDAL_DISPLAY:-}" ]; then
    export DISPLAY="$QUENDAL_DISPLAY"
elif [ -f "$tree/display" ]; then
    DISPLAY=$(cat "$tree/display")
    export DISPLAY
fi

# The PE header's machine field picks the loader: 0x8664 for x64, 0x014c for x86.
header=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
machine=$(od -An -tx2 -j$((header + 4)) -N2 "$program" | tr -d ' ')
case $machine in
    8664) loader=/usr/lib/wine/wine64 ;;
    014c) loader=/usr/lib/wine/wine ;;
    *) echo "wine-run.sh: $program is no x86 or x64 Windows program" >&2; exit 2 ;;
esac

# Parallel tests share the prefix: the first makes it, the others wait for it.
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine-run.sh: creating the Wine prefix $WINEPREFIX" >&2
        /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
        # Unmanaged windows: without a window manager, Wine otherwise waits two seconds
        # for one at every hidden or destroyed window, and draws no frame to drag.
        /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        /usr/lib/wine/wineserver --wait
    fi
) 9>"$tree/wineprefix.lock"

# Wine's helper processes (its server, the desktop) outlive the program and inherit its
# output: handed the caller's pipe, they would keep CTest waiting seconds after every test.
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
status=0
"$loader" "$@" >"$output" 2>"$errors" </dev/null || status=$?
cat "$output"
cat "$errors" >&2
exit $status
