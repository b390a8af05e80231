#!/bin/sh
# Every C and C++ file of the checkout must be as clang-format leaves it, with the .clang-format
# nearest to the file. build/, dist/ and .git are not the checkout's sources. A file that the
# formatter would change is named with the first lines that would change, and the command that
# changes them is given at the end.
# usage: clang_format_test.sh <checkout>
set -eu

cd "$1"
command -v clang-format >/dev/null ||
    { echo "FAIL: clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
formatted=$(mktemp)
trap 'rm -f "$formatted"' EXIT

files=$(find . \( -path ./build -o -path ./dist -o -path ./.git \) -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
[ -n "$files" ] || { echo "FAIL: no C or C++ file under $(pwd)" >&2; exit 1; }
misformatted=""
for file in $files; do
    clang-format --style=file "$file" >"$formatted"
    if ! cmp -s "$file" "$formatted"; then
        misformatted="$misformatted $file"
        echo "FAIL: $file is not as clang-format leaves it; the first lines that it changes:" >&2
        diff -U1 "$file" "$formatted" | sed -n '3,22p' >&2
    fi
done
if [ -n "$misformatted" ]; then
    echo "To format them ($(clang-format --version)):" >&2
    echo "    clang-format -i$misformatted" >&2
    exit 1
fi
echo "$(echo "$files" | wc -l) files as $(clang-format --version) leaves them"
