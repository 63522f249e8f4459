#!/usr/bin/env bash
# Builds everything and runs all tests: the release build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of
# the fuzzers (BMP decoder, camera pictures). Installs missing Debian
# packages first.
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the release build's tests only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
[[ ${1:-} == --quick ]] && quick=true

passed=0
failed=0
# Runs one build's tests and adds its counts to the totals.
run_tests() {
    local log=$1/ctest.log
    ctest --test-dir "$1" --output-on-failure -j "$jobs" | tee "$log"
    local total failures
    total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log")
    failures=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log")
    passed=$((passed + total - failures))
    failed=$((failed + failures))
}
summary() { echo "tests: $passed passed, $failed failed"; }

scripts/install-deps.sh
jobs=$(nproc)

echo "== release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
run_tests build/release
if $quick; then summary; exit 0; fi

echo "== sanitizer build (ASan + UBSan) and tests"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRASCOPE_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
run_tests build/sanitize

echo "== fuzzing the BMP decoder and the camera pictures' readers, short runs"
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRASCOPE_FUZZ_ONLY=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
summary
