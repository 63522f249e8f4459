# What the command-line tests share, sourced with the test's own
# arguments (PROGRAM MAKE_PHOTOS): the program and the photo maker, a
# count of failures, and a run of the program without any display.
set -uo pipefail
program=$1
make_photos=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs the program without any display, within run_seconds (30 unless the
# test sets it); sets out, err and rc.
run_without_display() {
    local outfile errfile
    outfile=$(mktemp) errfile=$(mktemp)
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout "${run_seconds:-30}" "$program" "$@" >"$outfile" 2>"$errfile"
    rc=$?
    out=$(cat "$outfile") err=$(cat "$errfile")
    rm -f "$outfile" "$errfile"
}
