#!/bin/sh
# Runs a Windows program under Wine: CMake's cross-compiling emulator for a tree's programs.
# usage: wine-run.sh <folder> <program.exe> [arguments...]
# The folder holds the Wine prefix, made with the folder on first use and reused: a build
# tree's, or one of a command's own, such as build/x64/case for a case run by hand. The display
# is QUENDAL_DISPLAY when set, else the one that the folder's tests started, else the caller's.
# A program that fails says how: after all it printed comes a line with its exit status, or
# with the signal that ended Wine's loader. A signal for the script's process group (Ctrl-C, a
# closed terminal, TERM) ends the program with TERM, which that line then reports.
set -eu

scripts=$(cd "$(dirname "$0")" && pwd)
. "$scripts/arguments.sh"
# The program's own arguments are its own, --help among them.
case ${1:-} in
-h | --help) show_help ;;
-*) refuse "unknown argument: $1" ;;
"") refuse "<folder>: parameter not set" ;;
esac
case ${2:-} in
-*) refuse "unknown argument: $2" ;;
"") refuse "<program.exe>: parameter not set" ;;
esac
. "$scripts/wine.sh"
. "$scripts/on-end.sh"
mkdir -p "$1"
tree=$(cd "$1" && pwd)
shift
program=$1

export WINEPREFIX="$tree/wineprefix"
# Wine's error lines stay on: without them, a program that Wine cannot start or serve
# fails without a word.
export WINEDEBUG=-all,err+all
export LANG=ja_JP.UTF-8
export LC_ALL=ja_JP.UTF-8
if [ -n "${QUENDAL_DISPLAY:-}" ]; then
    export DISPLAY="$QUENDAL_DISPLAY"
elif [ -f "$tree/display" ]; then
    DISPLAY=$(cat "$tree/display")
    export DISPLAY
fi

# The PE header's machine field picks the loader: 0x8664 for x64, 0x014c for x86.
header=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
machine=$(od -An -tx2 -j$((header + 4)) -N2 "$program" | tr -d ' ')
case $machine in
    8664) loader=/usr/lib/wine/wine64 ;;
    014c) loader=/usr/lib/wine/wine ;;
    *) echo "wine-run.sh: $program is no x86 or x64 Windows program" >&2; exit 2 ;;
esac

"$scripts/wine-prefix.sh" "$WINEPREFIX"

# Wine's helper processes (its server, the desktop) outlive the program and inherit its
# output: handed the caller's pipe, they would keep CTest waiting seconds after every test.
output=$(mktemp)
errors=$(mktemp)
# shellcheck disable=SC2016 # expanded when the script ends
on_end 'rm -f "$output" "$errors"'
# Perl, on every Debian system, runs the loader: its wait status tells a loader killed by
# signal 9 from a program that ended with code 137. The shell's $? cannot, and an exception
# code, which Wine cuts to its last byte, can end in any byte.
# From here a signal is the program's to take: Perl passes it on as TERM, since Wine turns INT
# into a console's Ctrl-C, which a window never sees, and this script waits for the program and
# says how it ended, as after any end.
trap : HUP INT TERM
status=0
# shellcheck disable=SC2016 # Perl's code
$wine_env perl -MConfig -e '
    my ($pid, $ending);
    $SIG{$_} = sub { $ending = 1; kill "TERM", $pid if $pid } for qw(HUP INT TERM);
    pipe(my $failure, my $report) or die "wine-run.sh: no pipe: $!\n";
    $pid = fork // die "wine-run.sh: cannot fork: $!\n";
    if (!$pid) {
        close $failure;
        exec { $ARGV[0] } @ARGV;
        # Only a failed exec gets here: a successful one closes the pipe.
        print $report "$!";
        exit 127;
    }
    close $report;
    my $why = <$failure>;
    kill "TERM", $pid if $ending;
    waitpid $pid, 0;
    my $wait = defined $why ? -1 : $?;
    exit 0 if $wait == 0;
    my $signal = $wait & 127;
    my $how = $wait == -1 ? "could not be started ($why)"
            : $signal ? "was killed by signal $signal (SIG" . (split " ", $Config{sig_name})[$signal] . ")"
            : "ended with status " . ($wait >> 8);
    print STDERR "wine-run.sh: @ARGV[1 .. $#ARGV] $how under $ARGV[0]\n";
    exit($wait == -1 ? 127 : $signal ? 128 + $signal : $wait >> 8);
' "$loader" "$@" >"$output" 2>"$errors" </dev/null || status=$?
cat "$output"
# Wine's error lines explain a failure; after a success, such as listing the tests with no
# display yet, they are noise.
if [ $status -eq 0 ]; then
    grep -v -E '^[0-9a-f]{4}:err:' "$errors" >&2 || true
else
    cat "$errors" >&2
fi
exit $status
