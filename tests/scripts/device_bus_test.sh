#!/bin/sh
# device-bus.sh on a prefix that has the bus already: a driver built the same leaves it alone;
# a driver built anew goes in, also where Wine's own processes hold the old one under a server
# that stays (as the device tier's does), which then stays too; and a program of the prefix
# that runs keeps the old one, and device-bus.sh says so. In a folder of the test's own, from
# the tree's bus and a copy of the checkout's base prefix.
# usage: device_bus_test.sh <scripts folder> <x64 build tree>
set -eu

scripts=$(cd "$1" && pwd)
tree=$(cd "$2" && pwd)
# shellcheck source=../../scripts/wine.sh
. "$scripts/wine.sh"
# shellcheck source=../../scripts/on-end.sh
. "$scripts/on-end.sh"
work=$(mktemp -d "$tree/device-bus-test.XXXXXX")
prefix="$work/wineprefix"
installed="$prefix/drive_c/windows/system32/drivers/quendal_vbus.sys"
watcher=""
failures=0

# shellcheck disable=SC2317 # on_end's trap calls it
cleanup() {
    [ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true
    end_wine_server "$prefix"
    rm -rf --one-file-system "$work"
}
on_end cleanup

problem() {
    echo "FAIL: $case: $*" >&2
    failures=$((failures + 1))
}

# Two builds of the bus: the tree's, and one whose driver differs by a byte past its image,
# which Wine loads all the same.
mkdir -p "$work/built" "$work/rebuilt"
cp "$tree"/vbus/vbus_tool.exe "$tree"/vbus/quendal_vbus.sys "$tree"/vbus/quendal_vbus.inf "$work/built/"
cp "$work"/built/* "$work/rebuilt/"
printf 'x' >>"$work/rebuilt/quendal_vbus.sys"

install() {
    status=0
    "$scripts/device-bus.sh" "$work" "$work/$1" >"$work/out" 2>&1 || status=$?
}

winedevices() {
    wine_processes "$prefix" | sed -n 's/ winedevice\.exe$//p' | sort
}

case="the first install"
install built
[ "$status" -eq 0 ] || problem "ended with status $status: $(cat "$work/out")"
cmp -s "$work/built/quendal_vbus.sys" "$installed" || problem "the prefix holds no copy of the driver"

case="a driver built the same"
install built
[ "$status" -eq 0 ] || problem "ended with status $status: $(cat "$work/out")"
grep -q "driver changed" "$work/out" && problem "says the driver changed: $(cat "$work/out")"

case="a driver built anew, with Wine's own processes holding the old one"
end_wine_server "$prefix"
WINEPREFIX="$prefix" $wine_env /usr/lib/wine/wineserver -p
install built
old=$(winedevices)
[ -n "$old" ] || problem "no winedevice runs under the server that stays"
install rebuilt
[ "$status" -eq 0 ] || problem "ended with status $status: $(cat "$work/out")"
grep -qx "device-bus.sh: the bus's driver changed: installed the new one" "$work/out" ||
    problem "does not say that it installed the new driver: $(cat "$work/out")"
cmp -s "$work/rebuilt/quendal_vbus.sys" "$installed" || problem "the prefix keeps the old driver"
for pid in $old; do
    printf '%s\n' "$(winedevices)" | grep -qx "$pid" && problem "winedevice $pid, which holds the old driver, runs on"
done
[ -n "$(winedevices)" ] || problem "no winedevice runs after the install: the server did not stay"

case="a driver built anew, with a program of the prefix running"
mkfifo "$work/input"
WINEPREFIX="$prefix" WINEDEBUG=-all $wine_env /usr/lib/wine/wine64 "$work/built/vbus_tool.exe" watch \
    <"$work/input" >/dev/null 2>&1 &
watcher=$!
exec 3>"$work/input"
for _ in $(seq 100); do
    wine_processes "$prefix" | grep -q ' vbus_tool.exe$' && break
    sleep 0.1
done
install built
[ "$status" -eq 1 ] || problem "ended with status $status, not 1: $(cat "$work/out")"
grep -q '^    [0-9]* vbus_tool.exe$' "$work/out" || problem "does not name the program: $(cat "$work/out")"
cmp -s "$work/rebuilt/quendal_vbus.sys" "$installed" || problem "replaced the driver under the program"
kill -0 "$watcher" 2>/dev/null || problem "the program did not run on"
exec 3>&-
wait "$watcher" || true
watcher=""

[ "$failures" -eq 0 ] || exit 1
echo "device_bus_test.sh: all cases passed"
