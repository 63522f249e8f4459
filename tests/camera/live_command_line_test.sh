#!/usr/bin/env bash
# `veltrascope live` against the tests' own GigE Vision fake camera on the
# loopback interface: the camera listed, records for a drawn pattern, the
# average, a stream that stops, frames of a wrong size refused, usage
# errors. Every helper is ended by its PID.
#   live_command_line_test.sh PROGRAM FAKE_LAB_CAMERA
set -uo pipefail
program=$1
fake=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
helper=""
stop_helper() {
    if [[ -n $helper ]]; then
        kill "$helper" 2>/dev/null
        wait "$helper" 2>/dev/null
        helper=""
    fi
}
trap 'stop_helper; rm -rf "$work"' EXIT

# Starts the fake camera with $@; sets truth to the pattern's spacing.
start_helper() {
    stop_helper
    "$fake" --lifetime 60 "$@" >"$work/ready" 2>"$work/helper.err" &
    helper=$!
    for _ in $(seq 100); do
        [[ -s $work/ready ]] && break
        sleep 0.1
    done
    read -r word serial truth <"$work/ready" || true
    [[ $word == ready ]] || fail "the fake camera did not start: $(cat "$work/helper.err")"
}

run() {
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$program" "$@" >"$work/out" 2>"$work/err"
    rc=$?
    out=$(cat "$work/out") err=$(cat "$work/err")
}

# Usage errors: exit 2, one line naming live's usage.
for arguments in "live" "live --frames 3" "live --camera" "live --camera X --frames 0" "live --camera X --frames 2.5" \
    "live --camera X --seconds -1" "live --camera X --format xml" "live --camera X --bogus" \
    "live --list --camera X" "live --camera X --frames 3 --seconds 2"; do
    # shellcheck disable=SC2086
    run $arguments
    [[ $rc -eq 2 && -z $out && $err == "veltrascope: "*"; usage: veltrascope live "* ]] ||
        fail "'$arguments' exits $rc, prints '$out', says '$err'"
done
run live --help
[[ $rc -eq 0 && $out == "usage: veltrascope live "*"--average"* ]] || fail "live --help exits $rc: $out"

# A camera that is not there: said, exit 1.
run live --camera No-Such-Camera --frames 1
[[ $rc -eq 1 && $err == *'cannot open the camera "No-Such-Camera"'* ]] || fail "a missing camera: $rc, $err"

start_helper --serial VSLIST --width 320 --height 240 --spacing 60
run live --list
[[ $rc -eq 0 ]] || fail "live --list exits $rc: $err"
[[ $(head -n1 <<<"$out") == "id,name,serial,address" ]] || fail "live --list's header: $out"
grep -q '^Aravis-Fake-VSLIST,Aravis Fake,VSLIST,127\.0\.0\.1$' <<<"$out" || fail "live --list does not list the fake camera: $out"

# Records of a drawn pattern: one a measured frame, numbered upwards, the
# spacing near the truth with its uncertainty.
start_helper --serial VSREC --width 640 --height 480 --spacing 120
run live --camera VSREC --frames 5
[[ $rc -eq 0 ]] || fail "live --frames 5 exits $rc: $err"
header=$(head -n1 <<<"$out")
[[ $header == camera,frame,timestamp,dropped,dimensions,spacing_um,spacing_u_um,* ]] || fail "the header: $header"
[[ $(tail -n +2 <<<"$out" | wc -l) -eq 5 ]] || fail "not five records: $out"
python3 -c '
import csv, datetime, sys
truth = float(sys.argv[1])
rows = list(csv.DictReader(sys.stdin))
previous = 0
for row in rows:
    assert row["camera"] == "Aravis-Fake-VSREC", row
    frame, dropped = int(row["frame"]), int(row["dropped"])
    # Every frame accounted for: each one that arrived unmeasured counts in
    # the next record as dropped (as does each lost on the link, unnumbered).
    assert previous < frame <= previous + dropped + 1, row
    previous = frame
    datetime.datetime.strptime(row["timestamp"], "%Y-%m-%dT%H:%M:%S.%fZ")
    spacing, u = float(row["spacing_um"]), float(row["spacing_u_um"])
    assert u > 0 and abs(spacing - truth) < max(5 * u, 1e-3 * truth), (spacing, u, truth)
    assert row["error"] == "", row
' "$truth" <<<"$out" || fail "the records do not hold: $out"

# JSON lines: the same values, and the average of the frames measured.
run live --camera VSREC --frames 3 --format json
[[ $rc -eq 0 && $(wc -l <<<"$out") -eq 3 ]] || fail "json: $rc, $out, $err"
python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    assert r["camera"] == "Aravis-Fake-VSREC" and r["frame"] >= 1 and r["dropped"] >= 0 and r["spacing_u_um"] > 0, r
' <<<"$out" || fail "json records: $out"
run live --camera VSREC --frames 6 --average
[[ $rc -eq 0 && $(wc -l <<<"$out") -eq 2 ]] || fail "--average: $rc, $out, $err"
python3 -c '
import csv, sys, math
truth = float(sys.argv[1])
(row,) = list(csv.DictReader(sys.stdin))
assert int(row["frames"]) == 6 and int(row["failed"]) == 0, row
se, common, u = float(row["spacing_se_um"]), float(row["spacing_common_u_um"]), float(row["spacing_u_um"])
assert se > 0 and math.isclose(u, math.hypot(se, common), rel_tol=1e-9), row
assert math.isclose(se, float(row["spacing_sd_um"]) / math.sqrt(6), rel_tol=1e-9), row
assert abs(float(row["spacing_um"]) - truth) < max(5 * u, 1e-3 * truth), (row, truth)
' "$truth" <<<"$out" || fail "the average does not hold: $out"
stop_helper

# A stream that stops: the camera falls silent after 8 frames; the records
# of what was measured come out, the stop is said, the exit status is 1.
start_helper --serial VSSTOP --width 320 --height 240 --spacing 60 --stop-after 8
run live --camera VSSTOP --frames 1000
[[ $rc -eq 1 ]] || fail "a stopped stream exits $rc"
[[ $err == *"Aravis-Fake-VSSTOP: the "*"(after "*" measured frames)"* ]] || fail "the stop is not said: $err"
[[ $(tail -n +2 <<<"$out" | wc -l) -ge 1 ]] || fail "no record before the stop: $out"
stop_helper

# Frames of a wrong size: after 4 frames the camera sends half-width ones;
# they are refused with the reason, and the stream counts as stopped.
start_helper --serial VSSIZE --width 320 --height 240 --spacing 60 --resize-after 4
run live --camera VSSIZE --frames 1000
[[ $rc -eq 1 ]] || fail "refused frames exit $rc"
[[ $err == *"frames refused: a frame of 160 x 240 px, the stream was opened for 320 x 240 px"* ]] ||
    fail "the refusal is not said: $err"
stop_helper

[[ $failures -eq 0 ]] && echo "all live command-line checks passed"
exit $((failures > 0))
