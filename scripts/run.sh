#!/bin/sh
# Sets up what is missing, builds Quendal64.exe and opens its panel under Wine, in a Wine
# prefix of run's own: on the user's display, or, where there is none, on a virtual one with a
# screenshot saved. With --virtual the panel finds three virtual controllers, a force-feedback
# joystick, an XInput pad and a DualSense on USB, and what each receives is printed as it
# arrives.
# Ctrl-C closes the panel as its close box does, which silences the chosen controller, and
# ends the Wine processes and the display that run started.
# usage: run.sh [--virtual]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
tree="$root/build/x64"
. "$root/scripts/wine.sh"
. "$root/scripts/on-end.sh"
. "$root/scripts/arguments.sh"
help_if_asked "$@"
case ${1:-} in
--virtual) virtual=1 dir="$tree/virtual" ;;
"") virtual=0 dir="$tree/run" ;;
*) refuse "unknown argument: $1" ;;
esac
[ $# -le 1 ] || refuse "unknown argument: $2"
# The tests' prefixes, and their Wine servers, are theirs alone: a panel opened while they
# run leaves them be.
prefix="$dir/wineprefix"
panel="" watcher="" screen=""

# A panel that a close message does not end within its time ends with TERM, then with its
# prefix's server.
# shellcheck disable=SC2317 # on_end's trap calls it
close_panel() {
    [ -n "$panel" ] && running "$panel" || return 0
    # Wine's taskkill without /f posts WM_CLOSE to the program's windows. Not before the
    # prefix is whole: Wine would make one of its own where the copy goes.
    if [ -f "$prefix/system.reg" ] && DISPLAY=$QUENDAL_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all \
        $wine_env /usr/lib/wine/wine64 taskkill /im Quendal64.exe >/dev/null 2>&1 &&
        ended_within 10 "$panel"; then
        return 0
    fi
    echo "run: the panel did not close; ending it" >&2
    kill -TERM "-$panel" 2>/dev/null
}

# Once the panel has gone, the watcher prints the rest and ends.
end_watch() {
    [ -n "$watcher" ] || return 0
    exec 4>&-
    if ! ended_within 10 "$watcher"; then
        echo "run: the watcher did not end within 10 s of the panel" >&2
        return 1
    fi
    wait "$watcher" || true
    watcher=""
}

# shellcheck disable=SC2317 # on_end's trap calls it
cleanup() {
    close_panel
    end_watch
    end_wine_server "$prefix"
    # wine-run.sh removes its files once its program has gone.
    [ -z "$panel" ] || wait "$panel"
    [ -z "$watcher" ] || wait "$watcher"
    rm -f "$dir/watch.fifo"
    [ -z "$screen" ] || "$root/scripts/display.sh" stop "$screen"
}
on_end cleanup

"$root/scripts/setup.sh"
if [ -f "$tree/CMakeCache.txt" ]; then
    echo "run: building Quendal64.exe in build/x64"
else
    echo "run: building Quendal64.exe in build/x64 (from scratch, about a minute)"
fi
if [ "$virtual" -eq 1 ]; then
    "$root/scripts/build.sh" x64 Quendal64 quendal_vbus
else
    "$root/scripts/build.sh" x64 Quendal64
fi
mkdir -p "$dir"
# Wine's desktop process keeps the display it began with: a session that an earlier run left
# would show the panel on that run's display.
end_wine_server "$prefix"

if [ -n "${DISPLAY:-}" ]; then
    QUENDAL_DISPLAY=$DISPLAY
else
    echo "run: no display (DISPLAY is unset); running on a virtual one instead"
    screen="$dir/run-display"
    # In a session of its own, as the panel is: the display must outlive the panel that Ctrl-C
    # closes, and run stops it after the panel.
    setsid "$root/scripts/display.sh" start "$screen"
    QUENDAL_DISPLAY=$(cat "$screen/display")
fi
export QUENDAL_DISPLAY

[ -d "$prefix" ] || echo "run: making the panel's Wine prefix, a copy of the checkout's (seconds)"
if [ "$virtual" -eq 1 ]; then
    echo "run: installing the virtual controllers"
    "$root/scripts/device-bus.sh" "$dir" "$tree/vbus"
    # The bus starts with its joystick and its XInput pad; the DualSense goes beside them.
    "$root/scripts/wine-run.sh" "$dir" "$tree/vbus/vbus_tool.exe" plug 2 dualsense
    echo "run: what the virtual controllers receive follows, a line per report, as the sliders move"
    # Straight to the loader, not through wine-run.sh, which holds a program's output until
    # it ends: each report is printed as it arrives. The watcher ends when its input does,
    # after printing what the panel's last moments sent; in a session of its own, since Wine
    # ends a console program at Ctrl-C, before the panel has closed.
    rm -f "$dir/watch.fifo"
    mkfifo "$dir/watch.fifo"
    # shellcheck disable=SC2086 # $wine_env is the first words of a command
    WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY=$QUENDAL_DISPLAY setsid \
        $wine_env /usr/lib/wine/wine64 "$tree/vbus/vbus_tool.exe" watch <"$dir/watch.fifo" &
    watcher=$!
    exec 4>"$dir/watch.fifo"
fi

# The panel runs in a session of its own: the terminal's signals (Ctrl-C, and HUP when it
# closes) are for run alone, which closes the panel as its close box does.
setsid "$root/scripts/wine-run.sh" "$dir" "$tree/Quendal64.exe" &
panel=$!
status=0
if [ -z "$screen" ]; then
    echo "run: opening the panel on $QUENDAL_DISPLAY; closing it, or Ctrl-C here, ends run"
    wait "$panel" || status=$?
    panel=""
    end_watch || exit 1
    exit "$status"
fi

DISPLAY=$QUENDAL_DISPLAY
export DISPLAY
shown=0
for _ in $(seq 120); do
    xdotool search --onlyvisible --name '^Quendal$' >/dev/null 2>&1 && { shown=1; break; }
    running "$panel" || break
    sleep 0.5
done
if [ "$shown" -eq 0 ]; then
    if running "$panel"; then
        echo "run: the panel's window did not appear within 60 s" >&2
    else
        echo "run: the panel ended before its window appeared" >&2
    fi
    exit 1
fi
sleep 1
screenshot="$dir/panel.png"
if [ "$virtual" -eq 1 ]; then
    # The pad chosen with its left motor at full speed, then the DualSense (the first "D"
    # entry) with its strong motor at full speed; the picture shows the list dropped down over
    # it, the controllers found with the chosen one marked. Then the joystick pushed down at
    # full force. The watcher reports each. Tab goes from the list to the exit button, the
    # right slider, the left one. The pointer waits in a corner: a dropped-down list marks
    # the entry under it.
    xdotool mousemove 0 0 key x Tab Tab Tab End
    sleep 1
    xdotool key shift+Tab shift+Tab shift+Tab d Tab Tab Tab End
    sleep 1
    xdotool key shift+Tab shift+Tab shift+Tab alt+Down
    sleep 1
    import -window root -trim +repage "$screenshot"
    xdotool key Escape d Tab Tab End
    sleep 2
else
    import -window root -trim +repage "$screenshot"
fi
echo "run: the panel is open on $DISPLAY; screenshot saved to $screenshot"
xdotool key Escape
if ! ended_within 10 "$panel"; then
    echo "run: the panel did not close within 10 s of Escape" >&2
    exit 1
fi
wait "$panel" || status=$?
panel=""
end_watch || exit 1
echo "run: with no display to leave it on, the panel was closed after its screenshot"
exit "$status"
