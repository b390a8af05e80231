#!/bin/sh
# Two builds of one tree at once, as run.sh started during the test command's build makes
# them: the second waits for the first to end and says so, while a build of the other tree
# goes ahead. build.sh runs from a copy of scripts/ in a throwaway checkout, with a stand-in for
# CMake that notes when a build of a tree begins and ends, and ends only when the test lets it.
# usage: build_lock_test.sh <scripts folder>
set -eu

scripts=$(cd "$1" && pwd)
# shellcheck source=../../scripts/on-end.sh
. "$scripts/on-end.sh"
work=$(mktemp -d)
checkout="$work/checkout"
builds=""
# A build that the test no longer waits for ends, with its stand-in.
# shellcheck disable=SC2317 # on_end's trap calls it
cleanup() {
    for pid in $builds; do
        pkill -P "$pid"
        kill "$pid"
    done 2>/dev/null
    rm -rf "$work"
}
on_end cleanup

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$checkout/scripts" "$work/bin"
cp -p "$scripts"/*.sh "$checkout/scripts/"
log="$work/log"
: >"$log"
cat >"$work/bin/cmake" <<EOF
#!/bin/sh
# cmake --preset <tree>: a configured tree; cmake --build --preset <tree> ...: a build.
if [ "\$1" = --preset ]; then : >"build/\$2/build.ninja"; exit 0; fi
echo "\$3 begins \$\$" >>"$log"
until [ -e "$work/go-\$3" ]; do sleep 0.1; done
echo "\$3 ends \$\$" >>"$log"
EOF
chmod +x "$work/bin/cmake"

# Starts build.sh for a tree in the background, its output in a file named after the build.
# usage: build <name> <tree>
build() {
    PATH="$work/bin:$PATH" "$checkout/scripts/build.sh" "$2" >"$work/$1.out" 2>&1 &
    builds="$builds $!"
}

# Waits for a command to hold, 30 s at most.
until_true() {
    for _ in $(seq 300); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    return 1
}

begun() { [ "$(grep -c "^$1 begins" "$log")" -ge "$2" ]; }
waiting() { grep -q 'waiting for another build of build/x64' "$work/second.out"; }
second_waits_or_begins() { waiting || begun x64 2; }

build first x64
first=$!
until_true begun x64 1 || fail "the first build did not begin: $(cat "$work/first.out")"
build second x64
second=$!
build other x86
other=$!
until_true begun x86 1 || fail "the build of build/x86 waited for the one of build/x64: $(cat "$log")"
until_true second_waits_or_begins || fail "the second build neither waited nor began: $(cat "$work/second.out")"
! begun x64 2 || fail "two builds of build/x64 ran at once: $(cat "$log")"

: >"$work/go-x64"
: >"$work/go-x86"
for pid in "$first" "$second" "$other"; do
    wait "$pid" || fail "a build ended with status $?: $(cat "$work/first.out" "$work/second.out" "$work/other.out")"
done
builds=""
# Each build of build/x64 ended before the next began.
order=$(grep '^x64 ' "$log" | cut -d' ' -f2 | tr '\n' ' ')
[ "$order" = "begins ends begins ends " ] || fail "the builds of build/x64 overlapped: $(cat "$log")"

# The lock goes with the builds that held it.
build third x64
wait "$!" || fail "a build after the others ended with status $?: $(cat "$work/third.out")"
! grep -q waiting "$work/third.out" || fail "a build after the others had ended waited: $(cat "$work/third.out")"
echo "a second build of a tree waited for the first; the other tree's went ahead"
