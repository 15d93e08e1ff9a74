#!/usr/bin/env python3
"""The "/tsr" companion's own costs, in a real terminal (tmux, 80x25, on a
private socket): the CPU an idle companion uses, and how long `cat` of a
20 MB text file takes inside the companion against inside tmux alone.

    bench/companion_bench.py [--molvane build/release/molvane] [--idle-seconds 10]

Builds nothing: run `bash scripts/build` first. Prints each figure with its goal.
"""
import argparse
import os
import random
import shlex
import subprocess
import sys
import tempfile
import time


def tmux(sock, *args):
    return subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", *args], capture_output=True, text=True).stdout


def start_pane(sock, cwd, command):
    tmux(sock, "new-session", "-d", "-x", "80", "-y", "25", "-s", "b", "-c", cwd, command, ";",
         "set", "-g", "escape-time", "0")


def wait_file(path, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return open(path).read().strip()
        time.sleep(0.05)
    return None


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def find_pid(pattern, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        out = subprocess.run(["pgrep", "-f", pattern], capture_output=True, text=True).stdout.split()
        if out:
            return int(out[0])
        time.sleep(0.05)
    return None


def idle_share(molvane, work, seconds):
    sock = f"mvbench-idle-{os.getpid()}"
    marker = f"idle-{os.getpid()}"
    try:
        start_pane(sock, work, f"MOLVANE_COM1={work}/no-line {shlex.quote(molvane)} /tsr/p=1 sh -c 'sleep {seconds + 5}; : {marker}'")
        pid = find_pid(f"molvane /tsr/p=1 sh -c sleep {seconds + 5}; : {marker}")
        if pid is None:
            return None
        time.sleep(2)  # past the start
        hz = os.sysconf("SC_CLK_TCK")
        t0, c0 = time.monotonic(), cpu_ticks(pid)
        time.sleep(seconds)
        t1, c1 = time.monotonic(), cpu_ticks(pid)
        return (c1 - c0) / hz / (t1 - t0) * 100.0
    finally:
        tmux(sock, "kill-server")


def cat_seconds(work, big, wrapper):
    """Wall time of `cat big` in a tmux pane, inside `wrapper` (a command prefix) or plain."""
    sock = f"mvbench-cat-{os.getpid()}-{len(wrapper)}"
    out = os.path.join(work, f"elapsed-{len(wrapper)}")
    if os.path.exists(out):
        os.remove(out)
    script = f"s=$(date +%s.%N); cat {shlex.quote(big)}; e=$(date +%s.%N); awk \"BEGIN {{ print $e - $s }}\" > {shlex.quote(out)}"
    command = wrapper + ["sh", "-c", script]
    try:
        start_pane(sock, work, " ".join(shlex.quote(w) for w in command) + "; sleep 2")
        v = wait_file(out, 600)
        return float(v) if v else None
    finally:
        tmux(sock, "kill-server")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--molvane", default=os.path.join(here, "..", "build", "release", "molvane"))
    ap.add_argument("--idle-seconds", type=float, default=10)
    ap.add_argument("--megabytes", type=int, default=20)
    a = ap.parse_args()
    molvane = os.path.abspath(a.molvane)
    if not os.access(molvane, os.X_OK):
        sys.exit(f"{molvane}: not built (bash scripts/build)")
    with tempfile.TemporaryDirectory(prefix="mvbench-") as work:
        share = idle_share(molvane, work, a.idle_seconds)
        print(f"idle companion: {share:.3f}% of one core over {a.idle_seconds:.0f} s (goal: under 0.5%)"
              if share is not None else "idle companion: did not start")

        # Source-like text lines with some UTF-8, as a program's output.
        rnd = random.Random(1)
        words = ["int", "return", "molvane", "buffer", "grüße", "→", "status", "0x3F8", "while", "{", "}", "//"]
        big = os.path.join(work, "big.txt")
        with open(big, "w") as f:
            size = 0
            while size < a.megabytes * 1000 * 1000:
                line = " " * rnd.randrange(0, 12) + " ".join(rnd.choice(words) for _ in range(rnd.randrange(3, 14))) + "\n"
                f.write(line)
                size += len(line.encode())
        env_prefix = ["env", f"MOLVANE_COM1={work}/no-line", "LANG=C.UTF-8"]
        plain = cat_seconds(work, big, env_prefix)
        inside = cat_seconds(work, big, env_prefix + [molvane, "/tsr/p=1"])
        if plain and inside:
            print(f"cat of {a.megabytes} MB: {inside:.2f} s inside the companion, {plain:.2f} s in tmux alone: "
                  f"{inside / plain:.2f}x (goal: at most 2x)")
        else:
            print(f"cat of {a.megabytes} MB: no figure (plain {plain}, inside {inside})")


if __name__ == "__main__":
    main()
