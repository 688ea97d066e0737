#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the build, the tests and the demo
# need and is not there yet.  Safe to run again: it asks apt only for what is
# missing.
set -euo pipefail

packages=(
  cmake make g++ clang libclang-rt-14-dev
  gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686
  zlib1g-dev libdeflate-dev libgtest-dev libbenchmark-dev
  zip unzip 7zip libarchive-tools python3 openssl osslsigncode
  python3-pefile
  wine wine32:i386 wine64 xvfb xauth imagemagick x11-apps
  qemu-user-static
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
