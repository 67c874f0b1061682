#!/usr/bin/env bash
# Time of a whole headless install of the demo disk from a 1.44 MB floppy
# image (mkfs.fat, mcopy) against the same install from the disk's folder,
# in turn in the same run, with the image's checksum compared afterwards.
#   bench/image_install.sh [ROUNDS]   (default 21)
# GLIMO_INSTALL names the binary; otherwise the release preset is built.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1
rounds=${1:-21}
cmake --preset release >/dev/null
cmake --build --preset release --target demo_disk >/dev/null
if [[ -z ${GLIMO_INSTALL:-} ]]; then
  cmake --build --preset release --target glimo-install >/dev/null
  GLIMO_INSTALL=$PWD/build/release/glimo-install
fi
disk=$PWD/build/release/demo-disk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfs.fat -C -n GLIMOVGA "$work/disk.img" 1440 >/dev/null
mcopy -m -i "$work/disk.img" "$disk/GREADME.1ST" "$disk/ZUZURI.KVF" ::/
before=$(sha256sum <"$work/disk.img")
python3 - "$GLIMO_INSTALL" "$work" "$disk" "$rounds" <<'PY'
import os, shutil, statistics, subprocess, sys, time
exe, work, disk, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sources = {"1.44 MB image": os.path.join(work, "disk.img"), "folder": disk}
times = {name: [] for name in sources}
for _ in range(rounds):
    for name, source in sources.items():
        target = os.path.join(work, "C")
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        start = time.perf_counter()
        run = subprocess.run([exe, "--drive", "A=" + source, "--drive", "C=" + target,
                              "--keys", "<Enter><Enter> <Enter>"], capture_output=True,
                             env=dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg")))
        times[name].append(time.perf_counter() - start)
        if run.returncode != 0:
            sys.exit(f"install from {name} failed: {run.stderr.decode()}")
for name, values in times.items():
    print(f"install from the {name}: median {statistics.median(values) * 1000:.1f} ms, "
          f"fastest {min(values) * 1000:.1f} ms ({rounds} rounds)")
PY
[[ $(sha256sum <"$work/disk.img") == "$before" ]] || { echo "the image was changed" >&2; exit 1; }
echo "image unchanged"
