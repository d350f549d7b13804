#!/usr/bin/env bash
# Installs what is missing, builds everything (what ./run.sh builds, the
# tests and the benchmarks), and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
