#!/usr/bin/env bash
# Peak resident memory of `kvf print` and of a whole headless install, on a
# small and a large archive: the distribution disk's files with GLIMO.EXE
# made about SMALL_MB (default 1) and LARGE_MB (default 100) megabytes of
# machine code, packed by kvf. Both figures must stay the same for both.
# Then that of `kvf print`, `kvf test` and `kvf extract` on every core and
# on 64 threads (-j 64), on an archive of 4 members of MULTI_MB (default
# 1000) megabytes each, zeros packed by kvf (extract into a folder beside,
# only with EXTRACT=1: it writes them all), which must stay under 64 MiB.
# Then that of `kvf delete` and `kvf add` on an archive of MEMBERS (default
# 3000000) one-byte members, which must not grow with their number, and of
# `kvf test -j 64` on it.
#   bench/memory.sh
# KVF and GLIMO_INSTALL name the binaries; otherwise the release preset is
# built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[[ -x /usr/bin/time ]] || { echo "bench: /usr/bin/time is not installed (apt-get install time)" >&2; exit 2; }
if [[ -z ${KVF:-} || -z ${GLIMO_INSTALL:-} ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target kvf glimo-install >/dev/null
  KVF=${KVF:-$root/build/release/kvf}
  GLIMO_INSTALL=${GLIMO_INSTALL:-$root/build/release/glimo-install}
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
take() { head -c "$1" || true; }
# Peak resident set of a command, in KiB.
peak() { /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || true; tail -1 "$work/peak"; }

disk_for() {
  local mb=$1 dir=$work/$1
  mkdir -p "$dir/staging" "$dir/disk" "$dir/c"
  cp demo/disk/* "$dir/staging/"
  # Machine code, then text, so that the member has both kinds.
  { find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +1M 2>/dev/null | sort \
      | xargs cat 2>/dev/null || true; } | take $((mb * 1000000 / 2)) >"$dir/staging/GLIMO.EXE"
  { find /usr/include -type f -name '*.h' 2>/dev/null | sort | xargs cat 2>/dev/null || true; } \
    | take $((mb * 1000000 / 2)) >>"$dir/staging/GLIMO.EXE"
  mv "$dir/staging/GREADME.1ST" "$dir/disk/"
  (cd "$dir/staging" && "$KVF" add "$dir/disk/ZUZURI.KVF" GLIMO.EXE GLIMO.RSC GMANUAL.DOC \
    BRIDGE.GLM DESERT.GLM FOREST.GLM GARDEN.GLM MEADOW.GLM TEMPLE.GLM >/dev/null)
}

printf '%-10s %12s %14s %16s\n' archive "packed bytes" "kvf print KiB" "install KiB"
for mb in "${SMALL_MB:-1}" "${LARGE_MB:-100}"; do
  disk_for "$mb"
  dir=$work/$mb
  archive=$dir/disk/ZUZURI.KVF
  print_kib=$(peak "$KVF" print "$archive")
  install_kib=$(cd "$dir" && peak "$GLIMO_INSTALL" --drive "A=$dir/disk" --drive "C=$dir/c" \
    --keys '<Enter><Enter> <Enter>')
  [[ -f $dir/c/GLIMO/GLIMO.EXE ]] && cmp -s "$dir/c/GLIMO/GLIMO.EXE" "$dir/staging/GLIMO.EXE" \
    || echo "bench: the install of the $mb MB archive did not give GLIMO.EXE whole" >&2
  printf '%-10s %12s %14s %16s\n' "${mb} MB" "$(stat -c %s "$archive")" "$print_kib" "$install_kib"
done

echo
multi_mb=${MULTI_MB:-1000}
dir=$work/multi
mkdir -p "$dir/out"
head -c $((multi_mb * 1000000)) /dev/zero >"$dir/Z0"
for n in 1 2 3; do ln "$dir/Z0" "$dir/Z$n"; done
(cd "$dir" && "$KVF" add MULTI.KVF Z0 Z1 Z2 Z3 >/dev/null)
rm "$dir"/Z?
printf '%-40s %12s\n' "4 members of $multi_mb MB" "peak KiB"
for jobs in "" "-j 64"; do
  printf '%-40s %12s\n' "kvf print ${jobs:-(every core)}" "$(peak "$KVF" print $jobs "$dir/MULTI.KVF")"
  printf '%-40s %12s\n' "kvf test ${jobs:-(every core)}" "$(peak "$KVF" test $jobs "$dir/MULTI.KVF")"
  if [[ -n ${EXTRACT:-} ]]; then
    printf '%-40s %12s\n' "kvf extract ${jobs:-(every core)}" \
      "$(peak "$KVF" extract $jobs "$dir/MULTI.KVF" -C "$dir/out")"
    rm -f "$dir"/out/*
  fi
done
rm -rf "$dir"

# An archive of many members, written here directly: level-1 headers of
# stored one-byte members named M0000000.DAT and up.
many_members() {
  python3 - "$1" "$2" <<'PYTHON'
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
crc = 0
for byte in b"x":  # CRC-16 (0xA001, reflected) of the one data byte
    crc ^= byte
    for _ in range(8):
        crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
with open(path, "wb", buffering=1 << 20) as out:
    for n in range(count):
        name = b"M%07d.DAT" % n
        body = (b"-lh0-" + struct.pack("<IIIBBB", 1, 1, 0, 0x20, 1, len(name)) + name
                + struct.pack("<HBH", crc, 0x20, 0))
        out.write(bytes([len(body), sum(body) & 0xFF]) + body + b"x")
    out.write(b"\0")
PYTHON
}
members=${MEMBERS:-3000000}
dir=$work/many
mkdir -p "$dir"
many_members "$dir/MANY.KVF" "$members"
middle=$(printf 'M%07d.DAT' $((members / 2)))
echo y >"$dir/$middle"
echo new >"$dir/NEW.DAT"
echo
printf '%-28s %14s %12s\n' "kvf test -j 64, $members members" "" "$(cd "$dir" && peak "$KVF" test -j 64 MANY.KVF)"
printf '%-28s %14s %12s\n' "update of $members members" "archive bytes" "peak KiB"
delete_kib=$(cd "$dir" && peak "$KVF" delete MANY.KVF M0000001.DAT)
printf '%-28s %14s %12s\n' "kvf delete, one member" "$(stat -c %s "$dir/MANY.KVF")" "$delete_kib"
add_kib=$(cd "$dir" && peak "$KVF" add MANY.KVF "$middle" NEW.DAT)
printf '%-28s %14s %12s\n' "kvf add, replace and append" "$(stat -c %s "$dir/MANY.KVF")" "$add_kib"
[[ $(tail -c 5 "$dir/MANY.KVF" | head -c 3) == new ]] ||
  echo "bench: the added member is not the archive's last" >&2
