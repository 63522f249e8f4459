#!/usr/bin/env bash
# Builds the program and starts it in samples/, so that there is something
# to open at once. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target veltrascope
program=$PWD/build/release/program/veltrascope
[[ -d samples ]] && cd samples
exec "$program"
