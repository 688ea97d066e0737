"""Wine cases: sfx-build.exe, the builder for Windows, against the Linux builder.

The Windows builder is a 64-bit program: it runs under 64-bit Wine, which
runs natively here, in a 64-bit prefix of its own (made on first use).  The
self-extractor it makes runs in the suite's 32-bit prefix like any other.
Both builders run with the same working folder, relative paths and
environment, so that their files and messages can be compared byte for byte.
"""
from harness import *  # noqa: F401,F403

WINE64 = os.environ.get("E2E_WINE64", "/usr/lib/wine/wine64")
WINESERVER64 = os.environ.get("E2E_WINESERVER64", "/usr/lib/wine/wineserver64")
SFX_BUILD_EXE = os.environ.get("SFX_BUILD_EXE", os.path.join(ROOT, "build", "win64", "sfx-build.exe"))
PREFIX64 = os.path.join(os.path.dirname(WORK), "prefix64")

NAMED_FILES = {
    "caf\u00e9.txt": b"accented\r\n",
    "Gr\u00f6\u00dfe/\u00dcbung.txt": b"folder and file both accented\r\n" * 30,
}


def wine64_env():
    env = dict(os.environ)
    env.update(WINEPREFIX=PREFIX64, WINEARCH="win64", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    return env


def run_builder(command, cwd, timeout=300):
    """(exit code, stdout bytes, stderr bytes) of one builder run."""
    res = subprocess.run(command, cwd=cwd, env=wine64_env() if command[0] == WINE64 else None,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return res.returncode, res.stdout, res.stderr


def windows_builder(cwd, *args):
    for path, what in ((WINE64, "64-bit Wine (package wine64)"), (SFX_BUILD_EXE, "sfx-build.exe (make build)")):
        check(os.path.exists(path), "%s is missing: %s" % (what, path))
    if not os.path.exists(os.path.join(PREFIX64, "system.reg")):
        # Wine says on stderr that it made the prefix: not in a builder's
        # message that a case compares.
        run_builder([WINE64, "cmd", "/c", "exit"], cwd)
    return run_builder([WINE64, SFX_BUILD_EXE] + list(args), cwd)


def linux_builder(cwd, *args):
    return run_builder([SFX_BUILD, "--stub", SFX_STUB] + list(args), cwd)


def stop_wine64():
    try:
        subprocess.run([WINESERVER64, "-k"], env=wine64_env(), timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except (subprocess.TimeoutExpired, OSError):
        pass


def same_file(a, b, what):
    with open(a, "rb") as f, open(b, "rb") as g:
        left, right = f.read(), g.read()
    if left != right:
        first = next((i for i in range(min(len(left), len(right))) if left[i] != right[i]), min(len(left), len(right)))
        raise CaseFailure("%s: the builders' files differ (%d and %d bytes, first at offset %d)"
                          % (what, len(left), len(right), first))


def sample_with_names(path):
    files = sample_tree(path)
    named = write_tree(path, NAMED_FILES, time.mktime((2022, 2, 3, 4, 5, 6, 0, 0, -1)))
    return sorted(files + named)


@case("Windows builder: same bytes as the Linux builder for a folder and for a zip; --version, --check")
def case_windows_builder_same_bytes(s):
    d = fresh_dir("windows-builder", "bytes")
    sample_with_names(os.path.join(d, "in"))
    make_zip_python(os.path.join(d, "in"), os.path.join(d, "in.zip"))
    for sub in ("linux", "windows"):
        os.makedirs(os.path.join(d, sub))
    try:
        rc, out, err = windows_builder(d, "--version")
        check(rc == 0, "sfx-build.exe --version: exit %d %r" % (rc, err))
        rc, linux_version, _ = linux_builder(d, "--version")
        check(out.splitlines()[0] == linux_version.splitlines()[0],
              "versions differ: %r and %r" % (out.splitlines()[0], linux_version.splitlines()[0]))
        check(b"built into sfx-build" in out, "sfx-build.exe does not name its built-in stub: %r" % out)
        for label, inp, options in (("folder", "in", []), ("zip", "in.zip", []),
                                    ("folder, level 6, a title", "in", ["--level", "6", "--title", "Caf\u00e9"])):
            rc, _, err = linux_builder(d, *options, inp, "linux/out.exe")
            check(rc == 0, "%s: the Linux builder failed: %r" % (label, err))
            rc, _, err = windows_builder(d, *options, inp, "windows/out.exe")
            check(rc == 0, "%s: sfx-build.exe failed: %r" % (label, err))
            same_file(os.path.join(d, "linux", "out.exe"), os.path.join(d, "windows", "out.exe"), label)
            rc, report, err = windows_builder(d, "--check", "windows/out.exe")
            check(rc == 0 and b"will extract every entry" in report,
                  "%s: sfx-build.exe --check: exit %d\n%s%s" % (label, rc, report.decode(errors="replace"),
                                                                err.decode(errors="replace")))
        # What --check says of a damaged file, and its exit code, are the same too.
        damaged = os.path.join(d, "windows", "out.exe")
        with zipfile.ZipFile(damaged) as z:
            info = z.getinfo("bin/noise.bin")
        patch(damaged, info.header_offset + 30 + len(info.filename) + 100, b"\x5a\xa5")
        shutil.copy(os.path.join(d, "windows", "out.exe"), os.path.join(d, "linux", "out.exe"))
        linux = linux_builder(d, "--check", "linux/out.exe")
        windows = windows_builder(d, "--check", "linux/out.exe")
        check(linux[0] == windows[0] == 1, "--check of a damaged file: exit %d and %d" % (linux[0], windows[0]))
        check(linux[1].replace(b"\r\n", b"\n") == windows[1].replace(b"\r\n", b"\n"),
              "--check reports differ:\n%s\n%s" % (linux[1].decode(errors="replace"), windows[1].decode(errors="replace")))
    finally:
        stop_wine64()


@case("Windows builder: a name the code page lacks is refused with the Linux builder's line, never replaced")
def case_windows_builder_refused_names(s):
    d = fresh_dir("windows-builder", "names")
    # U+2215 DIVISION SLASH would become '/' by best fit; U+4E2D is in no
    # Western code page; U+00DC is not in code page 936.
    cases = (("slash", "a\u2215b.txt", "1252"), ("han", "\u4e2d\u6587.txt", "1252"), ("umlaut", "\u00dcbung.txt", "936"))
    try:
        for label, name, codepage in cases:
            folder = os.path.join(d, label)
            os.makedirs(folder)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"x")
            linux = linux_builder(d, "--codepage", codepage, label, label + "-linux.exe")
            windows = windows_builder(d, "--codepage", codepage, label, label + "-windows.exe")
            check(linux[0] == 1 and windows[0] == 1, "%s: exit %d and %d" % (label, linux[0], windows[0]))
            linux_line = linux[2].replace(b"\r\n", b"\n").decode()
            windows_line = windows[2].replace(b"\r\n", b"\n").decode()
            check(("which code page %s cannot hold" % codepage) in linux_line, "%s: %r" % (label, linux_line))
            check(linux_line == windows_line, "%s: the lines differ:\n    %r\n    %r" % (label, linux_line, windows_line))
            check(not os.path.exists(os.path.join(d, label + "-windows.exe")), "%s: sfx-build.exe left a file" % label)
        # Through a zip the same: a name marked UTF-8 goes through the same conversion.
        with zipfile.ZipFile(os.path.join(d, "slash.zip"), "w") as z:
            z.writestr("a\u2215b.txt", b"x")
        linux = linux_builder(d, "slash.zip", "zip-linux.exe")
        windows = windows_builder(d, "slash.zip", "zip-windows.exe")
        check(linux[0] == windows[0] == 1, "zip: exit %d and %d" % (linux[0], windows[0]))
        check(linux[2].replace(b"\r\n", b"\n") == windows[2].replace(b"\r\n", b"\n"),
              "zip: the lines differ:\n    %r\n    %r" % (linux[2], windows[2]))
    finally:
        stop_wine64()


@case("Windows builder: the self-extractor it makes unzips under Wine")
def case_windows_builder_program_runs(s):
    d = fresh_dir("windows-builder", "runs")
    expected = sample_with_names(os.path.join(d, "in"))
    try:
        rc, _, err = windows_builder(d, "--auto", "in", "made-on-windows.exe")
        check(rc == 0, "sfx-build.exe failed: %r" % err)
    finally:
        stop_wine64()
    out = os.path.join(d, "out")
    expect_ok(run_auto(s, os.path.join(d, "made-on-windows.exe"), " -auto %s" % win_path(out)), "run")
    got = tree_listing(out) if os.path.isdir(out) else {}
    check(sorted(got) == sorted(expected), "unzipped %s, expected %s" % (sorted(got), sorted(expected)))
    for rel in expected:
        with open(os.path.join(d, "in", rel), "rb") as f:
            check(got[rel][0] == f.read(), "bytes differ in %s" % rel)
