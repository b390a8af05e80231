#!/bin/sh
# Sets up what is missing, builds the x64 tree's bench programs and the tests' virtual
# controller bus, and runs the programs under Wine on a virtual display and in a throwaway Wine
# prefix of their own with the bus installed, which the real bench plugs controllers into and
# fills with Plug and Play entities; prints one markdown table of what a user of Quendal waits for.
# Ctrl-C ends the programs, the prefix and the display as the end of a run does.
# usage: bench.sh
set -eu

# The header's time is the whole command's, set-up check and build included.
began=$(date +%s)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/arguments.sh"
at_most 0 "$@"
tree="$root/build/x64"
. "$root/scripts/wine.sh"
. "$root/scripts/on-end.sh"
"$root/scripts/setup.sh"

# A tree configured before the bench programs existed has no rule for them yet.
if [ -f "$tree/CMakeCache.txt" ] && [ ! -d "$tree/bench" ]; then
    cmake -S "$root" -B "$tree" >/dev/null
fi
echo "bench: building the x64 tree's bench programs and the virtual controller bus" >&2
"$root/scripts/build.sh" x64 quendal_bench_fake quendal_bench_real quendal_vbus

# The tree's own display and prefix belong to its tests, which may be running: these are
# apart, and the prefix goes when the run ends.
bench="$tree/bench"
built=$(date +%s)
load=$(cut -d' ' -f1-3 /proc/loadavg)
discard_prefix() {
    end_wine_server "$bench/wineprefix"
    rm -rf "$bench/wineprefix" "$bench/wineprefix.lock"
}
discard_prefix
rows=$(mktemp)
log=$(mktemp)
# shellcheck disable=SC2016 # expanded when the script ends
on_end 'discard_prefix; rm -f "$rows" "$log"; "$root/scripts/display.sh" stop "$bench"'
"$root/scripts/display.sh" start "$bench"
QUENDAL_DISPLAY=$(cat "$bench/display")
export QUENDAL_DISPLAY

# Wine's helper processes for the display inherit the programs' error output and complain
# when the display goes away: only the bench programs' own lines are passed on.
status=0
echo "bench: installing the virtual controller bus in the bench's prefix" >&2
"$root/scripts/device-bus.sh" "$bench" "$tree/vbus" >>"$log" 2>&1 || status=$?
echo "bench: starting the programs and timing on Wine's own platform (a few minutes)" >&2
"$root/scripts/wine-run.sh" "$bench" "$tree/quendal_bench_real.exe" \
    "$tree/Quendal64.exe" "$tree/minimal_panel.exe" >>"$rows" 2>>"$log" || status=$?
echo "bench: timing on the fake platform" >&2
"$root/scripts/wine-run.sh" "$bench" "$tree/quendal_bench_fake.exe" >>"$rows" 2>>"$log" || status=$?
grep -e '^bench:' -e '^usage:' -e '^wine' -e '^vbus_tool' "$log" >&2 || true
# What the trap would do at the exit, done before the header, so that its time is in it.
discard_prefix
"$root/scripts/display.sh" stop "$bench"
ended=$(date +%s)

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "## Quendal benchmark"
echo
echo "- machine: $(uname -m), ${cpu:-unknown CPU}, $(nproc) CPUs"
echo "- Wine: $($wine_env /usr/lib/wine/wine64 --version 2>/dev/null || echo unknown)"
# Other work on the machine only ever adds time.
echo "- load average (1, 5, 15 min) when the programs began: $load; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- the command: $(( ended - began )) s, of which set-up check and build $(( built - began )) s; the bus's"
echo "  installation in a fresh prefix, both programs and the prefix's removal $(( ended - built )) s"
echo "- sections: 1 slider to the report at the controller, 2 scan, 3 identification and scan as the"
echo "  machine's Plug and Play entities grow, 4 start to panel, 5 memory"
# The 25 % is kWideSpread of bench/bench_table.h.
echo "- figure: the median of the row's repetitions; its conditions say how many, in how many rounds"
echo "  over the run, and how many untimed ones went first in each round"
echo "- spread: their first to third quartile, \"wide\" when either lies more than 25 % from the median"
echo "- contended: the share of the row's rounds in which some task on the machine waited for a"
echo "  processor (the kernel's CPU pressure). Other work that lasts the whole run stretches a timed"
echo "  figure without widening its spread: figures hold from run to run only at like shares"
echo "- set against: the reference's median and spread; ratio: the figure / the reference's median"
echo
echo "| # | Measured | Conditions | Figure | Spread | Contended | Set against | Ratio |"
echo "|---|---|---|---:|---|---:|---|---:|"
# The programs print their rows as they go; in the table they stand by section.
grep '^| ' "$rows" | sort -s -t '|' -k 2,2n || true
exit "$status"
