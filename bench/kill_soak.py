#!/usr/bin/env python3
"""Kill soak: transfers whose sender or receiver is ended by a signal at a
random moment, then resumed on a clean line until the file has arrived.

Each run sends a file of random bytes over a cable_sim of its own between two
molvane copies, each with a pty of its own as its terminal (stdin and
stdout), so the full-screen display and raw key input are really in use. At a
random moment one side (drawn at random) gets SIGTERM, SIGHUP, SIGINT or
SIGKILL. The side that was signalled must end within a few seconds, the
other within the protocol's time-outs; both ptys must be in the modes they
had before (no terminal left raw; a side killed with SIGKILL cannot put its
terminal back, so its pty is not checked). Then the transfer is run again on
a clean cable, and again, until the receiver has the file, which must be
byte for byte the one sent. Prints the counts, exits non-zero when a check
failed. See bench/README.md.
"""

import argparse
import concurrent.futures
import os
import pty
import random
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time

from soak_common import ROOT, Counts, cable_ends, release_binaries
SIGNALS = [("TERM", signal.SIGTERM), ("HUP", signal.SIGHUP), ("INT", signal.SIGINT), ("KILL", signal.SIGKILL)]


def start_cable(args, work, tag):
    paths = os.path.join(work, f"paths.{tag}")
    proc = subprocess.Popen([args.cable, "--bps", str(args.bps), "--paths-file", paths, "--max-seconds", "600"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    a, b = cable_ends(paths)
    if a and b:
        return proc, a, b
    proc.kill()
    proc.wait()
    return None, None, None


class Side:
    """One molvane with a pty of its own as its terminal; its output is drained."""

    def __init__(self, args, cwd, line, words, log):
        self.master, self.slave = pty.openpty()
        self.modes = termios.tcgetattr(self.slave)
        self.out = open(log, "wb")
        speed = "" if args.bps > 9600 else f"/b={args.bps}"
        env = {**os.environ, "MOLVANE_COM1": line + ",clocal", "TERM": "xterm", "LANG": "C.UTF-8"}
        self.proc = subprocess.Popen([args.molvane, f"/p=1{speed}/bbs{words[0]}"] + words[1:], cwd=cwd,
                                     stdin=self.slave, stdout=self.slave, stderr=self.out, env=env,
                                     start_new_session=True)
        self.reader = threading.Thread(target=self.drain, daemon=True)
        self.reader.start()

    def drain(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.out.write(data)

    def wait(self, seconds):
        try:
            return self.proc.wait(timeout=seconds), False
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait(), True

    def modes_kept(self):
        return termios.tcgetattr(self.slave) == self.modes

    def close(self):
        os.close(self.slave)
        os.close(self.master)
        self.reader.join(timeout=2)
        self.out.close()


def one_run(args, index, counts):
    rng = random.Random(args.seed * 1000003 + index)
    work = os.path.join(args.work, f"{index:04d}")
    shutil.rmtree(work, ignore_errors=True)
    tx_dir, rx_dir = os.path.join(work, "tx"), os.path.join(work, "rx")
    os.makedirs(tx_dir)
    os.makedirs(rx_dir)
    size = rng.randrange(args.min_size, args.max_size + 1)
    data = bytes(rng.getrandbits(8) for _ in range(size))
    name = f"K{index:04d}.BIN"
    open(os.path.join(tx_dir, name), "wb").write(data)
    seconds_of_data = size * 10 / args.bps
    bad = False

    for attempt in range(1, args.max_attempts + 1):
        kill = attempt == 1
        cable, a, b = start_cable(args, work, attempt)
        if cable is None:
            counts.add("cable failures")
            continue
        rx = Side(args, rx_dir, b, ["/rx"], os.path.join(work, f"rx.{attempt}.log"))
        tx = Side(args, tx_dir, a, ["/tx", name], os.path.join(work, f"tx.{attempt}.log"))
        victim_name = None
        if kill:
            who = rng.choice(["tx", "rx"])
            sig_name, sig = rng.choice(SIGNALS)
            victim, other = (tx, rx) if who == "tx" else (rx, tx)
            victim_name = f"{who} {sig_name}"
            time.sleep(rng.uniform(0.0, seconds_of_data + 2.0))
            if victim.proc.poll() is None:
                victim.proc.send_signal(sig)
                counts.add(f"killed {who} with {sig_name}")
            _, hung = victim.wait(10)
            if hung:
                bad = True
                counts.add("SIGNALLED SIDE DID NOT END within 10 s")
                print(f"  #{index}: {victim_name} did not end ({work})", flush=True)
            # The other side ends by its own time-outs (the longest is 50 b_nak of 3 s).
            _, hung = other.wait(240)
            if hung:
                bad = True
                counts.add("OTHER SIDE HUNG past its time-outs")
                print(f"  #{index}: the other side of {victim_name} hung ({work})", flush=True)
            checked = [other] + ([] if sig == signal.SIGKILL else [victim])
        else:
            bound = 3 * seconds_of_data + 240
            _, hung_tx = tx.wait(bound)
            _, hung_rx = rx.wait(60)
            if hung_tx or hung_rx:
                bad = True
                counts.add("RESUME RUN HUNG")
                print(f"  #{index} attempt {attempt}: resume run hung ({work})", flush=True)
            checked = [tx, rx]
        for s in checked:
            if not s.modes_kept():
                bad = True
                counts.add("TERMINAL LEFT IN OTHER MODES")
                print(f"  #{index} attempt {attempt}: a terminal was left changed ({work})", flush=True)
        cable.terminate()
        try:
            cable.wait(timeout=5)
        except subprocess.TimeoutExpired:
            cable.kill()
            cable.wait()
        for s in (tx, rx):
            s.close()
        counts.add("attempts")
        target = os.path.join(rx_dir, name)
        if os.path.exists(target):
            if open(target, "rb").read() != data:
                counts.add("CORRUPT FILES")
                print(f"  #{index}: the file differs ({work})", flush=True)
                return
            counts.add("files intact")
            if kill:
                counts.add("done before the kill took effect")
            counts.add("attempts until done", attempt)
            if not bad and not args.keep:
                shutil.rmtree(work, ignore_errors=True)
            return
    counts.add("NOT DONE after the attempts")
    print(f"  #{index}: not done after {args.max_attempts} attempts ({work})", flush=True)


def main():
    p = argparse.ArgumentParser(description="Kill soak: a side ended by a signal, then resumed until done.")
    p.add_argument("--count", type=int, default=200, help="runs (default 200)")
    p.add_argument("--jobs", type=int, default=6, help="runs at the same time (default 6)")
    p.add_argument("--bps", type=int, default=115200, help="line speed (default 115200)")
    p.add_argument("--min-size", type=int, default=8 * 1024)
    p.add_argument("--max-size", type=int, default=96 * 1024)
    p.add_argument("--max-attempts", type=int, default=6, help="attempts per run, the first one killed (default 6)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--work", default=os.path.join(ROOT, "build", "kill-soak"))
    p.add_argument("--skip-build", action="store_true", help="use the binaries already in build/release")
    p.add_argument("--keep", action="store_true", help="keep the folders of runs that passed")
    args = p.parse_args()

    release_binaries(args)
    os.makedirs(args.work, exist_ok=True)
    print(f"{args.count} runs, {args.jobs} at a time, {args.bps} bit/s; folders in {args.work}", flush=True)

    counts = Counts()
    t0 = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as ex:
        futures = [ex.submit(one_run, args, i, counts) for i in range(args.count)]
        for n, f in enumerate(concurrent.futures.as_completed(futures), 1):
            f.result()
            if n % 25 == 0:
                print(f"  {n}/{args.count} done, {time.monotonic() - t0:.0f} s", flush=True)

    print()
    for key in sorted(counts.c):
        print(f"{key:60s} {counts.c[key]}")
    print(f"{'wall seconds':60s} {time.monotonic() - t0:.0f}")
    failed = sum(counts.get(k) for k in counts.c if k.isupper() or k.split()[0].isupper())
    print("result:", "every file intact, no hang, no terminal left changed" if failed == 0 else "FAILED checks above")
    sys.exit(0 if failed == 0 else 1)


if __name__ == "__main__":
    main()
