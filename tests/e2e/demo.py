#!/usr/bin/env python3
"""`make demo`: packs samples/ into a self-extractor with sfx-build, runs it
unattended under Wine into build/demo-out/ and lists what it unzipped."""
import os
import shutil
import sys

import e2e


def main():
    root = e2e.ROOT
    samples = os.path.join(root, "samples")
    demo_dir = os.path.join(root, "build", "demo")
    out = os.path.join(root, "build", "demo-out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(demo_dir, exist_ok=True)
    exe = os.path.join(demo_dir, "samples.exe")
    e2e.build_sfx(samples, exe)
    print("built %s (%d bytes) from %s" % (os.path.relpath(exe, root), os.path.getsize(exe), os.path.relpath(samples, root)))
    session = e2e.Session()
    try:
        session.start()
        print("running it under Wine: samples.exe -auto %s" % e2e.win_path(out), flush=True)
        rc, lines = e2e.run_auto(session, exe, " -auto %s" % e2e.win_path(out))
    finally:
        session.stop()
    if rc != 0:
        print("the self-extractor did not finish:\n  " + "\n  ".join(lines))
        return 1
    print("unzipped into %s:" % os.path.relpath(out, root))
    for dirpath, _, names in sorted(os.walk(out)):
        for name in sorted(names):
            full = os.path.join(dirpath, name)
            print("  %8d  %s" % (os.path.getsize(full), os.path.relpath(full, out)))
    for dirpath, _, names in os.walk(samples):
        for name in names:
            rel = os.path.relpath(os.path.join(dirpath, name), samples)
            with open(os.path.join(samples, rel), "rb") as a, open(os.path.join(out, rel), "rb") as b:
                if a.read() != b.read():
                    print("differs from the sample: %s" % rel)
                    return 1
    print("every file matches samples/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
