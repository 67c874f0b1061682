"""What the benchmark scripts' Python shares: the folders of small files
they pack (text and machine code of this machine, cut at random places),
packing them with jlha, and timing one run of a program."""
import os
import subprocess
import sys
import time


def write_files(top, count, text, code, rng, size, folders):
    """Writes `count` files F0000.DAT... below `top`, in `folders` folders
    DIR0... (none: in `top`), the even ones from `text`, the odd ones from
    `code`, each size() bytes long; gives their total size."""
    total = 0
    for f in range(count):
        folder = os.path.join(top, "DIR%d" % (f % folders)) if folders else top
        os.makedirs(folder, exist_ok=True)
        source = text if f % 2 == 0 else code
        length = size()
        start = rng.randrange(0, len(source) - length)
        with open(os.path.join(folder, "F%04d.DAT" % f), "wb") as out:
            out.write(source[start:start + length])
        total += length
    return total


def write_small_files(top, text, code, rng):
    """3000 files of 1 to 19 KB in 10 folders; gives their total size."""
    return write_files(top, 3000, text, code, rng, lambda: rng.randint(1024, 19 * 1024), 10)


def pack(top, archive):
    """Packs what is in `top` into `archive` with jlha (-lh5-, level 1)."""
    subprocess.run(["jlha", "c1", archive] + sorted(os.listdir(top)), cwd=top, check=True,
                   stdout=subprocess.DEVNULL)


def run(words):
    """Wall time and processor time of one run, which must succeed."""
    start = time.perf_counter()
    child = subprocess.Popen(words, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: {' '.join(words)} failed")
    return wall, usage.ru_utime + usage.ru_stime
