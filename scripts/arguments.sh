# shellcheck shell=sh
# Sourced first by every command (scripts/, .ci/run), so that its help, and its refusal of an
# argument that it does not take, come before anything that it does. A command's help is its
# header comment; the header's "usage:" line is what a refusal prints. Not a command itself: it
# takes no arguments, and has no run bit.

# Prints the command's header comment, without its "#" marks; ends the command with status 0.
show_help() {
    sed -n '2,/^\([^#]\|$\)/s/^# \{0,1\}//p' "$0"
    exit 0
}

# Says why a call is refused, then the usage line, on standard error, and ends the command with
# status 2, as sh ends a script whose ${1:?} is not set. The command names itself as its usage
# line does: a file's name alone would make .ci/run "run", which is no command that one can type.
# usage: refuse <why>
refuse() {
    echo "$(sed -n '2,/^\([^#]\|$\)/s/^# usage: \([^ ]*\).*/\1/p' "$0"): $1" >&2
    sed -n '2,/^\([^#]\|$\)/s/^# \(usage: \)/\1/p' "$0" >&2
    exit 2
}

# Shows the help when -h or --help is among the arguments, wherever it stands.
# usage: help_if_asked <arguments...>
help_if_asked() {
    for argument in "$@"; do
        case $argument in -h | --help) show_help ;; esac
    done
}

# The command's arguments, when it takes at most <count> and no option: -h or --help among them
# shows the help; an argument past the first <count>, or one that starts with "-", is refused.
# usage: at_most <count> <arguments...>
at_most() {
    allowed=$1
    shift
    help_if_asked "$@"
    for argument in "$@"; do
        case $argument in -*) refuse "unknown argument: $argument" ;; esac
        [ "$allowed" -gt 0 ] || refuse "unknown argument: $argument"
        allowed=$((allowed - 1))
    done
}
