#!/bin/sh
# Installs the tests' virtual controller bus in a Wine prefix, once: a prefix that has it
# keeps it across Wine server restarts. Run it while no Wine process of the prefix runs.
# usage: device-bus.sh <folder of the Wine prefix, as for wine-run.sh> <folder of the bus's build>
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/arguments.sh"
at_most 2 "$@"
[ -n "${1:-}" ] || refuse "<folder of the Wine prefix>: parameter not set"
[ -n "${2:-}" ] || refuse "<folder of the bus's build>: parameter not set"
mkdir -p "$1"
dir=$(cd "$1" && pwd)
bus=$(cd "$2" && pwd)

# Wine loads the prefix's copy of the driver when its server starts, and Plug and Play
# does not replace a copy it has installed before: a rebuilt driver goes in by hand.
installed="$dir/wineprefix/drive_c/windows/system32/drivers/quendal_vbus.sys"
if [ -f "$installed" ] && ! cmp -s "$bus/quendal_vbus.sys" "$installed"; then
    cp "$bus/quendal_vbus.sys" "$installed"
fi
exec "$root/scripts/wine-run.sh" "$dir" "$bus/vbus_tool.exe" install
