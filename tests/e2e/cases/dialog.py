"""Wine cases: the main dialog and its questions: intro, captions, overwrite, folders, version gate, Browse, meter, closing."""
from harness import *  # noqa: F401,F403


@case("intro message: OK; OK/Cancel with Cancel; Yes/No with Yes and with No")
def case_intro(s):
    zpath = Built.get(make_zip_infozip)
    table = [
        # options, button to press, dialog expected afterwards, buttons shown
        ([], IDOK, True, {IDOK: "OK"}),
        (["--intro-ask", "--intro-okcancel"], IDCANCEL, False, {IDOK: "OK", IDCANCEL: "Cancel"}),
        (["--intro-okcancel"], IDOK, True, {IDOK: "OK", IDCANCEL: "Cancel"}),  # alone it still asks
        (["--intro-ask"], IDYES, True, {IDYES: "&Yes", IDNO: "&No"}),
        (["--intro-ask"], IDNO, False, {IDYES: "&Yes", IDNO: "&No"}),
    ]
    for n, (options, press, goes_on, buttons) in enumerate(table):
        d = fresh_dir("intro", str(n))
        exe = build_sfx(zpath, os.path.join(d, "pack.exe"), "--intro", "Welcome to the sample", *options)
        cmds = ["run", '"%s"' % win_path(exe), "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", press]
        if goes_on:
            cmds += ["waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "click", IDCANCEL]
        cmds += ["exit", WINDOW_MS]
        ds = dumps(expect_ok(s.robot(*cmds), "intro %s" % options))
        check(box_text(ds[0]) == "Welcome to the sample", "intro text: %r" % box_text(ds[0]))
        shown = {i: c["text"] for i, c in ds[0][1].items() if c["class"].lower() == "button" and c["visible"] == "1"}
        check(shown == buttons, "intro buttons for %s: %r" % (options, shown))


@case("captions: --setup-title with and without --title; 24- and 25-character names")
def case_captions(s):
    zpath = Built.get(make_zip_infozip)
    name24 = "abcdefghijklmnopqrst.exe"
    name25 = "abcdefghijklmnopqrstu.exe"
    table = [
        (name24, [], caption_for(name24), text("STR_INTRO", name24)),
        (name25, [], caption_for(name25), text("STR_INTRO", text("STR_THIS_FILE"))),
        ("setup.exe", ["--setup-title"], "Setup", None),
        ("titled.exe", ["--setup-title", "--title", "Sample Installer"], "Sample Installer", None),
    ]
    for n, (name, options, caption, intro) in enumerate(table):
        d = fresh_dir("captions", str(n))
        exe = build_sfx(zpath, os.path.join(d, name), *options)
        ds = dumps(expect_ok(s.robot(
            "run", '"%s"' % win_path(exe), "waitctl", caption, IDC_FOLDER, WINDOW_MS, "dump",
            "click", IDCANCEL, "exit", WINDOW_MS), "caption %s" % caption))
        check(ds[0][0] == caption, "caption %r" % ds[0][0])
        if intro:
            check(ds[0][1][IDC_INTRO]["text"] == intro, "intro %r" % ds[0][1][IDC_INTRO]["text"])


@case("overwrite question: Yes replaces, No keeps, Cancel ends with Unzip Aborted")
def case_overwrite(s):
    d0 = fresh_dir("overwrite")
    src = os.path.join(d0, "src")
    os.makedirs(src)
    for name in ("one.txt", "two.txt"):
        with open(os.path.join(src, name), "wb") as f:
            f.write(b"new contents of " + name.encode() + b"\n")
    zpath = os.path.join(d0, "two.zip")
    # one.txt first: the question comes before two.txt is written.
    subprocess.run(["zip", "-q", "-X", zpath, "one.txt", "two.txt"], cwd=src, check=True, timeout=60)
    for answer in ("&Yes", "&No", "Cancel"):
        d = fresh_dir("overwrite", answer.strip("&"))
        exe = build_sfx(zpath, os.path.join(d, "pack.exe"))
        out = os.path.join(d, "out")
        os.makedirs(out)
        old = os.path.join(out, "one.txt")
        with open(old, "wb") as f:
            f.write(b"old\n")
        cmds = ["run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS,
                "settext", IDC_FOLDER, win_path(out), "setcheck", IDC_OVERWRITE, 0, "click", IDOK,
                "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "clicktext", answer, "gone", WINDOW_MS]
        if answer == "Cancel":
            cmds += ["exit", WINDOW_MS]
        else:
            cmds += ["waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK,
                     "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "click", IDCANCEL, "exit", WINDOW_MS]
        ds = dumps(expect_ok(s.robot(*cmds), "overwrite %s" % answer))
        question = text("STR_FILE_EXISTS", win_path(old))
        check(box_text(ds[0]) == question, "question %r" % box_text(ds[0]))
        kept = open(old, "rb").read() == b"old\n"
        check(kept == (answer != "&Yes"), "%s: one.txt %s" % (answer, "kept" if kept else "replaced"))
        two = os.path.exists(os.path.join(out, "two.txt"))
        check(two == (answer != "Cancel"), "%s: two.txt %s" % (answer, "written" if two else "missing"))
        if answer != "Cancel":
            want = text("STR_FILES_UNZIPPED", 2 if answer == "&Yes" else 1)
            check(box_text(ds[1]) == want, "count after %s: %r" % (answer, box_text(ds[1])))


@case("read-only file in the way: an --overwrite -auto run and Yes replace it, No keeps it")
def case_read_only_replaced(s):
    d0 = fresh_dir("read-only")
    src = os.path.join(d0, "src")
    os.makedirs(src)
    new = {"locked.txt": b"new contents of locked.txt\n", "after.txt": b"written after it\n"}
    for name, data in new.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    zpath = os.path.join(d0, "two.zip")
    subprocess.run(["zip", "-q", "-X", zpath, "locked.txt", "after.txt"], cwd=src, check=True, timeout=60)
    with held_to_file_modes(s):
        for how in ("-auto", "&Yes", "&No"):
            replace_read_only(s, zpath, new, how)


def replace_read_only(s, zpath, new, how):
    """One run over a locked.txt without write permission, which Wine shows
    as a read-only file."""
    d = fresh_dir("read-only", how.strip("&-"))
    out = os.path.join(d, "out")
    os.makedirs(out)
    old = os.path.join(out, "locked.txt")
    with open(old, "wb") as f:
        f.write(b"old\n")
    os.chmod(old, 0o444)
    if how == "-auto":
        exe = build_sfx(zpath, os.path.join(d, "pack.exe"), "--overwrite")
        expect_ok(run_auto(s, exe, " -auto %s" % win_path(out)), "--overwrite -auto over a read-only file")
    else:
        exe = build_sfx(zpath, os.path.join(d, "pack.exe"))
        ds = dumps(expect_ok(s.robot(
            "run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS,
            "settext", IDC_FOLDER, win_path(out), "setcheck", IDC_OVERWRITE, 0, "click", IDOK,
            "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "clicktext", how, "gone", WINDOW_MS,
            "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "gone", WINDOW_MS,
            "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "click", IDCANCEL, "exit", WINDOW_MS),
            "read-only file, %s" % how))
        check(box_text(ds[0]) == text("STR_FILE_EXISTS", win_path(old)), "question %r" % box_text(ds[0]))
        want = text("STR_FILES_UNZIPPED", 1 if how == "&No" else 2)
        check(box_text(ds[1]) == want, "%s: the run ended with %r" % (how, box_text(ds[1])))
    got = open(old, "rb").read()
    mode = os.stat(old).st_mode & 0o777
    if how == "&No":
        check(got == b"old\n" and mode == 0o444, "No: locked.txt holds %r, mode %o" % (got, mode))
    else:
        check(got == new["locked.txt"], "%s: locked.txt holds %r" % (how, got))
        check(mode & 0o200, "%s: the replaced locked.txt is still read-only (mode %o)" % (how, mode))
    check(open(os.path.join(out, "after.txt"), "rb").read() == new["after.txt"], "%s: after.txt" % how)


@case("folder '.' is the program's folder; the default folder comes from TMP")
def case_folders(s):
    zpath = Built.get(make_zip_infozip)
    d = fresh_dir("folders")
    here = os.path.join(d, "here")
    os.makedirs(here)
    exe = build_sfx(zpath, os.path.join(here, "pack.exe"), "--folder", ".")
    ds = dumps(expect_ok(s.robot(
        "run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "dump",
        "click", IDCANCEL, "exit", WINDOW_MS), "dot folder"))
    check(ds[0][1][IDC_FOLDER]["text"].lower() == win_path(here).lower(), "'.' became %r" % ds[0][1][IDC_FOLDER]["text"])
    tmp = os.path.join(d, "tmpdir")
    os.makedirs(tmp)
    exe2 = build_sfx(zpath, os.path.join(d, "plain.exe"))
    ds = dumps(expect_ok(s.robot(
        "env", "TMP", win_path(tmp), "env", "TEMP", "-",
        "run", '"%s"' % win_path(exe2), "waitctl", caption_for(exe2), IDC_FOLDER, WINDOW_MS, "dump",
        "click", IDCANCEL, "exit", WINDOW_MS), "TMP folder"))
    got = ds[0][1][IDC_FOLDER]["text"].rstrip("\\").lower()
    check(got == win_path(tmp).lower(), "default folder %r, TMP %r" % (got, win_path(tmp)))


def set_windows_version(s, exe_name, version):
    key = "HKCU\\Software\\Wine\\AppDefaults\\%s" % exe_name
    if version is None:
        s.wine_cmd("reg", "delete", key, "/f")
    else:
        s.wine_cmd("reg", "add", key, "/v", "Version", "/d", version, "/f")


@case("version gate through Wine's Windows version: win31 refused, nt351 without Browse, win95 with it")
def case_version_gate(s):
    zpath = Built.get(make_zip_infozip)
    d = fresh_dir("version")
    for version, expect in (("win31", "refused"), ("nt351", "no-browse"), ("win95", "browse")):
        name = "ver%s.exe" % version
        exe = build_sfx(zpath, os.path.join(d, name))
        set_windows_version(s, name, version)
        try:
            if expect == "refused":
                expect_single_box(s, exe, OLD_WINDOWS, "win31")
                continue
            ds = dumps(expect_ok(s.robot(
                "run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "dump",
                "click", IDCANCEL, "exit", WINDOW_MS), version))
            has_browse = IDC_BROWSE in ds[0][1]
            check(has_browse == (expect == "browse"), "%s: Browse %s" % (version, "shown" if has_browse else "missing"))
        finally:
            set_windows_version(s, name, None)


BROWSE_CAPTION = "Browse for Folder"  # the folder browser's caption in Wine


@case("Browse: the folder browser shows its title; Cancel keeps the folder, a choice fills it")
def case_browse(s):
    d = fresh_dir("browse")
    exe = build_sfx(Built.get(make_zip_infozip), os.path.join(d, "pack.exe"))
    typed = win_path(os.path.join(d, "typed"))
    # Wine's browser hands no item texts to another process, so the choice is
    # made by position: the top item, the desktop folder.
    ds = dumps(expect_ok(s.robot(
        "run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS,
        "settext", IDC_FOLDER, typed, "click", IDC_BROWSE, "wait", BROWSE_CAPTION, WINDOW_MS, "dump",
        "click", IDCANCEL, "gone", WINDOW_MS, "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "dump",
        "click", IDC_BROWSE, "wait", BROWSE_CAPTION, WINDOW_MS, "treepick", "0", WINDOW_MS, "click", IDOK, "gone", WINDOW_MS,
        "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "dump", "click", IDCANCEL, "exit", WINDOW_MS), "browse"))
    texts = [c["text"] for c in ds[0][1].values() if c["visible"] == "1"]
    check(text("STR_BROWSE_TITLE") in texts, "browser title missing: %r" % texts)
    check(ds[1][1][IDC_FOLDER]["text"] == typed, "after Cancel: %r" % ds[1][1][IDC_FOLDER]["text"])
    chosen = ds[2][1][IDC_FOLDER]["text"]
    parts = chosen.split("\\")
    check(len(parts) == 4 and parts[0].upper() == "C:" and parts[1].lower() == "users" and parts[3] == "Desktop",
          "chosen folder %r is not the desktop folder" % chosen)
    prefix = os.environ.get("WINEPREFIX", os.path.join(ROOT, "build", "e2e", "prefix"))
    check(os.path.isdir(os.path.join(prefix, "drive_c", "users", parts[2], "Desktop")), "%r does not exist" % chosen)


def meter_archive(path, big_name, big_data, method):
    """first.txt, then one big entry; the caller puts a first.txt in the way
    so that the run stops at the overwrite question before any output."""
    stamp = (2021, 6, 15, 10, 20, 30)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("first.txt", stamp), b"first\n")
        z.writestr(zipfile.ZipInfo(big_name, stamp), big_data, compress_type=method)
    return path


@case("meter: end record beyond 512 KiB shows it at once; below, a slow run shows it after the timer")
def case_meter(s):
    d0 = fresh_dir("meter")
    table = [
        # archive (first.txt and one big entry), meter at once, end record above 512 KiB
        ("stored", "noise.bin", random.Random(7).randbytes(640 << 10), zipfile.ZIP_STORED, True),
        # 48 MiB of zeros pack into about 50 KiB and take seconds to write
        # under emulation: the run is still in its first third when the
        # first tick after the question comes.
        ("deflated", "zeros.bin", bytes(48 << 20), zipfile.ZIP_DEFLATED, False),
    ]
    for kind, big_name, big_data, method, at_once in table:
        d = fresh_dir("meter", kind)
        zpath = meter_archive(os.path.join(d0, kind + ".zip"), big_name, big_data, method)
        exe = build_sfx(zpath, os.path.join(d, "pack.exe"))
        data = open(exe, "rb").read()
        end_record = struct.unpack_from("<I", data, sfx_config_offset(data) + 20)[0]
        check((end_record >= 0x80000) == at_once, "%s: end record at %#x" % (kind, end_record))
        out = os.path.join(d, "out")
        os.makedirs(out)
        with open(os.path.join(out, "first.txt"), "wb") as f:
            f.write(b"kept\n")
        main = caption_for(exe)
        # While the question is open the timer is ignored, so a second
        # later only a meter shown at once is visible.
        cmds = ["run", '"%s"' % win_path(exe), "waitctl", main, IDC_FOLDER, WINDOW_MS,
                "settext", IDC_FOLDER, win_path(out), "setcheck", IDC_OVERWRITE, 0, "click", IDOK,
                "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "sleep", 1000,
                "waitctl", main, IDC_FOLDER, WINDOW_MS, "dump",
                "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "clicktext", "&No", "gone", WINDOW_MS,
                "waitctl", main, IDC_FOLDER, WINDOW_MS]
        if not at_once:
            cmds += ["waitvis", IDC_METER, 1, WINDOW_MS]
        cmds += ["waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "gone", WINDOW_MS,
                 "waitctl", main, IDC_FOLDER, WINDOW_MS, "dump", "click", IDCANCEL, "exit", WINDOW_MS]
        ds = dumps(expect_ok(s.robot(*cmds), kind))
        at_question, count_box, after = ds[0][1], ds[1], ds[2][1]
        check(at_question[IDC_METER]["visible"] == ("1" if at_once else "0"),
              "%s: meter visible=%s at the question" % (kind, at_question[IDC_METER]["visible"]))
        check(at_question[IDC_STATUS]["visible"] == ("0" if at_once else "1"),
              "%s: status line visible=%s at the question" % (kind, at_question[IDC_STATUS]["visible"]))
        check(box_text(count_box) == text("STR_FILES_UNZIPPED", 1), "%s: %r" % (kind, box_text(count_box)))
        # Once the meter was shown the status line stays hidden.
        check(after[IDC_METER]["visible"] == "0" and after[IDC_STATUS]["visible"] == "0",
              "%s after the run: meter %s, status %s" % (kind, after[IDC_METER]["visible"], after[IDC_STATUS]["visible"]))
        check(open(os.path.join(out, "first.txt"), "rb").read() == b"kept\n", "first.txt replaced")
        with open(os.path.join(out, big_name), "rb") as f:
            check(f.read() == big_data, "%s differs" % big_name)
        os.remove(os.path.join(out, big_name))


@case("close during a run: WM_CLOSE asks the abort question; No goes on, Yes aborts and ends")
def case_close_during_run(s):
    d = fresh_dir("close-run")
    stamp = (2021, 6, 15, 10, 20, 30)
    zpath = os.path.join(d, "slow.zip")
    big = 64 << 20  # zeros: a small archive that takes seconds to write under emulation
    with zipfile.ZipFile(zpath, "w") as z:
        z.writestr(zipfile.ZipInfo("first.txt", stamp), b"first\n")
        z.writestr(zipfile.ZipInfo("zeros.bin", stamp), bytes(big), compress_type=zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("last.txt", stamp), b"last\n")
    exe = build_sfx(zpath, os.path.join(d, "pack.exe"))
    out = os.path.join(d, "out")
    os.makedirs(out)
    main = caption_for(exe)
    # The close is queued right behind the Unzip click, so the run's own
    # message pump takes it after first.txt; the second is sent once the big
    # entry exists, so it comes while that entry is being written (sent at
    # once, it could be taken between the two entries on a quick machine).
    lines = expect_ok(s.robot(
        "run", '"%s"' % win_path(exe), "waitctl", main, IDC_FOLDER, WINDOW_MS,
        "settext", IDC_FOLDER, win_path(out), "click", IDOK, "close",
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "clicktext", "&No", "gone", WINDOW_MS,
        "pause", win_path(os.path.join(out, "zeros.bin")), WINDOW_MS,
        "waitctl", main, IDC_FOLDER, WINDOW_MS, "close",
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "clicktext", "&Yes",
        "exit", WINDOW_MS), "close during a run")
    ds = dumps(lines)
    check(len(ds) == 2, "expected two questions, got %d dumps" % len(ds))
    for n, dump in enumerate(ds):
        check(box_text(dump) == text("STR_ABORT_QUESTION"), "question %d: %r" % (n + 1, box_text(dump)))
    check("EXIT %d" % 0x20000002 in lines, "exit code line missing: %s" % lines[-3:])  # SFX_EXIT_CANCELLED
    check(open(os.path.join(out, "first.txt"), "rb").read() == b"first\n", "first.txt not written")
    # The entry cut short by Yes is removed, not left looking whole.
    check(not os.path.exists(os.path.join(out, "zeros.bin")), "zeros.bin left behind after Yes")
    check(not os.path.exists(os.path.join(out, "last.txt")), "last.txt written after Yes")


METER_FACE = "MS Sans Serif"
METER_POINTS = 6
DEFAULT_CHARSET, SHIFTJIS_CHARSET = 1, 128
JAPANESE_FONT = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"  # Debian's fonts-ipafont-gothic


def screen_pixels(display, path):
    """The whole screen of the display as rows of (r, g, b) tuples."""
    subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "ppm:" + path],
                   check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:  # P6 width height maxval, blanks and comments between
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    check(fields[0] == b"P6" and fields[3] == b"255", "screen capture is not an 8-bit PPM: %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    return [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


def ink_profile(pixels, left, top, right, bottom):
    """How many pixels of each column of the rectangle differ from the
    column's commonest colour (the background the meter fills it with),
    without the blank columns at either end."""
    counts = []
    for x in range(left, right):
        column = [pixels[y][x] for y in range(top, bottom)]
        background = max(set(column), key=column.count)
        counts.append(sum(1 for c in column if c != background))
    return trimmed(counts)


def trimmed(counts):
    first = next((i for i, n in enumerate(counts) if n), len(counts))
    last = max((i for i, n in enumerate(counts) if n), default=-1)
    return counts[first:last + 1]


def profile_distance(a, b):
    """The pixels by which two column profiles, aligned at their first inked
    column, differ."""
    width = max(len(a), len(b))
    a, b = a + [0] * (width - len(a)), b + [0] * (width - len(b))
    return sum(abs(x - y) for x, y in zip(a, b))


@case("meter: a non-ASCII name is drawn in the system code page's character set (as the robot draws it)")
def case_meter_name_charset(s):
    check(os.path.exists(JAPANESE_FONT), "no Japanese font at %s (scripts/install-deps.sh test installs "
          "fonts-ipafont-gothic): without one Wine draws every character set alike and the case proves nothing"
          % JAPANESE_FONT)
    d = fresh_dir("meter-name")
    name = "caf\u00e9 \u00fcn\u00efc\u00f8d\u00e9.txt"
    # Over 512 KiB of data before the name, so the meter shows at once; the
    # name is already in the folder, so the run stops at the question with
    # the meter drawing it.
    zpath = os.path.join(d, "name.zip")
    with zipfile.ZipFile(zpath, "w") as z:
        z.writestr(zipfile.ZipInfo("noise.bin", (2021, 6, 15, 10, 20, 30)), random.Random(5).randbytes(640 << 10))
        z.writestr(zipfile.ZipInfo(name, (2021, 6, 15, 10, 20, 30)), b"new\n")
    exe = build_sfx(zpath, os.path.join(d, "pack.exe"))
    out = os.path.join(d, "out")
    os.makedirs(out)
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"kept\n")
    drawn = text("STR_UNZIPPING", name)
    main = caption_for(exe)
    shot = os.path.join(d, "screen.ppm")
    captured = []

    def on_line(line):
        if line.startswith("PAUSE "):
            captured.append(screen_pixels(s.display, shot))
            open(os.path.join(d, "shot-taken"), "w").close()

    # The box goes to the top left corner and the dialog away from it, so
    # nothing covers the meter in the picture.
    lines = expect_ok(s.robot(
        "ink", METER_FACE, METER_POINTS, DEFAULT_CHARSET, drawn,
        "ink", METER_FACE, METER_POINTS, SHIFTJIS_CHARSET, drawn,
        "run", '"%s"' % win_path(exe), "waitctl", main, IDC_FOLDER, WINDOW_MS,
        "settext", IDC_FOLDER, win_path(out), "setcheck", IDC_OVERWRITE, 0, "click", IDOK,
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "move", 0, 0,
        "waitctl", main, IDC_FOLDER, WINDOW_MS, "move", 420, 360, "waitvis", IDC_METER, 1, WINDOW_MS,
        "sleep", 1500, "rect", IDC_METER, "pause", win_path(os.path.join(d, "shot-taken")), 120000,
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "clicktext", "&No", "gone", WINDOW_MS,
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "click", IDOK, "gone", WINDOW_MS,
        "waitctl", main, IDC_FOLDER, WINDOW_MS, "click", IDCANCEL, "exit", WINDOW_MS, on_line=on_line), "meter name")
    right, wrong = [trimmed([int(n) for n in l.split()[3:]]) for l in lines if l.startswith("INK ")]
    apart = profile_distance(right, wrong)
    check(apart >= 20, "the two character sets draw %r alike (%d pixels apart): is a Japanese font installed where "
          "Wine finds it?" % (drawn, apart))
    left, top, rright, bottom = [int(v) for v in [l for l in lines if l.startswith("RECT ")][0].split()[2:]]
    check(len(captured) == 1, "no screen capture taken")
    ink = ink_profile(captured[0], left, top, rright, bottom)
    check(ink, "the meter at %d,%d-%d,%d shows no text" % (left, top, rright, bottom))
    # The same text drawn by the same font in another process: the pictures
    # agree but for a stray pixel where the bar's edge crosses a letter.
    off_right, off_wrong = profile_distance(ink, right), profile_distance(ink, wrong)
    if not (off_right <= apart // 4 and off_right < off_wrong):
        subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (rright - left, bottom - top, left, top),
                        os.path.join(d, "meter.png")], timeout=60, check=False)
    check(off_right <= apart // 4 and off_right < off_wrong,
          "the meter's text (%s) differs by %d pixels from the system code page's character set and by %d from "
          "the Japanese one" % (os.path.join(d, "meter.png"), off_right, off_wrong))
    check(open(os.path.join(out, name), "rb").read() == b"kept\n", "%s replaced after No" % name)
