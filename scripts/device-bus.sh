#!/bin/sh
# Installs the tests' virtual controller bus in a Wine prefix. A prefix keeps it across Wine
# server restarts: a later run checks that it runs, and puts a driver built anew since in place
# of the prefix's copy, ending the Wine processes of the prefix that hold the old one. It does
# not while a program of the prefix runs.
# usage: device-bus.sh <folder of the Wine prefix, as for wine-run.sh> <folder of the bus's build>
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/arguments.sh"
at_most 2 "$@"
[ -n "${1:-}" ] || refuse "<folder of the Wine prefix>: parameter not set"
[ -n "${2:-}" ] || refuse "<folder of the bus's build>: parameter not set"
. "$root/scripts/wine.sh"
mkdir -p "$1"
dir=$(cd "$1" && pwd)
bus=$(cd "$2" && pwd)
prefix="$dir/wineprefix"

# Plug and Play does not replace a copy of the driver it has installed before, and Wine loads
# the prefix's copy into a winedevice process when the prefix's first program starts, which
# keeps it until the prefix's server ends.
installed="$prefix/drive_c/windows/system32/drivers/quendal_vbus.sys"
if [ -f "$installed" ] && ! cmp -s "$bus/quendal_vbus.sys" "$installed"; then
    running=$(wine_processes "$prefix")
    # Wine's own processes alone serve no one: they may end, and take the old driver with them.
    programs=$(printf '%s\n' "$running" |
        grep -v -E '^[0-9]+ (services|winedevice|plugplay|svchost|rpcss|explorer|conhost)\.exe$' || true)
    if [ -n "$programs" ]; then
        echo "device-bus.sh: the bus's driver changed, but programs of $prefix run, on the old one:" >&2
        printf '%s\n' "$programs" | sed 's/^/    /' >&2
        echo "device-bus.sh: end them, then run device-bus.sh again" >&2
        exit 1
    fi
    if [ -n "$running" ]; then
        # Only a server that stays (display.sh's) keeps Wine's processes once programs end.
        end_wine_server "$prefix"
        WINEPREFIX="$prefix" $wine_env /usr/lib/wine/wineserver -p 2>>"$dir/wineserver.log"
    fi
    cp "$bus/quendal_vbus.sys" "$installed"
    echo "device-bus.sh: the bus's driver changed: installed the new one"
fi
exec "$root/scripts/wine-run.sh" "$dir" "$bus/vbus_tool.exe" install
