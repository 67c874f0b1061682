#!/usr/bin/env bash
# Decoding speed of `kvf print` against `bsdtar -xOf` on the same multi-MB
# lh5 archive (text and machine code, packed by jlha), measured in one run
# with the two programs alternating, so that both see the same machine.
#   bench/decode_vs_bsdtar.sh [ROUNDS]        (default 9)
# KVF=path/to/kvf uses that binary; otherwise the release preset is built.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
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
# About 4 MB of text: licences and copyright files of the installed packages.
{ find /usr/share/common-licenses /usr/share/doc \( -name copyright -o -path '*/common-licenses/*' \) \
    -type f 2>/dev/null | sort | xargs cat 2>/dev/null || true; } | take 4000000 >"$work/in/TEXT.TXT"
# About 4 MB of machine code: the larger programs in /usr/bin.
{ find /usr/bin -maxdepth 1 -type f -size +500k 2>/dev/null | sort | xargs cat 2>/dev/null \
    || true; } | take 4000000 >"$work/in/CODE.BIN"
(cd "$work/in" && jlha c1 ../corpus.lzh TEXT.TXT CODE.BIN >/dev/null)
archive=$work/corpus.lzh
unpacked=$(cat "$work/in/TEXT.TXT" "$work/in/CODE.BIN" | wc -c)
packed=$(wc -c <"$archive")

# Both must give the same bytes before their speed means anything.
if ! cmp -s <("$KVF" print "$archive") <(bsdtar -xOf "$archive"); then
  echo "bench: kvf and bsdtar disagree on $archive" >&2
  exit 1
fi

now() { date +%s%N; }
kvf_times=()
bsdtar_times=()
for ((i = 0; i < rounds; i++)); do
  start=$(now); "$KVF" print "$archive" >/dev/null; end=$(now)
  kvf_times+=($((end - start)))
  start=$(now); bsdtar -xOf "$archive" >/dev/null; end=$(now)
  bsdtar_times+=($((end - start)))
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
kvf_median=$(median "${kvf_times[@]}")
bsdtar_median=$(median "${bsdtar_times[@]}")
ratios=()
for ((i = 0; i < rounds; i++)); do
  ratios+=("$(awk -v b="${bsdtar_times[i]}" -v k="${kvf_times[i]}" 'BEGIN { printf "%.3f", b / k }')")
done
ratio_median=$(median "${ratios[@]}")
mbps() { awk -v bytes="$unpacked" -v ns="$1" 'BEGIN { printf "%.1f", bytes / (ns / 1e9) / 1e6 }'; }

echo "archive: $packed bytes packed, $unpacked bytes unpacked (text and machine code, jlha -lh5-)"
echo "rounds: $rounds, alternating"
echo "kvf print:   median $((kvf_median / 1000000)) ms, $(mbps "$kvf_median") MB/s"
echo "bsdtar -xOf: median $((bsdtar_median / 1000000)) ms, $(mbps "$bsdtar_median") MB/s"
echo "median speed ratio kvf/bsdtar (per round, bsdtar time / kvf time): $ratio_median"
