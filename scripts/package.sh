#!/bin/sh
# Builds both programs and writes the release to dist/: Quendal-<version>.zip holding
# Quendal.exe and Quendal64.exe, and SHA256SUMS for the zip and the two programs.
# One commit gives the same bytes in any folder, at any time (scripts/reproduce.sh checks it).
# usage: package.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/arguments.sh"
at_most 0 "$@"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" x64 Quendal64
"$root/scripts/build.sh" x86 Quendal

version=$(cat "$root/build/x64/version")
zip=Quendal-$version.zip
stage=$(mktemp -d)
. "$root/scripts/on-end.sh"
# shellcheck disable=SC2016 # expanded when the script ends
on_end 'rm -rf "$stage"'
cp "$root/build/x86/Quendal.exe" "$root/build/x64/Quendal64.exe" "$stage/"

# A zip stores each file's time and mode: the commit's time, in UTC, and one fixed mode.
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
chmod 644 "$stage/Quendal.exe" "$stage/Quendal64.exe"
touch -d "@$stamp" "$stage/Quendal.exe" "$stage/Quendal64.exe"
(cd "$stage" && TZ=UTC zip -q -X "$zip" Quendal.exe Quendal64.exe && sha256sum "$zip" Quendal.exe Quendal64.exe >SHA256SUMS)

mkdir -p "$root/dist"
rm -f "$root/dist"/Quendal-*.zip
cp "$stage/$zip" "$stage/SHA256SUMS" "$root/dist/"
echo "package: dist/$zip"
cat "$root/dist/SHA256SUMS"
# The sizes that docs/release.md's table gives, from the programs that ship and the debug files
# that the trees keep.
for file in build/x64/Quendal64.exe build/x86/Quendal.exe build/x64/Quendal64.debug build/x86/Quendal.debug; do
    echo "package: $file: $(stat -c %s "$root/$file") bytes"
done
