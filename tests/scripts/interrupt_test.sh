#!/bin/sh
# Ctrl-C part-way through each long-running script: run.sh with the panel open on the user's
# display, and on the display of its own that it starts where there is none, wine-run.sh with the panel open, bench.sh as Wine installs the controller bus,
# test.sh as it builds while Wine makes the base prefix, and debian13.sh as it sets up a root
# it is making. Each runs in a checkout of the test's own: the scripts under test, stand-ins
# for set-up, build and the mirror, the programs of a built tree, and its base prefix
# hard-linked. Ctrl-C is INT for the script's process group, as a terminal sends it. Afterwards
# none of the processes that the script started may run, and none of its mounts, temporary
# files or half-made folders may remain.
# debian13.sh needs root; without it, its case is skipped.
# usage: interrupt_test.sh <scripts folder> <x64 build tree>
set -eu

scripts=$(cd "$1" && pwd)
tree=$(cd "$2" && pwd)
# shellcheck source=../../scripts/wine.sh
. "$scripts/wine.sh"
# shellcheck source=../../scripts/on-end.sh
. "$scripts/on-end.sh"
base="$(dirname "$tree")/wineprefix-base"
work=$(mktemp -d "$tree/interrupt-test.XXXXXX")
fake="$work/checkout"
failures=0

# Every process that a script under test starts inherits its tag.
tagged() {
    for environ in /proc/[0-9]*/environ; do
        grep -qaxzF "QUENDAL_INTERRUPT_TAG=$1" "$environ" 2>/dev/null || continue
        pid=${environ#/proc/}
        echo "${pid%/environ}"
    done
}

sweep() {
    for pid in $(tagged "$1"); do kill -KILL "$pid" 2>/dev/null || true; done
}

# shellcheck disable=SC2317 # on_end's trap calls it
cleanup() {
    for case in test run run-headless wine-run bench debian13 tests screen; do sweep "$$-$case"; done
    rm -rf --one-file-system "$work"
}
on_end cleanup

problem() {
    echo "FAIL: $case: $*" >&2
    failures=$((failures + 1))
}

# A checkout of the scripts under test, with stand-ins that set up nothing, build nothing and
# name no mirror, but stop on demand where a test wants to interrupt them.
make_checkout() {
    mkdir -p "$fake/scripts" "$fake/build/x64/vbus" "$fake/build/x64/bench" "$work/bin"
    cp "$scripts"/*.sh "$fake/scripts/"
    for step in setup build; do
        # shellcheck disable=SC2016 # the stand-in's shell expands it
        printf '#!/bin/sh\n[ -z "${QUENDAL_STALL_%s:-}" ] || { : >"$QUENDAL_STALL_%s"; exec sleep 600; }\n' \
            "$step" "$step" >"$fake/scripts/$step.sh"
    done
    printf '#!/bin/sh\necho file:///nowhere\n' >"$fake/scripts/mirror.sh"
    chmod +x "$fake/scripts"/*.sh
    cp "$tree"/Quendal64.exe "$tree"/quendal_bench_real.exe "$tree"/quendal_bench_fake.exe \
        "$tree"/minimal_panel.exe "$fake/build/x64/"
    cp "$tree"/vbus/vbus_tool.exe "$tree"/vbus/quendal_vbus.sys "$fake/build/x64/vbus/"
}

# A Debian root as mmdebstrap would make it, holding only what the stand-in set-up runs.
make_mmdebstrap() {
    cat >"$work/bin/mmdebstrap" <<'EOF'
#!/bin/sh
set -eu
eval "target=\${$(($# - 1))}"
mkdir -p "$target/usr/bin" "$target/proc" "$target/sys" "$target/dev" "$target/tmp" \
    "$target/etc" "$target/srv"
ln -s usr/bin "$target/bin"
for program in sh env sleep; do
    cp -L "$(command -v "$program")" "$target/usr/bin/$program"
    for library in $(ldd "$(command -v "$program")" | grep -o '/[^ ]*'); do
        cp -L --parents "$library" "$target"
    done
done
EOF
    chmod +x "$work/bin/mmdebstrap"
}

# Starts a command as a terminal would, in a process group of its own with INT at its
# default, with the case's tag and temporary folder.
start() {
    mkdir -p "$work/tmp-$case"
    env --default-signal=INT setsid env QUENDAL_INTERRUPT_TAG="$$-$case" TMPDIR="$work/tmp-$case" \
        "$@" >"$work/$case.out" 2>&1 &
    script=$!
}

# Waits for a case's part-way point, given as a command; fails if the script ends first.
reach() {
    for _ in $(seq 240); do
        if "$@"; then return 0; fi
        if ! kill -0 "$script" 2>/dev/null; then
            problem "ended before the point to interrupt it ($*); it printed: $(cat "$work/$case.out")"
            return 1
        fi
        sleep 0.5
    done
    problem "did not reach the point to interrupt it ($*) within 120 s"
    return 1
}

shown() {
    DISPLAY=$screen xdotool search --onlyvisible --name '^Quendal$' >/dev/null 2>&1
}

wine_runs() {
    for pid in $(tagged "$$-$case"); do
        case $(cat "/proc/$pid/comm" 2>/dev/null) in wineserver*) return 0 ;; esac
    done
    return 1
}

# Ctrl-C, then what must hold once the script has ended with the status given.
interrupt() {
    running=$(for pid in $(tagged "$$-$case"); do cat "/proc/$pid/comm" 2>/dev/null; done | sort | uniq -c |
        awk '{ printf "%s%s x%s", sep, $2, $1; sep = ", " }')
    echo "$case: Ctrl-C while these ran: $running"
    kill -INT "-$script"
    for _ in $(seq 120); do kill -0 "$script" 2>/dev/null || break; sleep 0.5; done
    if kill -0 "$script" 2>/dev/null; then
        problem "still runs 60 s after Ctrl-C"
        kill -KILL "-$script" 2>/dev/null || true
    fi
    status=0
    wait "$script" || status=$?
    [ "$status" -eq "$1" ] || problem "ended with status $status after Ctrl-C, not $1"
    # Processes that were killed, and Wine's helpers once their last program has gone, take a
    # moment to be gone.
    for _ in $(seq 40); do [ -z "$(tagged "$$-$case")" ] && break; sleep 0.5; done
    for pid in $(tagged "$$-$case"); do
        problem "left process $(ps -o pid=,args= -p "$pid" 2>/dev/null)"
    done
    left=$(find "$work/tmp-$case" -mindepth 1 -maxdepth 1 -printf '%f ')
    [ -z "$left" ] || problem "left temporary files: $left"
    if grep -qF " $work" /proc/self/mountinfo; then
        problem "left mounts: $(grep -F " $work" /proc/self/mountinfo)"
    fi
}

gone() {
    for path in "$@"; do
        [ ! -e "$path" ] || problem "left $path"
    done
}

test_case() {
    case="test"
    start env QUENDAL_STALL_build="$work/building" "$fake/scripts/test.sh"
    stalled() { [ -e "$work/building" ] && wine_runs; }
    reach stalled && interrupt 130
    gone "$fake/build/wineprefix-base.new"
    sweep "$$-$case"
}

run_case() {
    case="run"
    # The tests' Wine server, which a panel opened meanwhile must leave be.
    mkdir -p "$fake/build/x64/wineprefix"
    QUENDAL_INTERRUPT_TAG="$$-tests" WINEPREFIX="$fake/build/x64/wineprefix" \
        $wine_env /usr/lib/wine/wineserver -p
    start env DISPLAY="$screen" "$fake/scripts/run.sh"
    reach shown && interrupt 130
    if grep -E 'wine-run\.sh: .* (was killed|ended with status)' "$work/$case.out" >&2; then
        problem "the panel did not close as its close box closes it"
    fi
    [ -n "$(tagged "$$-tests")" ] || problem "the tests' Wine server did not survive the panel"
    sweep "$$-tests"
}

# Without a display, run.sh starts one of its own, which must outlive the panel that it closes.
# The screenshot, taken while the panel is open, stalls there.
run_headless_case() {
    case="run-headless"
    mkdir -p "$work/stall-bin"
    # shellcheck disable=SC2016 # the stand-in's shell expands it
    printf '#!/bin/sh\n: >"$QUENDAL_STALL_import"\nexec sleep 600\n' >"$work/stall-bin/import"
    chmod +x "$work/stall-bin/import"
    start env -u DISPLAY PATH="$work/stall-bin:$PATH" QUENDAL_STALL_import="$work/shooting" \
        "$fake/scripts/run.sh"
    shooting() { [ -e "$work/shooting" ]; }
    reach shooting && interrupt 130
    if grep -E 'wine-run\.sh: .* (was killed|ended with status)' "$work/$case.out" >&2; then
        problem "the panel did not close as its close box closes it"
    fi
    sweep "$$-$case"
}

# The panel takes no INT, which Wine turns into a console's Ctrl-C: wine-run.sh ends it, and
# says so.
wine_run_case() {
    case="wine-run"
    mkdir -p "$work/tree"
    cp "$work/screen/display" "$work/tree/display"
    start "$fake/scripts/wine-run.sh" "$work/tree" "$fake/build/x64/Quendal64.exe"
    reach shown && interrupt 143
    grep -q 'Quendal64.exe was killed by signal 15 (SIGTERM)' "$work/$case.out" ||
        problem "did not say how the panel ended; it printed: $(cat "$work/$case.out")"
    sweep "$$-$case"
}

bench_case() {
    case="bench"
    start "$fake/scripts/bench.sh"
    reach wine_runs && interrupt 130
    gone "$fake/build/x64/bench/wineprefix" "$fake/build/x64/bench/wineprefix.new" \
        "$fake/build/x64/bench/display.pid"
    sweep "$$-$case"
}

debian13_case() {
    case="debian13"
    if [ "$(id -u)" -ne 0 ] || ! unshare -m -p -f true 2>/dev/null; then
        echo "SKIPPED: debian13.sh needs root and namespaces"
        return 0
    fi
    make_mmdebstrap
    # The stand-in set-up runs in the root, where its folder /srv is the root's.
    start env PATH="$work/bin:$PATH" QUENDAL_DEBIAN13="$work/debian13" \
        QUENDAL_STALL_setup=/srv/setting-up "$fake/scripts/debian13.sh"
    setting_up() { [ -e "$work/debian13.new/srv/setting-up" ]; }
    reach setting_up && interrupt 130
    gone "$work/debian13.new"
    sweep "$$-$case"
}

make_checkout
# The base prefix is made once, before the trees' tests; this test may come first.
[ -d "$base" ] || "$(dirname "$(dirname "$tree")")/scripts/wine-prefix.sh"
test_case
cp -al "$base" "$fake/build/wineprefix-base"
# The user's display.
env QUENDAL_INTERRUPT_TAG="$$-screen" "$fake/scripts/display.sh" start "$work/screen" >/dev/null
screen=$(cat "$work/screen/display")
run_case
run_headless_case
wine_run_case
"$fake/scripts/display.sh" stop "$work/screen"
bench_case
debian13_case
if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "every script interrupted part-way left nothing running or behind"
