#!/usr/bin/env bash
# Installs, on a Debian machine, whatever is needed and not there yet.  Safe
# to run again: it asks apt only for what is missing.
# usage: install-deps.sh [build|test]
#   build  what building needs: the compilers, the cross compilers, the
#          libraries and the packaging tools (make build, make package)
#   test   that and what the tests need: Wine, Xvfb, user-mode emulation,
#          ImageMagick, the sanitizers, the Zip tools compared against, Wine's
#          own fonts (the caption buttons' glyphs), a
#          Japanese font and the ja_JP.UTF-8 locale for the Wine cases under
#          code page 932 (make test, make demo, make e2e; the default)
set -euo pipefail

build_packages=(
  cmake make g++
  gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  zlib1g-dev libdeflate-dev libarchive-dev libgtest-dev libbenchmark-dev
  python3 dpkg-dev xz-utils zip help2man
)
test_packages=(
  clang libclang-rt-14-dev
  unzip 7zip libarchive-tools openssl osslsigncode lintian
  python3-pefile
  wine wine32:i386 wine64 xvfb xauth imagemagick x11-apps
  qemu-user-static strace time
  fonts-ipafont-gothic fonts-wine locales
)

set_name=${1:-test}
case "$set_name" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# Wine takes its ANSI code page from the Unix locale: the cases under code
# page 932 run with LANG=ja_JP.UTF-8, which must exist.
need_ja_locale() {
  [ "$set_name" = test ] && ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'
}
make_ja_locale() {
  echo "generating the locale ja_JP.UTF-8"
  $SUDO localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  if need_ja_locale; then make_ja_locale; fi
  exit 0
fi

echo "installing: ${missing[*]}"
# Only the 32-bit Wine needs the i386 architecture.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
if need_ja_locale; then make_ja_locale; fi
