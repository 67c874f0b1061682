#!/usr/bin/env bash
# Builds the installer and runs it in this terminal on the bundled demo disk:
# drive A: is the demo disk, drive C: a scratch folder (printed below).
#   tools/demo.sh [extra installer options]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target glimo-install demo_disk >/dev/null
target=${GLIMO_DEMO_C:-${TMPDIR:-/tmp}/glimo-demo-C}
mkdir -p "$target"
echo "Drive A: is the demo disk; drive C: is $target"
exec build/release/glimo-install --drive "A=build/release/demo-disk" --drive "C=$target" "$@"
