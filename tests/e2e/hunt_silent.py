"""Loops unattended runs of one self-extractor under Wine with the program's
own trace (a stub built with -DSFX_TRACE=ON, read through WINEDEBUG=+debugstr)
and keeps the whole trace of every run that did not end with its files
unzipped and exit code 0.

    SFX_STUB=build/win32-trace/sfx-stub.exe bash -c \\
        'source tests/e2e/wine-env.sh && e2e_setup_all && python3 tests/e2e/hunt_silent.py RUNS'

Prints one line per odd run (its whole record and trace are kept in
build/e2e/cases/hunt/odd/) and a count of how the runs ended.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: F401,F403
from harness import Session, WORK


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    d = fresh_dir("hunt")
    exe = build_sfx(Built.get(make_zip_infozip), os.path.join(d, "hunt.exe"))
    kept = os.path.join(d, "odd")
    os.makedirs(kept)
    endings = {}
    session = Session()
    try:
        session.start()
        for n in range(runs):
            out = os.path.join(d, "out")
            shutil.rmtree(out, ignore_errors=True)
            rc, lines = session.robot("run", '"%s" -auto %s' % (win_path(exe), win_path(out)),
                                      "follow", IDC_STATUS, WINDOW_MS * 2, env={"WINEDEBUG": "+debugstr"})
            with open(os.path.join(WORK, "robot-stderr.txt"), encoding="latin-1") as f:
                said = [l.rstrip("\n") for l in f]
            trace = [l for l in said if "kavlor: " in l]
            exits = [l for l in lines if l.startswith("EXIT ")]
            code = exits[-1][5:] if exits else "none"
            unzipped = os.path.isfile(os.path.join(out, "readme.txt"))
            seen = any(l.startswith("SEEN ") for l in lines)
            kind = "%s exit=%s unzipped=%s window=%s" % ("box" if any(l.startswith("BOX ") for l in lines) else "-",
                                                         code, unzipped, seen)
            endings[kind] = endings.get(kind, 0) + 1
            if n == 0:
                print("run 0 traced %d stages: %s" % (len(trace), [l.split("kavlor: ")[1] for l in trace]), flush=True)
            if (n + 1) % 10 == 0:
                print("%d runs: %s" % (n + 1, endings), flush=True)
            if code != "0" or not unzipped:
                with open(os.path.join(kept, "run%03d.txt" % n), "w") as f:
                    f.write("\n".join(lines + ["--- what Wine wrote, the trace among it"] + said) + "\n")
                print("run %d: %s; trace ends %s" % (n, kind, trace[-3:]), flush=True)
    finally:
        session.stop()
    for kind, count in sorted(endings.items()):
        print("%4d  %s" % (count, kind))
    return 0


if __name__ == "__main__":
    sys.exit(main())
