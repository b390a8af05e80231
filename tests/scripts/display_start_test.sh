#!/bin/sh
# The display fixtures where no X server ran yet: a checkout's four at once, as CTest starts
# them on a new machine, and two whose folders give the same display number. Each round has a
# /tmp of its own in a private mount namespace, and a network namespace of its own, so that
# the machine's X servers, and their abstract sockets, stay out of it. That needs root; without
# it, the same-number part runs on the machine's /tmp and the first-start part is skipped.
# Last, a server that cannot start, and a start that is stopped.
# usage: display_start_test.sh <display.sh> [rounds]
set -eu


fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Starts fixtures in the folders given, all at once; each must start.
start_all() {
    for dir in "$@"; do
        mkdir -p "$dir"
        "$display" start "$dir" >"$dir.out" 2>&1 &
        echo $! >"$dir.starter"
    done
    for dir in "$@"; do
        wait "$(cat "$dir.starter")" || fail "display.sh start $dir failed: $(cat "$dir.out")"
    done
}

stop_all() {
    for dir in "$@"; do "$display" stop "$dir"; done
}

# Every fixture has a display of its own, with a socket file, and its server answers there.
check_displays() {
    numbers=""
    for dir in "$@"; do
        [ -f "$dir/display" ] || fail "$dir has no display after its start"
        number=$(sed 's/^://' "$dir/display")
        case " $numbers " in *" $number "*) fail "two fixtures share display :$number ($*)" ;; esac
        numbers="$numbers $number"
        [ -S "/tmp/.X11-unix/X$number" ] ||
            fail "display :$number of $dir has no socket file; its server said: $(cat "$dir/display.log")"
        geometry=$(DISPLAY=":$number" xdotool getdisplaygeometry 2>&1) || true
        [ "$geometry" = "1280 1024" ] || fail "display :$number of $dir does not answer: $geometry"
    done
}

# The number display.sh asks for first, for a folder.
first_number() {
    echo $(( $(printf '%s' "$1" | cksum | cut -d' ' -f1) % 400 + 100 ))
}

# Two folders beside each other whose paths give the same first number.
colliding_pair() {
    base=$1
    wanted=$(first_number "$base/a")
    i=0
    while [ "$(first_number "$base/b$i")" -ne "$wanted" ]; do i=$((i + 1)); done
    echo "$base/a $base/b$i"
}

same_number_round() {
    base=$1
    # shellcheck disable=SC2046
    set -- $(colliding_pair "$base")
    start_all "$@"
    check_displays "$@"
    # One of the two took the number, the other the next. Anything else means that the
    # folders did not collide at all, and the round proved nothing. On the machine's own /tmp
    # other servers may hold either number.
    [ "$strict" -eq 1 ] || { stop_all "$@"; return 0; }
    wanted=$(first_number "$1")
    got=$(cat "$1/display" "$2/display" | sed 's/^://' | sort -n | tr '\n' ' ')
    [ "$got" = "$wanted $((wanted + 1)) " ] ||
        fail "folders that ask for :$wanted got displays $got; this test's number no longer matches display.sh's"
    stop_all "$@"
}

first_start_round() {
    [ ! -e /tmp/.X11-unix ] || fail "the round's /tmp already has /tmp/.X11-unix"
    checkout=/tmp/checkout/build
    set -- "$checkout/x64" "$checkout/x64/devices" "$checkout/x86" "$checkout/x86/devices"
    start_all "$@"
    check_displays "$@"
    mode=$(stat -c %a /tmp/.X11-unix)
    [ "$mode" = 1777 ] || fail "/tmp/.X11-unix has mode $mode, not 1777"
    stop_all "$@"
}

# A server that cannot start is named, with its own words, as soon as it has ended. The
# stand-in for Xvfb ends as one that finds no screen would.
failing_start() {
    base=$1
    mkdir -p "$base/bin"
    printf '#!/bin/sh\necho "(EE) Fatal server error: no screens found" >&2\nexit 1\n' >"$base/bin/Xvfb"
    chmod +x "$base/bin/Xvfb"
    started=$(date +%s)
    if PATH="$base/bin:$PATH" "$display" start "$base/failing" >"$base/failing.out" 2>&1; then
        fail "display.sh start succeeded where Xvfb failed"
    fi
    took=$(($(date +%s) - started))
    grep -q 'Fatal server error: no screens found' "$base/failing.out" ||
        fail "a failed start did not pass on the server's words: $(cat "$base/failing.out")"
    [ "$took" -le 5 ] || fail "a failed start took $took s to say so"
}

# A start that is stopped while its server gets ready ends that server: only a server that is
# ready is remembered, so no stop would find it. The stand-in for Xvfb never gets ready.
stopped_start() {
    base=$1
    mkdir -p "$base/slow"
    printf '#!/bin/sh\nexec sleep 300\n' >"$base/slow/Xvfb"
    chmod +x "$base/slow/Xvfb"
    PATH="$base/slow:$PATH" "$display" start "$base/stopped" >"$base/stopped.out" 2>&1 &
    starter=$!
    server=""
    for _ in $(seq 50); do
        server=$(pgrep -P "$starter" -f '^sleep 300$') && break
        sleep 0.1
    done
    [ -n "$server" ] || fail "display.sh start did not start the stand-in server: $(cat "$base/stopped.out")"
    kill -TERM "$starter"
    wait "$starter" || true
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || return 0; sleep 0.1; done
    kill "$server"
    fail "a start stopped with TERM left its server running"
}

if [ "${1:-}" = --inside ]; then
    # In the namespaces: a new /tmp per round.
    rounds=$3
    strict=1
    # The checkout may lie in /tmp itself, which each round covers with a new one: the
    # scripts' folder, held open, is copied into each, display.sh with what it sources.
    exec 5<"$(dirname "$2")"
    display=/tmp/scripts/$(basename "$2")
    for round in $(seq "$rounds"); do
        mount -t tmpfs tmpfs /tmp
        mkdir /tmp/scripts
        cp "/proc/$$/fd/5"/*.sh /tmp/scripts/
        first_start_round
        same_number_round /tmp/same
        umount -l /tmp
        echo "round $round: four fixtures at once on a new /tmp, and two on one number: passed"
    done
    exit 0
fi

display=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rounds=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$(id -u)" -eq 0 ] && unshare -m -n true 2>/dev/null; then
    unshare -m -n --propagation private sh "$0" --inside "$display" "$rounds"
else
    echo "SKIPPED: the first start on a new /tmp needs root for its namespaces"
    strict=0
    for round in $(seq "$rounds"); do
        same_number_round "$work/round$round"
        echo "round $round: two fixtures on one number: passed"
    done
fi
failing_start "$work"
echo "a server that cannot start: named with its own words"
stopped_start "$work"
echo "a start that is stopped: ends its server"
