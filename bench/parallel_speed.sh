#!/usr/bin/env bash
# kvf on one core against kvf on every core: `kvf print`, `kvf test` and
# `kvf extract -C DIR` with -j 1 and with -j N (default: no -j, every
# processor), on two archives packed by jlha: 3000 small files (1 to 19 KB,
# about 30 MB, text and machine code from this machine, in 10 folders) and
# 20 large members (4 MB each, 80 MB). First both must give the same
# standard output, standard error, exit code and extracted tree; then every
# round runs each command with -j 1 and with -j N, in turn (an extract into
# an emptied folder, after an untimed `sync`). It prints for each the median
# wall and processor times, the median of the per-round ratios (-j 1's time
# / -j N's: above 1 means more cores are faster), every round's ratio, and
# the peak resident memory.
#   bench/parallel_speed.sh [ROUNDS]        (default 11)
# KVF=path/to/kvf uses that binary; otherwise the release preset is built.
# JOBS=N runs -j N against -j 1 instead of the default.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-11}
source bench/common.sh
bench_require jlha python3 /usr/bin/time
bench_kvf
KVF=$(realpath "$KVF")

work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/parallel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
bench_text 24000000 >"$work/text"
bench_programs 24000000 /usr/bin /usr/lib/x86_64-linux-gnu >"$work/code"

python3 - "$work" "$KVF" "$rounds" "${JOBS:-}" <<'PY'
import os, random, shutil, statistics, subprocess, sys, time
sys.path.insert(0, "bench")
from small_files import pack, run, write_files
work, kvf, rounds, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
text = open(os.path.join(work, "text"), "rb").read()
code = open(os.path.join(work, "code"), "rb").read()
rng = random.Random(24)

def corpus(name, count, sizes, folders):
    top = os.path.join(work, name)
    total = write_files(top, count, text, code, rng, sizes, folders)
    archive = os.path.join(work, name + ".lzh")
    pack(top, archive)
    print(f"{name}: {count} files, {total} bytes, packed into {os.path.getsize(archive)} bytes "
          "(jlha -lh5-)")
    return top, archive

archives = [
    ("3000 small files",) + corpus("small", 3000, lambda: rng.randint(1024, 19 * 1024), 10),
    ("20 large members",) + corpus("large", 20, lambda: 4000000, 0),
]
many = ["-j", jobs] if jobs else []
many_name = f"-j {jobs}" if jobs else f"-j {len(os.sched_getaffinity(0))} (all)"
target = os.path.join(work, "out")

def command(verb, archive, j):
    words = [kvf, verb, archive] + (["-j", "1"] if j == 0 else many)
    return words + (["-C", target] if verb == "x" else [])

def fresh():
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)

def tree(top):
    found = []
    for folder, _, files in sorted(os.walk(top)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            info = os.lstat(path)
            found.append((os.path.relpath(path, top), info.st_mode, info.st_mtime_ns,
                          open(path, "rb").read()))
    return found

def peak(words):
    """Peak resident memory of a run, in KiB (the child's own: a forked
    Python's would count in its figure otherwise)."""
    record = os.path.join(work, "peak")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", record] + words,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return int(open(record).read().split()[-1])

verbs = [("print", "p"), ("test", "t"), ("extract", "x")]
for label, top, archive in archives:
    for name, verb in verbs:
        seen = []
        for j in range(2):
            fresh()
            done = subprocess.run(command(verb, archive, j), capture_output=True)
            seen.append((done.returncode, done.stdout, done.stderr,
                         tree(target) if verb == "x" else None))
        if seen[0] != seen[1]:
            sys.exit(f"bench: kvf {name} gives other results with {many_name}")
        if verb == "x" and [t[0] for t in seen[0][3]] != [t[0] for t in tree(top)]:
            sys.exit("bench: kvf extract did not give the corpus")
    print(f"\n{label}: {rounds} rounds, -j 1 and {many_name} in turn")
    for name, verb in verbs:
        wall, cpu = [[], []], [[], []]
        for _ in range(rounds):
            for j in range(2):
                if verb == "x":
                    fresh()
                    os.sync()
                w, c = run(command(verb, archive, j))
                wall[j].append(w)
                cpu[j].append(c)
        most = []
        for j in range(2):
            fresh()
            most.append(peak(command(verb, archive, j)))
        ratios = [a / b for a, b in zip(wall[0], wall[1])]
        print(f"  kvf {name:8} -j 1: median {statistics.median(wall[0]) * 1000:6.1f} ms "
              f"(processor {statistics.median(cpu[0]) * 1000:6.1f} ms, peak {most[0]} KiB); "
              f"{many_name}: median {statistics.median(wall[1]) * 1000:6.1f} ms "
              f"(processor {statistics.median(cpu[1]) * 1000:6.1f} ms, peak {most[1]} KiB)")
        print(f"    speed ratio (median per round of -j 1's time / {many_name}'s): "
              f"{statistics.median(ratios):.3f}; rounds: {' '.join(f'{r:.2f}' for r in ratios)}")
PY
