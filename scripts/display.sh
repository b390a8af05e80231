#!/bin/sh
# Starts or stops the session that a build tree's tests run in: a virtual X display,
# remembered in a directory (the tests open their windows on the one remembered in the tree
# itself), and, given a Wine prefix, that prefix's Wine server.
# usage: display.sh start|stop <directory> [wine-prefix]
# Given a Wine prefix, start first ends that prefix's Wine processes: Wine's desktop process
# keeps the display it began with, and one left from listing the tests had none. Then it
# starts the prefix's Wine server to stay until stop ends it. Debian runs wineserver with
# -p0: it quits once no program runs, which happens between two tests whenever the next one
# comes more than a second (the desktop's own delay) after the last. The next test then pays
# for a new server and a new Wine session, and one that comes as the old server quits races
# its shutdown. Stop ends the prefix's Wine processes, then the display.
set -eu

scripts=$(cd "$(dirname "$0")" && pwd)
. "$scripts/arguments.sh"
at_most 3 "$@"
case ${1:-} in
start | stop) ;;
"") refuse "start|stop: parameter not set" ;;
*) refuse "unknown argument: $1" ;;
esac
[ -n "${2:-}" ] || refuse "<directory>: parameter not set"
. "$scripts/wine.sh"
. "$scripts/on-end.sh"
action=$1
dir=$2
prefix=${3:-}
mkdir -p "$dir"
# Wine takes only an absolute prefix.
case $prefix in
    /* | "") ;;
    *) prefix="$PWD/$prefix" ;;
esac

# The X server's own words, kept beside its display: a start that fails prints them.
log="$dir/display.log"
ready="$dir/display.ready"
# A server started but not yet remembered in the directory, where no stop would find it, ends
# with a start that is stopped.
server=""
# shellcheck disable=SC2016 # expanded when the script ends
on_end '[ -z "$server" ] || kill "$server" 2>/dev/null'

# Starts Xvfb on :$1 and waits until it says it is ready. Returns 0 when it is, 2 when the
# number belongs to another server (taken before, or lost to one that started at the same
# instant), 1 when it failed for any other reason.
start_server() {
    rm -f "$ready"
    # -displayfd: the server writes its number there only once its listeners, screen and
    # keyboard are set up, which a socket file appearing does not tell. -nopn: a server that
    # cannot listen everywhere stops instead of running on half deaf.
    Xvfb ":$1" -screen 0 1280x1024x24 -nolisten tcp -nopn -displayfd 3 >"$log" 2>&1 3>"$ready" &
    server=$!
    # A cold cache under a loaded machine's CPU took a server 3 s to get ready; 30 s, in
    # tenths of a second, leaves room, and a server that fails ends long before.
    for _ in $(seq 300); do
        [ -s "$ready" ] && { echo "$server" >"$dir/display.pid"; server=""; return 0; }
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
    grep -q -e 'already active' -e 'already running' "$log" && return 2
    return 1
}

# Ends the server remembered in the directory, if it still runs: one that a killed test run
# left would otherwise keep its number for good.
stop_server() {
    [ -f "$dir/display.pid" ] || return 0
    pid=$(cat "$dir/display.pid")
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
        kill "$pid" 2>/dev/null || true
        # Its number is free again for start once it has removed its socket file, which it
        # does as it ends. It made no lock file: -displayfd turns that off.
        socket="/tmp/.X11-unix/X$(sed 's/^://' "$dir/display" 2>/dev/null)"
        for _ in $(seq 50); do [ -e "$socket" ] || break; sleep 0.1; done
    fi
    rm -f "$dir/display" "$dir/display.pid"
}

case $action in
start)
    stop_server
    # A new machine's first X servers, the tree fixtures that CTest starts at once, race to
    # make the socket folder: the loser's mkdir fails with EEXIST, and it runs on without a
    # socket file. Made here first, as X wants it: anyone's to write, sticky.
    if [ ! -d /tmp/.X11-unix ]; then
        mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || true
        chmod 1777 /tmp/.X11-unix 2>/dev/null || true
    fi
    # A display number of our own, free of other directories' and of the user's: a number
    # taken, or lost to another fixture whose path gives the same one, moves on to the next.
    # Xvfb would pick one itself with -displayfd and no number, but it then heeds neither lock
    # files nor socket files: it takes the first number whose sockets it can make, and from a
    # server that listens on its socket file alone, or in another network namespace, that
    # file.
    number=$(( $(printf '%s' "$dir" | cksum | cut -d' ' -f1) % 400 + 100 ))
    first=$number
    result=2
    for _ in $(seq 20); do
        if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then
            result=0
            start_server "$number" || result=$?
            [ "$result" -ne 2 ] && break
        fi
        number=$((number + 1))
    done
    case $result in
    0) ;;
    2) echo "display.sh: no display number from :$first to :$((number - 1)) was free" >&2; exit 1 ;;
    *)
        echo "display.sh: Xvfb :$number did not start; it said:" >&2
        sed 's/^/    /' "$log" >&2
        exit 1
        ;;
    esac
    rm -f "$ready"
    echo ":$number" >"$dir/display"
    end_wine_server "$prefix"
    # Only a finished prefix: wine-prefix.sh waits for the server that makes one to quit.
    # The server's own errors go to a file: on CTest's pipe they would hold CTest up.
    if [ -n "$prefix" ] && [ -f "$prefix/system.reg" ]; then
        WINEPREFIX="$prefix" $wine_env /usr/lib/wine/wineserver -p 2>>"$dir/wineserver.log" ||
            { echo "display.sh: the Wine server of $prefix did not start; see $dir/wineserver.log" >&2; exit 1; }
    fi
    ;;
stop)
    end_wine_server "$prefix"
    stop_server
    ;;
esac
