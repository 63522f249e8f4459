#!/usr/bin/env bash
# The command line through the real program: help and version without a
# display, a usage error for an unknown option, measure on a folder of
# synthetic photos with a damaged one among them, and a picture named on
# the command line opened in the picture window of a real X server.
#   command_line_test.sh PROGRAM MAKE_PATTERN_PHOTOS
run_seconds=20
# shellcheck source=test_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/test_helpers.sh"

# The same with standard output into $1 (a file, /dev/full); sets err and rc.
run_into() {
    local target=$1 errfile
    shift
    errfile=$(mktemp)
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 "$program" "$@" >"$target" 2>"$errfile"
    rc=$?
    err=$(cat "$errfile")
    rm -f "$errfile"
}

run_without_display --help
[[ $rc -eq 0 ]] || fail "--help exits $rc"
[[ $out == "usage: veltrascope [--help] [--version] [PICTURE.bmp]"* ]] || fail "--help prints: $out"
[[ $out == *"veltrascope(1)"* ]] || fail "--help does not point to the manual page"
[[ -z $err ]] || fail "--help writes to standard error: $err"

run_without_display -h
[[ $rc -eq 0 && $out == usage:* ]] || fail "-h exits $rc, prints: $out"

run_without_display --version
[[ $rc -eq 0 ]] || fail "--version exits $rc"
[[ $out =~ ^veltrascope\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version prints: $out"

for arguments in "--frobnicate" "-x" "--help-me" "one.bmp two.bmp"; do
    # shellcheck disable=SC2086
    run_without_display $arguments
    [[ $rc -eq 2 ]] || fail "'$arguments' exits $rc"
    [[ -z $out ]] || fail "'$arguments' writes to standard output: $out"
    lines=$(printf '%s\n' "$err" | wc -l)
    [[ $lines -eq 1 && $err == "veltrascope: "*"usage: veltrascope [--help] [--version] [PICTURE.bmp]" ]] ||
        fail "'$arguments' writes to standard error: $err"
done

# measure: usage errors name measure's usage.
measure_usage="usage: veltrascope measure [--pattern] [--points X1,Y1,X2,Y2] [--profile X1,Y1,X2,Y2 [--band PX] [--model single|double|periodic] [--profile-samples]] [--format csv|json] [--calibration NAME] PICTURE..."
for arguments in "measure" "measure x.bmp" "measure --pattern" "measure --points 1,2,3 x.bmp" \
    "measure --points 1,2,3,z x.bmp" "measure --format xml --pattern x.bmp" "measure --pattern --bogus x.bmp"; do
    # shellcheck disable=SC2086
    run_without_display $arguments
    [[ $rc -eq 2 && -z $out && $err == "veltrascope: "*"; $measure_usage" ]] ||
        fail "'$arguments' exits $rc, writes: $out / $err"
done

photos=$(mktemp -d)
truth=$("$make_photos" "$photos") || fail "the test's photos could not be made"
grating_truth=$(sed -n 's/^grating //p' <<<"$truth")
read -r mesh_truth1 mesh_truth2 < <(sed -n 's/^mesh //p' <<<"$truth")
odd_name=$(printf 'r\xe9seau.bmp')

# A record a picture, in the order given; the damaged picture and the one
# without a lattice reported on standard error, the rest measured.
run_without_display measure --pattern --format json "$photos/grating.bmp" "$photos/damaged.bmp" \
    "$photos/mesh, 2-D.bmp" "$photos/empty.bmp" "$photos/$odd_name"
[[ $rc -eq 1 ]] || fail "measure with failing pictures exits $rc"
[[ $(wc -l <<<"$out") -eq 5 ]] || fail "measure writes $(wc -l <<<"$out") records: $out"
record() { sed -n "${1}p" <<<"$out"; }
field() { /usr/bin/python3 -c 'import json,sys; r=json.loads(sys.argv[1]); v=r.get(sys.argv[2]); print("" if v is None else v)' "$1" "$2"; }
near() { /usr/bin/python3 -c 'import sys; v,t,u=map(float,sys.argv[1:4]); sys.exit(0 if abs(v-t)<=4*u+1e-9 and abs(v/t-1)<1e-4 else 1)' "$@"; }
[[ $(field "$(record 1)" file) == "$photos/grating.bmp" ]] || fail "first record: $(record 1)"
near "$(field "$(record 1)" spacing_um)" "$grating_truth" "$(field "$(record 1)" spacing_u_um)" ||
    fail "the grating's spacing: $(record 1), true $grating_truth"
[[ $(field "$(record 1)" dimensions) == 1 && $(field "$(record 1)" spots_left_out) == 1 ]] ||
    fail "the grating's lattice: $(record 1)"
[[ $(field "$(record 1)" zero_order_px) == "["*", "*"]" ]] || fail "zero_order_px: $(record 1)"
[[ $(field "$(record 2)" error) == "Bitmap image is not valid: $photos/damaged.bmp: the pixel data is cut short (row "*" of "*")" ]] ||
    fail "the damaged picture: $(record 2)"
[[ $(field "$(record 3)" dimensions) == 2 && -n $(field "$(record 3)" angle_deg) ]] || fail "the mesh: $(record 3)"
grating_used=$(field "$(record 1)" spots_used) mesh_used=$(field "$(record 3)" spots_used)
# Each family's spacing within 4 u of its truth, in either order.
/usr/bin/python3 -c '
import json, sys
r = json.loads(sys.argv[1]); t = sorted(map(float, sys.argv[2:4]))
got = sorted([(r["spacing_um"], r["spacing_u_um"]), (r["spacing2_um"], r["spacing2_u_um"])])
sys.exit(0 if all(abs(v - w) <= 4 * u + 1e-9 for (v, u), w in zip(got, t)) else 1)' "$(record 3)" "$mesh_truth1" "$mesh_truth2" ||
    fail "the mesh's spacings: $(record 3), true $mesh_truth1 $mesh_truth2"
[[ $(field "$(record 4)" error) == "No lattice: fewer than three spots" ]] || fail "the empty photo: $(record 4)"
[[ $(field "$(record 5)" file) == "$photos/r\xE9seau.bmp" && -n $(field "$(record 5)" spacing_um) ]] ||
    fail "the photo whose name is not UTF-8: $(record 5)"
[[ $(grep -c . <<<"$err") -eq 2 && $err == *"damaged.bmp: Bitmap image is not valid: $photos/damaged.bmp: the pixel data is cut short"* &&
    $err == *"empty.bmp: No lattice: fewer than three spots"* ]] || fail "measure's standard error: $err"

# CSV: a header, the prescribed two-point text, a name with a comma quoted.
run_without_display measure --points 216,66,500,66 "$photos/mesh, 2-D.bmp" "$photos/grating.bmp"
[[ $rc -eq 0 ]] || fail "measure --points exits $rc: $err"
# Each record says where it came from: the photo's hash, size and time,
# the version, the set-up and its hash, the settings (none but defaults).
provenance() {
    local version
    version=$("$program" --version | cut -d' ' -f2)
    printf '%s,%s,%s,%s,default,%s,,' "$(sha256sum "$1" | cut -d' ' -f1)" "$(stat -c %s "$1")" \
        "$(date -u -d "@$(stat -c %.3Y "$1")" +%Y-%m-%dT%H:%M:%S.%3NZ)" "$version" "$2"
}
default_sha=$(sed -n 2p <<<"$out" | cut -d, -f15)
[[ $default_sha =~ ^[0-9a-f]{64}$ ]] || fail "the default set-up's hash: $default_sha"
expected="file,x1,y1,x2,y2,distance_px,result,result_unrounded_um,sha256,bytes,modified,version,calibration,calibration_sha256,settings,channel,warning,error
\"$photos/mesh, 2-D.bmp\",216,66,500,66,284,5.75273,5.752727272727273,$(provenance "$photos/mesh, 2-D.bmp" "$default_sha"),,
$photos/grating.bmp,216,66,500,66,284,5.75273,5.752727272727273,$(provenance "$photos/grating.bmp" "$default_sha"),,"
[[ $out == "$expected" ]] || fail "measure --points writes: $out"
[[ -z $err ]] || fail "measure --points writes to standard error (not a terminal): $err"

# A record a spot, as CSV and as JSON, read back by Python's own readers:
# the mesh's orders used with their m and n and a miss, the dust left out
# with neither; the grating's n null; as many used as the pattern's record.
for format in csv json; do
    run_without_display measure --pattern --spots --format "$format" "$photos/mesh, 2-D.bmp" "$photos/grating.bmp"
    [[ $rc -eq 0 ]] || fail "measure --pattern --spots --format $format exits $rc: $err"
    /usr/bin/python3 -c '
import csv, io, json, sys
fmt, text, mesh, grating, used_mesh, used_grating, sha = sys.argv[1:8]
if fmt == "csv":
    rows = list(csv.DictReader(io.StringIO(text)))
    value = lambda r, k: None if r[k] == "" else r[k]
    used = lambda r: {"true": True, "false": False}[r["used"]]
else:
    rows = [json.loads(line) for line in text.splitlines()]
    value = lambda r, k: r.get(k)
    used = lambda r: r["used"]
def check(name, want_used, two_d):
    spots = [r for r in rows if r["file"] == name]
    on = [r for r in spots if used(r)]
    off = [r for r in spots if not used(r)]
    assert len(on) == want_used, (name, len(on), want_used)
    for r in on:
        int(value(r, "m"))
        assert (value(r, "n") is not None) == two_d, r
        assert float(value(r, "miss_px")) < 0.5, r
        assert float(value(r, "sigma_major_px")) >= float(value(r, "sigma_minor_px")) > 0, r
    for r in off:
        assert value(r, "m") is None and value(r, "n") is None and value(r, "miss_px") is None, r
    for r in spots:
        float(value(r, "x_px")); float(value(r, "y_u_px")); int(value(r, "saturated_px"))
    return spots
mesh_spots = check(mesh, int(used_mesh), True)
check(grating, int(used_grating), False)
assert all(value(r, "sha256") == sha for r in mesh_spots)
' "$format" "$out" "$photos/mesh, 2-D.bmp" "$photos/grating.bmp" "$mesh_used" "$grating_used" \
        "$(sha256sum "$photos/mesh, 2-D.bmp" | cut -d' ' -f1)" || fail "measure --pattern --spots --format $format: $out"
done
run_without_display measure --pattern --spots --points 1,2,3,4 "$photos/grating.bmp"
[[ $rc -eq 2 && $err == *"--spots goes with --pattern alone"* ]] || fail "--spots with --points: $rc $err"

# Points outside the picture (the mesh is 1000 x 1000 px, the grating
# 1600 x 240) are measured all the same, with a warning in the record and on
# standard error; the exit status stays 0.
run_without_display measure --points 1200,66,500,66 --format json "$photos/mesh, 2-D.bmp" "$photos/grating.bmp"
[[ $rc -eq 0 && $(field "$(record 1)" result) == 2.33396 &&
    $(field "$(record 1)" warning) == "the first point (1200, 66) lies outside the picture (1000 x 1000 px)" &&
    $(field "$(record 2)" result) == 2.33396 && -z $(field "$(record 2)" warning) ]] ||
    fail "points outside the picture in JSON: $rc $out"
[[ $err == "veltrascope: $photos/mesh, 2-D.bmp: warning: the first point (1200, 66) lies outside the picture (1000 x 1000 px)" ]] ||
    fail "points outside the picture on standard error: $err"
run_without_display measure --points -1,66,500,240 "$photos/grating.bmp"
[[ $rc -eq 0 && $out == *",3.08053,"*",\"the first point (-1, 66) and the second point (500, 240) lie outside the picture (1600 x 240 px)\"," ]] ||
    fail "points outside the picture in CSV: $rc $out"
[[ $(grep -c warning <<<"$err") -eq 1 ]] || fail "points outside the picture, CSV, on standard error: $err"

# A name stands for one file only: a byte that is not UTF-8 reads \xNN, a
# backslash of the name itself \\.
cp "$photos/grating.bmp" "$photos/$(printf 'a\xffb.bmp')"
cp "$photos/grating.bmp" "$photos/a\xFFb.bmp"
run_without_display measure --points 1,1,2,2 --format json "$photos/$(printf 'a\xffb.bmp')" "$photos/a\xFFb.bmp"
[[ $rc -eq 0 && $(field "$(record 1)" file) == "$photos/a\xFFb.bmp" && $(field "$(record 2)" file) == "$photos"'/a\\xFFb.bmp' ]] ||
    fail "a byte 0xFF and the text \\xFF in names: $rc $out"

# A folder, or a name without an extension, is said as such.
mkdir "$photos/folder.bmp"
cp "$photos/grating.bmp" "$photos/no extension"
cp "$photos/grating.bmp" "$photos/dot."
run_without_display measure --points 1,1,2,2 --format json "$photos/folder.bmp" "$photos/no extension" "$photos/dot."
[[ $rc -eq 1 && $(field "$(record 1)" error) == "$photos/folder.bmp is a folder" &&
    $(field "$(record 2)" error) == "$photos/no extension has no picture extension" &&
    $(field "$(record 3)" error) == "$photos/dot. has no picture extension" ]] || fail "a folder and names without an extension: $rc $out"
[[ $err == *"folder.bmp is a folder"* ]] || fail "a folder on standard error: $err"

# A write to standard output that fails ends the run with a message and
# exit status 1, in either format.
for format in csv json; do
    run_into /dev/full measure --points 216,66,500,66 --format $format "$photos/grating.bmp" "$photos/grating.bmp"
    [[ $rc -eq 1 && $err == "veltrascope: cannot write standard output: No space left on device" ]] ||
        fail "measure --format $format > /dev/full exits $rc: $err"
done
for option in --help --version; do
    run_into /dev/full $option
    [[ $rc -eq 1 && $err == "veltrascope: cannot write standard output: No space left on device" ]] ||
        fail "$option > /dev/full exits $rc: $err"
done
# A file system that fills up during the run: a 4 KiB tmpfs, mounted in a
# mount namespace of its own (gone with it), where this may make one.
mkdir "$photos/full"
pictures=()
for _ in $(seq 80); do pictures+=("$photos/grating.bmp"); done
# shellcheck disable=SC2016
env -u DISPLAY unshare --mount sh -c 'mount -t tmpfs -o size=4k veltrascope-test "$1" 2>/dev/null || exit 99
    table=$1/table.csv; shift
    "$@" >"$table"; echo "$? $(stat -c %s "$table")"' sh "$photos/full" \
    "$program" measure --points 216,66,500,66 "${pictures[@]}" >"$photos/full-result" 2>"$photos/full-err"
if [[ -s $photos/full-result ]]; then
    read -r full_rc full_size <"$photos/full-result"
    [[ $full_rc -eq 1 && $(cat "$photos/full-err") == "veltrascope: cannot write standard output: No space left on device" &&
        $full_size -le 4096 ]] ||
        fail "measure onto a full file system exits $full_rc after $full_size bytes: $(cat "$photos/full-err")"
else
    echo "SKIP: no tmpfs could be mounted; the full file system case was not run"
fi

# Under an address-space limit, a large picture is measured on the threads
# that fit, or refused as too large to measure; never a crash. Limits from
# where the picture barely loads to where every thread fits.
/usr/bin/python3 -c '
import struct, sys
side = 6000
palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
start = 14 + 40 + len(palette)
with open(sys.argv[1], "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", start + side * side, 0, 0, start)
            + struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 0, side * side, 2835, 2835, 256, 0) + palette)
    f.write(bytes(side * side))' "$photos/dark.bmp"
measured=0 limits="300 400 500 600 700 800 1000 1400"
if ! (ulimit -v $((1400 * 1024)) && exec env -u DISPLAY "$program" measure --points 1,1,2,2 "$photos/grating.bmp") >/dev/null 2>&1; then
    echo "SKIP: the program does not start under an address-space limit (a sanitizer build)"
    limits=""
fi
for megabytes in $limits; do
    said=$( (ulimit -v $((megabytes * 1024)) && exec env -u DISPLAY "$program" measure --pattern --format json "$photos/dark.bmp") 2>/dev/null)
    said_rc=$?
    case "$said_rc $(field "$said" error)" in
    "1 Not enough memory to measure this picture") ;;
    "1 No lattice: fewer than three spots") measured=$((measured + 1)) ;;
    "1 Bitmap image is too large to open"*) ;;
    *) fail "measure --pattern under $megabytes MB of address space exits $said_rc: $said" ;;
    esac
done
[[ -z $limits || $measured -gt 0 ]] || fail "no address-space limit up to 1400 MB left room to measure a 6000 x 6000 picture"

# calibrate: L fitted from a reference grating of known pitch and kept;
# measure under it records the calibration. A folder of the test's own
# holds the calibration file.
export XDG_CONFIG_HOME="$photos/config"
for arguments in "calibrate" "calibrate --pitch 3 x.bmp" "calibrate --name a x.bmp" "calibrate --name a --pitch 0 x.bmp" \
    "calibrate --name a --pitch 3" "calibrate --name a --pitch 3 --wavelength -1 x.bmp" "calibrate --name a --pitch 3 --bogus x.bmp"; do
    # shellcheck disable=SC2086
    run_without_display $arguments
    [[ $rc -eq 2 && -z $out && $err == "veltrascope: "*"; usage: veltrascope calibrate --name NAME [--pitch UM"* ]] ||
        fail "'$arguments' exits $rc, writes: $out / $err"
done
run_without_display calibrate --name "bench 1" --pitch "$grating_truth" --pitch-u 0.0001 "$photos/grating.bmp"
[[ $rc -eq 0 ]] || fail "calibrate exits $rc: $err"
fitted=$(sed -n 's/^bench 1: L = \([0-9.]*\) +- .*/\1/p' <<<"$out")
/usr/bin/python3 -c "import sys; sys.exit(0 if abs(float('$fitted') / (100 * 284 / 11) - 1) < 5e-4 else 1)" ||
    fail "calibrate fits L = '$fitted': $out"
[[ -f $XDG_CONFIG_HOME/Veltrascope/calibrations.conf ]] || fail "calibrate kept no file"
[[ $out == *"bench 1: L = "*" px at 632.8 nm, kept in "* ]] || fail "calibrate's wavelength in nm: $out"
run_into /dev/full calibrate --name "bench 2" --pitch "$grating_truth" "$photos/grating.bmp"
[[ $rc -eq 1 && $err == "veltrascope: cannot write standard output: No space left on device"* ]] ||
    fail "calibrate > /dev/full exits $rc: $err"
# Values whose shortest text has an exponent (1e-06 um), kept and written
# as given; a name that is not UTF-8 written as names are.
run_without_display calibrate --name "$(printf 'tiny \xff')" --pitch "$grating_truth" --wavelength 1064 --wavelength-u 1e-3 \
    "$photos/grating.bmp"
[[ $rc -eq 0 && $out == *" px at 1064 nm, kept in "* ]] || fail "calibrate at 1064 nm exits $rc: $out $err"
json_out=$(mktemp)
run_into "$json_out" measure --points 216,66,500,66 --format json --calibration "$(printf 'tiny \xff')" "$photos/grating.bmp"
/usr/bin/python3 -c '
import json, sys
r = json.loads(open(sys.argv[1], "rb").read().decode("utf-8"))
sys.exit(0 if (r["wavelength_nm"], r["wavelength_u_nm"], r["calibration"]) == (1064, 0.001, "tiny \\xFF") else 1)' "$json_out" ||
    fail "measure under a calibration at 1064 nm, named 'tiny \xff': $rc $(cat "$json_out") $err"
# A wavelength no laser has (given in micrometre) is refused with a hint,
# and so is an L no set-up has (the pitch given in the wrong unit); neither
# is kept.
before=$(cat "$XDG_CONFIG_HOME/Veltrascope/calibrations.conf")
run_without_display calibrate --name far --pitch "$grating_truth" --wavelength 0.6328 "$photos/grating.bmp"
[[ $rc -eq 2 && -z $out && $err == "veltrascope: 0.6328 nm is not a laser's wavelength; did you mean 632.8 nm?" ]] ||
    fail "calibrate at 0.6328 nm exits $rc: $out / $err"
pitch_in_pm=$(/usr/bin/python3 -c "print(float('$grating_truth') * 1e6)")
run_without_display calibrate --name far --pitch "$pitch_in_pm" "$photos/grating.bmp"
[[ $rc -eq 1 && $err == *"veltrascope: A screen distance L of "*" px is not a set-up's (10 to 10000000 px): check the pitch and the wavelength; no calibration kept" ]] ||
    fail "calibrate to an L of 1e9 px exits $rc: $out / $err"
[[ $(cat "$XDG_CONFIG_HOME/Veltrascope/calibrations.conf") == "$before" ]] || fail "a refused calibration was kept"
rm -f "$json_out"
run_without_display calibrate --name "bench 1" --pitch "$grating_truth" "$photos/grating.bmp"
[[ $rc -eq 1 && $err == *'A calibration named "bench 1" exists already'* ]] || fail "a second 'bench 1' exits $rc: $err"
run_without_display measure --pattern --format json --calibration "bench 1" "$photos/grating.bmp"
[[ $rc -eq 0 && $(field "$out" calibration) == "bench 1" && $(field "$out" wavelength_nm) == 632.8 ]] ||
    fail "measure under the calibration: $rc $out $err"
near "$(field "$out" spacing_um)" "$grating_truth" "$(field "$out" spacing_u_um)" || fail "spacing under the calibration: $out"
run_without_display measure --pattern --calibration "no such" "$photos/grating.bmp"
[[ $rc -eq 2 && $err == *'no calibration named "no such"'* ]] || fail "an unknown calibration exits $rc: $err"
unset XDG_CONFIG_HOME
rm -rf "$photos"

# A picture on the command line opens in the picture window, titled with its
# name, under a real X server.
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "SKIP: Xvfb or xdotool is not installed; the picture case was not run"
else
    work=$(mktemp -d)
    # A 4 x 2 24-bit bitmap, bottom-up, white.
    printf 'BM\x56\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x04\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$work/named picture.bmp"
    head -c 32 /dev/zero | tr '\0' '\377' >>"$work/named picture.bmp"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
    export DISPLAY=:$(cat "$work/display")
    # What the chooser remembers goes to a configuration folder of the test's own.
    (cd / && exec env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" "$program" "$work/named picture.bmp" 2>/dev/null) &
    veltrascope=$!
    if ! timeout 20 xdotool search --sync --onlyvisible --name '^named picture\.bmp$' >/dev/null; then
        fail "no window titled 'named picture.bmp' appeared"
    fi
    kill "$veltrascope" 2>/dev/null; wait "$veltrascope" 2>/dev/null
    kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
    rm -rf "$work"
fi

[[ $failures -eq 0 ]] && echo "command line: all checks passed"
exit $((failures > 0))
