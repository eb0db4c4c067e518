#!/usr/bin/env bash
# Time from the start of the process to its window being mapped (the X server maps it), under a
# virtual X server, over RUNS runs (default 5): each run's milliseconds and the median. One run before
# them, shown apart, fills a fresh data folder as a first start does (the downloader's --help verdict
# is stored there); the counted runs are later starts.
#   bench/window_start.sh [PROGRAM]        default build/orvanta
#   YTDLP=/path/to/yt-dlp bench/window_start.sh   a downloader of the program's own to check at start
# Needs Xvfb, a C compiler and libX11's headers (apt-get install xvfb libx11-dev); bench/map_wait.c
# waits for the map event.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/orvanta}
runs=${RUNS:-5}
command -v Xvfb >/dev/null || { echo "window_start: Xvfb is missing (apt-get install xvfb)" >&2; exit 2; }
[ -f /usr/include/X11/Xlib.h ] || { echo "window_start: needs libx11-dev for its map waiter" >&2; exit 2; }

work=$(mktemp -d)
# Xvfb picks a free display itself and names it.
Xvfb -displayfd 3 -screen 0 1400x900x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=:$(head -1 "$work/display")
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cc -O2 -o "$work/map_wait" bench/map_wait.c -lX11
mkdir -p "$work/local/Orvanta/tools" "$work/home"
if [ -n "${YTDLP:-}" ]; then cp "$YTDLP" "$work/local/Orvanta/tools/yt-dlp"; fi

one_run() {
    local result pid
    # The server's map event, not polling: xdotool started every few milliseconds would take the CPU
    # from the program it waits for.
    result=$(DISPLAY=$display QT_QPA_PLATFORM=xcb LOCALAPPDATA="$work/local" HOME="$work/home" ORVANTA_SYSTEM_YTDLP= \
        "$work/map_wait" Orvanta 20000 "$program" 2>/dev/null) || { echo "window_start: no window within 20 s" >&2; exit 1; }
    pid=${result#* }
    # Long enough for the tools' check to end, so that the next run finds what it stored.
    sleep 3
    kill "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    echo "${result%% *}"
}

first=$(one_run)
echo "first start (the downloader's verdict not yet stored): $first ms"
times=()
for _ in $(seq "$runs"); do
    times+=("$(one_run)")
done
echo "window mapped after (ms): ${times[*]}"
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
echo "median: $median ms"
