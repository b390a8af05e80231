# shellcheck shell=sh
# Makes the Wine prefixes of both users, once, when the image is made: a prefix takes more than a
# minute under software emulation, and every run starts from a copy of the image.
set -e
# shellcheck source=common.sh
. /share/guest/common.sh
start_display
step "making the Wine prefixes of root and desk"
as_user root wineboot --init &
root_prefix=$!
as_user desk wineboot --init &
desk_prefix=$!
wait $root_prefix
wait $desk_prefix
as_user root wineserver --wait
as_user desk wineserver --wait
[ -f /root/.wine/system.reg ] && [ -f /home/desk/.wine/system.reg ]
step ""
