"""Wine cases: unattended runs: -auto, -noauto, -info and the folder given on the command line."""
import calendar

from harness import *  # noqa: F401,F403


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


# One hour east of UTC, two from the last Sunday of March to the last Sunday
# of October.  Given to Wine (the program and the server) and to unzip.
SUMMER_TIME_ZONE = "CET-1CEST,M3.5.0,M10.5.0/3"


@case("unattended: a winter and a summer file keep the hour unzip gives them in a zone with summer time")
def case_times_in_a_zone_with_summer_time(s):
    d = fresh_dir("summer-time")
    zpath = os.path.join(d, "times.zip")
    # No extended-time field: both sides go by the DOS time, local time of
    # the file's own date.
    stamps = {"winter.txt": (2020, 1, 10, 12, 0, 0), "summer.txt": (2020, 7, 10, 12, 0, 0)}
    with zipfile.ZipFile(zpath, "w") as z:
        for name, when in stamps.items():
            z.writestr(zipfile.ZipInfo(name, when), name.encode())
    exe = build_sfx(zpath, os.path.join(d, "pack.exe"))
    out = os.path.join(d, "out")
    old = s.env.get("TZ")
    s.env["TZ"] = SUMMER_TIME_ZONE
    s.restart_wine()
    try:
        expect_ok(run_auto(s, exe, " -auto %s" % win_path(out)), "auto run")
    finally:
        if old is None:
            del s.env["TZ"]
        else:
            s.env["TZ"] = old
        s.restart_wine()
    ref = os.path.join(d, "unzip-ref")
    subprocess.run(["unzip", "-q", "-o", zpath, "-d", ref], check=True, timeout=60,
                   env=dict(os.environ, TZ=SUMMER_TIME_ZONE))
    got = {name: os.stat(os.path.join(out, name)).st_mtime for name in stamps}
    want = {name: os.stat(os.path.join(ref, name)).st_mtime for name in stamps}
    # The zone reached Wine at all: 12:00 of a winter day is 11:00 UTC.
    check(got["winter.txt"] == calendar.timegm((2020, 1, 10, 11, 0, 0)),
          "winter file at %s UTC: the zone did not reach Wine" % time.asctime(time.gmtime(got["winter.txt"])))
    for name in stamps:
        check(got[name] == want[name], "time of %s: unzip %s UTC, sfx %s UTC" % (
            name, time.asctime(time.gmtime(want[name])), time.asctime(time.gmtime(got[name]))))
