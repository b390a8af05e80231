#!/bin/sh
# Makes a Wine prefix where none is: a copy of the checkout's base prefix, which it makes
# first when missing. Without a prefix, makes only the base, so that the test command can
# have Wine make it while the trees build.
# usage: wine-prefix.sh [<prefix>]
set -eu

# Making a prefix takes Wine 20 to 35 s, and a checkout's trees want four: each is a copy of
# one made once in the checkout's build folder, which no program ever runs in. Parallel tests
# share a prefix: the first makes it, the others wait for it.
scripts=$(cd "$(dirname "$0")" && pwd)
. "$scripts/arguments.sh"
at_most 1 "$@"
. "$scripts/wine.sh"
. "$scripts/on-end.sh"
base="$(dirname "$scripts")/build/wineprefix-base"

# A prefix that a stopped run leaves half made goes with it, and so do the Wine processes
# making it, which would otherwise run on in a folder that the next run deletes.
making=""
discard() {
    [ -n "$making" ] || return 0
    end_wine_server "$making"
    rm -rf "$making"
}
on_end discard

make_base() {
    mkdir -p "$(dirname "$base")"
    exec 8>"$base.lock"
    flock 8
    if [ ! -d "$base" ]; then
        echo "wine-prefix.sh: creating the Wine prefix $base" >&2
        making="$base.new"
        rm -rf "$making"
        export WINEPREFIX="$making"
        $wine_env /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
        # Unmanaged windows: without a window manager, Wine otherwise waits two
        # seconds for one at every hidden or destroyed window, and draws no frame
        # to drag.
        $wine_env /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' \
            /v Managed /d N /f >/dev/null 2>&1
        # Debian's Wine does not look in the folder where fonts-wine puts Wine's own
        # fonts: without Marlett a caption's buttons show its letters ("r" for the close
        # box). And Japanese Windows draws captions and dialogs in MS UI Gothic, a
        # proportional face; missing it, Wine takes the first face it finds for Japanese,
        # IPAGothic, which is monospaced.
        $wine_env /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts' \
            /v Path /d 'Z:\usr\share\wine\fonts' /f >/dev/null 2>&1
        $wine_env /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' \
            /v 'MS UI Gothic' /d IPAPGothic /f >/dev/null 2>&1
        $wine_env /usr/lib/wine/wineserver --wait
        mv "$making" "$base"
        making=""
    fi
    exec 8>&-
}

if [ $# -eq 0 ]; then
    make_base
    exit 0
fi
prefix=$1
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/system.reg" ]; then
    make_base
    # Copied whole or not at all: a copy cut short would pass for a prefix.
    rm -rf "$prefix"
    making="$prefix.new"
    rm -rf "$making"
    cp -a "$base" "$making"
    mv "$making" "$prefix"
    making=""
fi
