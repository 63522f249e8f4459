#!/usr/bin/env bash
# The same photos measured twice, on one core and on all, give the same
# bits in every record: many small photos (spread over the cores a photo
# each), and large ones alone (their tiles spread over the cores).
#   same_bits_test.sh PROGRAM MAKE_PATTERN_PHOTOS COUNT
set -uo pipefail
program=$1
make_photos=$2
count=$3
fail() { echo "FAIL: $*"; exit 1; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"$make_photos" "$folder" "$count" || fail "cannot make the photos"
"$make_photos" "$folder" >/dev/null || fail "cannot make the large photos"
measure() {
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@" "$program" measure --pattern --format json "$folder"/many-*.bmp
}
measure taskset -c 0 >"$folder/one.json" 2>"$folder/one.err"
measure >"$folder/all.json" 2>"$folder/all.err"
[[ $(grep -c . "$folder/one.json") -eq $count ]] || fail "$(grep -c . "$folder/one.json") records of $count"
lattices=$(grep -c '"spacing_um"' "$folder/one.json")
[[ $lattices -gt 0 ]] || fail "no photo gave a lattice"
cmp "$folder/one.json" "$folder/all.json" || fail "the records differ between one core and $(nproc): $(diff "$folder/one.json" "$folder/all.json" | head -4)"
cmp "$folder/one.err" "$folder/all.err" || fail "the messages differ between one core and all"
for large in grating.bmp "mesh, 2-D.bmp"; do
    one=$(env -u DISPLAY QT_QPA_PLATFORM=xcb taskset -c 0 "$program" measure --pattern --format json "$folder/$large")
    all=$(env -u DISPLAY QT_QPA_PLATFORM=xcb "$program" measure --pattern --format json "$folder/$large")
    [[ $one == *'"spacing_um"'* && $one == "$all" ]] || fail "$large differs between one core and all: $one | $all"
done
echo "$count photos, $lattices lattices, the same bits on one core and on $(nproc)"
