#!/usr/bin/env bash
# Decoding speed of `kvf print` (CRC checked) against the independent lh5
# decoders on this machine: `bsdtar -xOf` (libarchive), `7zz e -so` and
# `lhasa -pq`. One archive of 32 MB (16 MB of text, 16 MB of machine code)
# packed by jlha; every round runs each program once, in turn, so that all
# see the same machine; the medians and the median per-round ratio to each
# peer are printed.
#   bench/decode_speed.sh [ROUNDS]        (default 15)
# KVF=path/to/kvf uses that binary; otherwise the release preset is built.
# SIZE_MB sets the size of each half (default 16).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-15}
half=$(( ${SIZE_MB:-16} * 1000000 ))
for tool in jlha bsdtar; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is not installed" >&2; exit 2; }
done
if [[ -z ${KVF:-} ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target kvf >/dev/null
  KVF=build/release/kvf
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
# `head` closes the pipe once it has enough; that is not a failure here.
take() { head -c "$1" || true; }
# Text: C headers, copyright files and plain-text documents.
{ find /usr/include /usr/share/doc -type f \( -name '*.h' -o -name copyright -o -name '*.txt' \) \
    2>/dev/null | sort | xargs cat 2>/dev/null || true; } | take "$half" >"$work/in/TEXT.TXT"
# Machine code: the larger programs in /usr/bin.
{ find /usr/bin -maxdepth 1 -type f -size +500k 2>/dev/null | sort | xargs cat 2>/dev/null \
    || true; } | take "$half" >"$work/in/CODE.BIN"
(cd "$work/in" && jlha c1 ../corpus.lzh TEXT.TXT CODE.BIN >/dev/null)
archive=$work/corpus.lzh
unpacked=$(cat "$work/in/TEXT.TXT" "$work/in/CODE.BIN" | wc -c)
packed=$(wc -c <"$archive")

names=("kvf print" "bsdtar -xOf")
commands=("$KVF print $archive" "bsdtar -xOf $archive")
if command -v 7zz >/dev/null; then names+=("7zz e -so"); commands+=("7zz e -so $archive"); fi
if command -v lhasa >/dev/null; then names+=("lhasa -pq"); commands+=("lhasa -pq $archive"); fi

# All must give the same bytes before their speed means anything.
expected=$(cat "$work/in/TEXT.TXT" "$work/in/CODE.BIN" | md5sum)
for ((t = 0; t < ${#names[@]}; t++)); do
  got=$(${commands[t]} 2>/dev/null | md5sum)
  [[ $got == "$expected" ]] || { echo "bench: ${names[t]} gives other bytes" >&2; exit 1; }
done

now() { date +%s%N; }
declare -A times
for ((i = 0; i < rounds; i++)); do
  for ((t = 0; t < ${#names[@]}; t++)); do
    start=$(now); ${commands[t]} >/dev/null 2>&1; end=$(now)
    times[$t,$i]=$((end - start))
  done
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { local i; for ((i = 0; i < rounds; i++)); do echo "${times[$1,$i]}"; done; }
mbps() { awk -v bytes="$unpacked" -v ns="$1" 'BEGIN { printf "%.1f", bytes / (ns / 1e9) / 1e6 }'; }

echo "archive: $packed bytes packed, $unpacked bytes unpacked (text and machine code, jlha -lh5-)"
echo "rounds: $rounds, the programs in turn"
for ((t = 0; t < ${#names[@]}; t++)); do
  m=$(median $(column "$t"))
  printf '%-12s median %5d ms, %7s MB/s\n' "${names[t]}:" $((m / 1000000)) "$(mbps "$m")"
done
for ((t = 1; t < ${#names[@]}; t++)); do
  ratios=()
  for ((i = 0; i < rounds; i++)); do
    ratios+=("$(awk -v p="${times[$t,$i]}" -v k="${times[0,$i]}" 'BEGIN { printf "%.3f", p / k }')")
  done
  echo "median speed ratio kvf / ${names[t]} (per round, its time / kvf's time): $(median "${ratios[@]}")"
done
