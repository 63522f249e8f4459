#!/usr/bin/env bash
# Builds everything and runs all tests: the release build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of
# the BMP decoder fuzzer. Installs missing Debian packages first.
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the release build's tests only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
[[ ${1:-} == --quick ]] && quick=true

scripts/install-deps.sh
jobs=$(nproc)

echo "== release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"
$quick && exit 0

echo "== sanitizer build (ASan + UBSan) and tests"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRASCOPE_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== BMP decoder fuzzing, short run"
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRASCOPE_FUZZ_ONLY=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
