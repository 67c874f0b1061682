#!/usr/bin/env bash
# `kvf print` (CRC checked) against `bsdtar -xOf` on an archive of 3000
# small files (1 to 19 KB each, about 18 MB): C headers, documents and
# programs of this machine, packed by `jlha c1`. Both must first give the
# same bytes; then they run in turn, ROUNDS times, and the medians and the
# median per-round ratio are printed.
#   bench/print_small_files.sh [ROUNDS]        (default 21)
# KVF=path/to/kvf uses that binary; otherwise the release preset is built.
# KVF_BEFORE=path/to/another/kvf runs that one in the same rounds too.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-21}
source bench/common.sh
bench_require jlha bsdtar python3
bench_kvf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
# Every file of 1000 to 19999 bytes under these folders, in path order; of
# them 3000 spread evenly over the list, so that text and code both come in.
python3 - "$work/in" <<'PY'
import os, shutil, sys
found = []
for top in ("/usr/include", "/usr/share/doc", "/usr/bin", "/usr/lib/x86_64-linux-gnu"):
    for folder, _, files in os.walk(top):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if 1000 <= os.path.getsize(path) <= 19999:
                found.append(path)
found.sort()
if len(found) < 3000:
    sys.exit(f"bench: only {len(found)} small files on this machine")
for i in range(3000):
    shutil.copyfile(found[i * len(found) // 3000], os.path.join(sys.argv[1], f"F{i:04d}.DAT"))
PY
(cd "$work/in" && jlha c1 ../small.lzh ./*.DAT >/dev/null)
archive=$work/small.lzh
unpacked=$(cat "$work"/in/*.DAT | wc -c)
packed=$(wc -c <"$archive")

expected=$(cat "$work"/in/*.DAT | md5sum)
contenders=("kvf print=$KVF print $archive" "bsdtar -xOf=bsdtar -xOf $archive")
[[ -n ${KVF_BEFORE:-} ]] && contenders+=("kvf before=$KVF_BEFORE print $archive")
for contender in "${contenders[@]}"; do
  got=$(${contender#*=} 2>/dev/null | md5sum)
  [[ $got == "$expected" ]] || { echo "bench: ${contender%%=*} gives other bytes" >&2; exit 1; }
done
echo "archive: 3000 files, $unpacked bytes unpacked, $packed bytes packed (jlha c1, -lh5-)"
python3 bench/alternate.py "$rounds" "$unpacked" "${contenders[@]}"
