#!/bin/sh
# Every command of scripts/, and .ci/run, answers -h and --help with its help and status 0,
# and refuses an argument that it does not take with its usage line and status 2, before it
# does anything: it starts none of the programs that its work begins with, and makes no file,
# in the checkout, the working folder or the temporary one. Each command runs from a copy of
# scripts/ and .ci/ in a throwaway checkout, with stand-ins for those programs that note their
# call and fail. A file of scripts/ is a command when it starts with "#!"; a command, and only
# a command, carries its run bit.
# usage: arguments_test.sh <checkout>
set -eu

origin=$(cd "$1" && pwd)
# shellcheck source=../../scripts/on-end.sh
. "$origin/scripts/on-end.sh"
work=$(mktemp -d)
# shellcheck disable=SC2016 # expanded when the script ends
on_end 'rm -rf "$work"'
checkout="$work/checkout"
failures=0

problem() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$checkout/scripts" "$checkout/.ci" "$work/bin" "$work/cwd" "$work/tmp"
cp -p "$origin"/scripts/*.sh "$checkout/scripts/"
cp -p "$origin/.ci/run" "$checkout/.ci/"
for program in apt-get cmake ctest dpkg dpkg-query flock git mmdebstrap ninja perl setsid sudo \
    unshare Xvfb xdotool zip; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$program" "$work/called" >"$work/bin/$program"
    chmod +x "$work/bin/$program"
done

listing() {
    find "$checkout" "$work/cwd" "$work/tmp" -printf '%p\n' | sort
}
before=$(listing)

# Runs a command of the copy, given by its path in the checkout, with its arguments; leaves its
# status, output and errors.
call() {
    path=$1
    # What a refusal must name: the command as one types it from the checkout, .ci/run for CI's,
    # and a script's file name for the scripts, which its usage line gives.
    name=${path#scripts/}
    shift
    status=0
    (cd "$work/cwd" && PATH="$work/bin:$PATH" TMPDIR="$work/tmp" QUENDAL_DEBIAN13="$work/tmp/debian13" \
        timeout 60 "$checkout/$path" "$@" >"$work/out" 2>"$work/err") || status=$?
    shown="$path $*"
}

# What must hold after any call of these: nothing started, nothing made.
did_nothing() {
    if [ -s "$work/called" ]; then
        problem "$shown started $(tr '\n' ';' <"$work/called")"
        rm -f "$work/called"
    fi
    after=$(listing)
    if [ "$after" != "$before" ]; then
        problem "$shown made files: $(printf '%s\n' "$after" | grep -vxF "$before" | tr '\n' ' ')"
        find "$work/cwd" "$work/tmp" -mindepth 1 -delete
    fi
}

# The header's usage line, as the command prints it.
usage_line() {
    sed -n '2,/^\([^#]\|$\)/s/^# \(usage: \)/\1/p' "$origin/$1"
}

helped() {
    call "$@"
    [ "$status" -eq 0 ] || problem "$shown ended with status $status, not 0; it said: $(cat "$work/err")"
    grep -qxF "$(usage_line "$path")" "$work/out" ||
        problem "$shown did not print the usage line; it printed: $(cat "$work/out")"
    description=$(sed -n '2s/^# //p' "$origin/$path")
    [ "$(head -n 1 "$work/out")" = "$description" ] ||
        problem "$shown did not begin with the header's first line ($description): $(head -n 1 "$work/out")"
    [ ! -s "$work/err" ] || problem "$shown wrote errors: $(cat "$work/err")"
    did_nothing
}

# usage: refused <what the command must say> <command> [arguments...]
refused() {
    said=$1
    shift
    call "$@"
    [ "$status" -eq 2 ] || problem "$shown ended with status $status, not 2"
    grep -qxF "$name: $said" "$work/err" ||
        problem "$shown did not say \"$name: $said\"; it said: $(cat "$work/err")"
    grep -qxF "$(usage_line "$path")" "$work/err" ||
        problem "$shown did not print its usage line after the refusal; it said: $(cat "$work/err")"
    [ ! -s "$work/out" ] || problem "$shown printed on its output: $(cat "$work/out")"
    did_nothing
}

commands=0
for file in "$origin"/scripts/*.sh "$origin/.ci/run"; do
    path=${file#"$origin/"}
    if [ "$(head -c 2 "$file")" != "#!" ]; then
        [ ! -x "$file" ] || problem "$path is sourced, not run, but carries the run bit"
        continue
    fi
    commands=$((commands + 1))
    [ -x "$file" ] || problem "$path is a command without the run bit"
    case $(usage_line "$path") in
    "usage: ${path#scripts/}"*) ;;
    *) problem "$path has no line \"# usage: ${path#scripts/} ...\" in its header" ;;
    esac
    helped "$path" -h
    helped "$path" --help
    refused "unknown argument: --no-such-option" "$path" --no-such-option
done
[ "$commands" -gt 1 ] || problem "no command found in $origin/scripts"

# Missing arguments, arguments past the last one taken, and options where a command takes none.
refused "x64|x86: parameter not set" scripts/build.sh
refused "unknown argument: arm" scripts/build.sh arm
refused "unknown argument: --verbose" scripts/build.sh x64 Quendal64 --verbose
refused "start|stop: parameter not set" scripts/display.sh
refused "<directory>: parameter not set" scripts/display.sh start
refused "unknown argument: restart" scripts/display.sh restart build/x64
refused "unknown argument: extra" scripts/display.sh stop build/x64 build/x64/wineprefix extra
refused "<folder of the Wine prefix>: parameter not set" scripts/device-bus.sh
refused "<folder of the bus's build>: parameter not set" scripts/device-bus.sh build/x64/devices
refused "unknown argument: extra" scripts/device-bus.sh build/x64/devices build/x64/vbus extra
refused "<folder>: parameter not set" scripts/wine-run.sh
refused "12|13: parameter not set" scripts/linux-stack.sh
refused "unknown argument: 14" scripts/linux-stack.sh 14
refused "unknown variant: guest" scripts/linux-stack.sh 12 guest
refused "unknown argument: extra" scripts/linux-stack.sh 12 root "*" extra
refused "<program.exe>: parameter not set" scripts/wine-run.sh build/x64
refused "unknown argument: --help" scripts/wine-run.sh build/x64 --help

# A command that hands no argument on answers its help wherever -h or --help stands; one that
# hands what follows its own arguments to another program (wine-run.sh, debian13.sh) answers
# it only where one of its own stands.
helped scripts/run.sh --virtual --help
helped scripts/build.sh x64 -h
refused "unknown argument: extra" scripts/run.sh --virtual extra
refused "unknown argument: x64" scripts/test.sh x64
refused "unknown argument: extra" scripts/bench.sh extra
refused "unknown argument: extra" scripts/package.sh extra
refused "unknown argument: extra" scripts/setup.sh extra
refused "unknown argument: extra" scripts/mirror.sh trixie extra
refused "unknown argument: extra" scripts/reproduce.sh HEAD extra
refused "unknown argument: extra" scripts/wine-prefix.sh build/x64/wineprefix extra
refused "unknown argument: -c" scripts/debian13.sh -c true

if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "each of the $commands commands answered its help and refused what it does not take, doing nothing"
