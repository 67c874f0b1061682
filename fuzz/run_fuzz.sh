#!/usr/bin/env bash
# Builds the archive fuzz target (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#   fuzz/run_fuzz.sh [SECONDS]   (default 120)
# The starting corpora (fuzz/corpus/archive and the hostile archives of the
# tests) are read, never written: new inputs
# go to build/fuzz/corpus-work. A crash leaves its input in
# build/fuzz/artifacts/ and makes this script fail; add it as a regression
# case to the archive tests.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target archive_fuzz -j "$(nproc)"
work=build/fuzz/corpus-work
artifacts=build/fuzz/artifacts
mkdir -p "$work" "$artifacts"
build/fuzz/archive_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=20 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work" fuzz/corpus/archive tests/archive/hostile
