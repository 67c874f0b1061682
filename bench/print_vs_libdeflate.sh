#!/usr/bin/env bash
# `kvf print` (CRC checked) of an lh5 archive against `libdeflate-gunzip -c`
# of the same data compressed by `gzip -6`, on three corpora made from this
# machine's files: 42 MB of C headers, 21 MB of machine code (the larger
# programs and libraries) and 20 MB of base64 text (of that machine code).
# Each corpus is one member packed by `jlha c1`. Both must first give the
# same bytes; then they run in turn, ROUNDS times per corpus, and the
# medians and the median per-round ratio are printed: a ratio of 0.9 means
# kvf decodes at 0.9 times libdeflate's speed. kvf runs twice a round: with
# its BMI2 loop (where the processor has BMI2) and with the plain x86-64
# loop (GLIMO_NO_BMI2=1); LOOPS=bmi2 or LOOPS=plain runs only the one.
#   bench/print_vs_libdeflate.sh [ROUNDS]        (default 15)
# KVF=path/to/kvf uses that binary; otherwise the release preset is built.
# KVF_BEFORE=path/to/another/kvf runs that one in the same rounds too.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-15}
source bench/common.sh
bench_require jlha gzip libdeflate-gunzip base64 python3
bench_kvf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# `head` closes the pipe once it has enough; that is not a failure here.
take() { head -c "$1" || true; }
{ find /usr/include -type f -name '*.h' 2>/dev/null | sort | xargs cat 2>/dev/null || true; } \
  | take 42000000 >"$work/HEADERS.TXT"
{ find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +200k 2>/dev/null | sort \
    | xargs cat 2>/dev/null || true; } | take 21000000 >"$work/CODE.BIN"
{ take 15000000 <"$work/CODE.BIN" | base64 || true; } | take 20000000 >"$work/BASE64.TXT"

for corpus in HEADERS.TXT CODE.BIN BASE64.TXT; do
  (cd "$work" && jlha c1 "${corpus%.*}.lzh" "$corpus" >/dev/null)
  gzip -6 -c "$work/$corpus" >"$work/$corpus.gz"
  lzh=$work/${corpus%.*}.lzh
  size=$(wc -c <"$work/$corpus")
  contenders=()
  [[ ${LOOPS:-both} != plain ]] && contenders+=("kvf print=$KVF print $lzh")
  contenders+=("libdeflate-gunzip=libdeflate-gunzip -c $work/$corpus.gz")
  [[ ${LOOPS:-both} != bmi2 ]] && contenders+=("kvf print, plain loop=GLIMO_NO_BMI2=1 $KVF print $lzh")
  [[ -n ${KVF_BEFORE:-} ]] && contenders+=("kvf before=$KVF_BEFORE print $lzh")
  expected=$(md5sum <"$work/$corpus")
  for contender in "${contenders[@]}"; do
    got=$(env ${contender#*=} 2>/dev/null | md5sum)
    [[ $got == "$expected" ]] || { echo "bench: ${contender%%=*} gives other bytes" >&2; exit 1; }
  done
  echo
  echo "== $corpus: $size bytes; lh5 $(wc -c <"$lzh") bytes (jlha c1), gzip -6 $(wc -c <"$work/$corpus.gz") bytes"
  python3 bench/alternate.py "$rounds" "$size" --peer=libdeflate-gunzip "${contenders[@]}"
done
