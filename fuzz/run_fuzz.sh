#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them for a bounded time in all:
# three quarters for the archive readers and decoders, one quarter for
# the disk image reader.
#   fuzz/run_fuzz.sh [SECONDS]   (default 120)
# The starting corpora (fuzz/corpus/archive and the hostile archives of the
# tests, fuzz/corpus/fat for images) are read, never written: new inputs
# go to build/fuzz/corpus-work*. A crash leaves its input in
# build/fuzz/artifacts/ and makes this script fail; add it as a regression
# case to the archive or image tests.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
archive_seconds=$((seconds * 3 / 4))
fat_seconds=$((seconds - archive_seconds))
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target archive_fuzz fat_fuzz -j "$(nproc)"
artifacts=build/fuzz/artifacts
mkdir -p build/fuzz/corpus-work build/fuzz/corpus-work-fat "$artifacts"
build/fuzz/archive_fuzz -max_total_time="$archive_seconds" -max_len=65536 -timeout=20 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
  build/fuzz/corpus-work fuzz/corpus/archive tests/archive/hostile
build/fuzz/fat_fuzz -max_total_time="$fat_seconds" -max_len=98304 -timeout=20 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/fat-" \
  build/fuzz/corpus-work-fat fuzz/corpus/fat
