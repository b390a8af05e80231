#!/bin/sh
# Sets up what is missing, builds Quendal64.exe and opens its panel under Wine: on the
# user's display, or, where there is none, on a virtual one with a screenshot saved.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
tree="$root/build/x64"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" x64 Quendal64

# Wine's desktop process keeps the display it began with: a session left from the tests
# would show the panel on their virtual display.
if [ -d "$tree/wineprefix" ]; then
    WINEPREFIX="$tree/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    WINEPREFIX="$tree/wineprefix" /usr/lib/wine/wineserver --wait 2>/dev/null || true
fi

if [ -n "${DISPLAY:-}" ]; then
    QUENDAL_DISPLAY=$DISPLAY exec "$root/scripts/wine-run.sh" "$tree" "$tree/Quendal64.exe"
fi

echo "run: no display (DISPLAY is unset); running on a virtual display instead"
virtual="$tree/run-display"
"$root/scripts/display.sh" start "$virtual"
trap '"$root/scripts/display.sh" stop "$virtual"' EXIT
DISPLAY=$(cat "$virtual/display")
export DISPLAY
QUENDAL_DISPLAY=$DISPLAY "$root/scripts/wine-run.sh" "$tree" "$tree/Quendal64.exe" &
for _ in $(seq 120); do
    xdotool search --onlyvisible --name '^Quendal$' >/dev/null 2>&1 && break
    sleep 0.5
done
sleep 1
screenshot="$tree/panel.png"
import -window root -trim "$screenshot"
echo "run: the panel is open on $DISPLAY; screenshot saved to $screenshot"
echo "run: closing it"
xdotool key Escape
wait
# Wine's own helper processes hold the display a moment longer than the program.
WINEPREFIX="$tree/wineprefix" /usr/lib/wine/wineserver --wait
