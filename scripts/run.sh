#!/bin/sh
# Sets up what is missing, builds Quendal64.exe and opens its panel under Wine: on the
# user's display, or, where there is none, on a virtual one with a screenshot saved.
# With --virtual the panel finds two virtual controllers, a force-feedback joystick and an
# XInput pad, in a Wine prefix of run's own, and what each receives is printed as it arrives.
# usage: run.sh [--virtual]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
tree="$root/build/x64"
unset TMPDIR # for Wine, as wine-run.sh says why
case ${1:-} in
--virtual) virtual=1 dir="$tree/virtual" ;;
"") virtual=0 dir="$tree" ;;
*) echo "usage: run.sh [--virtual]" >&2; exit 2 ;;
esac
"$root/scripts/setup.sh"
if [ "$virtual" -eq 1 ]; then
    "$root/scripts/build.sh" x64 Quendal64 quendal_vbus
else
    "$root/scripts/build.sh" x64 Quendal64
fi
mkdir -p "$dir"

# Wine's desktop process keeps the display it began with: a session left from the tests
# would show the panel on their virtual display.
if [ -d "$dir/wineprefix" ]; then
    WINEPREFIX="$dir/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    WINEPREFIX="$dir/wineprefix" /usr/lib/wine/wineserver --wait 2>/dev/null || true
fi

cleanup() {
    [ -n "${watcher:-}" ] && kill "$watcher" 2>/dev/null || true
    [ -d "$dir/wineprefix" ] && WINEPREFIX="$dir/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    [ -n "${screen:-}" ] && "$root/scripts/display.sh" stop "$screen"
    return 0
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ]; then
    QUENDAL_DISPLAY=$DISPLAY
else
    echo "run: no display (DISPLAY is unset); running on a virtual one instead"
    screen="$dir/run-display"
    "$root/scripts/display.sh" start "$screen"
    QUENDAL_DISPLAY=$(cat "$screen/display")
fi
export QUENDAL_DISPLAY

if [ "$virtual" -eq 1 ]; then
    "$root/scripts/device-bus.sh" "$dir" "$tree/vbus"
    echo "run: what the virtual controllers receive follows as the sliders move"
    # Straight to the loader, not through wine-run.sh, which holds a program's output until
    # it ends: each report is printed as it arrives. Unrandomized, as wine-run.sh says why.
    WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all DISPLAY=$QUENDAL_DISPLAY \
        setarch -R /usr/lib/wine/wine64 "$tree/vbus/vbus_tool.exe" watch </dev/null &
    watcher=$!
fi

if [ -z "${screen:-}" ]; then
    "$root/scripts/wine-run.sh" "$dir" "$tree/Quendal64.exe"
    exit 0
fi

DISPLAY=$QUENDAL_DISPLAY
export DISPLAY
"$root/scripts/wine-run.sh" "$dir" "$tree/Quendal64.exe" &
panel=$!
for _ in $(seq 120); do
    xdotool search --onlyvisible --name '^Quendal$' >/dev/null 2>&1 && break
    sleep 0.5
done
sleep 1
screenshot="$dir/panel.png"
if [ "$virtual" -eq 1 ]; then
    # The list dropped down, so that the picture shows the controllers found; then the pad
    # chosen with its left motor at full speed, and the joystick pushed down at full force,
    # which the watcher reports.
    xdotool key alt+Down
    sleep 1
    import -window root -trim "$screenshot"
    xdotool key Escape x Tab Tab Tab End
    sleep 1
    xdotool key shift+Tab shift+Tab shift+Tab d Tab Tab End
    sleep 2
else
    import -window root -trim "$screenshot"
fi
echo "run: the panel is open on $DISPLAY; screenshot saved to $screenshot"
echo "run: closing it"
xdotool key Escape
wait "$panel"
