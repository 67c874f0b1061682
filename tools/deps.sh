#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks and the
# Debian package (manual pages, CPack's dependency scan, lintian) need, if
# any is missing. Needs root (or sudo) only when something must be installed.
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev libncurses-dev tmux lhasa jlha-utils libarchive-tools 7zip
          libclang-rt-14-dev locales python3
          scdoc gzip file dpkg-dev lintian man-db bash-completion libdeflate-tools
          dosfstools mtools fdisk)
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
