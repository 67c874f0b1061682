#!/usr/bin/env bash
# Builds the project with a CMake preset (default: debug) and runs every test.
#   tools/test.sh [debug|release|asan]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-debug}
tools/deps.sh --dev
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
cmake --build --preset "$preset" --target demo_disk
ctest --preset "$preset"
