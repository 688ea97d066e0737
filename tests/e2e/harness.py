"""The end-to-end harness: the real Windows program under Wine, driven by the robot.

The session (its own Xvfb on a free display and a Wine server for the private
prefix), the robot, the builder and the helpers every case shares.  Cases live
in cases/, one module per area, and register themselves with @case; e2e.py
runs them.  Every wait is bounded.
"""
import argparse
import json
import os
import random
import re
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


# How the robot reports a program that ended with SFX_EXIT_NO_DIALOG
# (src/base/exit_codes.h): under emulation Wine's desktop process now and
# then dies as it starts ("The explorer process failed to start"), and then
# no program of that moment can make a window.
NO_DIALOG_LINES = ("EXIT %d" % 0x20000004, "CHILD EXIT %d" % 0x20000004)


class Session:
    """Xvfb and the Wine server for one run of the suite."""

    def __init__(self):
        self.xvfb = None
        self.display = None
        self.env = dict(os.environ)
        self.stuck = 0  # robots that had to be killed
        self.wrapper = []  # what the Wine server and the robot are started through (see held_to_file_modes)
        self.wine_said = []  # the last lines the robot and its programs wrote to stderr
        self.no_dialog = 0  # programs that ended with SFX_EXIT_NO_DIALOG (see robot)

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
        self.wineserver("-p")

    def wineserver(self, flag, timeout=60):
        subprocess.run(self.wrapper + [WINESERVER, flag], env=self.env, timeout=timeout,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def end_wine(self):
        """Ends the prefix's server, waits for it, and ends what it leaves."""
        try:
            self.wineserver("-k")
            self.wineserver("-w", timeout=30)
        except (subprocess.TimeoutExpired, OSError):
            pass
        kill_prefix_strays(self.env.get("WINEPREFIX", ""))

    def stop(self):
        self.end_wine()
        if self.xvfb:
            stop_process(self.xvfb)
            self.xvfb = None

    def restart_wine(self):
        """After a robot that had to be killed: a clean server for the next case."""
        self.end_wine()
        try:
            self.wineserver("-p")
        except (subprocess.TimeoutExpired, OSError):
            pass
        # The first program of a fresh server also starts Wine's desktop
        # process; a quick run of the robot lets that happen before a case
        # follows a program's windows.
        self.robot("sleep", "0")

    def robot(self, *commands, env=None, timeout=ROBOT_SECONDS, on_line=None):
        """Runs the robot with commands; returns (exit code, stdout lines).
        on_line, when given, sees each line as it arrives (for screenshots)."""
        run_env = dict(self.env)
        if env:
            run_env.update(env)
        # Wine's own complaints ("wine client error: ...") go to stderr; they
        # are kept for the report of a run that ends in a way it should not.
        os.makedirs(WORK, exist_ok=True)
        with open(os.path.join(WORK, "robot-stderr.txt"), "w+b") as err:
            proc = subprocess.Popen(self.wrapper + [WINE, ROBOT] + [str(c) for c in commands], env=run_env,
                                    stdout=subprocess.PIPE, stderr=err, start_new_session=True)
            try:
                rc, lines = self._follow_robot(proc, timeout, on_line)
                if any(l in NO_DIALOG_LINES for l in lines):
                    self.no_dialog += 1
                return rc, lines
            finally:
                err.seek(0)
                said = err.read().decode("latin-1").splitlines()
                self.wine_said = [l for l in said if l.strip()][-8:]

    def _follow_robot(self, proc, timeout, on_line):
        """Reads the robot's lines until it ends or the time is up."""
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


class held_to_file_modes:
    """Wine takes a file without write permission for a read-only file, but
    root may write any file, so under root Wine would replace it where
    Windows refuses.  Within this the Wine server and the programs run
    without the capabilities that let root pass over file modes."""

    def __init__(self, session):
        self.session = session

    def __enter__(self):
        if os.getuid() == 0:
            self.session.wrapper = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"]
            self.session.restart_wine()
        return self

    def __exit__(self, *exc):
        if self.session.wrapper:
            self.session.wrapper = []
            self.session.restart_wine()
        return False


def stop_process(proc, group=False):
    """Asks the process (its group, with group) to end, then makes it."""
    if proc.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            if group:
                os.killpg(proc.pid, sig)
            else:
                proc.send_signal(sig)
            proc.wait(timeout=10)
            return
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
    return write_tree(path, files, time.mktime((2021, 6, 15, 10, 20, 30, 0, 0, -1)), step=3600 + 2)


def sample_source(folder):
    """The sample tree in folder/src (a new folder); its path."""
    src = os.path.join(folder, "src")
    os.makedirs(src)
    sample_tree(src)
    return src


def write_tree(path, files, stamp, step=0):
    """Writes files ({name under path, '/' between folders: bytes}), the
    folders they need too; the first file gets the time stamp (seconds), each
    next one step seconds later.  Returns the names, sorted."""
    for rel, data in files.items():
        full = os.path.join(path, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        os.utime(full, (stamp, stamp))
        stamp += step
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


def expect_single_box(s, exe, text, what):
    """The program shows one box with this text, no main dialog, and ends."""
    lines = expect_ok(s.robot(
        "run", '"%s"' % win_path(exe),
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "exit", WINDOW_MS), what)
    ds = dumps(lines)
    check(box_text(ds[0]) == text, "%s: box says %r" % (what, box_text(ds[0])))


class Built:
    """The sample tree zipped by one maker, made once per suite run."""
    _cache = {}

    @classmethod
    def get(cls, maker):
        if maker.__name__ not in cls._cache:
            d = fresh_dir("archive-" + maker.__name__)
            zpath = os.path.join(d, "sample.zip")
            maker(sample_source(d), zpath)
            cls._cache[maker.__name__] = zpath
        return cls._cache[maker.__name__]


# How the unattended runs of this suite ended, kind -> count (see run_auto).
ENDINGS = {}
_COUNT_LINE = re.compile("^STATUS %s$" % re.escape(text("STR_FILES_UNZIPPED")).replace("%d", "[0-9]+"))


def auto_ending(rc, lines):
    """How an unattended run followed by the robot ended:
      count   its dialog showed the count of files unzipped, and it ended
      dialog  its dialog showed, and it ended before the robot read a count
      box     it showed a message box (which nobody answers in a test)
      silent  it ended with exit code 0 without ever showing a window
      nodialog  it ended with SFX_EXIT_NO_DIALOG: no window could be made (under
              emulation, when Wine's explorer process dies at its start: "The
              explorer process failed to start", error 1400), so no box either
      crash   it ended with another exit code
      stuck   it had not ended in time."""
    if any(l.startswith("BOX ") for l in lines):
        return "box"
    exits = [l for l in lines if l.startswith("EXIT ")]
    if not exits:
        return "stuck"
    if exits[-1] == "EXIT %d" % 0x20000004:  # SFX_EXIT_NO_DIALOG (src/base/exit_codes.h)
        return "nodialog"
    if exits[-1] != "EXIT 0":
        return "crash"
    if any(_COUNT_LINE.match(l) for l in lines):
        return "count"
    return "dialog" if any(l.startswith("SEEN ") for l in lines) else "silent"


def run_auto(s, exe, tail, timeout_ms=WINDOW_MS * 2):
    """Starts exe with the tail (written exactly as given) and follows it
    until it ends by itself; records how it ended in ENDINGS.  Anything but
    its dialog and a normal end fails, with the robot's record and the last
    lines Wine wrote to stderr."""
    rc, lines = s.robot("run", '"%s"%s' % (win_path(exe), tail), "follow", IDC_STATUS, timeout_ms)
    ending = auto_ending(rc, lines)
    ENDINGS[ending] = ENDINGS.get(ending, 0) + 1
    if ending not in ("count", "dialog"):
        rc = rc or 1
        lines = lines + ["ENDED %s" % ending] + ["wine: " + l for l in s.wine_said]
    return rc, lines
