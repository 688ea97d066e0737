#!/usr/bin/env python3
"""End-to-end cases: the real Windows program under Wine, driven by the robot.

Run through tests/e2e/run.sh, which prepares Wine (wine-env.sh) and exports
E2E_* and WINEPREFIX.  Starts its own Xvfb on a free display and a Wine
server for the private prefix, runs the cases, and ends everything it started
even when a case fails.  Every wait is bounded.  Prints one line per case and
"N passed, N failed" at the end; exits non-zero on any failure.

Usage: e2e.py [-k SUBSTRING] [--list]
"""
import argparse
import json
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import traceback
import zipfile

ROOT = os.environ.get("E2E_ROOT") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WORK = os.path.join(os.environ.get("E2E_DIR", os.path.join(ROOT, "build", "e2e")), "cases")
WINE = os.environ.get("E2E_WINE", "/usr/lib/wine/wine")
WINESERVER = os.environ.get("E2E_WINESERVER", "/usr/lib/wine/wineserver")
ROBOT = os.environ.get("E2E_ROBOT", os.path.join(ROOT, "build", "e2e", "robot.exe"))
TESTAPP = os.environ.get("E2E_TESTAPP", os.path.join(ROOT, "build", "e2e", "testapp.exe"))
VERINFO = os.environ.get("E2E_VERINFO", os.path.join(ROOT, "build", "e2e", "verinfo.exe"))
SFX_BUILD = os.environ.get("SFX_BUILD", os.path.join(ROOT, "build", "host", "sfx-build"))
SFX_STUB = os.environ.get("SFX_STUB", os.path.join(ROOT, "build", "win32", "sfx-stub.exe"))
# The program's own tables, written by the build (tools/respack): message
# texts by string id name, control ids by name, dialog titles and texts.
TABLES_FILE = os.environ.get("E2E_TABLES", os.path.join(ROOT, "build", "host", "gen", "program_tables.json"))

# Under emulation a Wine process takes seconds to start; these are upper
# bounds, not expectations.
WINDOW_MS = 90000
ROBOT_SECONDS = 400



def load_tables(path):
    """The tables the build wrote.  Without them no case can say what the
    program should show, so a missing or broken file ends the run as a
    failure, never as a skip."""
    try:
        with open(path, encoding="ascii") as f:
            tables = json.load(f)
        for part in ("strings", "controls", "defines", "dialogs"):
            if not isinstance(tables.get(part), dict):
                raise ValueError("no %r part" % part)
        return tables
    except (OSError, ValueError) as e:
        print("e2e: cannot read the program's tables %s: %s" % (path, e))
        print("e2e: build the host tree first (make build); tools/respack writes them")
        print("0 passed, 1 failed")
        sys.exit(1)


TABLES = load_tables(TABLES_FILE)


def table_entry(part, name):
    try:
        return TABLES[part][name]
    except KeyError:
        raise KeyError("%s has no %s entry %r" % (TABLES_FILE, part, name)) from None


def text(name, *args):
    """The program's message STR_... as shown: the table's wsprintf-style
    placeholders (%s, %d, %08lx) are filled by Python's %, which reads them
    the same way."""
    template = table_entry("strings", name)
    return template % args if args else template


def control(name):
    """The number of control id IDC_... or of a standard button (IDOK, ...)."""
    return table_entry("controls", name)


def dialog_text(dialog, control_id):
    """The text of a control in one of the program's dialogs, as in its table."""
    return table_entry("dialogs", dialog)["controls"][str(control_id)]


PRODUCT = table_entry("defines", "SFX_CAPTION")
DAMAGED = text("STR_DAMAGED")
# Not a table entry: the header check's own text (src/base/fatal.cpp).
HEADER_CORRUPT = "Kavlor Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
INCOMPLETE = text("STR_INCOMPLETE")
OLD_WINDOWS = text("STR_NEEDS_WIN95")
MSGBOX_TEXT_ID = 65535  # the static text of a message box

IDOK, IDCANCEL, IDYES, IDNO = control("IDOK"), control("IDCANCEL"), control("IDYES"), control("IDNO")
IDC_INTRO, IDC_FOLDER, IDC_BROWSE = control("IDC_INTRO"), control("IDC_FOLDER"), control("IDC_BROWSE")
IDC_OVERWRITE, IDC_STATUS, IDC_METER = control("IDC_OVERWRITE"), control("IDC_STATUS"), control("IDC_METER")
IDC_RUN_TOOL, IDC_PASSWORD, IDC_PASSWORD_TEXT = control("IDC_RUN_TOOL"), control("IDC_PASSWORD"), control("IDC_PASSWORD_TEXT")


class CaseFailure(AssertionError):
    pass


def win_path(path):
    """The Windows form of a Unix path: Wine's drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ---------------------------------------------------------------- session

def kill_prefix_strays(prefix):
    """Ends Wine processes of this prefix that outlived their server: under
    emulation a hung service (services.exe, winedevice.exe) can survive
    'wineserver -k'.  Found by the WINEPREFIX in their environment."""
    if not prefix:
        return
    mark = ("WINEPREFIX=%s" % prefix).encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read()
            if b"wine" in cmd and b"e2e.py" not in cmd:
                os.kill(int(pid), 9)
        except (OSError, ValueError):
            pass


class Session:
    """Xvfb and the Wine server for one run of the suite."""

    def __init__(self):
        self.xvfb = None
        self.display = None
        self.env = dict(os.environ)
        self.stuck = 0  # robots that had to be killed

    def start(self):
        for n in range(90, 140):
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 15
            while time.time() < deadline and proc.poll() is None:
                if os.path.exists("/tmp/.X11-unix/X%d" % n):
                    self.xvfb, self.display = proc, ":%d" % n
                    break
                time.sleep(0.1)
            if self.xvfb:
                break
            stop_process(proc)
        if not self.xvfb:
            raise RuntimeError("no free display for Xvfb")
        self.env["DISPLAY"] = self.display
        self.env.setdefault("WINEDEBUG", "-all")
        # A persistent server keeps the prefix's services running between
        # programs, which saves a lot of start-up time under emulation.
        subprocess.run([WINESERVER, "-p"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        try:
            subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (subprocess.TimeoutExpired, OSError):
            pass
        kill_prefix_strays(self.env.get("WINEPREFIX", ""))
        if self.xvfb:
            stop_process(self.xvfb)
            self.xvfb = None

    def restart_wine(self):
        """After a robot that had to be killed: a clean server for the next case."""
        try:
            subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            kill_prefix_strays(self.env.get("WINEPREFIX", ""))
            subprocess.run([WINESERVER, "-p"], env=self.env, timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (subprocess.TimeoutExpired, OSError):
            pass

    def robot(self, *commands, env=None, timeout=ROBOT_SECONDS, on_line=None):
        """Runs the robot with commands; returns (exit code, stdout lines).
        on_line, when given, sees each line as it arrives (for screenshots)."""
        run_env = dict(self.env)
        if env:
            run_env.update(env)
        proc = subprocess.Popen([WINE, ROBOT] + [str(c) for c in commands], env=run_env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        deadline = time.time() + timeout
        lines, pending = [], b""
        timed_out = False
        while True:
            left = deadline - time.time()
            if left <= 0:
                timed_out = True
                break
            ready, _, _ = select.select([proc.stdout], [], [], min(left, 1.0))
            if not ready:
                continue
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            pending += chunk
            while b"\n" in pending:
                raw, pending = pending.split(b"\n", 1)
                line = raw.decode("latin-1").rstrip("\r")
                lines.append(line)
                if on_line:
                    on_line(line)
        if timed_out:
            stop_process(proc, group=True)
            self.stuck += 1
            self.restart_wine()
            return 124, lines + ["(robot killed after %d s)" % timeout]
        try:
            proc.wait(timeout=max(1, deadline - time.time()))
        except subprocess.TimeoutExpired:
            stop_process(proc, group=True)
            self.stuck += 1
            self.restart_wine()
            return 124, lines
        if pending:
            lines.append(pending.decode("latin-1").rstrip("\r"))
        return proc.returncode, lines

    def wine_cmd(self, *args, timeout=120):
        return subprocess.run([WINE] + list(args), env=self.env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def stop_process(proc, group=False):
    if proc.poll() is not None:
        return
    try:
        if group:
            os.killpg(proc.pid, signal.SIGTERM)
        else:
            proc.terminate()
        proc.wait(timeout=10)
    except (subprocess.TimeoutExpired, ProcessLookupError, PermissionError):
        try:
            if group:
                os.killpg(proc.pid, signal.SIGKILL)
            else:
                proc.kill()
            proc.wait(timeout=10)
        except (subprocess.TimeoutExpired, ProcessLookupError, PermissionError):
            pass


# ---------------------------------------------------------------- robot output

def expect_ok(result, what):
    rc, lines = result
    if rc != 0:
        raise CaseFailure("%s: robot exit %d\n    %s" % (what, rc, "\n    ".join(lines[-30:])))
    return lines


def unescape(text):
    """Undoes the robot's escaping of backslashes and control bytes."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x" and i + 3 < len(text):
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"n": "\n", "r": "\r"}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def dumps(lines):
    """The dumps in robot output: list of (caption, {id: control})."""
    result, caption, controls = [], None, None
    for line in lines:
        if line.startswith("CAPTION "):
            caption, controls = unescape(line[len("CAPTION "):]), {}
        elif line.startswith("CTRL ") and controls is not None:
            fields, text = line[5:].split(" text=", 1)
            ctl = dict(f.split("=", 1) for f in fields.split())
            ctl["text"] = unescape(text)
            controls[int(ctl["id"])] = ctl
        elif line == "END" and controls is not None:
            result.append((caption, controls))
            caption, controls = None, None
    return result


def check(cond, message):
    if not cond:
        raise CaseFailure(message)


def box_text(dump):
    return dump[1].get(MSGBOX_TEXT_ID, {}).get("text")


# ---------------------------------------------------------------- fixtures

def fresh_dir(*parts):
    path = os.path.join(WORK, *parts)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def sample_tree(path):
    """A few files that exercise stored and deflated entries, folders, a
    blank in a name and an empty file; fixed times (even seconds)."""
    files = {
        "readme.txt": b"Kavlor end-to-end sample\r\n" * 40,
        "docs/notes.txt": b"".join(b"line %d of the notes\n" % i for i in range(500)),
        "docs/deeper/empty.dat": b"",
        "name with blank.txt": b"blank in the name\n",
        "bin/noise.bin": bytes((i * 7919 + (i >> 3) * 31) & 0xFF for i in range(20000)),
    }
    stamp = time.mktime((2021, 6, 15, 10, 20, 30, 0, 0, -1))
    for rel, data in files.items():
        full = os.path.join(path, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        os.utime(full, (stamp, stamp))
        stamp += 3600 + 2
    return sorted(files)


def make_zip_infozip(src, out):
    subprocess.run(["zip", "-q", "-r", "-X", out, "."], cwd=src, check=True, timeout=60)


def make_zip_python(src, out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for dirpath, _, names in os.walk(src):
            for name in sorted(names):
                full = os.path.join(dirpath, name)
                z.write(full, os.path.relpath(full, src))


def build_sfx(inp, out, *options):
    cmd = [SFX_BUILD, "--stub", SFX_STUB] + list(options) + [inp, out]
    res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if res.returncode != 0:
        raise CaseFailure("sfx-build failed: %s\n%s" % (" ".join(cmd), res.stdout.decode(errors="replace")))
    return out


def tree_listing(path):
    """{relative name: (bytes, mtime)} for every file under path."""
    result = {}
    for dirpath, _, names in os.walk(path):
        for name in names:
            full = os.path.join(dirpath, name)
            with open(full, "rb") as f:
                result[os.path.relpath(full, path)] = (f.read(), os.stat(full).st_mtime)
    return result


def compare_with_unzip(archive, extracted, scratch):
    ref = os.path.join(scratch, "unzip-ref")
    shutil.rmtree(ref, ignore_errors=True)
    subprocess.run(["unzip", "-q", "-o", archive, "-d", ref], check=True, timeout=60)
    want, got = tree_listing(ref), tree_listing(extracted)
    check(sorted(want) == sorted(got), "names differ:\n  unzip: %s\n  sfx:   %s" % (sorted(want), sorted(got)))
    for name in want:
        check(want[name][0] == got[name][0], "bytes differ in %s" % name)
        check(abs(want[name][1] - got[name][1]) <= 2,
              "time of %s: unzip %s, sfx %s" % (name, time.ctime(want[name][1]), time.ctime(got[name][1])))


def sfx_config_offset(data):
    sig = b"QZT\x01sfx\x02"
    pos = data.find(sig)
    check(pos >= 0, "SfxConfig signature not found")
    return pos


def patch(path, offset, new_bytes):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(new_bytes)


def pe_offsets(data):
    e_lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    return e_lfanew, e_lfanew + 24 + 16  # PE header, AddressOfEntryPoint


def caption_for(exe):
    return "%s - %s" % (PRODUCT, os.path.basename(exe))


# ---------------------------------------------------------------- cases

CASES = []


def case(name):
    def register(fn):
        CASES.append((name, fn))
        return fn
    return register


@case("harness: test program window, edit, check box, Yes/No box")
def case_harness(s):
    d = fresh_dir("harness")
    shutil.copy(TESTAPP, os.path.join(d, "testapp.exe"))
    line = '"%s" -x "a b" c\\d "e' % win_path(os.path.join(d, "testapp.exe"))
    lines = expect_ok(s.robot(
        "run", line,
        "wait", "E2E Test App", WINDOW_MS, "dump",
        "settext", 100, "typed by the robot", "setcheck", 101, 1, "dump",
        "click", 1, "wait", "E2E Box", WINDOW_MS, "dump", "clicktext", "&Yes",
        "wait", "E2E Test App", WINDOW_MS, "waittext", 102, "yes", WINDOW_MS,
        "click", 2, "exit", WINDOW_MS), "robot")
    ds = dumps(lines)
    check(len(ds) == 3, "expected three dumps, got %d" % len(ds))
    check(ds[0][1][100]["text"] == line, "command line as seen: %r" % ds[0][1][100]["text"])
    check(ds[1][1][101]["check"] == "1", "check box state not read back")
    check(box_text(ds[2]) == "typed by the robot", "box text: %r" % box_text(ds[2]))
    check("EXIT 5" in lines, "exit code line missing: %s" % lines[-3:])


class Built:
    """The sample tree zipped by one maker, made once per suite run."""
    _cache = {}

    @classmethod
    def get(cls, maker):
        if maker.__name__ not in cls._cache:
            d = fresh_dir("archive-" + maker.__name__)
            src = os.path.join(d, "src")
            os.makedirs(src)
            sample_tree(src)
            zpath = os.path.join(d, "sample.zip")
            maker(src, zpath)
            cls._cache[maker.__name__] = zpath
        return cls._cache[maker.__name__]


def run_auto(s, exe, tail, timeout_ms=WINDOW_MS * 2):
    """Starts exe with the tail and waits for it to end by itself; the tail
    is written exactly as given."""
    rc, lines = s.robot("run", '"%s"%s' % (win_path(exe), tail), "exit", timeout_ms)
    if rc == 0 and "EXIT 0" not in lines:
        rc = 1  # the program's exit code is always 0; anything else is a crash
    return rc, lines


@case("unattended: -auto with an unquoted folder, Info-ZIP and Python archives")
def case_auto_unquoted(s):
    for maker in (make_zip_infozip, make_zip_python):
        d = fresh_dir("auto-unquoted", maker.__name__)
        exe = build_sfx(Built.get(maker), os.path.join(d, "pack.exe"))
        out = os.path.join(d, "out")
        expect_ok(run_auto(s, exe, " -auto %s" % win_path(out)), "auto run")
        compare_with_unzip(Built.get(maker), out, d)


@case("unattended: /auto with a quoted folder holding a blank, and -auto written without a blank after it")
def case_auto_quoted(s):
    zpath = Built.get(make_zip_infozip)
    d = fresh_dir("auto-quoted")
    exe = build_sfx(zpath, os.path.join(d, "pack.exe"))
    out = os.path.join(d, "out dir")
    expect_ok(run_auto(s, exe, ' /auto "%s"' % win_path(out)), "quoted")
    compare_with_unzip(zpath, out, d)
    # Closing quote missing: the rest of the tail is the folder.
    out2 = os.path.join(d, "second dir")
    expect_ok(run_auto(s, exe, ' -auto "%s' % win_path(out2)), "unclosed quote")
    compare_with_unzip(zpath, out2, d)


@case("-noauto on a file built with --auto: the dialog waits; Unzip, count box, status line")
def case_noauto(s):
    zpath = Built.get(make_zip_python)
    d = fresh_dir("noauto")
    exe = build_sfx(zpath, os.path.join(d, "pack.exe"), "--auto", "--folder", win_path(os.path.join(d, "unused")))
    out = os.path.join(d, "out")
    count = len(zipfile.ZipFile(zpath).namelist())
    done = text("STR_FILES_UNZIPPED", count)
    lines = expect_ok(s.robot(
        "run", '"%s" -noauto' % win_path(exe),
        "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "sleep", 1500, "dump",
        "settext", IDC_FOLDER, win_path(out), "click", IDOK,
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "gone", WINDOW_MS,
        "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "waittext", IDC_STATUS, done, WINDOW_MS,
        "dump", "click", IDCANCEL, "exit", WINDOW_MS), "robot")
    ds = dumps(lines)
    first = ds[0][1]
    check(first[IDC_FOLDER]["text"] == win_path(os.path.join(d, "unused")), "folder from --folder: %r" % first[IDC_FOLDER]["text"])
    check(first[IDC_STATUS]["text"] == "", "status line starts empty")
    check(first[IDOK]["text"] == dialog_text("MAIN", IDOK) and first[IDCANCEL]["text"] == dialog_text("MAIN", IDCANCEL),
          "buttons: %r %r" % (first[IDOK]["text"], first[IDCANCEL]["text"]))
    check(first[IDC_INTRO]["text"] == text("STR_INTRO", "pack.exe"),
          "intro: %r" % first[IDC_INTRO]["text"])
    check(box_text(ds[1]) == done, "count box: %r" % box_text(ds[1]))
    check(ds[2][1][IDOK]["enabled"] == "1", "Unzip enabled again after the run")
    compare_with_unzip(zpath, out, d)


@case("-info shows the info text in a box and ends")
def case_info(s):
    d = fresh_dir("info")
    exe = build_sfx(Built.get(make_zip_infozip), os.path.join(d, "pack.exe"), "--info", "Built for the e2e suite")
    lines = expect_ok(s.robot(
        "run", '"%s" -info' % win_path(exe),
        "wait", PRODUCT, WINDOW_MS, "dump", "click", IDOK, "exit", WINDOW_MS), "robot")
    ds = dumps(lines)
    check(box_text(ds[0]) == "Built for the e2e suite", "info box: %r" % box_text(ds[0]))
    check(not os.path.exists(os.path.join(d, "out")), "nothing extracted")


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


def expect_single_box(s, exe, text, what):
    """The program shows one box with this text, no main dialog, and ends."""
    lines = expect_ok(s.robot(
        "run", '"%s"' % win_path(exe),
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "exit", WINDOW_MS), what)
    ds = dumps(lines)
    check(box_text(ds[0]) == text, "%s: box says %r" % (what, box_text(ds[0])))


@case("a file cut inside its archive: entry 39 before any dialog, at several cut points")
def case_truncated(s):
    d = fresh_dir("truncated")
    exe = build_sfx(Built.get(make_zip_infozip), os.path.join(d, "whole.exe"))
    data = open(exe, "rb").read()
    cfg = sfx_config_offset(data)
    start, end_record = struct.unpack_from("<II", data, cfg + 12)[0], struct.unpack_from("<I", data, cfg + 20)[0]
    # Inside the first entry, in the middle, and inside the end record's
    # signature (a cut behind the signature is not noticed before a run).
    for n, cut in enumerate([start + 10, (start + end_record) // 2, end_record + 3]):
        part = os.path.join(d, "cut%d.exe" % n)
        with open(part, "wb") as f:
            f.write(data[:cut])
        expect_single_box(s, part, DAMAGED, "cut at %d of %d" % (cut, len(data)))


@case("entry names the builder refuses, patched into a finished file: refused before anything of the entry is made")
def case_refused_names(s):
    d = fresh_dir("refused-names")
    src = os.path.join(d, "src")
    os.makedirs(os.path.join(src, "docs"))
    for rel in ("a.txt", "docs/NUX.txt", "z.txt"):
        with open(os.path.join(src, rel), "wb") as f:
            f.write(b"data of %s\r\n" % rel.encode())
    zpath = os.path.join(d, "names.zip")
    make_zip_python(src, zpath)
    whole = open(build_sfx(zpath, os.path.join(d, "fine.exe")), "rb").read()
    # Same-length names, so every offset stays right; the archive lies
    # outside the stub CRC.  COM followed by a superscript one is a device
    # too; "a/..../" climbs three levels on Windows 95 and 98.
    for n, (name, text) in enumerate([
            (b"docs/NUL.txt", "Zip entry docs/NUL.txt names a device; unzip operation cancelled."),
            (b"doc/COM\xb9.txt", "Zip entry doc/COM\xb9.txt names a device; unzip operation cancelled."),
            (b"d/..../X.txt", "Zip entry d/..../X.txt leads outside the unzip-to folder; unzip operation cancelled.")]):
        exe = os.path.join(d, "patched%d.exe" % n)
        with open(exe, "wb") as f:
            f.write(whole.replace(b"docs/NUX.txt", name))
        out = os.path.join(d, "out%d" % n)
        lines = expect_ok(s.robot(
            "run", '"%s" -auto %s' % (win_path(exe), win_path(out)),
            "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "exit", WINDOW_MS), name)
        shown = box_text(dumps(lines)[0])
        check(shown == text, "%r: box says %r" % (name, shown))
        # The archive holds a.txt and z.txt first (Python's walk), then the
        # refused name: neither it nor its folder may exist.
        made = sorted(os.listdir(out)) if os.path.isdir(out) else []
        check(made == ["a.txt", "z.txt"], "%r: made %r" % (name, made))


@case("-auto with a folder of 262 bytes: refused with a box, never cut, nothing written")
def case_auto_folder_too_long(s):
    d = fresh_dir("auto-long")
    exe = build_sfx(Built.get(make_zip_infozip), os.path.join(d, "pack.exe"))
    base = win_path(d) + "\\"
    folder = base + "E" * (262 - len(base) - 2) + "\\X"
    check(len(folder) == 262, "folder of %d bytes" % len(folder))
    lines = expect_ok(s.robot(
        "run", '"%s" -auto %s' % (win_path(exe), folder),
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "exit", WINDOW_MS), "long folder")
    shown = box_text(dumps(lines)[0])
    check(shown == text("STR_PATH_TOO_LONG", folder), "box says %r" % shown)
    check(sorted(os.listdir(d)) == ["pack.exe"], "made: %r" % sorted(os.listdir(d)))


@case("stub CRC: a changed stub byte is refused; with --skip-headers a header change passes")
def case_stub_crc(s):
    zpath = Built.get(make_zip_infozip)
    d = fresh_dir("stubcrc")
    exe = build_sfx(zpath, os.path.join(d, "plain.exe"))
    data = open(exe, "rb").read()
    e_lfanew, _ = pe_offsets(data)
    # A byte of the section table (covered either way).
    bad = os.path.join(d, "bad.exe")
    shutil.copy(exe, bad)
    patch(bad, e_lfanew + 248 + 1, bytes([data[e_lfanew + 248 + 1] ^ 0x20]))
    expect_single_box(s, bad, HEADER_CORRUPT, "changed section table")
    # The PE time stamp: outside the CRC with --skip-headers.
    skip = build_sfx(zpath, os.path.join(d, "skip.exe"), "--skip-headers")
    patch(skip, e_lfanew + 8, b"\x12\x34\x56\x78")
    out = os.path.join(d, "out")
    expect_ok(run_auto(s, skip, " -auto %s" % win_path(out)), "skip-headers run")
    compare_with_unzip(zpath, out, d)
    # The same change without the flag is refused.
    patch(exe, e_lfanew + 8, b"\x12\x34\x56\x78")
    expect_single_box(s, exe, HEADER_CORRUPT, "changed time stamp without --skip-headers")


def sign_file(d, exe, out):
    """Signs exe with a throwaway certificate made here, as a publisher would
    with osslsigncode, and checks that the signature verifies."""
    key, cert = os.path.join(d, "key.pem"), os.path.join(d, "cert.pem")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Test Publisher"], check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for cmd in (["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", exe, "-out", out],
                ["osslsigncode", "verify", "-CAfile", cert, "-in", out]):
        res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        check(res.returncode == 0, "%s failed:\n%s" % (" ".join(cmd[:2]), res.stdout.decode(errors="replace")))
    return out


@case("signed: a default build signed with osslsigncode extracts; a stub byte changed after signing is refused")
def case_signed(s):
    zpath = Built.get(make_zip_infozip)
    d = fresh_dir("signed")
    exe = sign_file(d, build_sfx(zpath, os.path.join(d, "plain.exe")), os.path.join(d, "signed.exe"))
    out = os.path.join(d, "out")
    expect_ok(run_auto(s, exe, " -auto %s" % win_path(out)), "signed run")
    compare_with_unzip(zpath, out, d)
    data = open(exe, "rb").read()
    e_lfanew, _ = pe_offsets(data)
    bad = os.path.join(d, "bad.exe")
    shutil.copy(exe, bad)
    patch(bad, e_lfanew + 8, bytes([data[e_lfanew + 8] ^ 0x01]))  # the time stamp, which signing leaves alone
    expect_single_box(s, bad, HEADER_CORRUPT, "signed file with a changed time stamp")


@case("a changed entry point gives entry 39, even without a stub CRC")
def case_entry_point(s):
    d = fresh_dir("entrypoint")
    exe = build_sfx(Built.get(make_zip_infozip), os.path.join(d, "pack.exe"), "--no-stub-crc")
    data = open(exe, "rb").read()
    _, ep = pe_offsets(data)
    old = struct.unpack_from("<I", data, ep)[0]
    # Changing the PE header's own field would start the program somewhere
    # else; the same mismatch, seen from the check, is a record that names
    # another entry point (no stub CRC, so nothing else notices).
    patch(exe, sfx_config_offset(data) + 54, struct.pack("<I", old + 0x10))
    expect_single_box(s, exe, DAMAGED, "entry point differs from the record")


@case("completeMarker 0: the incomplete-file message")
def case_incomplete(s):
    d = fresh_dir("incomplete")
    exe = build_sfx(Built.get(make_zip_infozip), os.path.join(d, "pack.exe"), "--no-stub-crc")
    data = open(exe, "rb").read()
    patch(exe, sfx_config_offset(data) + 42, b"\0\0")
    expect_single_box(s, exe, INCOMPLETE, "completeMarker 0")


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
    src = os.path.join(d0, "src")
    os.makedirs(src)
    sample_tree(src)
    infozip = os.path.join(d0, "infozip.zip")
    subprocess.run(["zip", "-q", "-r", "-X", "-e", "-P", "Zip pass 2", infozip, "."], cwd=src, check=True, timeout=60)
    table = [
        # how the archive was encrypted, password typed, whether the run goes through
        ("builder", "Built pass 1", True),
        ("infozip", "Zip pass 2", True),
        ("infozip", "zip pass 2", False),
    ]
    for n, (kind, typed, right) in enumerate(table):
        d = fresh_dir("password", str(n))
        exe = os.path.join(d, "pack.exe")
        if kind == "builder":
            build_sfx(src, exe, "--password", "Built pass 1")
        else:
            build_sfx(infozip, exe, "--ask-password")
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


TOOL_KEY = "HKCR\\kavlor"
TOOL_FOLDER = "C:\\Program Files\\Kavlor Tool"
FAKE_TOOL = os.path.join(ROOT, "tests", "e2e", "fixtures", "fake_tool.c")


def install_fake_tool():
    """Builds the stand-in tool into the prefix's Program Files; returns
    the Unix folder it lives in."""
    folder = os.path.join(os.environ.get("WINEPREFIX", os.path.join(ROOT, "build", "e2e", "prefix")),
                          "drive_c", "Program Files", "Kavlor Tool")
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "faketool.exe")
    if not os.path.exists(exe) or os.path.getmtime(FAKE_TOOL) > os.path.getmtime(exe):
        subprocess.run(["i686-w64-mingw32-gcc", "-O2", "-Wall", "-mwindows", "-o", exe, FAKE_TOOL],
                       check=True, timeout=120)
    return folder


@case("Run Kavlor: a registered tool under a quoted path with a blank gets this file; a missing one: no box; an empty or no open command: the not-found box")
def case_archive_tool(s):
    folder = install_fake_tool()
    record = os.path.join(folder, "cmdline.txt")
    d = fresh_dir("tool")
    exe = build_sfx(Built.get(make_zip_infozip), os.path.join(d, "pack.exe"))
    tool_exe = TOOL_FOLDER + "\\faketool.exe"
    value = '"%s" "%%1"' % tool_exe
    try:
        if os.path.exists(record):
            os.remove(record)
        s.wine_cmd("reg", "add", TOOL_KEY + "\\shell\\open\\command", "/ve", "/d", value, "/f")
        query = s.wine_cmd("reg", "query", TOOL_KEY + "\\shell\\open\\command", "/ve").stdout.decode("latin-1")
        check(value in query, "registered value not as meant: %r" % query)
        expect_ok(s.robot(
            "run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS,
            "click", IDC_RUN_TOOL, "exit", WINDOW_MS), "tool registered")
        deadline = time.time() + 60
        while not os.path.exists(record) and time.time() < deadline:
            time.sleep(0.2)
        check(os.path.exists(record), "the tool was not started")
        time.sleep(0.5)  # the tool writes, then closes the file
        got = open(record, "rb").read().decode("latin-1")
        check(got == '"%s" "%s"' % (tool_exe, win_path(exe)), "the tool's command line: %r" % got)

        # A registered program that is not there: no box, the dialog stays.
        s.wine_cmd("reg", "add", TOOL_KEY + "\\shell\\open\\command", "/ve", "/d",
                   '"%s\\missing.exe" "%%1"' % TOOL_FOLDER, "/f")
        ds = dumps(expect_ok(s.robot(
            "run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS,
            "click", IDC_RUN_TOOL, "quiet", PRODUCT, 5000, "dump", "click", IDCANCEL, "exit", WINDOW_MS), "missing tool"))
        check(ds[0][1][IDOK]["enabled"] == "1", "the dialog after a failed start")

        def expect_not_found(what):
            ds = dumps(expect_ok(s.robot(
                "run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS,
                "click", IDC_RUN_TOOL, "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "gone", WINDOW_MS,
                "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "dump", "click", IDCANCEL, "exit", WINDOW_MS), what))
            check(box_text(ds[0]) == text("STR_TOOL_NOT_FOUND"),
                  "%s: not-found box: %r" % (what, box_text(ds[0])))
            check(ds[1][0] == caption_for(exe), "%s: the dialog stays open" % what)

        # An empty open command names no program; started anyway, the
        # command line would run this very program again.
        s.wine_cmd("reg", "add", TOOL_KEY + "\\shell\\open\\command", "/ve", "/d", "", "/f")
        expect_not_found("empty open command")

        s.wine_cmd("reg", "delete", TOOL_KEY, "/f")
        expect_not_found("no tool")
    finally:
        s.wine_cmd("reg", "delete", TOOL_KEY, "/f")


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
    # message pump takes it after first.txt; the second comes while the
    # big entry is being written.
    lines = expect_ok(s.robot(
        "run", '"%s"' % win_path(exe), "waitctl", main, IDC_FOLDER, WINDOW_MS,
        "settext", IDC_FOLDER, win_path(out), "click", IDOK, "close",
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "clicktext", "&No", "gone", WINDOW_MS,
        "waitctl", main, IDC_FOLDER, WINDOW_MS, "close",
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "clicktext", "&Yes",
        "exit", WINDOW_MS), "close during a run")
    ds = dumps(lines)
    check(len(ds) == 2, "expected two questions, got %d dumps" % len(ds))
    for n, dump in enumerate(ds):
        check(box_text(dump) == text("STR_ABORT_QUESTION"), "question %d: %r" % (n + 1, box_text(dump)))
    check("EXIT 0" in lines, "exit code line missing: %s" % lines[-3:])
    check(open(os.path.join(out, "first.txt"), "rb").read() == b"first\n", "first.txt not written")
    size = os.path.getsize(os.path.join(out, "zeros.bin"))
    check(0 < size < big, "zeros.bin has %d bytes: the run was not aborted in the middle" % size)
    check(not os.path.exists(os.path.join(out, "last.txt")), "last.txt written after Yes")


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


def run_from_a(s, d, disks, out, steps):
    """Puts disk 1 in A:, starts A:\\SETUP.EXE -auto OUT and answers the
    boxes.  steps: (disk number to put in before pressing, or None; button
    text) per box.  Returns the dumps of the boxes; the program must end by
    itself after the last step."""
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
    check("EXIT 0" in lines, "the program did not end normally: %s" % lines[-3:])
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
    boxes = run_from_a(s, d, disks, out, disk_prompts(3, []) + [(2, "&Abort")])
    texts = [box_text(b) for b in boxes]
    check(texts == [text("STR_DISK_MISSING", n) for n in (1, 1, 1, 2)], "prompts %r" % texts)
    # The run stopped inside disk 1's data: some file is missing or short.
    src = tree_listing(os.path.join(d, "src"))
    got = tree_listing(out) if os.path.isdir(out) else {}
    whole = [name for name in src if name in got and got[name][0] == src[name][0]]
    check(len(whole) < len(src), "the run went on after Abort: %s" % sorted(whole))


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
    boxes = run_from_a(s, d, disks, out, disk_prompts(3, [3]) + [(None, "OK")])
    texts = [box_text(b) for b in boxes]
    want = [text("STR_DISK_MISSING", n) for n in (1, 1, 1, 2)] + [DAMAGED]
    check(texts == want, "boxes:\n  %r\n  want %r" % (texts, want))
    got = sorted(os.listdir(out)) if os.path.isdir(out) else []
    check(got == ["a.bin", "c.txt"], "written: %r" % got)


# ---------------------------------------------------------------- main

def solid_icon(path, rgb):
    """An .ico of one colour: 16x16 and 32x32 32-bit bitmaps and a 256x256
    PNG image."""
    import zlib
    red, green, blue = rgb

    def bitmap(size):
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytes((blue, green, red, 255)) * (size * size)
        return header + pixels + bytes((size + 31) // 32 * 4 * size)

    def png(size):
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        rows = b"".join(b"\0" + bytes((red, green, blue, 255)) * size for _ in range(size))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

    images = [(16, bitmap(16)), (32, bitmap(32)), (256, png(256))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(data for _, data in images))


def version_info(s, exe):
    res = s.wine_cmd(VERINFO, win_path(exe))
    return res.stdout.decode("utf-8", errors="replace").replace("\r", "").splitlines()


X11_KEY = "HKCU\\Software\\Wine\\X11 Driver"


def caption_look(s, exe, d):
    """Opens exe's dialog with Wine drawing the frame, moves it to the
    screen's corner and returns the robot's ICON line and the colours in the
    left end of its caption (a screenshot's top left 48x28 pixels)."""
    shot, done = os.path.join(d, "caption.png"), os.path.join(d, "caption-taken")
    for f in (shot, done):
        if os.path.exists(f):
            os.remove(f)

    def on_line(line):
        if line.startswith("PAUSE "):
            subprocess.run(["import", "-display", s.display, "-window", "root", shot], timeout=60, check=False)
            open(done, "w").close()

    s.wine_cmd("reg", "add", X11_KEY, "/v", "Decorated", "/d", "N", "/f")
    try:
        lines = expect_ok(s.robot(
            "run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "icon",
            "move", 0, 0, "sleep", 1500, "pause", win_path(done), 120000, "click", IDCANCEL, "exit", WINDOW_MS,
            on_line=on_line), "robot")
    finally:
        s.wine_cmd("reg", "delete", X11_KEY, "/v", "Decorated", "/f")
    check(os.path.exists(shot), "no screenshot")
    pixels = subprocess.run(["convert", shot, "-crop", "48x28+0+0", "txt:-"], stdout=subprocess.PIPE,
                            timeout=60, check=True).stdout.decode()
    colours = set()
    for line in pixels.splitlines():
        at = line.find("#")
        if not line.startswith("#") and at > 0:
            colours.add(line[at + 1:at + 7].upper())
    return [line for line in lines if line.startswith("ICON")], colours


@case("resources: the dialog shows the program's icon or the publisher's; Windows reads the version information")
def case_resources(s):
    d = fresh_dir("resources")
    zpath = Built.get(make_zip_infozip)
    plain = build_sfx(zpath, os.path.join(d, "plain.exe"))
    ico = os.path.join(d, "blue.ico")
    solid_icon(ico, (0x20, 0x40, 0xC0))
    company = "Acme \u00dcn\u00efcode \u00a9 2026"
    own = build_sfx(zpath, os.path.join(d, "Acme Setup.exe"), "--icon", ico,
                    "--version-info", "CompanyName=" + company, "--version-info", "FileVersion=2.5.0.17 beta",
                    "--version-info", "ProductVersion=3.1", "--version-info", "ProductName=Acme Tools")
    # The caption shows the small icon: the program's has the arrow's green,
    # the publisher's is all blue.
    for exe, colour, other in ((plain, "20A020", "2040C0"), (own, "2040C0", "20A020")):
        # Wine does not carry WM_GETICON between processes (its message
        # packing refuses it), so the robot's ICON line says "none" here; on
        # Windows it says "set".  What the caption shows is the proof.
        icon, colours = caption_look(s, exe, d)
        name = os.path.basename(exe)
        check(len(icon) == 1, "%s: no ICON line" % name)
        check(colour in colours and other not in colours,
              "%s: the caption's colours %s should hold %s" % (name, sorted(colours), colour))

    got = version_info(s, own)
    for want in ("FIXED 2.5.0.17 3.1.0.0", "TRANSLATION 040904b0", "CompanyName=" + company,
                 "FileDescription=Self-extracting archive", "FileVersion=2.5.0.17 beta", "ProductName=Acme Tools",
                 "ProductVersion=3.1", "OriginalFilename=Acme Setup.exe"):
        check(want in got, "%r not in the version information: %s" % (want, got))
    got = version_info(s, plain)
    check("FIXED 0.0.0.0 0.0.0.0" in got and "FileDescription=Self-extracting archive" in got
          and "OriginalFilename=plain.exe" in got, "default version information: %s" % got)
    # The file with the publisher's resources still unpacks, and the
    # self-test covers them: a byte changed in them is refused.
    out = os.path.join(d, "out")
    expect_ok(run_auto(s, own, " -auto %s" % win_path(out)), "auto run")
    compare_with_unzip(zpath, out, d)
    data = open(own, "rb").read()
    e_lfanew, _ = pe_offsets(data)
    resources_rva, resources_size = struct.unpack_from("<II", data, e_lfanew + 24 + 96 + 16)
    for n in range(struct.unpack_from("<H", data, e_lfanew + 6)[0]):
        va, raw_size, raw = struct.unpack_from("<III", data, e_lfanew + 248 + 40 * n + 12)
        if va == resources_rva:
            changed = os.path.join(d, "changed.exe")
            shutil.copy(own, changed)
            at = raw + resources_size // 2  # among the icon's images
            patch(changed, at, bytes([data[at] ^ 0x01]))
            expect_single_box(s, changed, HEADER_CORRUPT, "changed resource byte")
            break
    else:
        check(False, "no section at the resource directory's address")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-k", default="", help="run only cases whose name contains this")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    selected = [(n, f) for n, f in CASES if args.k.lower() in n.lower()]
    if args.list:
        for n, _ in selected:
            print(n)
        return 0
    missing = [p for p in (SFX_BUILD, SFX_STUB) if not os.path.exists(p)]
    os.makedirs(WORK, exist_ok=True)
    session = Session()
    passed = failed = 0
    try:
        session.start()
        for name, fn in selected:
            if fn is not case_harness and missing:
                print("FAIL %s\n    missing %s" % (name, ", ".join(missing)), flush=True)
                failed += 1
                continue
            started = time.time()
            try:
                stuck = session.stuck
                try:
                    fn(session)
                except Exception as e:
                    # Wine under the i386 emulator is not deterministic: now
                    # and then a process hangs for good, or a program's first
                    # run in a new prefix ends without showing anything (seen
                    # on the first cases after the prefix was made).  A failed
                    # case runs once more, on a fresh server when its robot
                    # had to be killed; a fault of ours fails both times.  The
                    # RETRY line stays in the log so that flakiness is seen.
                    reason = "the robot was stuck" if session.stuck != stuck else "it failed"
                    print("RETRY %s: %s; once more\n    %s"
                          % (name, reason, (str(e).splitlines() or [type(e).__name__])[0]), flush=True)
                    started = time.time()
                    fn(session)
                passed += 1
                print("PASS %s (%.0f s)" % (name, time.time() - started), flush=True)
            except CaseFailure as e:
                failed += 1
                print("FAIL %s (%.0f s)\n    %s" % (name, time.time() - started, e), flush=True)
            except Exception:
                failed += 1
                print("FAIL %s\n%s" % (name, traceback.format_exc()), flush=True)
    finally:
        session.stop()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
