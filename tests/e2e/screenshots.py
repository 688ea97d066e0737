#!/usr/bin/env python3
"""`make screenshots`: PNGs of the intro box and of the main dialog before and
after a run, of the password prompt, and of the meter part way through a run
(its text in two colours where the bar ends), drawn by Wine under Xvfb, written to build/screenshots/.

There is no window manager on the Xvfb display, so Wine is told to draw the
frames and captions itself.  (Wine's virtual desktop would do that too, but
it fails to open under the i386 emulation that some hosts need.)"""
import os
import random
import shutil
import subprocess
import sys
import zipfile

import e2e

X11_KEY = "HKCU\\Software\\Wine\\X11 Driver"
# The folder the dialogs show: one a person would see, in the prefix's C:.
SHOWN_FOLDER = "C:\\Users\\Public\\Downloads\\App"


def main():
    root = e2e.ROOT
    shots = os.path.join(root, "build", "screenshots")
    work = os.path.join(root, "build", "screenshots-work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(shots, exist_ok=True)
    os.makedirs(work)
    # The runs write into SHOWN_FOLDER (within the private prefix), emptied
    # before and after; the meter's run finds its middle.txt there.
    shown = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "Public", "Downloads", "App")
    shutil.rmtree(shown, ignore_errors=True)
    os.makedirs(shown)
    open(os.path.join(shown, "middle.txt"), "w").close()
    exe = e2e.build_sfx(os.path.join(root, "samples"), os.path.join(work, "samples.exe"),
                        "--intro", "This puts the Kavlor samples on your disk.", "--intro-ask", "--intro-okcancel")
    locked = e2e.build_sfx(os.path.join(root, "samples"), os.path.join(work, "locked.exe"), "--password", "sample")
    # Half the data, then a file that is already there: the run stops at the
    # overwrite question with the meter (shown at once, the archive is over
    # 512 KiB) at about half.
    halves = os.path.join(work, "halves.zip")
    noise = random.Random(3)
    with zipfile.ZipFile(halves, "w") as z:
        z.writestr("first half.bin", noise.randbytes(320 << 10))
        z.writestr("middle.txt", b"middle\n")
        z.writestr("second half.bin", noise.randbytes(320 << 10))
    meter_exe = e2e.build_sfx(halves, os.path.join(work, "halves.exe"))
    session = e2e.Session()
    taken = []

    def on_line(line):
        if line.startswith("PAUSE "):
            win_file = line[len("PAUSE "):]
            name = os.path.basename(win_file.replace("\\", "/"))
            png = os.path.join(shots, name + ".png")
            subprocess.run(["import", "-display", session.display, "-window", "root", png],
                           timeout=60, check=False)
            taken.append(png)
            open(os.path.join(work, name), "w").close()

    def go(name):
        return ["sleep", 1500, "pause", e2e.win_path(os.path.join(work, name)), 120000]

    try:
        session.start()
        session.wine_cmd("reg", "add", X11_KEY, "/v", "Decorated", "/d", "N", "/f")
        rc, lines = session.robot(
            "run", '"%s"' % e2e.win_path(exe),
            "waitctl", e2e.PRODUCT, e2e.MSGBOX_TEXT_ID, e2e.WINDOW_MS, *go("intro-box"), "click", 1, "gone", e2e.WINDOW_MS,
            "waitctl", e2e.caption_for(exe), e2e.IDC_FOLDER, e2e.WINDOW_MS,
            "settext", e2e.IDC_FOLDER, SHOWN_FOLDER, *go("dialog-before"), "click", 1,
            "waitctl", e2e.PRODUCT, e2e.MSGBOX_TEXT_ID, e2e.WINDOW_MS, *go("count-box"), "click", 1, "gone", e2e.WINDOW_MS,
            "waitctl", e2e.caption_for(exe), e2e.IDC_FOLDER, e2e.WINDOW_MS, *go("dialog-after"),
            "click", 2, "exit", e2e.WINDOW_MS, on_line=on_line)
        if rc == 0:
            rc, lines = session.robot(
                "run", '"%s"' % e2e.win_path(locked),
                "waitctl", e2e.caption_for(locked), e2e.IDC_FOLDER, e2e.WINDOW_MS,
                "settext", e2e.IDC_FOLDER, SHOWN_FOLDER, "click", 1,
                "waitctl", e2e.password.PASSWORD_CAPTION, e2e.IDC_PASSWORD, e2e.WINDOW_MS, "settext", e2e.IDC_PASSWORD, "sample",
                *go("password-prompt"), "click", 2, "gone", e2e.WINDOW_MS,
                "waitctl", e2e.caption_for(locked), e2e.IDC_FOLDER, e2e.WINDOW_MS, "click", 2, "exit", e2e.WINDOW_MS,
                on_line=on_line)
        if rc == 0:
            rc, lines = session.robot(
                "run", '"%s"' % e2e.win_path(meter_exe),
                "waitctl", e2e.caption_for(meter_exe), e2e.IDC_FOLDER, e2e.WINDOW_MS,
                "settext", e2e.IDC_FOLDER, SHOWN_FOLDER, "setcheck", e2e.IDC_OVERWRITE, 0, "click", 1,
                "waitctl", e2e.PRODUCT, e2e.MSGBOX_TEXT_ID, e2e.WINDOW_MS, "move", 0, 0, *go("meter-part-way"),
                "clicktext", "&No", "gone", e2e.WINDOW_MS,
                "waitctl", e2e.PRODUCT, e2e.MSGBOX_TEXT_ID, e2e.WINDOW_MS, "click", 1, "gone", e2e.WINDOW_MS,
                "waitctl", e2e.caption_for(meter_exe), e2e.IDC_FOLDER, e2e.WINDOW_MS, "click", 2, "exit", e2e.WINDOW_MS,
                on_line=on_line)
    finally:
        try:
            session.wine_cmd("reg", "delete", X11_KEY, "/v", "Decorated", "/f")
        except (subprocess.TimeoutExpired, OSError):
            pass
        session.stop()
        shutil.rmtree(shown, ignore_errors=True)
    for png in taken:
        print("wrote %s" % os.path.relpath(png, root))
    if rc != 0:
        print("screenshots incomplete:\n  " + "\n  ".join(lines[-20:]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
