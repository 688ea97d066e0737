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


JAPANESE_LOCALE = "ja_JP.UTF-8"
# Characters whose second byte in code page 932 is 0x5C, the backslash:
# \u30bd 83 5C, \u8868 95 5C, \u4e88 97 5C, \u80fd 94 5C.
CP932_FILES = {
    "\u8868": b"a file named with one character that ends in 0x5C\r\n",
    "\u30bd\u30d5\u30c8/\u8868.txt": b"folder and file both end in 0x5C\r\n" * 20,
    "\u30bd/\u4e88\u5b9a\u8868.txt": b"a folder of one such character\r\n",
    "\u30bd\u30d5\u30c8/\u80fd\u529b/\u30bd.dat": bytes(range(256)) * 8,
}


class WineLocale:
    """The Wine server and programs under another Unix locale, from which
    Wine takes the ANSI code page; the suite's own one again afterwards."""

    def __init__(self, session, name):
        self.session, self.name, self.saved = session, name, None

    def __enter__(self):
        listed = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, timeout=30).stdout.decode(errors="replace")
        wanted = self.name.lower().replace("-", "")
        check(wanted in listed.lower().replace("-", "").split(),
              "the locale %s is missing (scripts/install-deps.sh test makes it)" % self.name)
        self.saved = dict(self.session.env)
        self.session.env.update(LANG=self.name, LC_ALL=self.name)
        self.session.restart_wine()
        return self

    def __exit__(self, *exc):
        self.session.env.clear()
        self.session.env.update(self.saved)
        self.session.restart_wine()
        # The prefix's registry keeps the code page of the last program that
        # started: one program under the suite's own locale puts it back, and
        # the server writes it out when it ends (ansi_code_page reads the file).
        try:
            self.session.wine_cmd("cmd", "/c", "exit")
        except (subprocess.TimeoutExpired, OSError):
            pass
        self.session.restart_wine()
        return False


@case("code page 932: a program named \u30bd\u30d5\u30c8\u8868.exe unzips names whose second bytes are backslashes")
def case_cp932_names(s):
    d = fresh_dir("cp932-names")
    src = os.path.join(d, "src")
    for name, data in CP932_FILES.items():
        full = os.path.join(src, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    exe = build_sfx(src, os.path.join(d, "\u30bd\u30d5\u30c8\u8868.exe"), "--codepage", "932")
    out = os.path.join(d, "out")
    with WineLocale(s, JAPANESE_LOCALE):
        lines = expect_ok(run_auto(s, exe, " -auto %s" % win_path(out)), "-auto under code page 932")
    # The robot prints captions in the ANSI code page.
    seen = [unescape(l[len("SEEN "):]).encode("latin-1").decode("cp932", "replace") for l in lines if l.startswith("SEEN ")]
    check(caption_for(exe) in seen, "caption %s expected, seen %s" % (caption_for(exe), seen))
    got = tree_listing(out) if os.path.isdir(out) else {}
    check(sorted(got) == sorted(CP932_FILES), "names %s, expected %s" % (sorted(got), sorted(CP932_FILES)))
    for name, data in CP932_FILES.items():
        check(got[name][0] == data, "bytes differ in %s" % name)
