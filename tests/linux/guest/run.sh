# shellcheck shell=sh
# Runs the cases: for each variant (the user Wine runs as, with or without SDL) and each
# program, the devices are plugged, Wine is started afresh, and the Windows test program drives
# the panel while the devices record what reaches them.
# It takes variants (a space-separated list) and pattern from its environment. A case is <variant>/<program>/<device>_<way out>, e.g. desk-sdl/x86/dualsense_Escape; the
# pattern is a shell pattern over them.
# shellcheck source=common.sh
. /share/guest/common.sh
: "${variants:?}" "${pattern:?}"
results=/share/results
# On the guest's own disk: Wine faults executing programs mapped from the shared folder, and a
# record written there can take half a second to land, which a reader would take for the
# device's own delay. Each group's records go to the shared folder once its cases have run.
programs=/opt/quendal
records=/tmp/records
mkdir -p "$programs"
cp -r /share/programs/. "$programs/"

# Wine shows the Unix root as drive Z:.
# shellcheck disable=SC1003 # a backslash, for tr
windows_path() { echo "Z:$1" | tr / '\\'; }

# The devices that Wine sees at once, as "<devices whose cases run>:<devices beside them>". Wine 8
# keys an input device by its hid or usb parent, and uinput devices have neither: only the first
# of them would be added, so the two uinput devices take turns.
groups="dualsense,xbox360,ffjoystick: rumblepad:dualsense,xbox360"
ways="ChoosingAnother Rescan Escape ExitButton SessionEnd"

step "loading the kernel's drivers"
modprobe -a hid uhid uinput hid_playstation xpad dummy_hcd libcomposite usb_f_fs
# A seat's udev rule gives its user the event nodes of joysticks and pads, and no hidraw node.
mkdir -p /run/udev/rules.d
echo 'SUBSYSTEM=="input", KERNEL=="event*", ENV{ID_INPUT_JOYSTICK}=="1", GROUP="desk", MODE="0660"' \
    >/run/udev/rules.d/70-desk-seat.rules
udevadm control --reload
start_display

# usage: start_devices <records folder> <device...>
start_devices() {
    folder=$1
    shift
    device_pids=""
    for device in "$@"; do
        "$programs/devices/$device" "$folder" >>"$folder/devices.log" 2>&1 &
        device_pids="$device_pids $!"
    done
    for device in "$@"; do
        for _ in $(seq 300); do
            [ -f "$folder/$device.ready" ] && break
            sleep 0.1
        done
        if [ ! -f "$folder/$device.ready" ]; then
            echo "guest: $device was not ready within 30 s"; cat "$folder/devices.log"
            return 1
        fi
    done
    udevadm settle
}

stop_devices() {
    # shellcheck disable=SC2086 # a list of process ids
    kill -TERM $device_pids 2>/dev/null
    for pid in $device_pids; do wait "$pid"; done
    udevadm settle
}

# The GoogleTest filter of a group's cases that the pattern selects; empty when none.
# usage: group_filter <variant> <program> <device...>
group_filter() {
    variant=$1 program=$2
    shift 2
    filter=""
    for device in "$@"; do
        for way in $ways; do
            # shellcheck disable=SC2254 # the pattern is a pattern
            case "$variant/$program/${device}_$way" in
            $pattern) filter="$filter:Devices/LinuxStackTest.RunsThenStops/${device}_$way" ;;
            esac
        done
    done
    echo "${filter#:}"
}

status=0
for variant in $variants; do
    user=${variant%-sdl}
    sdl=0
    [ "$user" = "$variant" ] || sdl=1
    step "$variant: Wine as $user, SDL $( [ $sdl = 1 ] && echo on || echo off)"
    as_user "$user" wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' \
        /t REG_DWORD /d $sdl /f >/dev/null
    as_user "$user" wineserver --wait
    for program in x64 x86; do
        exe=Quendal64.exe
        [ $program = x64 ] || exe=Quendal.exe
        for group in $groups; do
            cased=$(echo "${group%:*}" | tr , ' ')
            devices=$(echo "${group%:*} ${group#*:}" | tr , ' ')
            # shellcheck disable=SC2086 # a list of devices
            filter=$(group_filter "$variant" $program $cased)
            [ -n "$filter" ] || continue
            name=$variant/$program/${cased%% *}
            folder=$records/$name
            mkdir -p "$folder/work"
            chmod -R a+rwx "$records"
            step "$variant/$program: plugging $devices"
            # shellcheck disable=SC2086 # a list of devices
            start_devices "$folder" $devices || { status=1; continue; }
            step "$variant/$program: the cases of $cased"
            (cd "$folder/work" && as_user "$user" env QUENDAL_PROGRAM="$(windows_path "$programs/$exe")" \
                QUENDAL_RECORDS="$(windows_path "$folder")" QUENDAL_DEVICES="$devices" \
                QUENDAL_USER="$user" QUENDAL_SDL="$sdl" \
                wine "$programs/quendal_linux_stack_tests.exe" --gtest_filter="$filter" \
                --gtest_output="xml:$(windows_path "$folder/cases.xml")") || status=1
            as_user "$user" wineserver --kill
            as_user "$user" wineserver --wait
            stop_devices
            mkdir -p "$results/$name"
            cp -r "$folder/." "$results/$name/"
        done
    done
done
step ""
exit "$status"
