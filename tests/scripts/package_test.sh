#!/usr/bin/env bash
# The Debian package as a user meets it: lintian finds no error in it; it
# installs; the installed sfx-build, run from another folder, finds its stub
# and makes a self-extractor that --check accepts; a copy of the builder with
# the stub beside it works too; and removing the package leaves nothing of
# it behind.  Installs and removes a package: needs root.  Every missing part
# fails the test.
# usage: package_test.sh PACKAGE_DIR
set -u
fail() { echo "package test: FAIL: $*"; echo "0 passed, 1 failed"; exit 1; }
[ "$#" -eq 1 ] || fail "usage: $0 PACKAGE_DIR"
[ "$(id -u)" -eq 0 ] || fail "installing a package needs root"
shopt -s nullglob
debs=("$1"/sfx-build_*.deb)
[ "${#debs[@]}" -eq 1 ] || fail "expected one sfx-build_*.deb in $1, found ${#debs[@]} (make package)"
deb=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")
for tool in dpkg lintian; do command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh test)"; done

passed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
scratch=$(mktemp -d)
cleanup() {
  dpkg -s sfx-build >/dev/null 2>&1 && dpkg --purge sfx-build >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT

lintian --fail-on error --tag-display-limit 0 "$deb" > "$scratch/lintian.txt" 2>&1 ||
  { cat "$scratch/lintian.txt"; fail "lintian reports errors"; }
ok "lintian reports no errors ($(grep -c . "$scratch/lintian.txt") notes)"

if dpkg -s sfx-build >/dev/null 2>&1; then
  echo "package test: sfx-build was installed before the test: removing it first"
  dpkg --purge sfx-build >/dev/null || fail "cannot remove the sfx-build installed before"
fi
dpkg -i "$deb" > "$scratch/install.txt" 2>&1 || { cat "$scratch/install.txt"; fail "dpkg -i $deb"; }
dpkg -L sfx-build > "$scratch/files.txt" || fail "dpkg -L after install"
for f in /usr/bin/sfx-build /usr/share/sfx-build/sfx-stub.exe /usr/share/man/man1/sfx-build.1.gz \
         /usr/share/doc/sfx-build/README.md /usr/share/doc/sfx-build/copyright; do
  [ -f "$f" ] || fail "the package installed no $f"
done
zcat /usr/share/man/man1/sfx-build.1.gz > "$scratch/man.1"
grep -q 'codepage' "$scratch/man.1" || fail "the man page lacks the options of --help"
for section in SYNOPSIS EXAMPLES FILES '"EXIT STATUS"' '"SEE ALSO"'; do
  grep -qx "\.SH $section" "$scratch/man.1" || fail "the man page has no section $section"
done
# Each usage line a synopsis of its own, not run together.
[ "$(sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' "$scratch/man.1" | grep -c '^\.B sfx-build')" -eq 3 ] ||
  fail "the man page's synopsis does not give the three usages apart"
grep -q '^License: Zlib$' /usr/share/doc/sfx-build/copyright ||
  fail "the copyright file names no zlib licence"
grep -q 'Permission is granted to anyone to use this software' /usr/share/doc/sfx-build/copyright ||
  fail "the copyright file lacks the licence's text"
grep -q 'build/host/sfx-build' /usr/share/doc/sfx-build/README.md &&
  fail "the installed README points at the build tree's builder"
ok "dpkg -i installs sfx-build, the stub, the man page (with its examples, files and exit statuses), the README and the zlib licence"

# Run from a folder that has nothing of the build in it, by the name on PATH.
mkdir -p "$scratch/work/in/docs"
echo "hello" > "$scratch/work/in/readme.txt"
echo "more" > "$scratch/work/in/docs/more.txt"
version_text=$(cd "$scratch/work" && PATH=/usr/bin:/bin sfx-build --version) || fail "sfx-build --version"
[[ "$version_text" == *"/usr/share/sfx-build/sfx-stub.exe"* ]] ||
  fail "the installed sfx-build names another stub: $version_text"
(cd "$scratch/work" && PATH=/usr/bin:/bin sfx-build --quiet in out.exe) > "$scratch/build.txt" 2>&1 ||
  { cat "$scratch/build.txt"; fail "the installed sfx-build made no self-extractor"; }
(cd "$scratch/work" && sfx-build --check out.exe) > "$scratch/check.txt" 2>&1 ||
  { cat "$scratch/check.txt"; fail "--check refuses what the installed sfx-build made"; }
grep -q "will extract every entry" "$scratch/check.txt" || fail "--check does not say the program will extract"
ok "the installed sfx-build makes a self-extractor from another folder ($(echo $version_text))"

# A copy elsewhere, with the stub beside it.
mkdir -p "$scratch/copy"
cp /usr/bin/sfx-build /usr/share/sfx-build/sfx-stub.exe "$scratch/copy/"
mkdir -p "$scratch/work/by-copy"
(cd "$scratch/work" && "$scratch/copy/sfx-build" --quiet in by-copy/out.exe) > "$scratch/copy.txt" 2>&1 ||
  { cat "$scratch/copy.txt"; fail "a copy of sfx-build with the stub beside it made nothing"; }
cmp -s "$scratch/work/out.exe" "$scratch/work/by-copy/out.exe" || fail "the copy made other bytes than the installed builder"
ok "a copy of sfx-build with the stub beside it makes the same file"

dpkg --purge sfx-build > "$scratch/remove.txt" 2>&1 || { cat "$scratch/remove.txt"; fail "dpkg --purge sfx-build"; }
dpkg -s sfx-build >/dev/null 2>&1 && fail "dpkg still lists sfx-build after removal"
while IFS= read -r path; do
  case "$path" in /usr/bin/sfx-build|/usr/share/sfx-build*|/usr/share/doc/sfx-build*|/usr/share/man/man1/sfx-build*)
    [ -e "$path" ] && fail "$path is left after removal";;
  esac
done < "$scratch/files.txt"
ok "removing the package leaves none of its files"

echo "$passed passed, 0 failed"
