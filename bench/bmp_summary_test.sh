#!/bin/bash
# The bitmap benchmark's closing summary with repetitions: its times are
# the medians of the repetitions the table shows (not an aggregate row's
# spread), and its ratio is theirs.
#   bmp_summary_test.sh BMP_LOAD_BENCHMARK
set -euo pipefail
output=$("$1" --benchmark_filter='pal8/4000x3000' --benchmark_repetitions=3 | sed 's/\x1b\[[0-9;]*m//g')
median() { awk -v name="$1/pal8/4000x3000" '$1 ~ "^" name ".*_median$" { print $2 }' <<< "$output"; }
ours=$(median Ours)
qt=$(median Qt)
summary=$(awk '$1 == "pal8/4000x3000" { print $2, $3, $4 }' <<< "$output")
if [ -z "$ours" ] || [ -z "$qt" ] || [ -z "$summary" ]; then
    echo "missing rows in:"
    echo "$output"
    exit 1
fi
read -r shownOurs shownQt shownRatio <<< "$summary"
awk -v o="$ours" -v q="$qt" -v so="$shownOurs" -v sq="$shownQt" -v r="${shownRatio%x}" 'BEGIN {
    ok = (so - o < 0.051 * o + 0.051 && o - so < 0.051 * o + 0.051) && (sq - q < 0.051 * q + 0.051 && q - sq < 0.051 * q + 0.051)
    ratio = q / o
    ok = ok && (r - ratio < 0.051 + 0.01 * ratio) && (ratio - r < 0.051 + 0.01 * ratio)
    if (!ok) {
        printf "summary %s ms, %s ms, %sx; medians %s ms, %s ms, %.2fx\n", so, sq, r, o, q, ratio
        exit 1
    }
}'
