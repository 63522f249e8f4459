#!/bin/bash
# The whole pattern measurement against the peer a user scripts from
# Debian's python3-sep (sep_pattern.py beside this script), on the same
# mesh photos (some 200 spots; 4000 x 3000, and 8000 x 8000 unless
# --no-64), each whole process run RUNS times in turn with the other,
# pinned to two cores and to one (taskset). Prints the medians of wall
# time, CPU seconds (user + system) and peak memory (resident high-water
# mark, /usr/bin/time) of both and their ratios (ours / sep's).
#   compare_with_sep.sh BUILD_DIRECTORY [--runs N] [--no-64] [--cores A,B]
# BUILD_DIRECTORY holds program/veltrascope and bench/write_mesh_photo. Missing
# python3-sep or python3-numpy is installed with apt-get when run as root.
set -euo pipefail

build=${1:?usage: compare_with_sep.sh BUILD_DIRECTORY [--runs N] [--no-64] [--cores A,B]}
shift
runs=5
large=1
cores=""
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --no-64) large=0; shift ;;
    --cores) cores=$2; shift 2 ;;
    *) echo "compare_with_sep.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
here=$(cd "$(dirname "$0")" && pwd)
program=$build/program/veltrascope
writer=$build/bench/write_mesh_photo
python=/usr/bin/python3
for tool in "$program" "$writer" /usr/bin/time taskset; do
    command -v "$tool" > /dev/null || { echo "compare_with_sep.sh: $tool is missing" >&2; exit 2; }
done
if ! "$python" -c 'import sep, numpy' 2> /dev/null; then
    if [ "$(id -u)" = 0 ]; then
        apt-get install -y python3-sep python3-numpy > /dev/null
    else
        echo "compare_with_sep.sh: needs python3-sep and python3-numpy (sudo apt-get install python3-sep python3-numpy)" >&2
        exit 2
    fi
fi
# Two cores the process may run on, unless named.
if [ -z "$cores" ]; then
    allowed=$("$python" -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
    cores=$allowed
fi
one=${cores%%,*}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=("4000 3000")
[ "$large" = 1 ] && sizes+=("8000 8000")

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run: wall seconds, CPU seconds and peak MiB, on a line.
timed() {
    local pin=$1; shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" taskset -c "$pin" "$@" > "$work/out" 2> /dev/null ||
        { echo "compare_with_sep.sh: failed: $*" >&2; exit 1; }
    awk '{ printf "%.3f %.3f %.1f\n", $1, $2 + $3, $4 / 1024 }' "$work/time"
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc --all) cores," \
    "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "medians of $runs paired runs of the whole process"
printf "%-11s %-6s %21s %21s %21s\n" "photo" "cores" "wall s (ours sep x)" "CPU s (ours sep x)" "peak MiB (ours sep x)"
for size in "${sizes[@]}"; do
    read -r width height <<< "$size"
    photo=$work/mesh-${width}x${height}.bmp
    "$writer" "$width" "$height" "$photo"
    for pin in "$cores" "$one"; do
        : > "$work/ours"
        : > "$work/sep"
        for _ in $(seq "$runs"); do
            timed "$pin" "$program" measure --pattern "$photo" >> "$work/ours"
            grep -q ",2,[0-9]" "$work/out" || { echo "compare_with_sep.sh: no 2-D lattice from $photo" >&2; exit 1; }
            timed "$pin" "$python" "$here/sep_pattern.py" "$photo" >> "$work/sep"
        done
        row=""
        for column in 1 2 3; do
            o=$(cut -d' ' -f"$column" "$work/ours" | median)
            s=$(cut -d' ' -f"$column" "$work/sep" | median)
            row+=$(awk -v o="$o" -v s="$s" 'BEGIN { printf " %7.2f %6.2f %5.2fx", o, s, o / s }')
        done
        count=$(tr ',' '\n' <<< "$pin" | wc -l)
        printf "%-11s %-6s%s\n" "${width}x${height}" "$count" "$row"
    done
done
