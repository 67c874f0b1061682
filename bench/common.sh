# Shared by the benchmark scripts; sourced, not run.

# Ends the script when a program it compares against is missing.
bench_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is not installed" >&2; exit 2; }
  done
}

# KVF=path/to/kvf uses that binary; otherwise the release preset is built,
# so that the figures are those of the optimised program.
bench_kvf() {
  if [[ -z ${KVF:-} ]]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target kvf >/dev/null
    KVF=build/release/kvf
  fi
}
