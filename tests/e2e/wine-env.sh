#!/usr/bin/env bash
# Sourced by the end-to-end scripts (run.sh, demo.sh, screenshots.sh); also
# runnable on its own to prepare everything once.
#
# Makes Wine run 32-bit Windows programs on this machine and exports what the
# scripts need:
#   E2E_ROOT E2E_DIR   the repository and build/e2e
#   E2E_WINE           the 32-bit Wine loader
#   E2E_WINESERVER     the Wine server (the native 64-bit one under emulation)
#   WINEPREFIX         a private 32-bit prefix under build/e2e/prefix
#   E2E_ROBOT E2E_TESTAPP  the robot and the small test program (Windows .exe)
#   E2E_VERINFO        prints a file's version information (Windows .exe)
#
# Some hosts run 64-bit code only: the kernel refuses i386 programs with
# "Exec format error" and no 32-bit code segment works, so neither Wine's
# 32-bit loader nor its 64-bit loader in WoW64 mode can run a 32-bit program.
# There we run the 32-bit loader under user-mode emulation (Debian's
# qemu-user-static, registered with binfmt_misc for i386 programs; that needs
# root once) and preload a small fix for the emulator's mmap (mmap_shim.c).
# The Wine server is kept out of the emulator: Debian's wine64 package brings
# a native 64-bit server that 32-bit clients talk to as well (same protocol).
# The 32-bit server under the emulator now and then dies in the middle of a
# run ("wine client error: recvmsg: Connection reset by peer", also during
# the first wineboot) or leaves a program to end without a word: 5 of 60
# unattended runs failed so.  With the native server 180 of 180 passed, and
# the suite takes about a third less time.
# On an ordinary x86-64 host with i386 support none of that is done.
#
# Every step is idempotent and every wait is bounded.

E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
E2E_DIR="$E2E_ROOT/build/e2e"
E2E_WINE=/usr/lib/wine/wine
E2E_WINESERVER=/usr/lib/wine/wineserver
E2E_EMULATED=0
export E2E_ROOT E2E_DIR E2E_WINE E2E_WINESERVER

e2e_say() { echo "e2e: $*" >&2; }

e2e_i386_runs() { "$E2E_WINE" --version >/dev/null 2>&1; }

e2e_setup_i386() {
  if [ ! -x "$E2E_WINE" ]; then
    e2e_say "no 32-bit Wine loader at $E2E_WINE (packages wine, wine32:i386)"; return 1
  fi
  if e2e_i386_runs; then
    # Either native i386 support or our emulator registration from earlier.
    [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && E2E_EMULATED=1
    return 0
  fi
  local qemu=/usr/bin/qemu-i386-static
  if [ ! -x "$qemu" ]; then
    e2e_say "this host cannot run i386 programs and $qemu is missing (package qemu-user-static)"; return 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    e2e_say "registering the i386 emulator needs root once (binfmt_misc)"; return 1
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || { e2e_say "cannot mount binfmt_misc"; return 1; }
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    # i386 ELF executables and shared objects (type 2 or 3, machine 3).
    # F: the kernel opens the emulator now, so it also works inside other
    # mount namespaces.
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' \
      > /proc/sys/fs/binfmt_misc/register || { e2e_say "binfmt registration refused"; return 1; }
  fi
  echo 1 > /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null || true
  if ! e2e_i386_runs; then
    e2e_say "the 32-bit Wine loader still does not start under $qemu"; return 1
  fi
  E2E_EMULATED=1
}

# Under emulation: the server must be the native one (see above).  Debian's
# loader starts /usr/lib/wine/wineserver, a script that takes wineserver64
# when it is installed; the scripts here start and stop that one directly.
e2e_setup_server() {
  local native=/usr/lib/wine/wineserver64
  if [ ! -x "$native" ]; then
    e2e_say "no native Wine server at $native (package wine64): the 32-bit one under the emulator is not reliable"
    return 1
  fi
  E2E_WINESERVER=$native
  export E2E_WINESERVER
}

e2e_build_shim() {
  local out="$E2E_DIR/shim" src="$E2E_ROOT/tests/e2e/mmap_shim.c"
  local so32="$out/lib/i386-linux-gnu/libe2emmap.so" so64="$out/lib/x86_64-linux-gnu/libe2emmap.so"
  mkdir -p "$(dirname "$so32")" "$(dirname "$so64")"
  if [ ! -f "$so32" ] || [ "$src" -nt "$so32" ]; then
    gcc -m32 -O2 -fPIC -shared -nostdlib -fno-stack-protector -o "$so32" "$src" || return 1
  fi
  if [ ! -f "$so64" ] || [ "$src" -nt "$so64" ]; then
    gcc -O2 -fPIC -shared -nostdlib -o "$so64" "$src" || return 1
  fi
  # ld.so expands $LIB per architecture: the 32-bit loader gets the fix,
  # 64-bit programs (the server, shells) get the empty library.
  export LD_PRELOAD="$out/\$LIB/libe2emmap.so"
}

e2e_build_tools() {
  local cc=i686-w64-mingw32-gcc
  mkdir -p "$E2E_DIR"
  E2E_ROBOT="$E2E_DIR/robot.exe"
  E2E_TESTAPP="$E2E_DIR/testapp.exe"
  if [ ! -f "$E2E_ROBOT" ] || [ "$E2E_ROOT/tests/e2e/robot/robot.c" -nt "$E2E_ROBOT" ]; then
    $cc -O2 -Wall -o "$E2E_ROBOT" "$E2E_ROOT/tests/e2e/robot/robot.c" -luser32 -lgdi32 || return 1
  fi
  if [ ! -f "$E2E_TESTAPP" ] || [ "$E2E_ROOT/tests/e2e/testapp/testapp.c" -nt "$E2E_TESTAPP" ]; then
    $cc -O2 -Wall -mwindows -o "$E2E_TESTAPP" "$E2E_ROOT/tests/e2e/testapp/testapp.c" -luser32 || return 1
  fi
  E2E_VERINFO="$E2E_DIR/verinfo.exe"
  if [ ! -f "$E2E_VERINFO" ] || [ "$E2E_ROOT/tests/e2e/verinfo/verinfo.c" -nt "$E2E_VERINFO" ]; then
    $cc -O2 -Wall -o "$E2E_VERINFO" "$E2E_ROOT/tests/e2e/verinfo/verinfo.c" -lversion || return 1
  fi
  export E2E_ROBOT E2E_TESTAPP E2E_VERINFO
}

e2e_wineserver_stop() {
  # Ends this prefix's server and every Wine process in it; bounded.
  timeout 60 "$E2E_WINESERVER" -k >/dev/null 2>&1 || true
  timeout 30 "$E2E_WINESERVER" -w >/dev/null 2>&1 || true
}

e2e_setup_prefix() {
  export WINEPREFIX="$E2E_DIR/prefix" WINEARCH=win32
  export WINEDEBUG="${WINEDEBUG:--all}"
  # No menu entries, no Mono or Gecko installers in the private prefix.
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  [ -f "$WINEPREFIX/.e2e-ready" ] && return 0
  e2e_say "creating the Wine prefix $WINEPREFIX (once; slow under emulation)"
  rm -rf "$WINEPREFIX"
  local display_saved="${DISPLAY-}"
  unset DISPLAY
  # Started here, so wineboot talks to the server chosen above (it needs
  # the prefix's folder).
  mkdir -p "$WINEPREFIX"
  timeout 60 "$E2E_WINESERVER" -p >/dev/null 2>&1
  timeout 900 "$E2E_WINE" wineboot -i >"$E2E_DIR/prefix-boot.log" 2>&1
  local rc=$?
  e2e_wineserver_stop
  [ -n "$display_saved" ] && export DISPLAY="$display_saved"
  if [ $rc -ne 0 ] || [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
    e2e_say "wineboot failed (rc $rc); see $E2E_DIR/prefix-boot.log"; return 1
  fi
  touch "$WINEPREFIX/.e2e-ready"
}

# Wine draws the caption's buttons with its Marlett font: without it the
# close box shows an "r".  Under the emulator Wine does not load the fonts
# of its own data folder (fonts-wine), so the prefix gets Marlett in its
# Windows fonts folder, where it is found.  Every run, so an older prefix
# gets it too.
e2e_prefix_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" wine_fonts=/usr/share/wine/fonts
  [ -f "$fonts/marlett.ttf" ] && return 0
  if [ ! -f "$wine_fonts/marlett.ttf" ]; then
    e2e_say "no $wine_fonts/marlett.ttf (Debian package fonts-wine); caption buttons show letters"
    return 0
  fi
  mkdir -p "$fonts" && cp "$wine_fonts/marlett.ttf" "$fonts/"
}

e2e_setup_all() {
  mkdir -p "$E2E_DIR"
  e2e_setup_i386 || return 1
  if [ "$E2E_EMULATED" = 1 ]; then
    e2e_build_shim || return 1
    e2e_setup_server || return 1
  fi
  export E2E_EMULATED
  e2e_build_tools || return 1
  e2e_setup_prefix || return 1
  e2e_prefix_fonts
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  e2e_setup_all || exit 1
  echo "e2e: ready (emulated=$E2E_EMULATED, prefix $WINEPREFIX)"
fi
