#!/usr/bin/env bash
# Makes the Debian package of the builder: sfx-build in /usr/bin, the stub in
# /usr/share/sfx-build (where an installed sfx-build looks for it), a man page
# made from --help, and the README.  The version is the project's (the top
# CMakeLists.txt), as sfx-build --version prints it.
# usage: make-deb.sh HOST_BUILD WIN32_BUILD OUT_DIR   (prints the .deb's path)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=$(cd "$1" && pwd)
win32=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
builder="$host/sfx-build"
stub="$win32/sfx-stub.exe"
for f in "$builder" "$stub"; do
  [ -f "$f" ] || { echo "make-deb: $f is missing (make build)" >&2; exit 1; }
done

name=sfx-build
version=$("$builder" --version | sed -n '1s/^sfx-build //p')
[ -n "$version" ] || { echo "make-deb: $builder --version names no version" >&2; exit 1; }
arch=$(dpkg --print-architecture)
maintainer="Kavlor Self-Extractor maintainers <maintainers@kavlor.invalid>"
stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage/DEBIAN" "$stage/usr/bin" "$stage/usr/share/$name" "$stage/usr/share/man/man1" "$stage/usr/share/doc/$name"

install -m 0755 "$builder" "$stage/usr/bin/$name"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/usr/bin/$name"
install -m 0644 "$stub" "$stage/usr/share/$name/sfx-stub.exe"
# The README as the installed builder is called: by its name on PATH.
sed 's#build/host/sfx-build#sfx-build#g' "$root/README.md" > "$stage/usr/share/doc/$name/README.md"
chmod 0644 "$stage/usr/share/doc/$name/README.md"

# The man page from the builder's own --help and --version, with the
# examples, files, exit statuses and related commands of docs/sfx-build.h2m.
help2man --no-info --no-discard-stderr --version-string="$version" --include="$root/docs/sfx-build.h2m" \
  --name="make self-extracting Windows programs from Zip archives and folders" \
  "$stage/usr/bin/$name" > "$stage/usr/share/man/man1/$name.1"
gzip -9n "$stage/usr/share/man/man1/$name.1"

date_r=$(date -R -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)")
printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$name" "$version" "$version" "$maintainer" "$date_r" | gzip -9n > "$stage/usr/share/doc/$name/changelog.gz"
# Machine-readable, with the licence's text from LICENSE indented as the
# format wants it (a blank line becomes " .").
{
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: Kavlor Self-Extractor\nUpstream-Contact: %s\n\n' "$maintainer"
  printf 'Files: *\nCopyright: %s\nLicense: Zlib\n\n' \
    "$(sed -n 's/^Copyright (c) //p' "$root/LICENSE")"
  printf 'License: Zlib\n'
  sed -n '/^This software/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /'
} > "$stage/usr/share/doc/$name/copyright"

# The libraries the builder links, as dpkg-shlibdeps finds them.
shlib_dir=$(mktemp -d)
trap 'rm -rf "$shlib_dir"' EXIT
mkdir -p "$shlib_dir/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" > "$shlib_dir/debian/control"
depends=$(cd "$shlib_dir" && dpkg-shlibdeps -O "$stage/usr/bin/$name" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat > "$stage/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Section: utils
Priority: optional
Homepage: https://kavlor.invalid/
Description: builder of small self-extracting Windows programs
 sfx-build turns a Zip archive or a folder into a tiny 32-bit Windows
 program that checks its own file, shows a small dialog and unzips every
 entry into a folder.  Entry names are judged at build time by the same
 rule the program applies, so a self-extractor never stops half way.
CONTROL
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb="$out/${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
rm -rf "$stage"
echo "$deb"
