#!/usr/bin/env bash
# calibrate with board photos through the real program: the camera fitted
# from ten rendered boards and kept with the screen distance a reference
# gives through it; a sample then measured under it; the refusals, each
# naming what is wrong.
#   board_command_test.sh PROGRAM MAKE_BOARD_PHOTOS
set -uo pipefail
program=$1
make_photos=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run() {
    local outfile errfile
    outfile=$(mktemp) errfile=$(mktemp)
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 60 "$program" "$@" >"$outfile" 2>"$errfile"
    rc=$?
    out=$(cat "$outfile") err=$(cat "$errfile")
    rm -f "$outfile" "$errfile"
}

photos=$(mktemp -d)
trap 'rm -rf "$photos"' EXIT
truth=$("$make_photos" "$photos") || { echo "FAIL: the test's photos could not be made"; exit 1; }
pitch=$(sed -n 's/^reference //p' <<<"$truth")
read -r sample1 sample2 < <(sed -n 's/^sample //p' <<<"$truth")
export XDG_CONFIG_HOME="$photos/config"
boards=()
for f in "$photos"/board*.png; do boards+=(--board-photo "$f"); done
file=$XDG_CONFIG_HOME/Veltrascope/calibrations.conf

# Usage errors: a board without its size, too few photos.
run calibrate --name b --board-photo "$photos/board01.png" --board-photo "$photos/board02.png" --board-photo "$photos/board03.png"
[[ $rc -eq 2 && $err == *"board photos need --board COLSxROWS"* ]] || fail "no --board: $rc $err"
run calibrate --name b --board 9x6 --square 20 --board-photo "$photos/board01.png" --board-photo "$photos/board02.png"
[[ $rc -eq 2 && $err == *"the camera needs at least 3 --board-photo"* ]] || fail "two boards: $rc $err"
run calibrate --name b --board 9x6 --square 20 "${boards[@]}"
[[ $rc -eq 2 && $err == *"board photos need a reference picture and --pitch too"* ]] || fail "boards alone: $rc $err"
run calibrate --name b --board 9by6 --square 20 "${boards[@]}"
[[ $rc -eq 2 && $err == *"--board takes the board's inner corners as COLSxROWS"* ]] || fail "--board 9by6: $rc $err"

# A photo without the board, named; a board of other corners than asked.
run calibrate --name b --board 9x6 --square 20 "${boards[@]}" --board-photo "$photos/blank.png" --pitch "$pitch" "$photos/reference.png"
[[ $rc -eq 1 && $err == *"blank.png: no board of 9 x 6 inner corners found"* && $err == *"no calibration kept"* ]] ||
    fail "a photo without the board: $rc $err"
[[ ! -f $file ]] || fail "a refused camera kept a file"
# The boards only in one corner of the frame: the others named.
run calibrate --name b --board 9x6 --square 20 --board-photo "$photos/board01.png" --board-photo "$photos/board05.png" \
    --board-photo "$photos/board06.png" --pitch "$pitch" "$photos/reference.png"
[[ $rc -eq 1 && $err == *"No board corner reached the frame's top-right, bottom-left and bottom-right corner regions"* ]] ||
    fail "boards in one corner: $rc $err"

# The camera and L, kept.
run calibrate --name "bench cam" --board 9x6 --square 20 "${boards[@]}" --pitch "$pitch" "$photos/reference.png"
[[ $rc -eq 0 ]] || fail "calibrate with boards exits $rc: $err"
[[ $out == *"board01.png: board found, reprojection error 0."*" px"* ]] || fail "no board's error said: $out"
[[ $out == *"camera: fx = "*"; reprojection error 0."*" px from 10 boards"* ]] || fail "no camera said: $out"
[[ $out == *"bench cam: L = "*" kept in "* ]] || fail "no L said: $out"
grep -q '^camera = ' "$file" && grep -q '^camera_covariance = ' "$file" && grep -q '^camera_rms_px = 0\.' "$file" ||
    fail "the file keeps no camera: $(cat "$file")"

# A sample measured under it: on the truth within its uncertainty, the
# record with the camera's reprojection error and a camera term in the
# budget.
run measure --pattern --calibration "bench cam" --format json "$photos/sample.png"
[[ $rc -eq 0 ]] || fail "measure under the camera exits $rc: $err"
[[ $out == *'"camera_rms_px": 0.'* ]] || fail "no camera_rms_px: $out"
python3 - "$out" "$sample1" "$sample2" <<'PY' || fail "the sample's spacings: $out"
import json, sys
r = json.loads(sys.argv[1].splitlines()[0])
truth = sorted([float(sys.argv[2]), float(sys.argv[3])])
got = sorted([(r["spacing_um"], r["spacing_u_um"]), (r["spacing2_um"], r["spacing2_u_um"])])
assert r["u_budget_um"]["camera"] > 0, r["u_budget_um"]
for (s, u), t in zip(got, truth):
    assert abs(s / t - 1) < 2e-4 and abs(s - t) < 4 * u, (s, u, t)
PY
# The same photo without the camera: flagged.
run measure --pattern --format json "$photos/sample.png"
[[ $rc -eq 0 && $out == *'"flag": "The spots do not fit the set-up model'* ]] || fail "without the camera, not flagged: $out"

[[ $failures -eq 0 ]] && echo "all board command checks passed"
exit $((failures > 0))
