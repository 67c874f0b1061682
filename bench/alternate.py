#!/usr/bin/env python3
"""Runs commands in turn, round after round, and prints medians and ratios.

  alternate.py ROUNDS BYTES NAME=COMMAND...

Every round runs each command once (output to /dev/null), in the order
given, so that all see the same machine; a shared, noisy machine disturbs
the per-round ratios less than the times. For each command it prints the
median wall time and processor time (user + system of the child) and the
throughput over BYTES; for each command after the first, the median of
the per-round ratios its time / the first one's time: above 1 means the
first is faster.
"""
import resource
import shlex
import statistics
import subprocess
import sys
import time


def used():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def main():
    rounds, size = int(sys.argv[1]), int(sys.argv[2])
    names, commands = [], []
    for contender in sys.argv[3:]:
        name, command = contender.split("=", 1)
        names.append(name)
        commands.append(command)
    wall = [[] for _ in names]
    cpu = [[] for _ in names]
    for _ in range(rounds):
        for t, command in enumerate(commands):
            before, start = used(), time.perf_counter()
            done = subprocess.run(shlex.split(command), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            wall[t].append(time.perf_counter() - start)
            cpu[t].append(used() - before)
            if done.returncode != 0:
                sys.exit(f"bench: {names[t]} failed with {done.returncode}")
    print(f"rounds: {rounds}, the programs in turn; {size} bytes of output each")
    width = max(len(n) for n in names) + 1
    for t, name in enumerate(names):
        w, c = statistics.median(wall[t]), statistics.median(cpu[t])
        print(f"{name + ':':{width}} median {w * 1000:7.1f} ms, {size / w / 1e6:7.1f} MB/s"
              f"   (processor time {c * 1000:7.1f} ms)")
    for t in range(1, len(names)):
        w = statistics.median(p / k for p, k in zip(wall[t], wall[0]))
        c = statistics.median(p / k for p, k in zip(cpu[t], cpu[0]))
        print(f"speed ratio {names[0]} / {names[t]} (median per round of its time / "
              f"{names[0]}'s): {w:.3f}  (processor time: {c:.3f})")


main()
