#!/bin/sh
# Starts or stops the virtual X display on which a build tree's tests open their windows.
# usage: display.sh start|stop <build-tree>
set -eu

action=$1
tree=$2

case $action in
start)
    # A display number of our own, free of other trees' and of the user's.
    number=$(( $(printf '%s' "$tree" | cksum | cut -d' ' -f1) % 400 + 100 ))
    while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
        number=$((number + 1))
    done
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    echo $! >"$tree/display.pid"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$number" ] && break
        sleep 0.1
    done
    [ -e "/tmp/.X11-unix/X$number" ] || { echo "display.sh: Xvfb :$number did not start" >&2; exit 1; }
    echo ":$number" >"$tree/display"
    ;;
stop)
    [ -f "$tree/display.pid" ] && kill "$(cat "$tree/display.pid")" 2>/dev/null || true
    WINEPREFIX="$tree/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -f "$tree/display" "$tree/display.pid"
    ;;
*)
    echo "usage: display.sh start|stop <build-tree>" >&2
    exit 2
    ;;
esac
