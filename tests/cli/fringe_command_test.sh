#!/usr/bin/env bash
# measure --profile through the real program on a folder of fringe photos:
# each slit's width (and a double slit's separation) within its stated
# uncertainty, the records read back by Python's csv module; no number
# for a line across flat light or spots; --profile-samples one record a
# sample; fringes named as such by measure --pattern and calibrate, and a
# reference photo without a lattice refused as measure refuses it; usage
# errors.
#   fringe_command_test.sh PROGRAM MAKE_FRINGE_PHOTOS
set -uo pipefail
program=$1
make_photos=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run() {
    local outfile errfile
    outfile=$(mktemp) errfile=$(mktemp)
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 30 "$program" "$@" >"$outfile" 2>"$errfile"
    rc=$?
    out=$(cat "$outfile") err=$(cat "$errfile")
    rm -f "$outfile" "$errfile"
}

photos=$(mktemp -d)
trap 'rm -rf "$photos"' EXIT
truth=$("$make_photos" "$photos") || fail "the test's photos could not be made"

check_record=$(cat <<'PY'
import csv, sys
width, separation, name = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
rows = list(csv.DictReader(sys.stdin))
assert len(rows) == 1, rows
r = rows[0]
assert r["file"].endswith(name), r
expected = "double" if separation > 0 else "single"
assert r["profile_model"] == expected, r
def near(value, u, truth):
    value, u = float(value), float(u)
    assert u > 0 and abs(value - truth) <= 4 * u and abs(value / truth - 1) < 0.01, (value, u, truth)
near(r["slit_width_um"], r["slit_width_u_um"], width)
if separation > 0:
    near(r["slit_separation_um"], r["slit_separation_u_um"], separation)
else:
    assert r["slit_separation_um"] == "" and r["slit_separation_u_um"] == "", r
assert float(r["fringe_period_px"]) > 0 and float(r["fringe_period_u_px"]) > 0, r
assert r["misfit"] in ("0", "1"), r
assert r["error"] == "", r
PY
)

# Each fringe photo: the record read back, the width and separation
# within four of their uncertainties and 1 % of the truth.
while read -r name width separation line; do
    [[ $name == flat.bmp || $name == spots.bmp ]] && continue
    run measure --profile "$line" --band 20 "$photos/$name"
    [[ $rc -eq 0 ]] || { fail "$name: measure --profile exits $rc: $err"; continue; }
    /usr/bin/python3 -c "$check_record" "$width" "$separation" "$name" <<<"$out" || fail "$name: $out"
done <<<"$truth"

# No number across flat light or spots, and why.
for name in flat.bmp spots.bmp; do
    line=$(sed -n "s/^$name [^ ]* [^ ]* //p" <<<"$truth")
    run measure --profile "$line" "$photos/$name"
    [[ $rc -eq 1 ]] || fail "$name: measure --profile exits $rc"
    [[ $err == *"No fringes along the line"* ]] || fail "$name: says $err"
    /usr/bin/python3 -c '
import csv, sys
r = list(csv.DictReader(sys.stdin))[0]
assert r["slit_width_um"] == "" and r["fringe_period_px"] == "" and "No fringes" in r["error"], r
' <<<"$out" || fail "$name gives a number: $out"
done

# The samples: one record each, in order, 0.5 px apart, levels of 8 bits.
line=$(sed -n 's/^single.bmp [^ ]* [^ ]* //p' <<<"$truth")
run measure --profile "$line" --profile-samples --format csv "$photos/single.bmp"
[[ $rc -eq 0 ]] || fail "--profile-samples exits $rc: $err"
/usr/bin/python3 -c '
import csv, sys
rows = list(csv.DictReader(sys.stdin))
assert len(rows) == 1801, len(rows)
positions = [float(r["position_px"]) for r in rows]
assert all(abs(b - a - 0.5) < 1e-9 for a, b in zip(positions, positions[1:])), positions[:5]
assert all(0 <= float(r["level"]) <= 255 and r["saturated"] in ("0", "1") for r in rows)
assert "slit_width_um" not in rows[0]
' <<<"$out" || fail "--profile-samples writes: ${out:0:300}"

# JSON carries the same fields.
line=$(sed -n 's/^double.bmp [^ ]* [^ ]* //p' <<<"$truth")
run measure --profile "$line" --model double --format json "$photos/double.bmp"
/usr/bin/python3 -c '
import json, sys
r = json.loads(sys.stdin.read())
assert r["profile_model"] == "double" and r["slit_separation_u_um"] > 0, r
' <<<"$out" || fail "--format json writes: $out"

# A photo of fringes, in which the spot fit finds no spots, says so and
# names the line measurement; flat light does not. calibrate holds a
# reference photo to the same decision, refused with the same reason.
fringes_said="No lattice: these are fringes, not spots; measure them along a line with measure --profile X1,Y1,X2,Y2"
for name in single.bmp double.bmp hair.bmp single.jpg double16.png; do
    run measure --pattern "$photos/$name"
    [[ $rc -eq 1 && $err == *"$name: $fringes_said" ]] || fail "$name: measure --pattern exits $rc: $err"
    XDG_CONFIG_HOME=$photos/config run calibrate --name reference --pitch 10 "$photos/$name"
    [[ $rc -eq 1 && $err == *"$name: $fringes_said"* ]] || fail "$name: calibrate exits $rc: $err"
done
run measure --pattern "$photos/flat.bmp"
[[ $rc -eq 1 && $err == *"flat.bmp: No lattice: "* && $err != *fringes* ]] || fail "flat.bmp: measure --pattern says $err"
for name in specks-60.bmp specks-140.bmp; do
    run measure --pattern "$photos/$name"
    said=${err#*"$name: "}
    [[ $rc -eq 1 && $said == "No lattice: the spots lie on no lattice beyond chance"* ]] || fail "$name: measure --pattern exits $rc: $err"
    XDG_CONFIG_HOME=$photos/config run calibrate --name reference --pitch 10 "$photos/$name"
    [[ $rc -eq 1 && $err == *"$name: $said"* ]] || fail "$name: calibrate exits $rc: $err (measure says $said)"
done
[[ ! -e $photos/config/Veltrascope/calibrations.conf ]] || fail "a calibration was kept from a photo without a lattice"

# Usage errors.
for arguments in "measure --profile 1,2,3 x.bmp" "measure --profile 1,2,3,z x.bmp" \
    "measure --profile 1,2,3,4 --band 0 x.bmp" "measure --profile 1,2,3,4 --model triple x.bmp" \
    "measure --band 5 --pattern x.bmp" "measure --profile-samples --pattern x.bmp"; do
    # shellcheck disable=SC2086
    run $arguments
    [[ $rc -eq 2 && -z $out && $err == "veltrascope: "*"usage: veltrascope measure "* ]] ||
        fail "'$arguments' exits $rc, writes: $out / $err"
done

[[ $failures -eq 0 ]] && echo "all fringe command-line checks passed"
exit $((failures > 0))
