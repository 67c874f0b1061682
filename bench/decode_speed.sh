#!/usr/bin/env bash
# Decoding speed of `kvf print` (CRC checked) against the independent lh5
# decoders on this machine: `bsdtar -xOf` (libarchive), `7zz e -so` and
# `lhasa -pq`. One archive of 32 MB (16 MB of text, 16 MB of machine code)
# packed by jlha; every round runs each program once, in turn, so that all
# see the same machine; the medians and the median per-round ratio to each
# peer are printed, of the wall time and of the processor time.
#   bench/decode_speed.sh [ROUNDS]        (default 15)
# KVF=path/to/kvf uses that binary; otherwise the release preset is built.
# SIZE_MB sets the size of each half (default 16).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-15}
half=$(( ${SIZE_MB:-16} * 1000000 ))
source bench/common.sh
bench_require jlha bsdtar
bench_kvf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
# `head` closes the pipe once it has enough; that is not a failure here.
# Text: C headers, copyright files and plain-text documents.
bench_text "$half" >"$work/in/TEXT.TXT"
# Machine code: the larger programs in /usr/bin.
bench_programs "$half" /usr/bin >"$work/in/CODE.BIN"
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

echo "archive: $packed bytes packed, $unpacked bytes unpacked (text and machine code, jlha -lh5-)"
# The timing runs in Python for its clocks: the wall time of each run, and
# its processor time (user + system, from the children's resource usage),
# which a machine shared with other work disturbs less.
python3 - "$rounds" "$unpacked" "${names[@]}" -- "${commands[@]}" <<'PY'
import resource, statistics, subprocess, sys, time
rounds, unpacked = int(sys.argv[1]), int(sys.argv[2])
rest = sys.argv[3:]
split = rest.index("--")
names, commands = rest[:split], rest[split + 1:]
wall = [[] for _ in names]
cpu = [[] for _ in names]
def used():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
for _ in range(rounds):
    for t, command in enumerate(commands):
        before, start = used(), time.perf_counter()
        subprocess.run(command.split(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall[t].append(time.perf_counter() - start)
        cpu[t].append(used() - before)
print(f"rounds: {rounds}, the programs in turn")
for t, name in enumerate(names):
    w, c = statistics.median(wall[t]), statistics.median(cpu[t])
    print(f"{name + ':':13} median {w * 1000:5.0f} ms, {unpacked / w / 1e6:6.1f} MB/s"
          f"   (processor time {c * 1000:4.0f} ms, {unpacked / c / 1e6:6.1f} MB/s)")
for t in range(1, len(names)):
    w = statistics.median(p / k for p, k in zip(wall[t], wall[0]))
    c = statistics.median(p / k for p, k in zip(cpu[t], cpu[0]))
    print(f"median speed ratio kvf / {names[t]} (per round, its time / kvf's time):"
          f" {w:.3f}  (processor time: {c:.3f})")
PY
