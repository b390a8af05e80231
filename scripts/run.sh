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
echo "run: building Quendal64.exe in build/x64 (from scratch, a minute or two)"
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
    rm -f "$dir/watch.fifo"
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

# Wine makes a prefix on first use, which takes it about 20 seconds.
[ -d "$dir/wineprefix" ] || echo "run: making a Wine prefix for the panel (about 20 seconds)"
if [ "$virtual" -eq 1 ]; then
    echo "run: installing the virtual controllers"
    "$root/scripts/device-bus.sh" "$dir" "$tree/vbus"
    echo "run: what the virtual controllers receive follows, a line per report, as the sliders move"
    # Straight to the loader, not through wine-run.sh, which holds a program's output until
    # it ends: each report is printed as it arrives. Unrandomized, as wine-run.sh says why.
    # The watcher ends when its input does, after printing what the panel's last moments sent.
    rm -f "$dir/watch.fifo"
    mkfifo "$dir/watch.fifo"
    WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all DISPLAY=$QUENDAL_DISPLAY \
        setarch -R /usr/lib/wine/wine64 "$tree/vbus/vbus_tool.exe" watch <"$dir/watch.fifo" &
    watcher=$!
    exec 4>"$dir/watch.fifo"
fi

# Once the panel has gone, the watcher prints the rest and ends.
end_watch() {
    [ -n "${watcher:-}" ] || return 0
    exec 4>&-
    wait "$watcher" || true
    watcher=""
}

if [ -z "${screen:-}" ]; then
    echo "run: opening the panel on $QUENDAL_DISPLAY"
    "$root/scripts/wine-run.sh" "$dir" "$tree/Quendal64.exe"
    end_watch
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
    import -window root -trim +repage "$screenshot"
    xdotool key Escape x Tab Tab Tab End
    sleep 1
    xdotool key shift+Tab shift+Tab shift+Tab d Tab Tab End
    sleep 2
else
    import -window root -trim +repage "$screenshot"
fi
echo "run: the panel is open on $DISPLAY; screenshot saved to $screenshot"
xdotool key Escape
wait "$panel"
end_watch
echo "run: with no display to leave it on, the panel was closed after its screenshot"
