#!/usr/bin/env python3
"""End-to-end cases: the real Windows program under Wine, driven by the robot.

Run through tests/e2e/run.sh, which prepares Wine (wine-env.sh) and exports
E2E_* and WINEPREFIX.  Starts its own Xvfb and Wine server (harness.py), runs
the cases of cases/ in the order below, and ends everything it started even
when a case fails.  Prints one line per case and "N passed, N failed" at the
end; exits non-zero on any failure.

Usage: e2e.py [-k SUBSTRING] [--list] [--repeat N]

--repeat N runs the selected cases N times over (to measure how steady they
are); the runs of unattended programs are tallied by how they ended.

A failed case is run again only when a program of it could make no window
at all and said so by its exit code (Wine's desktop process died under the
emulator; see NO_DIALOG_LINES): then on a fresh Wine server, once, and the
line says so.  Any other failure stands: a second chance would hide a
program that now and then ends without a word.
"""
import argparse
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import *  # noqa: F401,F403  (demo.py and screenshots.py use these through e2e)
from harness import CASES, ENDINGS, CaseFailure, Session, SFX_BUILD, SFX_STUB, WORK, case_harness

# The areas, in the order they run; each module registers its cases.
from cases import (unattended, integrity, dialog, password, archive_tool, disk_sets, names, resources,  # noqa: F401,E402
                   installer, deployment, windows_builder, failures)

def run_one(session, fn):
    """Runs one case; None when it passed, else what failed."""
    try:
        fn(session)
        return None
    except CaseFailure as e:
        return str(e)
    except Exception:
        return traceback.format_exc()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-k", default="", help="run only cases whose name contains this")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--repeat", type=int, default=1, help="run the selected cases this many times")
    args = parser.parse_args()
    selected = [(n, f) for n, f in CASES if args.k.lower() in n.lower()] * max(1, args.repeat)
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
            for attempt in (1, 2):
                seen = session.no_dialog
                failure = run_one(session, fn)
                if failure is None or session.no_dialog == seen or attempt == 2:
                    break
                print("AGAIN %s: a program could make no window (Wine's desktop process); "
                      "on a fresh Wine server\n    %s" % (name, failure.splitlines()[0]), flush=True)
                session.restart_wine()
            again = " (second try)" if attempt == 2 else ""
            if failure is None:
                passed += 1
                print("PASS %s (%.0f s)%s" % (name, time.time() - started, again), flush=True)
            else:
                failed += 1
                print("FAIL %s (%.0f s)%s\n    %s" % (name, time.time() - started, again, failure), flush=True)
    finally:
        session.stop()
    if ENDINGS:
        print("unattended runs: %s" % ", ".join("%s %d" % kv for kv in sorted(ENDINGS.items())))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
