#!/bin/sh
# Peak memory of the direct HTTP transfer at several file sizes, to show that it does not grow with
# the file: runs orvanta_bench's transfer benchmark under GNU time and prints each run's peak RSS.
#
# Usage: bench/transfer_memory.sh [SIZE ...]        sizes default to "256M 1G"
#        ORVANTA_BENCH=path/to/orvanta_bench         default: build-bench/bench/orvanta_bench
#        CONNECTIONS=N                               connections per transfer: 1 or 4 (default 4)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bench=${ORVANTA_BENCH:-"$here/../build-bench/bench/orvanta_bench"}
sizes=${*:-"256M 1G"}
connections=${CONNECTIONS:-4}
case $connections in
1 | 4) ;;
*)
    echo "transfer_memory.sh: CONNECTIONS must be 1 or 4 (the benchmark's arguments)" >&2
    exit 1
    ;;
esac

if [ ! -x /usr/bin/time ]; then
    echo "transfer_memory.sh: needs GNU time at /usr/bin/time; install it with: sudo apt-get install time" >&2
    exit 1
fi
if [ ! -x "$bench" ]; then
    echo "transfer_memory.sh: $bench not found; build it first:" >&2
    echo "  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_BENCHMARKS=ON" >&2
    echo "  cmake --build build-bench --target orvanta_bench" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

printf '%-10s %12s %16s %18s\n' "file size" "connections" "peak RSS" "orvanta MiB/s"
for size in $sizes; do
    # curl stays out: GNU time reports the largest of the process and the children it waited for,
    # and only our own process is of interest here. The server in the same process is part of the
    # figure, but its share (one pattern block and idle threads) does not depend on the size either.
    if ! ORVANTA_BENCH_TRANSFER_SIZE=$size ORVANTA_BENCH_CURL=0 \
        /usr/bin/time -v -o "$work/time" \
        "$bench" --benchmark_filter="^BM_DirectTransfer/connections:$connections/" --benchmark_min_time=0 \
        --benchmark_out="$work/result.json" --benchmark_out_format=json >"$work/out" 2>&1; then
        cat "$work/out" >&2
        exit 1
    fi
    rss_kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): *//p' "$work/time")
    # The console shows counters in SI steps ("1.3k"); the JSON file has the plain number.
    rate=$(sed -n 's/.*"orvanta_MiBps": *\([0-9.eE+-]*\).*/\1/p' "$work/result.json" | head -n 1)
    if [ -z "$rss_kib" ] || [ -z "$rate" ]; then
        echo "transfer_memory.sh: the $size run reported no result:" >&2
        cat "$work/out" >&2
        exit 1
    fi
    printf '%-10s %12s %12.1f MiB %18.1f\n' "$size" "$connections" "$(echo "$rss_kib" | awk '{ print $1 / 1024 }')" "$rate"
done
