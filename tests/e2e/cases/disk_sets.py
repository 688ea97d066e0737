"""Wine cases: disk sets on a labelled drive A:."""
from harness import *  # noqa: F401,F403


# Disk sets, started from drive A:.  Wine gives a drive's label only through
# its mount manager, which does not run reliably under emulation and, where
# it runs, keeps the label from when the drive was defined; so here A: is a
# plain link in the prefix's dosdevices/ to a folder, it has no label, and
# every disk is asked for with the missing-disk prompt.  The suite "changes
# the disk" by pointing the link at the next folder while the prompt is open;
# Ignore then takes the disk for the one asked for.

def disk_set(d, segments_exe):
    """A set of three 64 KiB disks: returns (archive, [disk folders])."""
    src = os.path.join(d, "src")
    os.makedirs(os.path.join(src, "sub"))
    files = {"random.bin": random.Random(7).randbytes(90000),  # does not deflate: spans the disks
             "small.txt": b"small\r\n",
             "sub/text.txt": b"".join(b"line %d of a text that deflates\n" % i for i in range(4000))}
    for rel, data in files.items():
        with open(os.path.join(src, rel), "wb") as f:
            f.write(data)
    zpath = os.path.join(d, "set.zip")
    make_zip_infozip(src, zpath)
    build_sfx(zpath, os.path.join(d, "SETUP.EXE"), "--span", "65536", *(["--segments-exe"] if segments_exe else []))
    disks = [os.path.join(d, "SETUP-disk%d" % n) for n in (1, 2, 3)]
    check(not os.path.exists(os.path.join(d, "SETUP-disk4")), "more than three disks")
    segment = "SETUP.EXE" if segments_exe else "SETUP.ZIP"
    for n, disk in enumerate(disks):
        want = sorted({segment, "SETUP.EXE"} if n == 0 else {segment})
        check(sorted(os.listdir(disk)) == want, "disk %d holds %s" % (n + 1, os.listdir(disk)))
    return zpath, disks


def drive_a(folder):
    """Points the prefix's drive A: at folder (None: no drive A:)."""
    link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "a:")
    if os.path.lexists(link):
        os.remove(link)
    if folder:
        os.symlink(folder, link)


def run_from_a(s, d, disks, out, steps, exit_code=0):
    """Puts disk 1 in A:, starts A:\\SETUP.EXE -auto OUT and answers the
    boxes.  steps: (disk number to put in before pressing, or None; button
    text) per box.  Returns the dumps of the boxes; the program must end by
    itself after the last step, with exit_code."""
    swaps = {}
    cmds = ["run", '"A:\\SETUP.EXE" -auto %s' % win_path(out)]
    for n, (disk, button) in enumerate(steps):
        cmds += ["waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump"]
        if disk:
            flag = os.path.join(d, "swapped-%d" % n)
            swaps[win_path(flag)] = (disk, flag)
            cmds += ["pause", win_path(flag), WINDOW_MS]
        cmds += ["clicktext", button, "gone", WINDOW_MS]
    cmds += ["exit", WINDOW_MS * 2]

    def change_disk(line):
        if line.startswith("PAUSE ") and line[6:] in swaps:
            disk, flag = swaps[line[6:]]
            drive_a(disks[disk - 1])
            open(flag, "w").close()

    drive_a(disks[0])
    try:
        lines = expect_ok(s.robot(*cmds, on_line=change_disk), "disk set run")
    finally:
        drive_a(None)
    check("EXIT %d" % exit_code in lines, "the program did not end with %d: %s" % (exit_code, lines[-3:]))
    return dumps(lines)


def disk_prompts(count_first, later):
    """Steps: Ignore at each prompt for disk 1 (the disk is in), then for
    each later disk: put it in, Ignore."""
    return [(None, "&Ignore")] * count_first + [(n, "&Ignore") for n in later]


@case("disk set from A: in both naming modes: the missing-disk prompt for every disk, Retry asks again, Ignore after each change")
def case_disk_set(s):
    for segments_exe in (False, True):
        mode = "EXE" if segments_exe else "ZIP"
        d = fresh_dir("diskset", mode)
        zpath, disks = disk_set(d, segments_exe)
        out = os.path.join(d, "out")
        # Disk 1 is asked for twice at start-up (the checks and the settings
        # block) and again when the run opens its first segment; at disk 2,
        # Retry with disk 1 still in asks again.
        steps = disk_prompts(3, []) + [(None, "&Retry")] + disk_prompts(0, [2, 3])
        boxes = run_from_a(s, d, disks, out, steps)
        texts = [box_text(b) for b in boxes]
        want = [text("STR_DISK_MISSING", n) for n in (1, 1, 1, 2, 2, 3)]
        check(texts == want, "prompts (segments %s):\n  %r\n  want %r" % (mode, texts, want))
        shown = sorted(c["text"] for c in boxes[0][1].values() if c["class"].lower() == "button" and c["visible"] == "1")
        check(shown == ["&Abort", "&Ignore", "&Retry"], "buttons %r" % shown)
        compare_with_unzip(zpath, out, d)


@case("disk set: Abort at the missing-disk prompt for disk 2 ends the run")
def case_disk_set_abort(s):
    d = fresh_dir("diskset-abort")
    zpath, disks = disk_set(d, False)
    out = os.path.join(d, "out")
    boxes = run_from_a(s, d, disks, out, disk_prompts(3, []) + [(2, "&Abort")],
                       exit_code=0x20000003)  # SFX_EXIT_FAILED: the set could not be read to its end
    texts = [box_text(b) for b in boxes]
    check(texts == [text("STR_DISK_MISSING", n) for n in (1, 1, 1, 2)], "prompts %r" % texts)
    # The run stopped inside disk 1's data: some file is missing or short.
    src = tree_listing(os.path.join(d, "src"))
    got = tree_listing(out) if os.path.isdir(out) else {}
    whole = [name for name in src if name in got and got[name][0] == src[name][0]]
    check(len(whole) < len(src), "the run went on after Abort: %s" % sorted(whole))


def record_boundary_set(d):
    """Three 64 KiB disks that change between records: a.bin fills disk 1,
    b.bin disk 2, and c.txt, the central directory and the end record lie
    on disk 3.  Returns the disk folders."""
    span = 65536
    # The program on disk 1 is the same size whatever the archive holds.
    probe = os.path.join(d, "probe.zip")
    with zipfile.ZipFile(probe, "w", zipfile.ZIP_STORED) as z:
        z.writestr("p.txt", b"p")
    build_sfx(probe, os.path.join(d, "PROBE.EXE"), "--span", str(span))
    program = os.path.getsize(os.path.join(d, "PROBE-disk1", "PROBE.EXE"))
    room = span - (program + 511) // 512 * 512
    # A stored entry takes 30 + 5 header bytes: what a disk has left after
    # one (15 bytes) cannot hold the next header, which goes to the next disk.
    rnd = random.Random(11)
    files = {"a.bin": rnd.randbytes(room - 50), "b.bin": rnd.randbytes(span - 50), "c.txt": b"on disk 3\r\n"}
    zpath = os.path.join(d, "set.zip")
    with zipfile.ZipFile(zpath, "w", zipfile.ZIP_STORED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    build_sfx(zpath, os.path.join(d, "SETUP.EXE"), "--span", str(span))
    disks = [os.path.join(d, "SETUP-disk%d" % n) for n in (1, 2, 3)]
    check(not os.path.exists(os.path.join(d, "SETUP-disk4")), "more than three disks")
    with open(os.path.join(disks[2], "SETUP.ZIP"), "rb") as f:
        check(f.read(4) == b"PK\x03\x04", "disk 3 does not start with a local header")
    return files, disks


@case("disk set: disk 3 taken for disk 2 with Ignore at a record boundary is a damaged archive, not success")
def case_disk_set_wrong_disk(s):
    d = fresh_dir("diskset-wrong")
    files, disks = record_boundary_set(d)
    out = os.path.join(d, "out")
    boxes = run_from_a(s, d, disks, out, disk_prompts(3, [3]) + [(None, "OK")],
                       exit_code=0x20000003)  # SFX_EXIT_FAILED: a damaged archive
    texts = [box_text(b) for b in boxes]
    want = [text("STR_DISK_MISSING", n) for n in (1, 1, 1, 2)] + [DAMAGED]
    check(texts == want, "boxes:\n  %r\n  want %r" % (texts, want))
    got = sorted(os.listdir(out)) if os.path.isdir(out) else []
    check(got == ["a.bin", "c.txt"], "written: %r" % got)
