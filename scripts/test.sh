#!/usr/bin/env bash
# Builds everything and runs all tests: the release build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer (all but the slow
# ones: the statistical tables run once, in the release build), and a short
# run of the fuzzers (BMP decoder, camera pictures). Installs missing Debian
# packages first.
#   scripts/test.sh            everything
#   scripts/test.sh --release  the release build's tests only (all labels)
#   scripts/test.sh --quick    the release build's quick unit tests (label
#                              quick, not slow): under a minute on two cores
# Labels (ctest -L): quick, gui, package, slow; see tests/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=all
case ${1:-} in
--quick) mode=quick ;;
--release) mode=release ;;
"") ;;
*) echo "usage: $0 [--quick|--release]" >&2; exit 2 ;;
esac

passed=0
failed=0
# Runs one build's tests and adds its counts to the totals.
run_tests() {
    local log=$1/ctest.log
    ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}" | tee "$log"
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
if [[ $mode == quick ]]; then
    run_tests build/release -L quick -LE slow
    summary
    exit 0
fi
run_tests build/release
if [[ $mode == release ]]; then summary; exit 0; fi

echo "== sanitizer build (ASan + UBSan) and tests"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRASCOPE_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
run_tests build/sanitize -LE slow

echo "== fuzzing the BMP decoder and the camera pictures' readers, short runs"
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRASCOPE_FUZZ_ONLY=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
summary
