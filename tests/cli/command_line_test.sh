#!/usr/bin/env bash
# The command line through the real program: help and version without a
# display, a usage error for an unknown option, and a picture named on the
# command line opened in the picture window of a real X server.
#   command_line_test.sh PROGRAM
set -uo pipefail
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs the program without any display; sets out, err and rc.
run_without_display() {
    local outfile errfile
    outfile=$(mktemp) errfile=$(mktemp)
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 "$program" "$@" >"$outfile" 2>"$errfile"
    rc=$?
    out=$(cat "$outfile") err=$(cat "$errfile")
    rm -f "$outfile" "$errfile"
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
    (cd / && exec env QT_QPA_PLATFORM=xcb "$program" "$work/named picture.bmp" 2>/dev/null) &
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
