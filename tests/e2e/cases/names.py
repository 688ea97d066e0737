"""Wine cases: entry names in the ANSI code page."""
from harness import *  # noqa: F401,F403


UTF8_FILES = {
    "caf\u00e9.txt": b"accented\r\n",
    "Gr\u00f6\u00dfe/\u00dcbung.txt": b"folder and file both accented\r\n",
    "prix 5 \u20ac.txt": b"a euro sign\r\n" * 50,
    "na\u00efve r\u00e9sum\u00e9.txt": b"",
}


def ansi_code_page(s):
    """The prefix's ANSI code page as Wine records it (read from the
    registry file: starting a Wine program for it is slow under emulation)."""
    try:
        with open(os.path.join(s.env.get("WINEPREFIX", ""), "system.reg"), encoding="latin-1") as f:
            for line in f:
                if line.startswith('"ACP"='):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return "?"


@case("UTF-8 names: accented names and a euro sign, from a Python archive and from a folder, unzip under their own names")
def case_utf8_names(s):
    acp = ansi_code_page(s)
    check(acp == "1252", "the prefix's ANSI code page is %s, the case expects 1252" % acp)
    d = fresh_dir("utf8-names")
    src = os.path.join(d, "src")
    zpath = os.path.join(d, "names.zip")
    with zipfile.ZipFile(zpath, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in sorted(UTF8_FILES.items()):
            z.writestr(name, data)
            full = os.path.join(src, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
    marked = [i.filename for i in zipfile.ZipFile(zpath).infolist() if i.flag_bits & 0x800]
    check(len(marked) == len(UTF8_FILES), "Python marks its non-ASCII names as UTF-8: %s" % marked)
    for label, inp in (("archive", zpath), ("folder", src)):
        exe = build_sfx(inp, os.path.join(d, "%s.exe" % label))
        out = os.path.join(d, "out-%s" % label)
        expect_ok(run_auto(s, exe, " -auto %s" % win_path(out)), label)
        got = tree_listing(out) if os.path.isdir(out) else {}
        check(sorted(got) == sorted(UTF8_FILES), "%s: names %s, expected %s" % (label, sorted(got), sorted(UTF8_FILES)))
        for name, data in UTF8_FILES.items():
            check(got[name][0] == data, "%s: bytes differ in %s" % (label, name))


@case("code page: a --folder typed in UTF-8 (C:\\M\u00fcller-style) is where an --auto run unzips, under that very name")
def case_folder_in_code_page(s):
    acp = ansi_code_page(s)
    check(acp == "1252", "the prefix's ANSI code page is %s, the case expects 1252" % acp)
    zpath = Built.get(make_zip_infozip)
    d = fresh_dir("folder-code-page")
    out = os.path.join(d, "M\u00fcller Gr\u00fc\u00dfe")
    exe = build_sfx(zpath, os.path.join(d, "pack.exe"), "--auto", "--folder", win_path(out))
    expect_ok(run_auto(s, exe, ""), "auto run into the --folder")
    check(os.path.isdir(out), "no folder %r; made instead: %s" % (out, sorted(os.listdir(d))))
    compare_with_unzip(zpath, out, d)
