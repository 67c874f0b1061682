#!/usr/bin/env python3
"""Runs commands in turn, round after round, and prints medians and ratios.

  alternate.py ROUNDS BYTES [--peer=NAME] NAME=COMMAND...

Every round runs each command once (output to /dev/null), in the order
given, so that all see the same machine; a shared, noisy machine disturbs
the per-round ratios less than the times. For each command it prints the
median wall time and processor time (user + system of the child) and the
throughput over BYTES; for each command after the first, the median of
the per-round ratios its time / the first one's time: above 1 means the
first is faster. A command may start with VAR=value words, as in a shell:
they are set in that command's environment. With --peer=NAME it also
prints, for every other command, the median of the per-round ratios of
that peer's time / its time: above 1 means it is faster than the peer.
"""
import os
import re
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
    contenders = sys.argv[3:]
    peer = None
    if contenders and contenders[0].startswith("--peer="):
        peer = contenders.pop(0)[len("--peer="):]
    names, commands, environments = [], [], []
    for contender in contenders:
        name, command = contender.split("=", 1)
        words = shlex.split(command)
        environment = dict(os.environ)
        while words and re.match(r"[A-Za-z_][A-Za-z0-9_]*=", words[0]):
            variable, value = words.pop(0).split("=", 1)
            environment[variable] = value
        names.append(name)
        commands.append(words)
        environments.append(environment)
    wall = [[] for _ in names]
    cpu = [[] for _ in names]
    for _ in range(rounds):
        for t, command in enumerate(commands):
            before, start = used(), time.perf_counter()
            done = subprocess.run(command, env=environments[t], stdout=subprocess.DEVNULL,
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
    if peer is not None:
        p = names.index(peer)
        for t, name in enumerate(names):
            if t == p or t == 0 and p == 1:
                continue
            w = statistics.median(k / q for k, q in zip(wall[p], wall[t]))
            c = statistics.median(k / q for k, q in zip(cpu[p], cpu[t]))
            print(f"speed ratio {name} / {peer} (median per round of {peer}'s time / "
                  f"its time): {w:.3f}  (processor time: {c:.3f})")


main()
