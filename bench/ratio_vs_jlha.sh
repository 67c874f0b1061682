#!/usr/bin/env bash
# Archive sizes and times of `kvf add`, `kvf add --best` and `jlha c1o5q` on
# four corpora made from this machine's files: text, machine code, 3000
# small files, and files that are compressed already (gzip, xz, PNG). The three packers run in turn in every round; the script
# prints each archive's size and its ratio to jlha's, and the median wall
# and processor (user + system) times with the speed ratios to jlha. On a
# shared machine the processor times say more; jlha (a Java program) spends
# some of its own on the virtual machine's threads.
#
#   bench/ratio_vs_jlha.sh [rounds]        (default 3 rounds)
#
# KVF may name the kvf binary; by default the release build is used, and
# built when it is missing. KEEP=DIR keeps the corpora in DIR (and reuses
# them when they are there).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
kvf=${KVF:-$root/build/release/kvf}

command -v jlha >/dev/null || { echo "jlha is not installed (apt-get install jlha-utils)" >&2; exit 2; }
if [[ ! -x $kvf ]]; then
  cmake --preset release -S "$root" >/dev/null
  cmake --build "$root/build/release" --target kvf -j2 >/dev/null
fi

if [[ -n ${KEEP:-} ]]; then
  work=$KEEP; mkdir -p "$work"
else
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fi

# Copies files named on standard input, largest first, under short flat
# names (so that both archivers store the same names) until `limit` bytes.
fill() {
  local dir=$1 prefix=$2 smallest=$3 largest=$4 limit=$5 total=0 n=0 file size
  mkdir -p "$dir"
  while IFS= read -r file; do
    size=$(stat -c %s "$file")
    (( size >= smallest && size <= largest )) || continue
    cp "$file" "$dir/$(printf '%s%04d' "$prefix" "$n")"
    total=$(( total + size )); n=$(( n + 1 ))
    (( total < limit && n < ${6:-100000} )) || break
  done
  echo "$n files, $total bytes" >&2
}
by_size() { sort -k1,1nr -k2 | cut -d' ' -f2-; }
text_files() {
  find /usr/share/doc /usr/share/common-licenses /usr/include -type f ! -name '*.gz' \
    -printf '%s %p\n' 2>/dev/null | by_size | while read -r f; do
    file -b --mime-type "$f" | grep -q '^text/' && echo "$f"; done
}
if [[ ! -d $work/text ]]; then
  echo -n "text: " >&2; text_files | fill "$work/text" T 4000 400000 4000000 || true
  echo -n "code: " >&2
  find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -printf '%s %p\n' 2>/dev/null |
    by_size | fill "$work/code" C 4000 1500000 4000000 || true
  # 3000 files of 1 to 19 KB, text and code alike, in a steady order.
  echo -n "small: " >&2
  find /usr/include /usr/share/doc /usr/bin /usr/lib/x86_64-linux-gnu -type f ! -name '*.gz' \
    -size +1k -size -19k -printf '%s %p\n' 2>/dev/null | sort -k2 | cut -d' ' -f2- |
    fill "$work/small" S 1000 19000 100000000 3000 || true
fi
if [[ ! -d $work/packed ]]; then
  echo -n "packed: " >&2
  find /usr/share -type f \( -name '*.gz' -o -name '*.xz' -o -name '*.bz2' -o -name '*.png' \) \
    -printf '%s %p\n' 2>/dev/null | by_size | fill "$work/packed" P 4000 400000 4000000 || true
fi

command -v /usr/bin/time >/dev/null || { echo "/usr/bin/time is not installed (apt-get install time)" >&2; exit 2; }
# Runs a command and appends its wall and processor milliseconds to the
# arrays named by $1 and $2.
timed() {
  local -n wall=$1 cpu=$2; shift 2
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>&1
  read -r e u s < "$work/time"
  wall+=( $(awk -v e="$e" 'BEGIN { printf "%d", e * 1000 }') )
  cpu+=( $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%d", (u + s) * 1000 }') )
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
for corpus in text code small packed; do
  cd "$work/$corpus"
  bytes=$(cat -- * | wc -c)
  kt=(); kc=(); bt=(); bc=(); jt=(); jc=()
  for (( i = 0; i < rounds; i++ )); do
    rm -f ../K.KVF ../B.KVF ../J.LZH
    timed kt kc "$kvf" add ../K.KVF *
    timed bt bc "$kvf" add --best ../B.KVF *
    timed jt jc jlha c1o5q ../J.LZH *
  done
  "$kvf" test ../K.KVF >/dev/null && "$kvf" test ../B.KVF >/dev/null ||
    { echo "kvf's archive does not test sound" >&2; exit 1; }
  ks=$(stat -c %s ../K.KVF); bs=$(stat -c %s ../B.KVF); js=$(stat -c %s ../J.LZH)
  echo "$corpus: $bytes bytes in $(ls | wc -l) files (wall / processor ms, medians of $rounds)"
  awk -v ks="$ks" -v bs="$bs" -v js="$js" \
    -v kt="$(median "${kt[@]}")" -v kc="$(median "${kc[@]}")" \
    -v bt="$(median "${bt[@]}")" -v bc="$(median "${bc[@]}")" \
    -v jt="$(median "${jt[@]}")" -v jc="$(median "${jc[@]}")" 'BEGIN {
    f = "  %-15s %9d bytes  size/jlha %.4f  %6d / %6d ms  speed %5.2fx / %5.2fx jlha\n"
    printf f, "kvf add", ks, ks / js, kt, kc, jt / (kt ? kt : 1), jc / (kc ? kc : 1)
    printf f, "kvf add --best", bs, bs / js, bt, bc, jt / (bt ? bt : 1), jc / (bc ? bc : 1)
    printf "  %-15s %9d bytes                    %6d / %6d ms\n", "jlha c1o5q", js, jt, jc
  }'
done
