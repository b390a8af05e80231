#!/bin/sh
# Builds the release of one commit twice, from two fresh clones in two folders of different
# names, and compares the two results byte for byte.
# usage: reproduce.sh [commit]    (HEAD by default; uncommitted changes take no part)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/arguments.sh"
at_most 1 "$@"
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")
work=$(mktemp -d)
. "$root/scripts/on-end.sh"
# shellcheck disable=SC2016 # expanded when the script ends
on_end 'rm -rf "$work"'

for folder in first second-build; do
    echo "reproduce: building $commit in $work/$folder"
    git clone -q --no-checkout "$root" "$work/$folder"
    git -C "$work/$folder" checkout -q --detach "$commit"
    "$work/$folder/scripts/package.sh" >/dev/null
done

status=0
for file in dist/SHA256SUMS dist/Quendal-*.zip build/x86/Quendal.exe build/x86/Quendal.debug \
            build/x64/Quendal64.exe build/x64/Quendal64.debug; do
    for first in "$work"/first/$file; do
        second=$work/second-build/${first#"$work/first/"}
        cmp "$first" "$second" || status=1
    done
done
[ $status -eq 0 ] || { echo "reproduce: the two builds differ" >&2; exit 1; }
echo "reproduce: both builds are byte-identical"
cat "$work/first/dist/SHA256SUMS"
