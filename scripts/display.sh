#!/bin/sh
# Starts or stops a virtual X display, remembered in a directory: a build tree's tests
# open their windows on the one remembered in the tree itself.
# usage: display.sh start|stop <directory> [wine-prefix]
# Given a Wine prefix, start first ends that prefix's Wine processes: Wine's desktop process
# keeps the display it began with, and one left from listing the tests had none. Then it
# starts the prefix's Wine server to stay until stop ends it. Debian runs wineserver with
# -p0: it quits once no program runs, which happens between two tests whenever the next one
# comes more than a second (the desktop's own delay) after the last. The next test then pays
# for a new server and a new Wine session, and one that comes as the old server quits races
# its shutdown.
set -eu

action=$1
dir=$2
prefix=${3:-}
mkdir -p "$dir"
# Wine takes only an absolute prefix.
case $prefix in
    /* | "") ;;
    *) prefix="$PWD/$prefix" ;;
esac

end_wine() {
    if [ -n "$prefix" ] && [ -d "$prefix" ]; then
        WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
        WINEPREFIX="$prefix" /usr/lib/wine/wineserver --wait 2>/dev/null || true
    fi
}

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
    end_wine
    # Only a finished prefix: wine-prefix.sh waits for the server that makes one to quit.
    # The server's own errors go to a file: on CTest's pipe they would hold CTest up.
    if [ -n "$prefix" ] && [ -f "$prefix/system.reg" ]; then
        WINEPREFIX="$prefix" /usr/lib/wine/wineserver -p 2>>"$dir/wineserver.log" ||
            { echo "display.sh: the Wine server of $prefix did not start; see $dir/wineserver.log" >&2; exit 1; }
    fi
    ;;
stop)
    end_wine
    [ -f "$dir/display.pid" ] && kill "$(cat "$dir/display.pid")" 2>/dev/null || true
    rm -f "$dir/display" "$dir/display.pid"
    ;;
*)
    echo "usage: display.sh start|stop <directory> [wine-prefix]" >&2
    exit 2
    ;;
esac
