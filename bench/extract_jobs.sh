#!/usr/bin/env bash
# `kvf extract` of many small files on one core and on every core, this
# build against another (KVF_BEFORE, e.g. main's): 3000 files of 1 to 19 KB
# in 10 folders (text and machine code of this machine, packed by jlha, the
# archive of parallel_speed.sh). Every round runs each binary with -j 1 and
# with -j N (default: no -j, every processor), in turn, each into an emptied
# folder after an untimed `sync`. It prints the median wall and processor
# times, the median per-round ratio -j 1 / -j N of each binary, and the
# median per-round ratio before / this build for each -j.
#   KVF_BEFORE=path/to/kvf bench/extract_jobs.sh [ROUNDS]   (default 15)
# KVF=path/to/kvf uses that binary; otherwise the release preset is built.
# JOBS=N runs -j N instead of the default; ARCHIVE=path uses that archive.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-15}
source bench/common.sh
bench_require jlha python3
bench_kvf
KVF=$(realpath "$KVF")

work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/extract-jobs-XXXXXX")
trap 'rm -rf "$work"' EXIT
if [[ -z ${ARCHIVE:-} ]]; then
  bench_text 24000000 >"$work/text"
  bench_programs 24000000 /usr/bin /usr/lib/x86_64-linux-gnu >"$work/code"
fi

python3 - "$work" "$KVF" "${KVF_BEFORE:-}" "$rounds" "${JOBS:-}" "${ARCHIVE:-}" <<'PY'
import os, random, shutil, statistics, subprocess, sys, time
sys.path.insert(0, "bench")
from small_files import pack, run, write_small_files
work, kvf, before, rounds, jobs, archive = sys.argv[1:7]
rounds = int(rounds)
if not archive:
    # The same files as parallel_speed.sh's small archive.
    text = open(os.path.join(work, "text"), "rb").read()
    code = open(os.path.join(work, "code"), "rb").read()
    rng = random.Random(24)
    top = os.path.join(work, "small")
    write_small_files(top, text, code, rng)
    archive = os.path.join(work, "small.lzh")
    pack(top, archive)
many = ["-j", jobs] if jobs else []
many_name = f"-j {jobs}" if jobs else f"-j {len(os.sched_getaffinity(0))}"
target = os.path.join(work, "out")
binaries = [("this", kvf)] + ([("before", before)] if before else [])
contenders = [(f"{b} -j 1", [path, "x", archive, "-C", target, "-j", "1"])
              for b, path in binaries]
contenders += [(f"{b} {many_name}", [path, "x", archive, "-C", target] + many)
               for b, path in binaries]

def fresh():
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)

wall = {name: [] for name, _ in contenders}
cpu = {name: [] for name, _ in contenders}
for r in range(rounds):
    # The order turns every round, so that no contender always follows
    # the same one.
    turn = contenders[r % len(contenders):] + contenders[:r % len(contenders)]
    for name, words in turn:
        fresh()
        os.sync()
        w, c = run(words)
        wall[name].append(w)
        cpu[name].append(c)
print(f"{archive}: {rounds} rounds, each contender once a round")
for name, _ in contenders:
    print(f"{name:18} median {statistics.median(wall[name]) * 1000:7.1f} ms"
          f"   (processor time {statistics.median(cpu[name]) * 1000:7.1f} ms)")
def ratio(a, b):
    return statistics.median(x / y for x, y in zip(wall[a], wall[b]))
for b, _ in binaries:
    print(f"{b}: -j 1 / {many_name} (median per round): {ratio(f'{b} -j 1', f'{b} {many_name}'):.3f}")
if before:
    for j in ("-j 1", many_name):
        print(f"before / this with {j} (median per round): "
              f"{ratio(f'before {j}', f'this {j}'):.3f}")
PY
