# shellcheck shell=sh
# Sourced by the scripts that start what must not outlive them. Not a command: it takes no
# arguments, and has no run bit.

# Runs a command when the script ends, however it ends. Dash runs no EXIT trap when a signal
# ends the shell: Ctrl-C (INT), a closed terminal (HUP) and kill (TERM) end the script through
# exit instead, with the status that a shell gives a command that a signal ended. The command
# runs to its end: a second Ctrl-C does not cut it short, nor does a step of it that fails.
# usage: on_end <command>
on_end() {
    # shellcheck disable=SC2064 # the command goes into the trap as the caller wrote it
    trap "trap '' HUP INT TERM; set +e; $1" EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# Whether a process runs: one that has ended but that its parent did not wait for yet does not.
# usage: running <pid>
running() {
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ]
}

# Waits at most a number of seconds for a process to end; fails when it still runs then.
# usage: ended_within <seconds> <pid>
ended_within() {
    for _ in $(seq $(($1 * 10))); do
        running "$2" || return 0
        sleep 0.1
    done
    ! running "$2"
}
