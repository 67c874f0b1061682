#!/usr/bin/env bash
# Packs many small files with `kvf add` and with jlha (Debian's jlha-utils,
# `jlha c1o5q`: level-1 headers, lh5), alternating the two, and prints the
# median times, the speed ratio, the archive sizes and the peak memory of
# each program.
#
#   bench/add_vs_jlha.sh [runs]        (default 5 runs of each)
#
# Two corpora are made at run time from this machine's files:
#   small: 3000 files of 1 to 19 KB (headers, documents, programs, libraries)
#   tiny:  12,000 files of 16 to 1500 bytes, cut from the same kinds of files
#   large: one file of 100 MB of programs and libraries, for kvf's peak
#          memory alone (jlha takes minutes over it)
# KVF may name the kvf binary; by default the release build is used, and
# built when it is missing. CORPORA chooses (default "small tiny large").
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
corpora=${CORPORA:-small tiny large}
kvf=${KVF:-$root/build/release/kvf}

command -v jlha >/dev/null || { echo "jlha is not installed (apt-get install jlha-utils)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed (apt-get install time)" >&2; exit 2; }
if [[ ! -x $kvf ]]; then
  cmake --preset release -S "$root" >/dev/null
  cmake --build "$root/build/release" --target kvf -j2 >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same mix every run on one machine: the candidates in path order,
# shuffled by a fixed source of randomness.
candidates() {
  find /usr/include /usr/share/doc /usr/lib/x86_64-linux-gnu /usr/bin -type f \
    -size +"$1"c -size -"$2"c ! -name '*.gz' 2>/dev/null | LC_ALL=C sort |
    shuf --random-source=<(yes glimo)
}

make_small() {
  local dir=$work/small n=0 file
  mkdir "$dir"
  while IFS= read -r file && (( n < 3000 )); do
    cp "$file" "$dir/$(printf 'S%04d.DAT' "$n")" 2>/dev/null || continue
    n=$(( n + 1 ))
  done < <(candidates 1000 20000)
}

# Perl is part of every Debian system; a shell loop would start a process per file.
make_tiny() {
  local dir=$work/tiny
  mkdir "$dir"
  perl -e '
    my ($dir, $n, $state) = ($ARGV[0], 0, 7);
    while (my $file = <STDIN>) {
      chomp $file;
      open(my $in, "<:raw", $file) or next;
      local $/; my $data = <$in>; close $in;
      for (my $at = 0; $n < 12000 && $at + 16 <= length $data;) {
        $state = ($state * 1103515245 + 12345) % 2147483648;
        my $size = 16 + $state % 1485;
        open(my $out, ">:raw", sprintf("%s/T%05d.DAT", $dir, $n++)) or die;
        print $out substr($data, $at, $size); close $out;
        $at += $size;
      }
      last if $n >= 12000;
    }' "$dir" < <(candidates 2000 200000)
}

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
peak_kib() { /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1; cat "$work/peak"; }

large() {
  find /usr/lib/x86_64-linux-gnu /usr/bin -type f -size +100k 2>/dev/null | LC_ALL=C sort |
    while IFS= read -r f; do cat "$f" 2>/dev/null; done | head -c 100000000 > "$work/LARGE.BIN" || true
  local peak
  peak=$(peak_kib "$kvf" add "$work/L.KVF" "$work/LARGE.BIN")
  echo "== large: one file of $(stat -c %s "$work/LARGE.BIN") bytes"
  echo "kvf add peak: $peak KiB ($(awk -v m="$peak" 'BEGIN { printf "%.1f", m / 1024 }') MiB)"
  rm -f "$work/L.KVF" "$work/LARGE.BIN"
}

for corpus in $corpora; do
  if [[ $corpus == large ]]; then large; continue; fi
  "make_$corpus"
  cd "$work/$corpus"
  files=$(ls | wc -l)
  bytes=$(cat * | wc -c)
  kvf_times=(); jlha_times=(); ratios=()
  for (( i = 0; i < runs; i++ )); do
    rm -f ../K.KVF ../J.LZH
    t0=$(now); "$kvf" add ../K.KVF * >/dev/null; t1=$(now)
    jlha c1o5q ../J.LZH * >/dev/null 2>&1; t2=$(now)
    kvf_times+=( $(( (t1 - t0) / 1000000 )) ); jlha_times+=( $(( (t2 - t1) / 1000000 )) )
    ratios+=( $(awk -v k=$(( t1 - t0 )) -v j=$(( t2 - t1 )) 'BEGIN { printf "%.2f", j / k }') )
  done
  "$kvf" test ../K.KVF >/dev/null || { echo "kvf's archive does not test sound" >&2; exit 1; }
  kvf_ms=$(median "${kvf_times[@]}"); jlha_ms=$(median "${jlha_times[@]}")
  kvf_size=$(stat -c %s ../K.KVF); jlha_size=$(stat -c %s ../J.LZH)
  rm -f ../K.KVF ../J.LZH
  kvf_peak=$(peak_kib "$kvf" add ../K.KVF *)
  jlha_peak=$(peak_kib jlha c1o5q ../J.LZH *)
  cd "$work"

  echo "== $corpus: $files files, $bytes bytes"
  echo "kvf add:     $kvf_size bytes, median ${kvf_ms} ms  (runs: ${kvf_times[*]}), peak ${kvf_peak} KiB"
  echo "jlha c1o5q:  $jlha_size bytes, median ${jlha_ms} ms  (runs: ${jlha_times[*]}), peak ${jlha_peak} KiB"
  echo "speed jlha/kvf: $(median "${ratios[@]}")x, median of the rounds (${ratios[*]}) (goal: at least 5)"
  awk -v k="$kvf_size" -v j="$jlha_size" -v m="$kvf_peak" 'BEGIN {
    printf "size kvf/jlha:  %.4f\n", k / j
    printf "kvf peak:       %.1f MiB (goal: at most 64)\n", m / 1024
  }'
  rm -rf "$work/$corpus"
done
