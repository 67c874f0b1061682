#!/usr/bin/env bash
# Installs the Debian packages this project needs, if any is missing. Needs
# root (or sudo) only when something must be installed.
#   tools/deps.sh            what building the two programs needs
#   tools/deps.sh --image    also mkfs.fat and mcopy, for tools/demo.sh --image
#   tools/deps.sh --package  also what making the Debian package needs
#   tools/deps.sh --dev      everything: the tests, the benchmarks and the
#                            independent archivers they compare with, fuzzing,
#                            and the package and its checks (tools/test.sh and
#                            CI pass this)
set -euo pipefail
build=(cmake ninja-build g++ libcli11-dev libncurses-dev scdoc gzip)
image=(dosfstools mtools)
package=(file dpkg-dev)
dev=(clang clang-format libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
     tmux lhasa jlha-utils libarchive-tools 7zip libdeflate-tools locales python3
     lintian man-db bash-completion fdisk)
packages=("${build[@]}")
for flag in "$@"; do
  case $flag in
    --image) packages+=("${image[@]}") ;;
    --package) packages+=("${package[@]}") ;;
    --dev) packages+=("${image[@]}" "${package[@]}" "${dev[@]}") ;;
    *)
      echo "usage: tools/deps.sh [--image] [--package] [--dev]" >&2
      exit 2
      ;;
  esac
done
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
