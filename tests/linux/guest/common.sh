# shellcheck shell=sh
# Sourced by the guest's scripts: the two users that Wine runs as, and a command run as one.

# root reads every node, the pads' hidraw nodes among them; desk is a desktop's user, who gets
# the event nodes of joysticks and pads (as a seat's udev rule gives them) and no hidraw node.
desk_uid=1000
export WINEDEBUG=-all LANG=ja_JP.UTF-8 DISPLAY=:1

# usage: as_user root|desk <command...>
as_user() {
    user=$1
    shift
    if [ "$user" = root ]; then
        env HOME=/root USER=root LOGNAME=root "$@"
    else
        setpriv --reuid=$desk_uid --regid=$desk_uid --init-groups \
            env HOME=/home/desk USER=desk LOGNAME=desk "$@"
    fi
}

# Seconds since boot, for the steps' times.
uptime_s() { cut -d' ' -f1 /proc/uptime; }

# usage: step <what>; prints what begins, and how long the step before it took
step() {
    now=$(uptime_s)
    [ -z "${step_what:-}" ] || echo "guest: $step_what took $(awk -v a="$step_from" -v b="$now" 'BEGIN { printf "%.1f", b - a }') s"
    step_what=$1 step_from=$now
    [ -z "$1" ] || echo "guest: $1"
}

start_display() {
    Xvfb :1 -ac -nolisten tcp -screen 0 1280x1024x24 >/tmp/xvfb.log 2>&1 &
    for _ in $(seq 100); do
        [ -S /tmp/.X11-unix/X1 ] && return 0
        sleep 0.1
    done
    echo "guest: Xvfb did not start"; cat /tmp/xvfb.log
    return 1
}
