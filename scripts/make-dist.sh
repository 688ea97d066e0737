#!/usr/bin/env bash
# The release files in one folder: the Debian package, sfx-build.exe zipped
# with the README and the licences, the stub, and SHA256SUMS over all three.
# usage: make-dist.sh PACKAGE_DIR WIN64_BUILD WIN32_BUILD OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
package_dir=$1 win64=$2 win32=$3 out=$4
shopt -s nullglob
debs=("$package_dir"/sfx-build_*.deb)
[ "${#debs[@]}" -eq 1 ] || { echo "make-dist: expected one .deb in $package_dir (make package)" >&2; exit 1; }
for f in "$win64/sfx-build.exe" "$win32/sfx-stub.exe"; do
  [ -f "$f" ] || { echo "make-dist: $f is missing (make build)" >&2; exit 1; }
done
version=$(basename "${debs[0]}" | sed -E 's/^sfx-build_([^_]+)_.*/\1/')

rm -rf "$out" && mkdir -p "$out"
out=$(cd "$out" && pwd)
cp "${debs[0]}" "$out/"
install -m 0644 "$win32/sfx-stub.exe" "$out/sfx-stub.exe"
# The zip holds its files at its top, with Windows line ends in the texts:
# the builder, the README (calling it by the name it has there), the
# licence, and the notice of libdeflate, which sfx-build.exe carries inside.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$win64/sfx-build.exe" "$stage/sfx-build.exe"
sed 's#build/host/sfx-build#sfx-build.exe#g; s/$/\r/' "$root/README.md" > "$stage/README.txt"
sed 's/$/\r/' "$root/LICENSE" > "$stage/LICENSE.txt"
libdeflate_copyright=/usr/share/doc/libdeflate-dev/copyright
[ -f "$libdeflate_copyright" ] || { echo "make-dist: $libdeflate_copyright is missing (scripts/install-deps.sh build)" >&2; exit 1; }
{ echo "sfx-build.exe holds libdeflate, under these terms:"; echo; cat "$libdeflate_copyright"; } |
  sed 's/$/\r/' > "$stage/THIRD-PARTY.txt"
stamp=$(git -C "$root" log -1 --format=%cd --date=format:%Y%m%d%H%M.%S 2>/dev/null || date +%Y%m%d%H%M.%S)
touch -t "$stamp" "$stage"/*
zip_name="sfx-build-$version-win64.zip"
(cd "$stage" && zip -q -X -9 "$out/$zip_name" sfx-build.exe README.txt LICENSE.txt THIRD-PARTY.txt)
(cd "$out" && sha256sum "$(basename "${debs[0]}")" "$zip_name" sfx-stub.exe > SHA256SUMS)
(cd "$out" && ls -l --time-style=+ | sed 1d)
