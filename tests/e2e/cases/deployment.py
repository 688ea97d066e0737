"""Wine cases: what deployment administrators need from an installer file: a
folder with environment variables, unzip only (-x), a system program by its
bare name, a hidden command window, a silent run, and --admin."""
from harness import *  # noqa: F401,F403
from cases.installer import fixture_program, installer_source, read_record, record_app, run_installer, unix_path

WINDOW_APP = os.path.join(ROOT, "tests", "e2e", "fixtures", "window_app.c")


def window_app():
    """The stand-in with a window (fixtures/window_app.c)."""
    return fixture_program(WINDOW_APP)


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


@case("deployment: --folder %LOCALAPPDATA%\\App is expanded when the program runs")
def case_deployment_folder_variable(s):
    d = fresh_dir("deployment-variable")
    src = sample_source(d)
    exe = build_sfx(src, os.path.join(d, "pack.exe"), "--folder", "%LOCALAPPDATA%\\App", "--auto")
    local = os.path.join(d, "local")
    os.makedirs(local)
    lines = expect_ok(s.robot("env", "LOCALAPPDATA", win_path(local), "run", '"%s"' % win_path(exe),
                              "exit", WINDOW_MS * 2), "variable run")
    check("EXIT 0" in lines, "exit: %s" % lines[-3:])
    check(listing(os.path.join(local, "App")) == listing(src),
          "unzipped into %s: %s" % (local, listing(local)))
    check(not any("%" in n for n in os.listdir(d)), "a folder named after the variable: %s" % os.listdir(d))


@case("deployment: --run without --folder runs the command in a fresh private folder under TEMP, kept afterwards")
def case_deployment_private_folder(s):
    d = fresh_dir("deployment-private")
    exe = build_sfx(installer_source(d), os.path.join(d, "pack.exe"), "--run", "setup.exe exit=4", "--wait")
    record = os.path.join(d, "record.txt")
    code, _ = run_installer(s, exe, " -auto", record)
    check(code == 4, "exit code %d, not the command's 4" % code)
    runs = read_record(record)
    check(len(runs) == 1, "the command ran %d times" % len(runs))
    cwd, _, names = runs[0]
    name = cwd.rsplit("\\", 1)[-1]
    check(name.startswith("kavlor-") and len(name) == len("kavlor-") + 16, "run in %r, not a private folder" % cwd)
    check("setup.exe" in names and "data" in names, "the command saw %s" % names)
    folder = unix_path(cwd)
    check(os.path.isfile(os.path.join(folder, "data", "payload.txt")), "the private folder %s was not kept" % folder)
    shutil.rmtree(folder)


@case("deployment: -x FOLDER of a --temp file unzips there, keeps the files and runs no command")
def case_deployment_extract_only(s):
    d = fresh_dir("deployment-extract-only")
    exe = build_sfx(installer_source(d), os.path.join(d, "pack.exe"), "--run", "setup.exe exit=3", "--temp")
    out, record = os.path.join(d, "admin copy"), os.path.join(d, "record.txt")
    code, lines = run_installer(s, exe, ' -x "%s"' % win_path(out), record)
    check(code == 0, "exit code %d" % code)
    check(read_record(record) == [], "the command ran: %s" % read_record(record))
    check(listing(out) == ["data", "setup.exe"], "unzipped: %s" % listing(out))
    check(os.path.exists(os.path.join(out, "data", "payload.txt")), "the files stay")


@case("deployment: msiexec.exe by its bare name comes from the system folder, never the unzip-to folder")
def case_deployment_system_program(s):
    d = fresh_dir("deployment-msiexec")
    out, record = os.path.join(d, "out"), os.path.join(d, "record.txt")
    # A planted msiexec.exe where the files go: it records a run if started.
    os.makedirs(out)
    shutil.copy(record_app(), os.path.join(out, "msiexec.exe"))
    exe = build_sfx(sample_source(d), os.path.join(d, "pack.exe"), "--run",
                    "msiexec.exe /x {00000000-0000-0000-0000-000000000000} /qn", "--wait")
    code, lines = run_installer(s, exe, " -auto %s" % win_path(out), record)
    check(read_record(record) == [], "the planted msiexec.exe ran")
    # Wine's msiexec: no such product (1605), from its quiet uninstall.
    check(code == 1605, "exit code %d, not msiexec's 1605" % code)


@case("deployment: --run-hidden starts the command's window hidden; without it, shown")
def case_deployment_hidden_window(s):
    d = fresh_dir("deployment-hidden")
    src = os.path.join(d, "src")
    os.makedirs(src)
    shutil.copy(window_app(), os.path.join(src, "setup.exe"))
    for hidden, expected in ((True, "show=0 visible=0"), (False, "show=1 visible=1")):
        options = ["--run", "setup.exe", "--wait"] + (["--run-hidden"] if hidden else [])
        exe = build_sfx(src, os.path.join(d, "pack-%d.exe" % hidden), *options)
        out, record = os.path.join(d, "out-%d" % hidden), os.path.join(d, "record-%d.txt" % hidden)
        code, _ = run_installer(s, exe, " -auto %s" % win_path(out), record)
        check(code == 0, "exit code %d" % code)
        got = open(record).read().strip() if os.path.exists(record) else "(nothing recorded)"
        check(got == expected, "%s: %r, not %r" % ("hidden" if hidden else "shown", got, expected))


@case("deployment: --admin --silent --auto: the file still runs under Wine, and shows no window at all")
def case_deployment_admin_silent(s):
    d = fresh_dir("deployment-admin-silent")
    src = sample_source(d)
    exe = build_sfx(src, os.path.join(d, "pack.exe"), "--admin", "--silent", "--auto", "--folder",
                    win_path(os.path.join(d, "out")))
    check(b"requireAdministrator" in open(exe, "rb").read(), "the manifest does not ask for administrator rights")
    rc, lines = s.robot("run", '"%s"' % win_path(exe), "follow", IDC_STATUS, WINDOW_MS * 2)
    check(auto_ending(rc, lines) == "silent", "it showed a window: %s" % lines[-6:])
    check(listing(os.path.join(d, "out")) == listing(src), "unzipped: %s" % listing(os.path.join(d, "out")))
