#!/usr/bin/env bash
# Builds the installer and runs it in this terminal on the bundled demo disk:
# drive A: is the demo disk, drive C: a scratch folder (printed below).
#   tools/demo.sh [--image] [extra installer options]
# With --image the demo disk is first written to a 1.44 MB floppy image
# (mkfs.fat and mcopy) and drive A: is that image, read-only, as a player's
# copy of the original disk would be.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PATH:/usr/sbin:/sbin"  # mkfs.fat, for users whose PATH lacks them
image=false
if [[ ${1:-} == --image ]]; then
  image=true
  shift
fi
tools/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target glimo-install demo_disk >/dev/null
target=${GLIMO_DEMO_C:-${TMPDIR:-/tmp}/glimo-demo-C}
mkdir -p "$target"
source_drive=build/release/demo-disk
if $image; then
  source_drive=build/release/demo-disk.img
  rm -f "$source_drive"
  mkfs.fat -C -n GLIMOVGA "$source_drive" 1440 >/dev/null
  MTOOLS_SKIP_CHECK=1 mcopy -m -i "$source_drive" build/release/demo-disk/GREADME.1ST \
    build/release/demo-disk/ZUZURI.KVF ::/
fi
echo "Drive A: is $source_drive; drive C: is $target"
exec build/release/glimo-install --drive "A=$source_drive" --drive "C=$target" "$@"
