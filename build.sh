#!/usr/bin/env bash
# Configures and builds into ./build with all cores: the targets given, or
# everything (the tests and benchmarks included) when none is given.
#
#   ./build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j "$(nproc)" "${targets[@]}"
