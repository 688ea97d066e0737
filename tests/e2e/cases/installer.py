"""Wine cases: the installer mode: the publisher's command after a complete run."""
from harness import *  # noqa: F401,F403


RECORD_APP = os.path.join(ROOT, "tests", "e2e", "fixtures", "record_app.c")
PREFIX = os.environ.get("WINEPREFIX", os.path.join(ROOT, "build", "e2e", "prefix"))


def fixture_program(source):
    """A stand-in program from tests/e2e/fixtures, built once (again when its
    source is newer)."""
    exe = os.path.join(WORK, os.path.splitext(os.path.basename(source))[0] + ".exe")
    os.makedirs(WORK, exist_ok=True)
    if not os.path.exists(exe) or os.path.getmtime(source) > os.path.getmtime(exe):
        subprocess.run(["i686-w64-mingw32-gcc", "-O2", "-s", "-Wall", "-mwindows", "-o", exe, source],
                       check=True, timeout=120)
    return exe


def record_app():
    """The stand-in setup program (fixtures/record_app.c)."""
    return fixture_program(RECORD_APP)


def installer_source(d):
    """A folder to pack: setup.exe (the stand-in) and a payload it can see."""
    src = os.path.join(d, "src")
    os.makedirs(os.path.join(src, "data"))
    shutil.copy(record_app(), os.path.join(src, "setup.exe"))
    with open(os.path.join(src, "data", "payload.txt"), "wb") as f:
        f.write(b"the payload of the installer\n" * 20)
    return src


def run_installer(s, exe, tail, record, steps=()):
    """Starts exe with the tail (written as given) and the record file named
    in its environment; returns (exit code, robot lines)."""
    lines = expect_ok(s.robot("run", '"%s"%s' % (win_path(exe), tail), *steps, "exit", WINDOW_MS * 2,
                              env={"INSTALLER_RECORD": win_path(record)}), "installer run")
    codes = [l for l in lines if l.startswith("EXIT ")]
    check(codes, "no exit code: %s" % lines[-5:])
    return int(codes[-1].split()[1]), lines


def read_record(record):
    """The runs the stand-in recorded: [(working folder, command line, names)]."""
    if not os.path.exists(record):
        return []
    lines = open(record, "rb").read().decode("latin-1").split("\n")
    return [(lines[i], lines[i + 1], lines[i + 2].split()) for i in range(0, len(lines) - 2, 3)]


def one_run(record):
    """The one run the stand-in recorded: (working folder, command line, names)."""
    runs = read_record(record)
    check(len(runs) == 1, "the command ran %d times" % len(runs))
    return runs[0]


def check_ran_in(record, folder, arguments):
    """The command ran once, in folder, as folder\\setup.exe with exactly
    these arguments; the names it saw there."""
    cwd, line, names = one_run(record)
    check(cwd.lower() == folder.lower(), "working folder %r" % cwd)
    check_command_line(line, folder + "\\setup.exe", arguments)
    return names


def unix_path(windows):
    """The Unix path of a Windows path of drive C: or Z:, its case found on disk."""
    drive, rest = windows[:2].upper(), windows[3:]
    path = os.path.join(PREFIX, "drive_c") if drive == "C:" else "/"
    for part in [p for p in rest.split("\\") if p]:
        names = os.listdir(path) if os.path.isdir(path) else []
        match = [n for n in names if n.lower() == part.lower()]
        path = os.path.join(path, match[0] if match else part)
    return path


def check_command_line(line, program, arguments):
    """The line the command got: its program (quoted or not, as the shell
    writes it) and then exactly these arguments."""
    if line.startswith('"'):
        got, rest = line[1:].split('"', 1)
    else:
        got, rest = line.split(" ", 1) if " " in line else (line, "")
    check(got.lower() == program.lower() and rest.strip() == arguments,
          "command line %r, not %s and %r" % (line, program, arguments))


@case("installer: Unzip starts the command in the unzip-to folder; no count box, the dialog ends, exit code 0")
def case_installer_dialog(s):
    d = fresh_dir("installer-dialog")
    exe = build_sfx(installer_source(d), os.path.join(d, "pack.exe"), "--run", "setup.exe /q \"two words\"")
    out, record = os.path.join(d, "out folder"), os.path.join(d, "record.txt")
    code, lines = run_installer(s, exe, "", record, (
        "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS,
        "settext", IDC_FOLDER, win_path(out), "click", IDOK))
    # The program ended by itself: a count box would have kept it open.
    check(code == 0, "exit code %d" % code)
    names = check_ran_in(record, win_path(out), '/q "two words"')
    check("setup.exe" in names and "data" in names, "the command's folder holds %s" % names)
    check(os.path.exists(os.path.join(out, "data", "payload.txt")), "the files stay")


@case("installer: -auto FOLDER -- switches, --wait: the switches are appended, the exit code is the command's")
def case_installer_wait(s):
    d = fresh_dir("installer-wait")
    exe = build_sfx(installer_source(d), os.path.join(d, "pack.exe"), "--run", "setup.exe exit=7", "--wait")
    out, record = os.path.join(d, "out"), os.path.join(d, "record.txt")
    code, _ = run_installer(s, exe, ' -auto %s -- /S "C:\\Some Dir"' % win_path(out), record)
    check(code == 7, "exit code %d, not the command's 7" % code)
    check_ran_in(record, win_path(out), 'exit=7 /S "C:\\Some Dir"')
    compare = sorted(os.listdir(out))
    check(compare == ["data", "setup.exe"], "unzipped: %s" % compare)


@case("installer: --temp unzips into a fresh folder under TEMP, waits for the command and removes the folder")
def case_installer_temp(s):
    d = fresh_dir("installer-temp")
    exe = build_sfx(installer_source(d), os.path.join(d, "pack.exe"), "--run", "setup.exe exit=3", "--temp")
    record = os.path.join(d, "record.txt")
    code, lines = run_installer(s, exe, " -- /quiet", record)
    check(code == 3, "exit code %d, not the command's 3" % code)
    cwd, line, names = one_run(record)
    name = cwd.rsplit("\\", 1)[-1]
    check(name.startswith("kavlor-") and len(name) == len("kavlor-") + 16, "temporary folder %r" % cwd)
    check_command_line(line, cwd + "\\setup.exe", "exit=3 /quiet")
    check("setup.exe" in names and "data" in names, "the command saw %s" % names)
    folder = unix_path(cwd)
    check(os.path.isdir(os.path.dirname(folder)), "the TEMP folder %s is not where it was looked for" % folder)
    check(not os.path.exists(folder), "the temporary folder %s is still there" % folder)


@case("installer: --temp waits for a second program the command starts before it ends; the exit code is the first's")
def case_installer_waits_for_second(s):
    d = fresh_dir("installer-second")
    exe = build_sfx(installer_source(d), os.path.join(d, "pack.exe"), "--run", "setup.exe exit=6 child=8000", "--temp")
    record = os.path.join(d, "record.txt")
    code, _ = run_installer(s, exe, "", record)
    # The second program wrote its line before the self-extractor ended
    # (it lives longer than the clean-up would try a file that is in use).
    check(os.path.exists(record + ".late"), "the wait ended before the second program did")
    check(code == 6, "exit code %d, not the first program's 6" % code)
    cwd, _, _ = one_run(record)
    check(not os.path.exists(unix_path(cwd)), "the temporary folder %s is still there" % cwd)


@case("installer: a missing program: a box naming it and the reason, a not-found exit code, the files stay")
def case_installer_missing(s):
    d = fresh_dir("installer-missing")
    missing = "C:\\nowhere\\missing.exe"
    exe = build_sfx(installer_source(d), os.path.join(d, "pack.exe"), "--run", missing, "--wait")
    out, record = os.path.join(d, "out"), os.path.join(d, "record.txt")
    code, lines = run_installer(s, exe, " -auto %s" % win_path(out), record, (
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK))
    shown = box_text(dumps(lines)[0])
    check(shown == text("STR_RUN_NOT_FOUND", missing), "box says %r" % shown)
    # The system's own number: file (2) or, here, path (3) not found.
    check(code in (2, 3), "exit code %d" % code)
    check(os.path.exists(os.path.join(out, "setup.exe")), "nothing unzipped is removed")


@case("installer: a damaged archive: the damaged entry named, the command not started, the program's failure code")
def case_installer_damaged(s):
    d = fresh_dir("installer-damaged")
    src = installer_source(d)
    zpath = os.path.join(d, "stored.zip")
    with zipfile.ZipFile(zpath, "w", zipfile.ZIP_STORED) as z:
        z.write(os.path.join(src, "setup.exe"), "setup.exe")
        z.write(os.path.join(src, "data", "payload.txt"), "data/payload.txt")
    exe = build_sfx(zpath, os.path.join(d, "pack.exe"), "--run", "setup.exe", "--wait")
    data = open(exe, "rb").read()
    at = data.find(b"the payload of the installer")
    check(at > 0, "payload not found in the file")
    patch(exe, at + 5, b"P")  # the archive is not covered by the stub CRC; the entry's CRC catches it
    out, record = os.path.join(d, "out"), os.path.join(d, "record.txt")
    code, lines = run_installer(s, exe, " -auto %s" % win_path(out), record, (
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK))
    shown = box_text(dumps(lines)[0]) or ""
    named = text("STR_DAMAGED_ENTRY", win_path(os.path.join(out, "data", "payload.txt")))
    check(shown == named, "box says %r" % shown)
    check(read_record(record) == [], "the command was started")
    check(code == 0x20000003, "exit code %d" % code)  # SFX_EXIT_FAILED, never 1 (a setup's own code)


@case("installer: a program named outside ASCII, in a folder with a blank, is found and started (code page 1252)")
def case_installer_code_page_name(s):
    d = fresh_dir("installer-code-page")
    src = installer_source(d)
    folder = os.path.join(src, "caf\u00e9 tools")
    os.makedirs(folder)
    shutil.move(os.path.join(src, "setup.exe"), os.path.join(folder, "d\u00e9j\u00e0.exe"))
    exe = build_sfx(src, os.path.join(d, "pack.exe"), "--run", '"caf\u00e9 tools\\d\u00e9j\u00e0.exe" exit=5', "--wait")
    out, record = os.path.join(d, "out"), os.path.join(d, "record.txt")
    code, _ = run_installer(s, exe, " -auto %s" % win_path(out), record)
    check(code == 5, "exit code %d, not the command's 5" % code)
    runs = read_record(record)
    check(len(runs) == 1, "the command ran %d times" % len(runs))
    # The stand-in writes its command line in the ANSI code page.
    check_command_line(runs[0][1].encode("latin-1").decode("cp1252"),
                       win_path(out) + "\\caf\u00e9 tools\\d\u00e9j\u00e0.exe", "exit=5")
