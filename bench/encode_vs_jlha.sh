#!/usr/bin/env bash
# Packs one corpus of text and machine code with `kvf add` and with jlha
# (Debian's jlha-utils, level-1 headers, lh5), alternating the two, and
# prints the archive sizes, the median times and the ratios.
#
#   bench/encode_vs_jlha.sh [runs]        (default 5 runs of each)
#
# KVF may name the kvf binary; by default the release build is used, and
# built when it is missing. CORPUS_MB sets the size of each half of the
# corpus (default 3: 3 MB of text, 3 MB of machine code).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
corpus_mb=${CORPUS_MB:-3}
kvf=${KVF:-$root/build/release/kvf}

command -v jlha >/dev/null || { echo "jlha is not installed (apt-get install jlha-utils)" >&2; exit 2; }
if [[ ! -x $kvf ]]; then
  cmake --preset release -S "$root" >/dev/null
  cmake --build "$root/build/release" --target kvf -j2 >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"

# Takes files from a list, largest first (up to a size), until the half is
# full; each is copied under a short flat name so that both archivers store the same names.
fill() {
  local prefix=$1 largest=$2 limit=$(( corpus_mb * 1000000 )) total=0 n=0 file size
  while IFS= read -r file; do
    size=$(stat -c %s "$file")
    (( size > 4000 && size <= largest )) || continue
    cp "$file" "$work/corpus/$(printf '%s%03d' "$prefix" "$n")"
    total=$(( total + size )); n=$(( n + 1 ))
    (( total < limit )) || break
  done
  echo "$n files, $total bytes" >&2
}
echo -n "text: " >&2
find /usr/share/doc /usr/share/common-licenses -type f ! -name '*.gz' -printf '%s %p\n' 2>/dev/null |
  sort -k1,1nr -k2 | cut -d' ' -f2- | while read -r f; do
    file -b --mime-type "$f" | grep -q '^text/' && echo "$f"; done | fill T 500000 || true
echo -n "code: " >&2
find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -printf '%s %p\n' 2>/dev/null |
  sort -k1,1nr -k2 | cut -d' ' -f2- | fill C 1500000 || true
corpus_bytes=$(cat "$work"/corpus/* | wc -c)

now() { date +%s%N; }
kvf_times=(); jlha_times=()
cd "$work/corpus"
for (( i = 0; i < runs; i++ )); do
  rm -f ../K.KVF ../J.LZH
  t0=$(now); "$kvf" add ../K.KVF * >/dev/null; t1=$(now)
  jlha a1o5 ../J.LZH * >/dev/null 2>&1; t2=$(now)
  kvf_times+=( $(( (t1 - t0) / 1000000 )) ); jlha_times+=( $(( (t2 - t1) / 1000000 )) )
done
"$kvf" test ../K.KVF >/dev/null || { echo "kvf's archive does not test sound" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
kvf_ms=$(median "${kvf_times[@]}"); jlha_ms=$(median "${jlha_times[@]}")
kvf_size=$(stat -c %s ../K.KVF); jlha_size=$(stat -c %s ../J.LZH)

echo "corpus:      $corpus_bytes bytes in $(ls | wc -l) files"
echo "kvf add:     $kvf_size bytes, median ${kvf_ms} ms  (runs: ${kvf_times[*]})"
echo "jlha a1o5:   $jlha_size bytes, median ${jlha_ms} ms  (runs: ${jlha_times[*]})"
awk -v k="$kvf_size" -v j="$jlha_size" -v kt="$kvf_ms" -v jt="$jlha_ms" 'BEGIN {
  printf "size kvf/jlha:  %.4f (goal: at most 1)\n", k / j
  printf "speed jlha/kvf: %.2fx (goal: at least 5)\n", jt / (kt > 0 ? kt : 1)
}'
