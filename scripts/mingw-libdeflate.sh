#!/usr/bin/env bash
# Builds libdeflate for 64-bit Windows (mingw-w64) from Debian's source of
# the very version the Linux build links, so that the Windows builder
# compresses to the same bytes.  Debian ships no mingw build of it.
#
# usage: mingw-libdeflate.sh WORK_DIR
# Prints the folder that holds include/libdeflate.h and
# lib/libdeflatestatic.lib.  Built once per version: a second run finds it.
#
# The source comes through apt with a configuration of this build's own
# (deb-src lines in WORK_DIR/apt), never through the system's /etc/apt.
set -euo pipefail
work=$(mkdir -p "$1" && cd "$1" && pwd)
cross=x86_64-w64-mingw32

version=$(dpkg-query -W -f='${Version}' libdeflate-dev 2>/dev/null) || {
  echo "mingw-libdeflate: libdeflate-dev is not installed (scripts/install-deps.sh build)" >&2; exit 1; }
prefix="$work/libdeflate-$version-$cross"
if [ -f "$prefix/lib/libdeflatestatic.lib" ] && [ -f "$prefix/include/libdeflate.h" ]; then
  echo "$prefix"; exit 0
fi

apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main"
} > "$apt_dir/sources.list"
apt_options=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
)
source_dir="$work/src-$version"
rm -rf "$source_dir" && mkdir -p "$source_dir"
echo "mingw-libdeflate: fetching the source of libdeflate $version" >&2
apt-get -q "${apt_options[@]}" update >&2
(cd "$source_dir" && apt-get -q "${apt_options[@]}" source "libdeflate=$version" >&2)
tree=$(find "$source_dir" -mindepth 1 -maxdepth 1 -type d -name 'libdeflate-*' | head -n 1)
[ -n "$tree" ] && [ -f "$tree/libdeflate.h" ] || { echo "mingw-libdeflate: no source tree in $source_dir" >&2; exit 1; }

echo "mingw-libdeflate: building it for $cross" >&2
make -C "$tree" -j "$(nproc)" CC="$cross-gcc-posix" AR="$cross-ar" CFLAGS="-O2" libdeflatestatic.lib >&2
rm -rf "$prefix.partial" && mkdir -p "$prefix.partial/lib" "$prefix.partial/include"
cp "$tree/libdeflatestatic.lib" "$prefix.partial/lib/"
cp "$tree/libdeflate.h" "$prefix.partial/include/"
echo "$version" > "$prefix.partial/VERSION"
rm -rf "$prefix" && mv "$prefix.partial" "$prefix"
rm -rf "$source_dir"
echo "$prefix"
