#!/bin/sh
# Starts or stops a virtual X display, remembered in a directory: a build tree's tests
# open their windows on the one remembered in the tree itself.
# usage: display.sh start|stop <directory> [wine-prefix]
# Given a Wine prefix, start first ends that prefix's Wine processes: Wine's desktop process
# keeps the display it began with, and one left from listing the tests had none.
set -eu

action=$1
dir=$2
prefix=${3:-}
mkdir -p "$dir"

case $action in
start)
    # A display number of our own, free of other directories' and of the user's.
    number=$(( $(printf '%s' "$dir" | cksum | cut -d' ' -f1) % 400 + 100 ))
    while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
        number=$((number + 1))
    done
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    echo $! >"$dir/display.pid"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$number" ] && break
        sleep 0.1
    done
    [ -e "/tmp/.X11-unix/X$number" ] || { echo "display.sh: Xvfb :$number did not start" >&2; exit 1; }
    echo ":$number" >"$dir/display"
    if [ -n "$prefix" ] && [ -d "$prefix" ]; then
        WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
        WINEPREFIX="$prefix" /usr/lib/wine/wineserver --wait 2>/dev/null || true
    fi
    ;;
stop)
    [ -f "$dir/display.pid" ] && kill "$(cat "$dir/display.pid")" 2>/dev/null || true
    rm -f "$dir/display" "$dir/display.pid"
    ;;
*)
    echo "usage: display.sh start|stop <directory> [wine-prefix]" >&2
    exit 2
    ;;
esac
