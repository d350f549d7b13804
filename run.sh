#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
# Until the command-line host exists the main job is the test suite.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
