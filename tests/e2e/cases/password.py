"""Wine cases: the password prompt over the builder's and Info-ZIP's encryption."""
from harness import *  # noqa: F401,F403


PASSWORD_CAPTION = table_entry("dialogs", "PASSWORD")["title"]
INCORRECT_PASSWORD = text("STR_WRONG_PASSWORD")


def compare_with_unzip_password(archive, password, extracted, scratch):
    """As compare_with_unzip, for an encrypted archive (unzip also reads a
    self-extractor, whose archive follows the program)."""
    ref = os.path.join(scratch, "unzip-ref")
    shutil.rmtree(ref, ignore_errors=True)
    subprocess.run(["unzip", "-q", "-o", "-P", password, archive, "-d", ref], check=True, timeout=60,
                   stdin=subprocess.DEVNULL)
    want, got = tree_listing(ref), tree_listing(extracted)
    check(sorted(want) == sorted(got), "names differ:\n  unzip: %s\n  sfx:   %s" % (sorted(want), sorted(got)))
    for name in want:
        check(want[name][0] == got[name][0], "bytes differ in %s" % name)


def password_steps(exe, typed):
    """Waits for the password prompt, types, presses OK."""
    return ["waitctl", PASSWORD_CAPTION, IDC_PASSWORD, WINDOW_MS, "settext", IDC_PASSWORD, typed, "click", IDOK]


@case("password: right, wrong, empty OK and Cancel at the prompt; builder and Info-ZIP encryption")
def case_password(s):
    d0 = fresh_dir("password")
    src = sample_source(d0)
    infozip = os.path.join(d0, "infozip.zip")
    subprocess.run(["zip", "-q", "-r", "-X", "-e", "-P", "Zip pass 2", infozip, "."], cwd=src, check=True, timeout=60)
    # Into a pipe: data descriptors, the password checked against the time,
    # stored entries' local sizes without the encryption header.
    piped = os.path.join(d0, "infozip-pipe.zip")
    with open(piped, "wb") as f:
        zipping = subprocess.Popen(["zip", "-q", "-r", "-X", "-P", "Pipe pass 3", "-", "."], cwd=src,
                                   stdout=subprocess.PIPE)
        shutil.copyfileobj(zipping.stdout, f)
        check(zipping.wait(timeout=60) == 0, "zip into a pipe failed")
    archives = {"infozip": infozip, "infozip-pipe": piped}
    table = [
        # how the archive was encrypted, password typed, whether the run goes through
        ("builder", "Built pass 1", True),
        ("infozip", "Zip pass 2", True),
        ("infozip", "zip pass 2", False),
        ("infozip-pipe", "Pipe pass 3", True),
    ]
    for n, (kind, typed, right) in enumerate(table):
        d = fresh_dir("password", str(n))
        exe = os.path.join(d, "pack.exe")
        if kind == "builder":
            build_sfx(src, exe, "--password", "Built pass 1")
        else:
            build_sfx(archives[kind], exe, "--ask-password")
        out = os.path.join(d, "out")
        cmds = ["run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS,
                "settext", IDC_FOLDER, win_path(out)]
        if n == 0:
            # OK with nothing typed keeps the prompt; Cancel returns to the
            # dialog with Unzip usable again and nothing unzipped.
            cmds += ["click", IDOK, "waitctl", PASSWORD_CAPTION, IDC_PASSWORD, WINDOW_MS, "dump",
                     "click", IDOK, "sleep", 1500, "waitctl", PASSWORD_CAPTION, IDC_PASSWORD, 1000,
                     "click", IDCANCEL, "gone", WINDOW_MS,
                     "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "sleep", 1000, "dump"]
        cmds += ["click", IDOK] + password_steps(exe, typed) + ["gone", WINDOW_MS,
                 "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "gone", WINDOW_MS]
        if right:
            cmds += ["waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "click", IDCANCEL]
        cmds += ["exit", WINDOW_MS]
        ds = dumps(expect_ok(s.robot(*cmds), "%s, password %r" % (kind, typed)))
        if n == 0:
            prompt = ds[0][1]
            check(prompt[IDC_PASSWORD_TEXT]["text"] == dialog_text("PASSWORD", IDC_PASSWORD_TEXT),
                  "prompt text %r" % prompt[IDC_PASSWORD_TEXT]["text"])
            check(prompt[IDOK]["text"] == dialog_text("PASSWORD", IDOK)
                  and prompt[IDCANCEL]["text"] == dialog_text("PASSWORD", IDCANCEL), "prompt buttons")
            after_cancel = ds[1][1]
            check(after_cancel[IDOK]["enabled"] == "1", "Unzip disabled after a cancelled prompt")
            check(after_cancel[IDC_STATUS]["text"] == "", "status after cancel: %r" % after_cancel[IDC_STATUS]["text"])
            check(ds[1][0] == caption_for(exe), "after Cancel the main dialog, not %r" % ds[1][0])
        box = box_text(ds[-1])
        if right:
            count = len([n for n in zipfile.ZipFile(exe).namelist() if not n.endswith("/")])
            check(box == text("STR_FILES_UNZIPPED", count), "%s: box %r" % (kind, box))
            compare_with_unzip_password(exe, typed, out, d)
        else:
            # The box ends the run and the dialog with it (exit checked above).
            check(box == INCORRECT_PASSWORD, "%s, wrong password: box %r" % (kind, box))
            left = sorted(tree_listing(out)) if os.path.isdir(out) else []
            check(not left, "a wrong password left files: %s" % left)


@case("password: a non-ASCII --password (Gr\u00fc\u00dfe) is the one the person types on code page 1252")
def case_password_code_page(s):
    d = fresh_dir("password-code-page")
    src = sample_source(d)
    exe = build_sfx(src, os.path.join(d, "pack.exe"), "--password", "Gr\u00fc\u00dfe")
    out = os.path.join(d, "out")
    # The robot's command line reaches it in the ANSI code page, as typing would.
    cmds = ["run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS,
            "settext", IDC_FOLDER, win_path(out), "click", IDOK] + password_steps(exe, "Gr\u00fc\u00dfe") + [
            "gone", WINDOW_MS, "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "gone", WINDOW_MS,
            "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "click", IDCANCEL, "exit", WINDOW_MS]
    ds = dumps(expect_ok(s.robot(*cmds), "non-ASCII password"))
    count = len([n for n in zipfile.ZipFile(exe).namelist() if not n.endswith("/")])
    check(box_text(ds[-1]) == text("STR_FILES_UNZIPPED", count), "box %r" % box_text(ds[-1]))
    compare_with_unzip_password(exe, "Gr\u00fc\u00dfe".encode("cp1252"), out, d)
