#!/bin/sh
# Prints the Debian mirror that the machine's own apt sources name for a suite (the release's
# own by default), in either format of apt's source files: the project never names one itself.
# usage: mirror.sh [suite]
set -eu

. "$(dirname "$0")/arguments.sh"
at_most 1 "$@"
suite=${1:-$(. /etc/os-release && echo "$VERSION_CODENAME")}
mirror=$(
    { grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
          sed 's/\[[^]]*\]//' | awk -v s="$suite" '$3 == s { print $2 }'
      cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
          awk -v s="$suite" '
              /^[ \t]*$/ { if (hit && uri) print uri; hit = 0; uri = ""; next }
              $1 == "URIs:" { uri = $2 }
              $1 == "Suites:" { for (i = 2; i <= NF; i++) if ($i == s) hit = 1 }
              END { if (hit && uri) print uri }'
    } | head -n 1)
if [ -z "$mirror" ]; then
    echo "mirror.sh: no apt source names the mirror of $suite" >&2
    exit 1
fi
echo "$mirror"
