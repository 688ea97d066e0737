"""Wine cases: how a run ends: a damaged entry named and its file removed, the exit codes a
script sees, and the publisher's own dialog (no archive-tool button, their About text)."""
from harness import *  # noqa: F401,F403

# The program's own exit codes (src/base/exit_codes.h, the README's table).
EXIT_NOT_RUN = 0x20000001
EXIT_FAILED = 0x20000003
IDC_ABOUT = control("IDC_ABOUT")
IDC_HELP = control("IDC_HELP")


def text_300k():
    """300,000 bytes of numbered lines: Deflate gets it down to a few dozen KiB."""
    lines, size, n = [], 0, 0
    while size < 300000:
        line = b"line %06d of the long text, with a few words that repeat and repeat\n" % n
        lines.append(line)
        size += len(line)
        n += 1
    return b"".join(lines)[:300000]


def flip_in_entry(exe, name, count=4):
    """Flips `count` bytes in the middle of the entry's stored data, in the
    finished file (the archive lies after what the self-test covers)."""
    data = bytearray(open(exe, "rb").read())
    at = data.find(b"PK\x03\x04")
    while at >= 0:
        name_len, extra_len = struct.unpack_from("<HH", data, at + 26)
        if bytes(data[at + 30:at + 30 + name_len]) == name.encode():
            break
        at = data.find(b"PK\x03\x04", at + 4)
    check(at >= 0, "no local header for %s" % name)
    compressed = struct.unpack_from("<I", data, at + 18)[0]
    middle = at + 30 + name_len + extra_len + compressed // 2
    for i in range(count):
        data[middle + i] ^= 0xFF
    with open(exe, "wb") as f:
        f.write(bytes(data))


@case("a damaged Deflate entry (4 bytes flipped in a 300 kB text): named, its half-written file removed, exit failed")
def case_damaged_entry(s):
    d0 = fresh_dir("damaged-entry")
    src = os.path.join(d0, "src")
    write_tree(src, {"a-first.txt": b"first\r\n", "long/text-300k.txt": text_300k(), "z-last.txt": b"last\r\n"},
               time.mktime((2022, 3, 4, 5, 6, 8, 0, 0, -1)))
    zpath = os.path.join(d0, "infozip.zip")
    # Info-ZIP stores in the order given: the long text between the other two.
    subprocess.run(["zip", "-q", "-X", zpath, "a-first.txt", "long/text-300k.txt", "z-last.txt"], cwd=src,
                   check=True, timeout=60)
    for label, inp in (("Info-ZIP archive", zpath), ("folder build", src)):
        d = fresh_dir("damaged-entry", label.split()[0])
        exe = build_sfx(inp, os.path.join(d, "pack.exe"))
        flip_in_entry(exe, "long/text-300k.txt")
        out = os.path.join(d, "out")
        lines = expect_ok(s.robot(
            "run", '"%s" -auto %s' % (win_path(exe), win_path(out)),
            "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "exit", WINDOW_MS), label)
        shown = box_text(dumps(lines)[0])
        named = text("STR_DAMAGED_ENTRY", win_path(os.path.join(out, "long", "text-300k.txt")))
        check(shown == named, "%s: the box says %r" % (label, shown))
        check("EXIT %d" % EXIT_FAILED in lines, "%s: exit %s" % (label, [l for l in lines if l.startswith("EXIT")]))
        check(not os.path.exists(os.path.join(out, "long", "text-300k.txt")), "%s: the half-written file stays" % label)
        check(os.path.isfile(os.path.join(out, "a-first.txt")), "%s: the entry before it is missing" % label)
        check(not os.path.exists(os.path.join(out, "z-last.txt")), "%s: the run went on past the damage" % label)


@case("exit codes: 0 after a complete unattended run, not-run after Close, failed after a wrong password")
def case_exit_codes(s):
    zpath = Built.get(make_zip_infozip)
    d = fresh_dir("exit-codes")
    exe = build_sfx(zpath, os.path.join(d, "pack.exe"))
    rc, lines = run_auto(s, exe, " -auto %s" % win_path(os.path.join(d, "out")))
    check("EXIT 0" in expect_ok((rc, lines), "complete run"), "complete run: %s" % lines[-3:])
    lines = expect_ok(s.robot("run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS,
                              "click", IDCANCEL, "exit", WINDOW_MS), "closed")
    check("EXIT %d" % EXIT_NOT_RUN in lines, "closed: %s" % lines[-3:])
    locked = build_sfx(sample_source(fresh_dir("exit-codes", "locked")), os.path.join(d, "locked.exe"),
                       "--password", "right")
    lines = expect_ok(s.robot(
        "run", '"%s" -auto %s' % (win_path(locked), win_path(os.path.join(d, "locked-out"))),
        "waitctl", table_entry("dialogs", "PASSWORD")["title"], IDC_PASSWORD, WINDOW_MS,
        "settext", IDC_PASSWORD, "wrong", "click", IDOK,
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "exit", WINDOW_MS), "wrong password")
    check("EXIT %d" % EXIT_FAILED in lines, "wrong password: %s" % lines[-3:])


@case("--no-tool-button and --about: the column closes up, About shows the publisher's text (screenshot)")
def case_publisher_dialog(s):
    zpath = Built.get(make_zip_infozip)
    d = fresh_dir("publisher-dialog")
    plain = build_sfx(zpath, os.path.join(d, "plain.exe"))
    about = "Example Tools 2.0\n(c) Example Ltd.\nsupport@example.com"
    own = build_sfx(zpath, os.path.join(d, "own.exe"), "--no-tool-button", "--about", about,
                    "--title", "Example Tools")
    column = (IDOK, IDC_RUN_TOOL, IDCANCEL, IDC_ABOUT, IDC_HELP)

    def rects(lines):
        found = {}
        for l in lines:
            if l.startswith("RECT "):
                f = l.split()
                found[int(f[1])] = tuple(int(v) for v in f[2:])
        return found

    cmds = ["run", '"%s"' % win_path(plain), "waitctl", caption_for(plain), IDC_FOLDER, WINDOW_MS, "move", 0, 0]
    for c in column:
        cmds += ["rect", c]
    before = rects(expect_ok(s.robot(*(cmds + ["click", IDCANCEL, "exit", WINDOW_MS])), "plain dialog"))
    check(len(before) == len(column), "plain dialog: %r" % before)

    shot, done = os.path.join(d, "no-tool-button.png"), os.path.join(d, "shot-taken")

    def on_line(line):
        if line.startswith("PAUSE "):
            subprocess.run(["import", "-display", s.display, "-window", "root", shot], timeout=60, check=False)
            open(done, "w").close()

    cmds = ["run", '"%s"' % win_path(own), "waitctl", caption_for(own), IDC_FOLDER, WINDOW_MS, "move", 0, 0,
            "dump"]
    for c in (IDOK, IDCANCEL, IDC_ABOUT, IDC_HELP):
        cmds += ["rect", c]
    cmds += ["sleep", 1000, "pause", win_path(done), 120000,
             "click", IDC_ABOUT, "waitctl", "Example Tools", MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK,
             "gone", WINDOW_MS, "waitctl", caption_for(own), IDC_FOLDER, WINDOW_MS, "click", IDCANCEL,
             "exit", WINDOW_MS]
    lines = expect_ok(s.robot(*cmds, on_line=on_line), "own dialog")
    after, ds = rects(lines), dumps(lines)
    tool = ds[0][1].get(IDC_RUN_TOOL)
    check(tool is None or tool["visible"] != "1", "the tool button is shown: %r" % tool)
    check(after[IDOK] == before[IDOK], "Unzip moved: %r -> %r" % (before[IDOK], after[IDOK]))
    for moved, into in ((IDCANCEL, IDC_RUN_TOOL), (IDC_ABOUT, IDCANCEL), (IDC_HELP, IDC_ABOUT)):
        check(after[moved] == before[into], "button %d at %r, not at %r" % (moved, after[moved], before[into]))
    check(box_text(ds[1]) == about.replace("\n", "\r\n") or box_text(ds[1]) == about,
          "About says %r" % box_text(ds[1]))
    check(ds[1][0] == "Example Tools", "About's caption %r" % ds[1][0])
    check(os.path.exists(shot), "no screenshot")
