"""What the two soak benchmarks share: the release binaries, thread-safe
counts and the cable simulator's line ends."""

import os
import re
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.c = {}

    def add(self, key, n=1):
        with self.lock:
            self.c[key] = self.c.get(key, 0) + n

    def get(self, key):
        return self.c.get(key, 0)


def release_binaries(args):
    """Builds the release tree unless --skip-build, and puts the paths of
    molvane and the cable simulator in args (or ends the run)."""
    if not args.skip_build:
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "build")], capture_output=True, text=True)
        if r.returncode != 0:
            sys.stderr.write(r.stdout[-3000:] + r.stderr[-3000:])
            sys.exit("release build failed (bash scripts/build)")
    args.molvane = os.path.join(ROOT, "build", "release", "molvane")
    args.cable = os.path.join(ROOT, "build", "release", "tools", "cable_sim")
    for f in (args.molvane, args.cable):
        if not os.access(f, os.X_OK):
            sys.exit(f"missing {f}")


def cable_ends(paths):
    """The A and B line ends a starting cable simulator writes to its paths
    file, or (None, None) when they do not come within about 5 seconds."""
    for _ in range(500):
        if os.path.exists(paths):
            text = open(paths).read()
            a = re.search(r"^A=(.*)$", text, re.M)
            b = re.search(r"^B=(.*)$", text, re.M)
            if a and b:
                return a.group(1), b.group(1)
        time.sleep(0.01)
    return None, None
