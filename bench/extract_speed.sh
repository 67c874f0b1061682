#!/usr/bin/env bash
# Writing to disk: `kvf extract -C DIR` against `bsdtar -xf ARCHIVE -C DIR`,
# 3000 files of 1 to 19 KB (about 30 MB, text and machine code from this
# machine, in 10 folders) packed by jlha, first into an empty folder, then
# over the files a previous run left. Every round runs both programs once
# each, in turn, after a `sync` (not timed) so that neither pays for the
# other's writeback; the medians and the median per-round ratio are printed.
#   bench/extract_speed.sh [ROUNDS]        (default 11)
# KVF=path/to/kvf uses that binary; otherwise the release preset is built.
# WORK=DIR puts the corpus and the target folders there (default: a new
# folder under $TMPDIR), to measure another file system.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-11}
source bench/common.sh
bench_require jlha bsdtar python3
bench_kvf
KVF=$(realpath "$KVF")

work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/extract-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
bench_text 16000000 >"$work/text"
bench_programs 16000000 /usr/bin >"$work/code"

python3 - "$work" "$KVF" "$rounds" <<'PY'
import os, random, resource, shutil, statistics, subprocess, sys, time
sys.path.insert(0, "bench")
from small_files import pack, write_small_files
work, kvf, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(os.path.join(work, "text"), "rb").read()
code = open(os.path.join(work, "code"), "rb").read()
corpus = os.path.join(work, "in")
rng = random.Random(14)
total = write_small_files(corpus, text, code, rng)
archive = os.path.join(work, "corpus.lzh")
pack(corpus, archive)
print(f"archive: {os.path.getsize(archive)} bytes packed, {total} bytes in 3000 files (jlha -lh5-)")

names = ["kvf extract", "bsdtar -xf"]
def command(t, target):
    if t == 0:
        return [kvf, "x", archive, "-C", target]
    return ["bsdtar", "-xf", archive, "-C", target]

def same_tree(a, b):
    return subprocess.run(["diff", "-r", a, b], stdout=subprocess.DEVNULL).returncode == 0

def used():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

targets = [os.path.join(work, "out%d" % t) for t in range(2)]
for case in ["into an empty folder", "over existing files"]:
    wall = [[] for _ in names]
    cpu = [[] for _ in names]
    for _ in range(rounds):
        for t, target in enumerate(targets):
            if case.startswith("into"):
                shutil.rmtree(target, ignore_errors=True)
                os.makedirs(target)
            elif not os.path.isdir(os.path.join(target, "DIR0")):
                subprocess.run(command(t, target), stdout=subprocess.DEVNULL, check=True)
            os.sync()
            before, start = used(), time.perf_counter()
            done = subprocess.run(command(t, target), stdout=subprocess.DEVNULL)
            wall[t].append(time.perf_counter() - start)
            cpu[t].append(used() - before)
            if done.returncode != 0 or not same_tree(corpus, target):
                sys.exit(f"bench: {names[t]} did not give the corpus ({case})")
    print(f"{case}: {rounds} rounds, the programs in turn")
    for t, name in enumerate(names):
        w, c = statistics.median(wall[t]), statistics.median(cpu[t])
        print(f"  {name + ':':13} median {w * 1000:5.0f} ms   (processor time {c * 1000:4.0f} ms)")
    w = statistics.median(b / k for b, k in zip(wall[1], wall[0]))
    c = statistics.median(b / k for b, k in zip(cpu[1], cpu[0]))
    print(f"  median speed ratio kvf / bsdtar (per round, bsdtar's time / kvf's time):"
          f" {w:.3f}  (processor time: {c:.3f})")
PY
