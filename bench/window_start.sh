#!/usr/bin/env bash
# Time from the start of the process to its window being mapped (xdotool finds it visible), under a
# virtual X server, over RUNS runs (default 5): each run's milliseconds and the median. One run before
# them, shown apart, fills a fresh data folder as a first start does (the downloader's --help verdict
# is stored there); the counted runs are later starts.
#   bench/window_start.sh [PROGRAM]        default build/orvanta
#   YTDLP=/path/to/yt-dlp bench/window_start.sh   a downloader of the program's own to check at start
# Needs Xvfb and xdotool (apt-get install xvfb xdotool).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/orvanta}
runs=${RUNS:-5}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "window_start: $tool is missing (apt-get install xvfb xdotool)" >&2; exit 2; }
done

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
mkdir -p "$work/local/Orvanta/tools" "$work/home"
if [ -n "${YTDLP:-}" ]; then cp "$YTDLP" "$work/local/Orvanta/tools/yt-dlp"; fi

one_run() {
    local started ended pid
    started=$(date +%s%N)
    DISPLAY=$display QT_QPA_PLATFORM=xcb LOCALAPPDATA="$work/local" HOME="$work/home" ORVANTA_SYSTEM_YTDLP= \
        "$program" >/dev/null 2>&1 &
    pid=$!
    # xdotool's own --sync looks every half second: ask again and again instead.
    until DISPLAY=$display xdotool search --onlyvisible --name '^Orvanta$' >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "window_start: the program ended without a window" >&2; exit 1; }
        sleep 0.01
    done
    ended=$(date +%s%N)
    # Long enough for the tools' check to end, so that the next run finds what it stored.
    sleep 3
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo $(((ended - started) / 1000000))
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
