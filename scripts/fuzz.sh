#!/usr/bin/env bash
# Fuzzes the BMP decoder for the given number of seconds (default 600),
# starting from the test pictures. Needs the fuzz build:
#   CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DVELTRASCOPE_FUZZ_ONLY=ON
#   cmake --build build/fuzz
# Crashes are written to build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
corpus=build/fuzz/corpus
mkdir -p "$corpus" build/fuzz/crashes
seeds=(tests/fuzz/seeds)
[[ -d ../shared/bmpsuite ]] && seeds+=(../shared/bmpsuite/good ../shared/bmpsuite/bad)
build/fuzz/tests/fuzz/bmp_fuzzer "$corpus" "${seeds[@]}" -dict=tests/fuzz/bmp.dict \
    -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
    -artifact_prefix=build/fuzz/crashes/ -print_final_stats=1 2>&1 | tail -n 12
