"""Wine cases: the Run button: handing this file to the registered archive tool."""
from harness import *  # noqa: F401,F403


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
