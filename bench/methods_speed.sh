#!/usr/bin/env bash
# Decoding speed of `kvf print` (CRC checked) for the methods other than
# -lh5-, against the peers that read them: `bsdtar -xOf` (libarchive),
# `7zz e -so` and `lhasa -pq`. One member of 20 MB of text (C headers,
# copyright files and plain-text documents) packed as -lh6- and -lh7- by
# jlha and as -lh1- and -lz5- by the test encoders (no archiver here
# writes those; tests/tools/old_method_archive.cpp). -lhx-, which no
# archiver here writes either, is jlha's -lh7- archive relabelled
# (bench/lh7_as_lhx.py): the same stream through -lhx-'s decoder and
# window. -lh5- is timed too, as the measure the others are held to. A peer that does not give the
# same bytes for a method (it cannot read it) is left out of that
# method's rounds, with a note. Every round runs each program once, in
# turn; the medians and the median per-round ratios are printed
# (bench/alternate.py).
#   bench/methods_speed.sh [ROUNDS]        (default 11)
# KVF=path/to/kvf uses that binary; otherwise the release preset is built.
# SIZE_MB sets the size of the text (default 20). CALLGRIND=1 also counts
# the instructions of one whole `kvf print` per method (valgrind), a
# figure the machine's load does not disturb.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-11}
size=$(( ${SIZE_MB:-20} * 1000000 ))
source bench/common.sh
bench_require jlha python3
bench_kvf
cmake --preset release >/dev/null
cmake --build --preset release --target old_method_archive >/dev/null
packer=build/release/old_method_archive

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# `head` closes the pipe once it has enough; that is not a failure here.
bench_text "$size" >"$work/TEXT.TXT"
size=$(wc -c <"$work/TEXT.TXT")
expected=$(md5sum <"$work/TEXT.TXT")

for method in lh5 lh6 lh7 lhx lh1 lz5; do
  archive=$work/$method.lzh
  case $method in
    lh5) (cd "$work" && jlha c1 "$method.lzh" TEXT.TXT >/dev/null) ;;
    lh6 | lh7) (cd "$work" && jlha "c1o${method#lh}" "$method.lzh" TEXT.TXT >/dev/null) ;;
    lhx) python3 bench/lh7_as_lhx.py "$work/lh7.lzh" "$archive" ;;
    *) "$packer" "-$method-" "$archive" "$work/TEXT.TXT" ;;
  esac
  contenders=("kvf print=$KVF print $archive")
  command -v bsdtar >/dev/null && contenders+=("bsdtar -xOf=bsdtar -xOf $archive")
  command -v 7zz >/dev/null && contenders+=("7zz e -so=7zz e -so $archive")
  command -v lhasa >/dev/null && contenders+=("lhasa -pq=lhasa -pq $archive")
  reading=()
  for contender in "${contenders[@]}"; do
    got=$(${contender#*=} 2>/dev/null | md5sum) || true
    if [[ $got == "$expected" ]]; then
      reading+=("$contender")
    elif [[ $contender == kvf* ]]; then
      echo "bench: kvf gives other bytes for -$method-" >&2
      exit 1
    else
      echo "(${contender%%=*} does not read -$method- here: left out)"
    fi
  done
  echo
  echo "== -$method-: $size bytes of text, packed to $(wc -c <"$archive") bytes"
  python3 bench/alternate.py "$rounds" "$size" "${reading[@]}"
  if [[ -n ${CALLGRIND:-} ]]; then
    refs=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$KVF" print "$archive" 2>&1 \
      >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,)
    echo "kvf print: $refs instructions (callgrind), $(( refs * 100 / size )) per 100 bytes"
  fi
done
