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

# Writes the first BYTES bytes of this machine's C headers, copyright files
# and plain-text documents, in name order, to standard output.
bench_text() {
  { find /usr/include /usr/share/doc -type f \( -name '*.h' -o -name copyright -o -name '*.txt' \) \
      2>/dev/null | sort | xargs cat 2>/dev/null || true; } | { head -c "$1" || true; }
}

# Writes the first BYTES bytes of the programs over 500 KB in FOLDER... (not
# below them), in name order, to standard output.
bench_programs() {
  local bytes=$1
  shift
  { find "$@" -maxdepth 1 -type f -size +500k 2>/dev/null | sort | xargs cat 2>/dev/null \
      || true; } | { head -c "$bytes" || true; }
}
