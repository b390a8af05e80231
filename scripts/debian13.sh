#!/bin/sh
# Runs the test command (or another command) of this checkout in a Debian 13 ("trixie") root:
# the release that most newcomers now have, with Wine 10, MinGW-w64 12 and GCC 14.
# usage: debian13.sh [command [arguments...]]    (scripts/test.sh by default)
#
# The root is made with mmdebstrap from the mirror that the machine's apt sources name, with
# i386 as a foreign architecture, and set up with scripts/setup.sh; it is kept for every
# checkout and clone of the machine in /var/cache/quendal/debian13 (QUENDAL_DEBIAN13 chooses
# another folder). It is made again when missing or stale: stale means that its recipe
# (make_root below, and the mirror) has changed since it was made. Its age does not count:
# set-up brings in what a newer checkout needs, and a root removed by hand is made again.
# A root is made in a folder beside its place and moved there only after its set-up passed,
# so that a root cut short never passes for a made one.
#
# The checkout's files are copied, without build/, dist/ and .git, to /srv/checkout in the root,
# which keeps a build/ of its own between runs: the checkout's own build/ is its host's. One
# copy serves every checkout and clone, one run at a time, and a file whose content is the
# same keeps its time: a fresh clone of a commit built before builds nothing again.
#
# Everything the root needs mounted (/proc, /sys, /dev with /dev/pts, a fresh /tmp,
# resolv.conf) is mounted in a mount and PID namespace of the run's own: nothing of it is seen
# outside the run, and the kernel takes it all away when the run ends, however it ends.
# Set-up runs with the machine's network; the command runs without it, so that its X servers'
# abstract sockets cannot meet those of other X servers on the machine.
#
# The root shares the machine's kernel, and with it binfmt_misc: what set-up registers there
# in the root (QUENDAL_I386, passed on as every other variable) would outlive the run, so the
# machine's i386 registrations are put back as they were when the run ends, passed, failed or
# stopped with Ctrl-C, HUP or TERM (not when it is killed outright: then QUENDAL_I386 with the
# machine's set-up chooses again). A root that a stopped run was making goes with it.
set -eu

checkout=$(cd "$(dirname "$0")/.." && pwd)
. "$checkout/scripts/arguments.sh"
# The command's own arguments are its own, --help among them. --in-namespace is this script
# calling itself in the run's namespaces (below).
case ${1:-} in
-h | --help) show_help ;;
--in-namespace) ;;
-*) refuse "unknown argument: $1" ;;
esac
[ "$(id -u)" -eq 0 ] || exec sudo -E "$0" "$@"

. "$checkout/scripts/on-end.sh"
root=${QUENDAL_DEBIAN13:-/var/cache/quendal/debian13}
suite=trixie
copy=/srv/checkout
binfmt=/proc/sys/fs/binfmt_misc

# --- inside the run's namespaces ---------------------------------------------------------

make_root() {
    mmdebstrap --quiet --architectures=amd64,i386 "$suite" "$1" "deb $mirror $suite main"
}

mount_root() {
    # A root that is a mount point of its own: inside it, unshare -m makes / private.
    mount --bind "$1" "$1"
    mount -t proc proc "$1/proc"
    mount --rbind /sys "$1/sys"
    mount --rbind /dev "$1/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$1/tmp"
    # A link would be followed outside the root.
    if [ ! -f "$1/etc/resolv.conf" ] || [ -L "$1/etc/resolv.conf" ]; then
        rm -f "$1/etc/resolv.conf"
        : >"$1/etc/resolv.conf"
    fi
    mount --bind /etc/resolv.conf "$1/etc/resolv.conf"
    if [ -e "$binfmt/register" ]; then
        mount -t binfmt_misc binfmt_misc "$1$binfmt"
    fi
    # A TMPDIR of the machine's means a folder there: the root's /tmp is new.
    if [ -n "${TMPDIR:-}" ]; then
        mkdir -p "$1$TMPDIR"
    fi
}

unmount_root() {
    for point in "$binfmt" /etc/resolv.conf /tmp /dev /sys /proc ""; do
        mountpoint -q "$1$point" && umount -R -l "$1$point"
    done
    return 0
}

# One line per binfmt_misc entry for i386 programs: what registers it again.
i386_registrations() {
    [ -e "$binfmt/register" ] || return 0
    for entry in "$binfmt"/*; do
        grep -qs '^magic 7f454c4601010100000000000000000002000300$' "$entry" || continue
        printf ':%s:M:%s:%s:%s:%s:%s\n' "${entry##*/}" \
            "$(sed -n 's/^offset //p' "$entry")" \
            "$(sed -n 's/^magic //p' "$entry" | sed 's/../\\x&/g')" \
            "$(sed -n 's/^mask //p' "$entry" | sed 's/../\\x&/g')" \
            "$(sed -n 's/^interpreter //p' "$entry")" \
            "$(sed -n 's/^flags: //p' "$entry")"
    done
}

# Registered from here, outside the root, an interpreter's path is the machine's own again.
restore_i386_registrations() {
    [ "$(i386_registrations)" != "$1" ] || return 0
    echo "debian13: putting the machine's binfmt_misc entries for i386 programs back" >&2
    for entry in "$binfmt"/*; do
        grep -qs '^magic 7f454c4601010100000000000000000002000300$' "$entry" && echo -1 >"$entry"
    done
    printf '%s\n' "$1" | while IFS= read -r line; do
        [ -z "$line" ] || printf '%s' "$line" >"$binfmt/register"
    done
}

# The checkout's files as they are now, over the copy's, which keeps its build/; a changed
# file gets the time of the copy, which is newer than anything built from it.
copy_checkout() {
    stage="$1$copy.new"
    rm -rf "$stage"
    mkdir -p "$stage" "$1$copy"
    tar -C "$checkout" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$stage" -xf -
    (cd "$stage" && find . ! -type d) | while IFS= read -r file; do
        if ! cmp -s "$stage/$file" "$1$copy/$file"; then
            mkdir -p "$(dirname "$1$copy/$file")"
            rm -f "$1$copy/$file"
            cp -P --preserve=mode "$stage/$file" "$1$copy/$file"
        fi
    done
    (cd "$1$copy" && find . -path ./build -prune -o ! -type d -print) | while IFS= read -r file; do
        [ -e "$stage/$file" ] || [ -L "$stage/$file" ] || rm -f "$1$copy/$file"
    done
    rm -rf "$stage"
}

# usage: in_root <root> online|offline <command...>, run in the checkout's copy
in_root() {
    place=$1 network=$2
    shift 2
    # shellcheck disable=SC2016 # the root's shell expands it
    set -- chroot "$place" env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY -u QUENDAL_DISPLAY \
        sh -c 'cd "$0" && exec "$@"' "$copy" "$@"
    if [ "$network" = offline ]; then
        unshare --net sh -c 'ip link set lo up 2>/dev/null || true; exec "$@"' sh "$@"
    else
        "$@"
    fi
}

# Whatever still runs in the namespaces ends before the machine's registrations are put back,
# so that nothing registers again after. Only as the first process of a PID namespace of its
# own: anywhere else kill -1 would reach every process of the user.
end_inside() {
    [ "$$" -ne 1 ] || kill -KILL -1 2>/dev/null
    restore_i386_registrations "$before"
    unmount_root "$place"
    [ -z "$copying" ] || rm -rf "$place$copy.new"
}

# The first process of the PID namespace: when it ends, the kernel ends every other one. Its
# long steps run in the background, so that the TERM of a stopped run ends it at once.
inside() {
    phase=$1 place=$2
    shift 2
    # The machine's binfmt_misc, mounted for this run alone where the machine has it unmounted.
    [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
    before=$(i386_registrations)
    copying=""
    on_end end_inside
    if [ "$phase" = make ]; then
        echo "debian13: making a Debian 13 root in $place from $mirror" >&2
        make_root "$place" &
        wait $!
    fi
    mount_root "$place"
    # The copy is one run's at a time: another checkout's would change it underneath.
    exec 8>"$place$copy.lock"
    if ! flock -n 8; then
        echo "debian13: waiting for another run in the root to end" >&2
        flock 8
    fi
    copying=1
    copy_checkout "$place"
    copying=""
    echo "debian13: setting up the root" >&2
    in_root "$place" online ./scripts/setup.sh <&0 &
    wait $!
    [ "$phase" = make ] && return 0
    if [ $# -eq 0 ]; then set -- ./scripts/test.sh; fi
    in_root "$place" offline "$@" <&0 &
    wait $!
}

if [ "${1:-}" = --in-namespace ]; then
    shift
    mirror=$1
    shift
    inside "$@"
    exit 0
fi

# --- on the machine ----------------------------------------------------------------------

mirror=$("$checkout/scripts/mirror.sh")
recipe=$({ echo "$suite $mirror"; sed -n '/^make_root() {$/,/^}$/p' "$0"; } | sha256sum | cut -d' ' -f1)
stamp=.quendal-recipe
made() { [ "$(cat "$root/$stamp" 2>/dev/null)" = "$recipe" ]; }

# unshare waits for its child and ignores INT and TERM; killed, it takes the child and with it
# the whole PID namespace. It goes when this script goes, however this script goes.
in_namespaces() {
    setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --kill-child \
        "$0" --in-namespace "$mirror" "$@" <&0 &
    session=$!
    status=0
    wait "$session" || status=$?
    session=
    return "$status"
}
# A stopped run stops the namespaces' first process, whose end puts the machine's registrations
# back; one that has not ended in its time is killed with unshare.
stop_session() {
    [ -n "${session:-}" ] || return 0
    pkill -TERM -P "$session"
    ended_within 20 "$session" || kill -KILL "$session" 2>/dev/null
    wait "$session"
    session=
}
# The root being made, until it is in its place.
new=""
# shellcheck disable=SC2016 # expanded when the script ends
on_end 'stop_session; [ -z "$new" ] || rm -rf --one-file-system "$new"'

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
# Runs share the root; only making one needs it alone.
if ! made; then
    flock 9
    if ! made; then
        if ! command -v mmdebstrap >/dev/null; then
            echo "debian13: installing mmdebstrap" >&2
            apt-get update -qq
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
        fi
        rm -rf "$root.new"
        new="$root.new"
        in_namespaces make "$new"
        echo "$recipe" >"$new/$stamp"
        rm -rf "$root.old"
        [ ! -d "$root" ] || mv "$root" "$root.old"
        mv "$new" "$root"
        new=""
        rm -rf "$root.old"
    fi
fi
flock -s 9
in_namespaces run "$root" "$@"
