#!/bin/sh
# Runs a Windows program of a build tree under Wine: CMake's cross-compiling emulator.
# usage: wine-run.sh <build-tree> <program.exe> [arguments...]
# The tree's Wine prefix is made on first use and reused. The display is QUENDAL_DISPLAY
# when set, else the one the tree's tests started, else the caller's.
# A program that fails says how: after all it printed comes a line with its exit status, or
# with the signal that ended Wine's loader.
set -eu

tree=$(cd "$1" && pwd)
shift
program=$1

# Debian's Wine 10 picks the folder of its server's socket under TMPDIR where /run/user/<uid>
# is missing (for root, and in CI), then frees the string that getenv returned: with TMPDIR set
# it stops at start with "free(): invalid pointer". Wine 8 honours TMPDIR there, so every Wine
# process of the project starts without it, or a client would look for the server elsewhere
# than where another process started it.
unset TMPDIR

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

# Debian's Wine starts without its preloader, so nothing holds the page at 0x7ffe0000, where
# Windows keeps the shared user data, while Linux lays out the loader: wine64 sits at
# 0x7d000000 and its heap starts anywhere in the gigabyte above, now and then on that page.
# Wine then stops at once, before the program runs, with "failed to map the shared user data:
# c0000018". Unrandomized, the heap starts right after the loader, far below the page; the
# programs that Wine starts from this one inherit that layout.
unrandomized="setarch -R"

"$(dirname "$0")/wine-prefix.sh" "$WINEPREFIX"

# Wine's helper processes (its server, the desktop) outlive the program and inherit its
# output: handed the caller's pipe, they would keep CTest waiting seconds after every test.
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
# Perl, on every Debian system, runs the loader: its wait status tells a loader killed by
# signal 9 from a program that ended with code 137. The shell's $? cannot, and an exception
# code, which Wine cuts to its last byte, can end in any byte.
status=0
$unrandomized perl -MConfig -e '
    system { $ARGV[0] } @ARGV;
    my $wait = $?;
    exit 0 if $wait == 0;
    my $signal = $wait & 127;
    my $how = $wait == -1 ? "could not be started ($!)"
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
