#!/usr/bin/env bash
# Makes the README's pictures of the installer's screens from real runs on
# the demo disk: a whole install and one that fails its drive check, each
# with a screen log, rendered to SVG by tools/screenlog_to_svg.py.
#   tools/make_screenshots.sh [OUT_DIR]        (default: docs/screens)
# GLIMO_INSTALL and DEMO_DISK name a built installer and a packed demo disk;
# without them the release preset is built first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/screens}
if [[ -z ${GLIMO_INSTALL:-} || -z ${DEMO_DISK:-} ]]; then
  (cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target glimo-install demo_disk >/dev/null)
  GLIMO_INSTALL=$root/build/release/glimo-install
  DEMO_DISK=$root/build/release/demo-disk
fi
render() { python3 "$root/tools/screenlog_to_svg.py" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$out"

# Both defaults accepted, any key at the insert-disk prompt and at the end.
"$GLIMO_INSTALL" --drive "A=$DEMO_DISK" --drive "C=$work/c" --keys '<Enter><Enter> <Enter>' \
  --screen-log "$work/install.log" >/dev/null
render "$work/install.log" "$work/install" 1 3 4
mv "$work/install-1.svg" "$out/source-prompt.svg"
mv "$work/install-3.svg" "$out/insert-disk.svg"
mv "$work/install-4.svg" "$out/completed.svg"
# The completion box waits over the last member's progress box; below the
# completion box's shadow that screen is the progress box as it showed.
render --rows 15-25 "$work/install.log" "$work/progress" 4
mv "$work/progress-4.svg" "$out/progress.svg"

# A target drive that does not exist: the install-error box, with the
# reason on the status line.
"$GLIMO_INSTALL" --drive "A=$DEMO_DISK" --drive "C=$work/c" --keys '<Enter>Q:\GLIMO<Enter><Enter>' \
  --screen-log "$work/error.log" >/dev/null 2>&1 || [[ $? -eq 1 ]]
last=$(grep -c '^== screen .* : key ==$' "$work/error.log")
render "$work/error.log" "$work/error" "$last"
mv "$work/error-$last.svg" "$out/install-error.svg"

# F2 at the source prompt: the drive picker over the prompt. The drives are
# folders in a home of the run's own, shown as ~/..., so that the picture is
# the same wherever it is made.
mkdir -p "$work/home/games"
cp -R "$DEMO_DISK" "$work/home/glimo-disk"
HOME="$work/home" "$GLIMO_INSTALL" --drive "A=$work/home/glimo-disk" --drive "C=$work/home/games" \
  --keys '<F2><Esc><Esc>' --screen-log "$work/picker.log" >/dev/null
render "$work/picker.log" "$work/picker" 2
mv "$work/picker-2.svg" "$out/drive-picker.svg"
echo "Pictures written to $out"
