#!/usr/bin/env bash
# The calibrations file through the real program's calibrate and measure:
# a reference's file name and a calibration's name of any bytes are kept
# escaped and read back exactly, and inject nothing; a newer version's
# keys survive; a calibrations file that is a symbolic link is written
# where it points.
#   kept_files_test.sh PROGRAM MAKE_PATTERN_PHOTOS
set -uo pipefail
program=$1
make_photos=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run() {
    local outfile errfile
    outfile=$(mktemp) errfile=$(mktemp)
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" "$@" >"$outfile" 2>"$errfile"
    rc=$?
    out=$(cat "$outfile") err=$(cat "$errfile")
    rm -f "$outfile" "$errfile"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photos=$work/photos
mkdir "$photos"
truth=$("$make_photos" "$photos") || fail "the test's photos could not be made"
pitch=$(sed -n 's/^grating //p' <<<"$truth")
export XDG_CONFIG_HOME=$work/config
conf=$XDG_CONFIG_HOME/Veltrascope/calibrations.conf

# A reference whose name would add a calibration if written as it is.
crafted=$'ref\n[evil]\nwavelength_um = 1\nscreen_distance_px = 1\nmade = .bmp'
cp "$photos/grating.bmp" "$photos/$crafted"
run calibrate --name bench --pitch "$pitch" "$photos/$crafted"
[[ $rc -eq 0 ]] || fail "calibrate on a crafted name exits $rc: $err"
run measure --pattern --calibration evil "$photos/grating.bmp"
[[ $rc -eq 2 && $err == *'no calibration named "evil"'* ]] || fail "a crafted name added a calibration: $rc $err"
[[ $(grep -c '^\[' "$conf") -eq 1 ]] || fail "the calibrations file holds other calibrations: $(cat "$conf")"
grep -qF 'method = fitted from ref\n[evil]\nwavelength_um = 1\nscreen_distance_px = 1\nmade = .bmp, pitch ' "$conf" ||
    fail "the method is not kept whole: $(cat "$conf")"

# A name with a byte order mark, a tab, a control character and a byte
# that is not UTF-8: found again by its bytes, and the file stays UTF-8
# without control characters.
odd=$'\xef\xbb\xbf bench\t2\x01\xff '
run calibrate --name "$odd" --pitch "$pitch" "$photos/grating.bmp"
[[ $rc -eq 0 ]] || fail "calibrate under an odd name exits $rc: $err"
run measure --pattern --calibration "$odd" "$photos/grating.bmp"
[[ $rc -eq 0 ]] || fail "measure under the odd name exits $rc: $err"
run calibrate --name "$odd" --pitch "$pitch" "$photos/grating.bmp"
[[ $rc -eq 1 && $err == *"exists already"* ]] || fail "the odd name is not read back: $rc $err"
iconv -f UTF-8 -t UTF-8 "$conf" >/dev/null 2>&1 || fail "the calibrations file is not UTF-8"
LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$conf" && fail "the calibrations file holds control characters"
LC_ALL=C grep -q $'\xef\xbb\xbf' "$conf" && fail "the calibrations file holds a byte order mark"

# A newer version's keys, at the top and in a calibration, survive a change.
cat >"$conf" <<'CONF'
chosen = lab
display_unit = nm
[lab]
wavelength_um = 0.6328
screen_distance_px = 2581.8
temperature_C = 21.5
CONF
run calibrate --name added --pitch "$pitch" "$photos/grating.bmp"
[[ $rc -eq 0 ]] || fail "calibrate onto a newer version's file exits $rc: $err"
grep -qx 'display_unit = nm' "$conf" && grep -qx 'temperature_C = 21.5' "$conf" ||
    fail "a newer version's keys are lost: $(cat "$conf")"
run measure --pattern --calibration lab "$photos/grating.bmp"
[[ $rc -eq 0 ]] || fail "measure under a newer version's calibration exits $rc: $err"

# The calibrations file as a symbolic link: written where it points.
mkdir -p "$work/elsewhere"
rm "$conf" "$conf.lock"
printf '[added]\nwavelength_um = 0.6328\nscreen_distance_px = 2581.8\n' >"$work/elsewhere/calibrations.conf"
ln -s ../../elsewhere/calibrations.conf "$conf"
run calibrate --name linked --pitch "$pitch" "$photos/grating.bmp"
[[ $rc -eq 0 ]] || fail "calibrate through a link exits $rc: $err"
[[ -L $conf ]] || fail "the link was replaced by a file"
grep -qx '\[linked\]' "$work/elsewhere/calibrations.conf" && grep -qx '\[added\]' "$work/elsewhere/calibrations.conf" ||
    fail "the linked file misses a calibration: $(cat "$work/elsewhere/calibrations.conf")"
[[ $(ls "$XDG_CONFIG_HOME/Veltrascope") == calibrations.conf ]] ||
    fail "beside the link: $(ls "$XDG_CONFIG_HOME/Veltrascope")"
for name in linked added; do
    run measure --pattern --calibration "$name" "$photos/grating.bmp"
    [[ $rc -eq 0 ]] || fail "measure under '$name' through the link exits $rc: $err"
done

[[ $failures -eq 0 ]] && echo "kept files: all checks passed"
exit $((failures > 0))
