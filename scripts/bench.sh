#!/bin/sh
# Sets up what is missing, builds the x64 tree's bench programs and runs them under Wine on
# a virtual display of their own; prints one markdown table of Quendal's own costs beside
# what it pays the platform.
# usage: bench.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
tree="$root/build/x64"
"$root/scripts/setup.sh"

# A tree configured before the bench programs existed has no rule for them yet.
if [ -f "$tree/CMakeCache.txt" ] && [ ! -d "$tree/bench" ]; then
    cmake -S "$root" -B "$tree" >/dev/null
fi
echo "bench: building the x64 tree's bench programs" >&2
"$root/scripts/build.sh" x64 quendal_bench_fake quendal_bench_real

# The tree's own display belongs to its tests, which may be running: this one is apart.
displays="$tree/bench"
rows=$(mktemp)
log=$(mktemp)
trap 'rm -f "$rows" "$log"; "$root/scripts/display.sh" stop "$displays"' EXIT
"$root/scripts/display.sh" start "$displays"
QUENDAL_DISPLAY=$(cat "$displays/display")
export QUENDAL_DISPLAY

# Wine's helper processes for the display inherit the programs' error output and complain
# when the display goes away: only the bench programs' own lines are passed on.
status=0
echo "bench: timing on the fake platform" >&2
"$root/scripts/wine-run.sh" "$tree" "$tree/quendal_bench_fake.exe" >>"$rows" 2>>"$log" || status=$?
echo "bench: timing on Wine's own platform and starting the programs" >&2
"$root/scripts/wine-run.sh" "$tree" "$tree/quendal_bench_real.exe" \
    "$tree/Quendal64.exe" "$tree/minimal_panel.exe" >>"$rows" 2>>"$log" || status=$?
grep -e '^bench:' -e '^usage:' -e '^wine' "$log" >&2 || true

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "## Quendal benchmark"
echo
echo "- machine: $(uname -m), ${cpu:-unknown CPU}, $(nproc) CPUs"
echo "- Wine: $(/usr/lib/wine/wine64 --version 2>/dev/null || echo unknown)"
echo "- times are medians unless the row says otherwise; ratio = Quendal's figure / the reference"
echo
echo "| # | Measured | Quendal | Set against | Reference | Ratio |"
echo "|---|---|---:|---|---:|---:|"
# The programs print their rows as they go; in the table they stand by section.
grep '^| ' "$rows" | sort -s -t '|' -k 2,2n || true
exit "$status"
