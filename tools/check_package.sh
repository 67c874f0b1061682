#!/usr/bin/env bash
# Builds the Debian package from the release build, checks it with lintian
# (errors fail), installs it on this machine, runs what it installed, and
# removes it again.
#   tools/check_package.sh
# Installing needs root (or sudo). CI runs it after the tests, when the
# release build is already there, so only the packing is new work.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

cmake --preset release >/dev/null
cmake --build --preset release --target package
version=$(sed -n 's/^project(glimo_install VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=build/release/glimo-install_${version}_$(dpkg --print-architecture).deb
echo "-- $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

echo "-- lintian (errors fail the check; warnings and notes are shown)"
lintian --display-info --fail-on error "$deb"

scratch=$(mktemp -d)
remove() {
  "${sudo_cmd[@]}" dpkg -r glimo-install >/dev/null || true
  rm -rf "$scratch"
}
trap remove EXIT

echo "-- dpkg -i"
"${sudo_cmd[@]}" dpkg -i "$deb"
/usr/bin/glimo-install --help
/usr/bin/kvf --help
/usr/bin/glimo-install --version
/usr/bin/kvf --version

# Minimal container images may tell dpkg to leave manual pages out; the
# pages are then rendered from the package itself.
pages=/usr/share/man/man1
if [[ -e $pages/glimo-install.1.gz ]]; then
  echo "-- man finds the installed pages"
  man -w glimo-install kvf
else
  echo "-- the manual pages were not installed (dpkg path-exclude?): rendering them from $deb"
  dpkg-deb -x "$deb" "$scratch/deb"
  pages=$scratch/deb/usr/share/man/man1
fi
for page in glimo-install kvf; do
  echo "-- man -l $page"
  # Warnings of the formatter (such as a line it cannot fit) fail the check.
  warnings=$(MANWIDTH=80 man --warnings -l "$pages/$page.1.gz" 2>&1 >/dev/null)
  if [[ -n $warnings ]]; then
    echo "$warnings" >&2
    exit 1
  fi
  MANWIDTH=80 man -l "$pages/$page.1.gz" | head -n 12
done

echo "-- an install from the installed demo disk"
/usr/bin/kvf test /usr/share/glimo-install/demo/ZUZURI.KVF
mkdir "$scratch/C"
/usr/bin/glimo-install --drive A=/usr/share/glimo-install/demo --drive "C=$scratch/C" \
  --keys '<Enter><Enter> <Enter>'
test -s "$scratch/C/GLIMO/GLIMO.EXE"
test -s "$scratch/C/GLIMO/GREADME.GDX"

echo "-- dpkg -r"
"${sudo_cmd[@]}" dpkg -r glimo-install
if [[ -e /usr/bin/glimo-install || -e /usr/bin/kvf ]]; then
  echo "dpkg -r left the programs behind" >&2
  exit 1
fi
trap 'rm -rf "$scratch"' EXIT
echo "-- the package is sound"
