#!/usr/bin/env bash
# A minute of `veltrascope live` against Aravis's own fake GigE Vision
# camera on the loopback interface: its test pattern has no lattice, so
# every record says so, but the stream is received for the whole minute,
# every frame counted, and the run ends when asked.
#   aravis_fake_camera_test.sh PROGRAM
set -uo pipefail
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
helper=""
trap '[[ -n $helper ]] && kill "$helper" 2>/dev/null; rm -rf "$work"' EXIT

timeout 150 arv-fake-gv-camera-0.8 -i 127.0.0.1 -s VSARV >"$work/fake.log" 2>&1 &
helper=$!
sleep 1
env -u DISPLAY timeout 120 "$program" live --camera VSARV --seconds 60 --format json >"$work/out" 2>"$work/err"
rc=$?
[[ $rc -eq 1 ]] || fail "a minute of frames without a lattice exits $rc"
python3 -c '
import json, sys
records = [json.loads(line) for line in open(sys.argv[1])]
assert len(records) >= 60, len(records)
previous = 0
for r in records:
    assert r["camera"] == "Aravis-Fake-VSARV", r
    # Frames that arrived unmeasured count as dropped, and so do frames
    # lost on the link (which never arrive, so take no number).
    assert previous < r["frame"] <= previous + r["dropped"] + 1, r
    assert r["error"].startswith("No lattice"), r
    previous = r["frame"]
times = [r["timestamp"] for r in records]
assert times == sorted(times), "timestamps out of order"
# The stream lasted the minute: records from its first seconds to its last.
import datetime
t = [datetime.datetime.strptime(x, "%Y-%m-%dT%H:%M:%S.%fZ") for x in (times[0], times[-1])]
assert (t[1] - t[0]).total_seconds() >= 55, t
' "$work/out" || fail "the records do not hold: $(head -c 600 "$work/out")"
grep -q "stream stopped" "$work/err" && fail "the stream stopped: $(grep 'stream stopped' "$work/err")"
kill "$helper" 2>/dev/null
wait "$helper" 2>/dev/null
helper=""
[[ $failures -eq 0 ]] && echo "a minute of the fake camera received"
exit $((failures > 0))
