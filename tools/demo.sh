#!/usr/bin/env bash
# Builds the installer and runs it in this terminal on the bundled demo disk:
# drive A: is the demo disk, drive C: a scratch folder (printed below).
#   tools/demo.sh [--image] [extra installer options]
# With --image the demo disk is first written to a 1.44 MB floppy image
# (mkfs.fat and mcopy) and drive A: is that image, read-only, as a player's
# copy of the original disk would be.
# Only the packages that building needs are installed (tools/deps.sh), and
# only the two programs are built, not the tests: the programs preset.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PATH:/usr/sbin:/sbin"  # mkfs.fat, for users whose PATH lacks them
image=false
if [[ ${1:-} == --image ]]; then
  image=true
  shift
fi
if $image; then
  tools/deps.sh --image
else
  tools/deps.sh
fi
build=build/programs
echo "Configuring the build in $build ..."
cmake --preset programs >/dev/null
# Ninja shows its progress on one line; the first build takes a minute or two.
echo "Building glimo-install and the demo disk ..."
cmake --build --preset programs --target glimo-install demo_disk
target=${GLIMO_DEMO_C:-${TMPDIR:-/tmp}/glimo-demo-C}
source_drive=$build/demo-disk
if $image; then
  source_drive=$build/demo-disk.img
  rm -f "$source_drive"
  mkfs.fat -C -n GLIMOVGA "$source_drive" 1440 >/dev/null
  MTOOLS_SKIP_CHECK=1 mcopy -m -i "$source_drive" $build/demo-disk/GREADME.1ST \
    $build/demo-disk/ZUZURI.KVF ::/
fi
echo "Drive A: is $source_drive; drive C: is $target"
exec $build/glimo-install --drive "A=$source_drive" --drive "C=$target" "$@"
