#!/usr/bin/env bash
# Fuzzes the BMP decoder, then the readers of camera pictures (TIFF, PNG,
# JPEG), each for the given number of seconds (default 600), starting from
# the test pictures. Needs the fuzz build:
#   CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DVELTRASCOPE_FUZZ_ONLY=ON
#   cmake --build build/fuzz
# Crashes are written to build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
mkdir -p build/fuzz/crashes

# fuzz NAME CORPUS [OPTIONS...] -- SEEDS...
fuzz() {
    local name=$1 corpus=$2
    shift 2
    local options=()
    while [[ $1 != -- ]]; do options+=("$1"); shift; done
    shift
    mkdir -p "$corpus"
    echo "== $name"
    "build/fuzz/tests/fuzz/$name" "$corpus" "$@" "${options[@]}" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
        -artifact_prefix="build/fuzz/crashes/$name-" -print_final_stats=1 2>&1 | tail -n 12
}

bmp_seeds=(tests/fuzz/seeds)
[[ -d ../shared/bmpsuite ]] && bmp_seeds+=(../shared/bmpsuite/good ../shared/bmpsuite/bad)
fuzz bmp_fuzzer build/fuzz/corpus -dict=tests/fuzz/bmp.dict -- "${bmp_seeds[@]}"
fuzz picture_formats_fuzzer build/fuzz/picture_corpus -- tests/fuzz/picture_seeds
