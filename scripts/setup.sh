#!/bin/sh
# Brings a Debian 12 or 13 machine to what building and testing Quendal needs.
# Idempotent: a machine that has everything gets no apt call and no output.
#
# Wine's 32-bit loader is an i386 Linux program. Where the kernel cannot run i386 code,
# set-up installs qemu-user 10 or later and registers its qemu-i386 with binfmt_misc: the
# release's own where it is recent enough (Debian 13's 10.0), else the one of the release's
# backports suite (Debian 12's own qemu 7.2 can hang Wine's 32-bit DirectInput).
# QUENDAL_I386 chooses the path:
#   (unset)   native where the kernel runs i386 code, else emulated
#   emulated  qemu even where the kernel runs i386 code: binfmt_misc is consulted before
#             the kernel's own loader, so any machine can prove the emulated path
#   native    removes every binfmt_misc entry for i386 programs; fails where the kernel
#             cannot run them
# usage: setup.sh
set -eu

. "$(dirname "$0")/arguments.sh"
at_most 0 "$@"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# The packages given that are not installed yet take the arguments' place.
install_missing() {
    for p in "$@"; do
        shift
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || set -- "$@" "$p"
    done
    [ $# -gt 0 ] || return 0
    echo "setup: installing $*"
    dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

install_missing cmake make ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
    binutils-mingw-w64 googletest wine wine64 wine32:i386 libc6:i386 xvfb xdotool imagemagick \
    fonts-ipafont-gothic fonts-wine locales zip shellcheck clang-format

# Wine takes its user-interface language from the C library's locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    echo "setup: generating the ja_JP.UTF-8 locale"
    as_root sh -c "sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen; grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen; locale-gen >/dev/null"
fi

# --- i386 programs ---------------------------------------------------------------------

CODENAME=$(. /etc/os-release && echo "$VERSION_CODENAME")
BINFMT=/proc/sys/fs/binfmt_misc
QEMU=/usr/bin/qemu-i386
# An i386 ELF executable, as binfmt_misc matches it.
I386_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
I386_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# The binfmt_misc entries that catch i386 executables, whoever registered them.
i386_entries() {
    for entry in "$BINFMT"/*; do
        case ${entry##*/} in register | status) continue ;; esac
        [ -f "$entry" ] && grep -q '^magic 7f454c4601010100000000000000000002000300$' "$entry" &&
            echo "$entry"
    done
    return 0
}

remove_i386_entries() {
    for entry in $(i386_entries); do
        echo "setup: removing the binfmt_misc entry $(basename "$entry") ($(sed -n 's/^interpreter //p' "$entry"))"
        as_root sh -c "echo -1 > '$entry'"
    done
}

# Major version of the qemu-i386 on disk; 0 when there is none.
qemu_major() {
    "$QEMU" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p' | grep . || echo 0
}

# Backports of the release, from the mirror that the machine's own sources name.
enable_backports() {
    grep -rqsE "^[^#]*[[:space:]]$CODENAME-backports([[:space:]]|\$)" /etc/apt/sources.list /etc/apt/sources.list.d &&
        return 0
    mirror=$("$(dirname "$0")/mirror.sh") ||
        { echo "setup: so $CODENAME-backports cannot be added" >&2; exit 1; }
    echo "setup: enabling $CODENAME-backports from $mirror"
    as_root sh -c "echo 'deb $mirror $CODENAME-backports main' > /etc/apt/sources.list.d/$CODENAME-backports.list"
    as_root apt-get update -qq
}

# Major version of the qemu-user that the release itself offers; empty when apt knows none.
release_qemu_major() {
    apt-cache policy qemu-user 2>/dev/null |
        sed -n 's/^ *Candidate: \([0-9]*:\)\{0,1\}\([0-9][0-9]*\)\..*/\2/p'
}

# The release's own qemu-user where it is 10 or later: a newer one from backports would be a
# qemu the project has never run.
install_qemu() {
    offered=$(release_qemu_major)
    if [ -z "$offered" ]; then
        as_root apt-get update -qq
        offered=$(release_qemu_major)
    fi
    if [ "${offered:-0}" -ge 10 ]; then
        echo "setup: installing qemu-user from $CODENAME"
        DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends qemu-user >/dev/null ||
            { echo "setup: cannot install qemu-user from $CODENAME" >&2; exit 1; }
        return 0
    fi
    enable_backports
    echo "setup: installing qemu-user from $CODENAME-backports"
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends \
        -t "$CODENAME-backports" qemu-user >/dev/null ||
        { echo "setup: cannot install qemu-user from $CODENAME-backports" >&2; exit 1; }
}

use_qemu() {
    reinstalled=0
    if [ "$(qemu_major)" -lt 10 ]; then
        install_qemu
        reinstalled=1
    fi
    [ -e "$BINFMT/register" ] || as_root mount -t binfmt_misc binfmt_misc "$BINFMT" ||
        { echo "setup: binfmt_misc cannot be mounted, so qemu cannot be registered" >&2; exit 1; }
    # Flag F opens the interpreter at registration: an entry made before qemu was
    # upgraded still runs the old one, whatever path it names.
    current=$(i386_entries)
    if [ "$reinstalled" -eq 1 ] || [ "$current" != "$BINFMT/qemu-i386" ] ||
       ! grep -qx "interpreter $QEMU" "$current"; then
        remove_i386_entries
        echo "setup: registering $QEMU ($("$QEMU" --version | head -n 1)) for i386 programs"
        as_root sh -c "printf '%s' ':qemu-i386:M::$I386_MAGIC:$I386_MASK:$QEMU:F' > '$BINFMT/register'"
    fi
}

# qemu-user reads QEMU_VERSION from the environment, prints its version and stops; the
# kernel's own loader ignores it and runs the program.
i386_runner() {
    QEMU_VERSION=1 /lib/ld-linux.so.2 --version 2>/dev/null | head -n 1
}

mode=${QUENDAL_I386:-}
case $mode in
native)
    remove_i386_entries
    case $(i386_runner) in
    ld.so*) ;;
    *) echo "setup: this kernel cannot run i386 programs itself; leave QUENDAL_I386 unset" >&2; exit 1 ;;
    esac
    ;;
emulated)
    use_qemu
    ;;
"")
    # An entry that is there already (ours, or an older qemu's) is kept up to date; a
    # kernel that runs i386 code with none is left as it is.
    if [ -n "$(i386_entries 2>/dev/null)" ] || ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
        use_qemu
    fi
    ;;
*)
    echo "setup: QUENDAL_I386 is '$mode'; it must be emulated, native or unset" >&2
    exit 2
    ;;
esac

# Whatever path was taken, an i386 program must now start, and through qemu 10 or later
# wherever an entry sends it to qemu.
runner=$(i386_runner)
if [ -n "$(i386_entries)" ]; then expected='qemu-i386 version [1-9][0-9]'; else expected='ld.so'; fi
if ! printf '%s\n' "$runner" | grep -qx "$expected.*"; then
    echo "setup: i386 programs do not run as they must here (${runner:-no answer}), so Wine's" \
         "32-bit loader cannot, and the 32-bit program cannot be tested" >&2
    exit 1
fi
