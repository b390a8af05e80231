# shellcheck shell=sh
# Sourced by the scripts that run Wine: how each of its processes starts, and how a prefix's
# processes end. Not a command: it takes no arguments, and has no run bit.

# The first words of every Wine command line of the project.
# Without TMPDIR: Debian's Wine 10 picks the folder of its server's socket under TMPDIR where
# /run/user/<uid> is missing (for root, and in CI), then frees the string that getenv returned:
# with TMPDIR set it stops at start with "free(): invalid pointer". Wine 8 honours TMPDIR there,
# so every Wine process starts without it, or a client would look for the server elsewhere than
# where another process started it. The scripts' own temporary files still go where TMPDIR says.
# Unrandomized: Debian's Wine starts without its preloader, so nothing holds the page at
# 0x7ffe0000, where Windows keeps the shared user data, while Linux lays out the loader: wine64
# sits at 0x7d000000 and its heap starts anywhere in the gigabyte above, now and then on that
# page. Wine then stops at once, before the program runs, with "failed to map the shared user
# data: c0000018". Unrandomized, the heap starts right after the loader, far below the page; the
# programs that Wine starts from this one inherit that layout.
wine_env="env -u TMPDIR setarch -R"

# Ends every Wine process of a prefix, its server last, and returns once the server has gone.
# usage: end_wine_server <prefix>
end_wine_server() {
    [ -d "$1" ] || return 0
    WINEPREFIX="$1" $wine_env /usr/lib/wine/wineserver -k 2>/dev/null || true
    WINEPREFIX="$1" $wine_env /usr/lib/wine/wineserver -w 2>/dev/null || true
}

# Prints the process id and the name of each process of a prefix but its server, a line each:
# every Wine process of the project's scripts has the prefix in its environment, spelt as the
# script that started it spelt it.
# usage: wine_processes <prefix>
wine_processes() {
    wanted=$(stat -c %d:%i "$1" 2>/dev/null) || return 0
    for environ in /proc/[0-9]*/environ; do
        process_prefix=$(tr '\0' '\n' 2>/dev/null <"$environ" | sed -n 's/^WINEPREFIX=//p')
        [ -n "$process_prefix" ] || continue
        [ "$(stat -c %d:%i "$process_prefix" 2>/dev/null)" = "$wanted" ] || continue
        pid=${environ#/proc/}
        pid=${pid%/environ}
        name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
        case $name in wineserver*) continue ;; esac
        echo "$pid $name"
    done
}
