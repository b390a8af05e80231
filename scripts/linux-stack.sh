#!/bin/sh
# Runs both programs under Wine on a real Linux kernel's input stack, in a qemu virtual machine:
# Debian 12 with Wine 8 (12) or Debian 13 with Wine 10 (13), with a DualSense on uhid, an Xbox
# 360 pad on a USB gadget, a force-feedback joystick and a rumble pad on uinput, each behind the
# kernel's own driver and recording what reaches it (tests/linux/). This machine's kernel need
# not have uhid or uinput: the virtual machine runs Debian's own kernel, under software
# emulation (KVM hangs on these machines).
# usage: linux-stack.sh 12|13 [variants [case pattern]]
#
# variants: a comma-separated list of root, desk, root-sdl and desk-sdl (all four by default):
# Wine as root, who reads the pads' hidraw nodes, or as a desktop's user, who gets only their
# event nodes; with SDL's backend of Wine or without. A case is
# <variant>/<x64|x86>/<device>_<way out>, e.g. desk/x86/dualsense_Escape; the pattern is a
# shell pattern over them (* by default).
#
# The programs come from build/x64 and build/x86, built first where missing; the devices are
# built here with the machine's C compiler. The virtual machine's image (its kernel, a root
# made with mmdebstrap from the mirror that the machine's apt sources name, and a Wine prefix
# for each user) is kept in /var/cache/quendal/vm-<suite> (QUENDAL_VM_CACHE chooses another
# folder than /var/cache/quendal), and made again when missing or when its recipe has changed;
# every run starts from a copy of it. The run's folder is build/linux-stack/<12|13>: the guest's
# log (guest.log), each case's records and the steps' times.
set -eu

checkout=$(cd "$(dirname "$0")/.." && pwd)
. "$checkout/scripts/arguments.sh"
at_most 3 "$@"
case ${1:-} in
12) suite=bookworm ;;
13) suite=trixie ;;
"") refuse "12|13: parameter not set" ;;
*) refuse "unknown argument: $1" ;;
esac
generation=$1
variants=$(echo "${2:-root,desk,root-sdl,desk-sdl}" | tr , ' ')
for variant in $variants; do
    case $variant in root | desk | root-sdl | desk-sdl) ;; *) refuse "unknown variant: $variant" ;; esac
done
pattern=${3:-*}
case $pattern in *\'*) refuse "a case pattern cannot hold a quote" ;; esac
[ "$(id -u)" -eq 0 ] || exec sudo -E "$0" "$@"

. "$checkout/scripts/on-end.sh"
cache=${QUENDAL_VM_CACHE:-/var/cache/quendal}/vm-$suite
run=$checkout/build/linux-stack/$generation
share=$run/share
guest=$checkout/tests/linux/guest
started=$(date +%s)
say() { echo "linux-stack $generation: $* ($(($(date +%s) - started)) s)"; }

packages=linux-image-amd64,initramfs-tools,udev,kmod,mount,passwd,wine,wine64,wine32:i386,xvfb,fonts-ipafont-gothic,locales,libsdl2-2.0-0

make_image() {
    # shellcheck disable=SC2016 # mmdebstrap's hooks expand them
    mmdebstrap --quiet --variant=apt --architectures=amd64,i386 --include="$packages" \
        --customize-hook='chroot "$1" useradd --create-home --uid 1000 desk' \
        --customize-hook='echo "ja_JP.UTF-8 UTF-8" >"$1/etc/locale.gen" && chroot "$1" locale-gen >/dev/null' \
        "$suite" "$1/root" "deb $mirror $suite main"
    install -m 755 "$guest/init" "$1/root/sbin/quendal-init"
    cp "$1"/root/boot/vmlinuz-* "$1/vmlinuz"
    cp "$1"/root/boot/initrd.img-* "$1/initrd"
    mke2fs -q -t ext4 -d "$1/root" -L root "$1/root.img" 16G
    rm -rf --one-file-system "$1/root"
}

# The test command runs both machines beside the other tiers, which keep four of the CPUs; more
# than four make TCG no faster here.
cpus=$((($(nproc) - 4) / 2))
[ "$cpus" -ge 1 ] || cpus=1
[ "$cpus" -le 4 ] || cpus=4

# usage: boot <disk> <format> <job>; the job's status is the guest's
boot() {
    disk=$1 format=$2
    printf "job=%s variants='%s' pattern='%s'\n" "$3" "$variants" "$pattern" >"$share/job"
    rm -rf "$share/results"
    mkdir -p "$share/results"
    # The kernel's own input devices are kept out: Wine 8 would take one of them for the one
    # input device without a hid or usb parent that it adds.
    setpriv --pdeathsig KILL qemu-system-x86_64 -accel tcg,thread=multi -cpu max,-smap -smp "$cpus" -m 4096 \
        -nographic -no-reboot -kernel "$cache/vmlinuz" -initrd "$cache/initrd" \
        -append "root=/dev/vda rw console=ttyS0 init=/sbin/quendal-init quiet panic=1 i8042.nokbd i8042.noaux modprobe.blacklist=pcspkr,button" \
        -drive "file=$disk,format=$format,if=virtio" \
        -virtfs "local,path=$share,mount_tag=share,security_model=none" >"$run/console.log" 2>&1 &
    machine=$!
    wait "$machine" || true
    machine=""
    cat "$share/results/guest.log" 2>/dev/null || true
    [ "$(cat "$share/results/status" 2>/dev/null)" = 0 ]
}

machine="" new=""
# shellcheck disable=SC2016 # expanded when the script ends
on_end '[ -z "$machine" ] || kill -TERM "$machine" 2>/dev/null; [ -z "$new" ] || rm -rf --one-file-system "$new"'

# The test command starts both machines at once: one installs, the other waits for it.
mkdir -p "$(dirname "$cache")"
exec 8>"$(dirname "$cache")/vm-tools.lock"
flock 8
missing=""
for package in qemu-system-x86 qemu-utils mmdebstrap e2fsprogs gcc libc6-dev; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done
if [ -n "$missing" ]; then
    say "installing$missing"
    apt-get update -qq
    # shellcheck disable=SC2086 # a list of packages
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
flock -u 8

# The run's folder is one run's at a time.
mkdir -p "$run"
exec 7>"$run.lock"
if ! flock -n 7; then
    say "waiting for another run of this release in this checkout to end"
    flock 7
fi
rm -rf "$share"
mkdir -p "$share/programs/devices"
cp -r "$guest" "$share/guest"
mirror=$("$checkout/scripts/mirror.sh")
recipe=$({ echo "$suite $mirror $packages"; sed -n '/^make_image() {$/,/^}$/p' "$0"
    cat "$guest/init" "$guest/common.sh" "$guest/provision.sh"; } | sha256sum | cut -d' ' -f1)
# Runs share the image; only making it needs it alone.
made() { [ "$(cat "$cache/recipe" 2>/dev/null)" = "$recipe" ]; }
exec 9>"$cache.lock"
flock 9
if ! made; then
    new=$cache.new
    rm -rf --one-file-system "$new"
    mkdir -p "$new"
    say "making the virtual machine's root from $mirror"
    # Without the lock files' descriptors: mmdebstrap hands apt the next free ones for its
    # pipes, and dash, which runs apt's hooks, takes no descriptor above 9.
    make_image "$new" 7>&- 8>&- 9>&- &
    wait $!
    cache=$new
    say "making the Wine prefixes in the virtual machine"
    boot "$new/root.img" raw provision
    cache=${new%.new}
    echo "$recipe" >"$new/recipe"
    rm -rf --one-file-system "$cache"
    mv "$new" "$cache"
    new=""
    say "the image is made"
fi
flock -s 9

for arch in x64 x86; do
    "$checkout/scripts/build.sh" $arch >/dev/null
done
cp "$checkout/build/x64/Quendal64.exe" "$checkout/build/x86/Quendal.exe" \
    "$checkout/build/x64/quendal_linux_stack_tests.exe" "$share/programs/"
devices=$checkout/tests/linux/devices
for device in dualsense xbox360 ffjoystick rumblepad; do
    case $device in
        ffjoystick | rumblepad) ff=$devices/uinput_ff.c ;;
        *) ff="" ;;
    esac
    cc -O2 -Wall -Wextra -Werror -static -o "$share/programs/devices/$device" \
        "$devices/$device.c" "$devices/record.c" "$devices/loop.c" ${ff:+"$ff"}
done

qemu-img create -q -f qcow2 -b "$cache/root.img" -F raw "$run/disk.qcow2"
say "running the cases ($variants; $pattern) on $cpus CPUs"
status=0
boot "$run/disk.qcow2" qcow2 run || status=$?
rm -f "$run/disk.qcow2"
say "done, status $status"
exit "$status"
