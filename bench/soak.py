#!/usr/bin/env python3
"""Soak: many transfers of this system's own programs and shared libraries
over faulty simulated cables, each resumed until its file has arrived.

Each transfer is a file from /usr/bin, /usr/sbin or the shared-library folder
(every one that holds a run of five or more CAN is in the pool, the rest
drawn at random), sent by `molvane /tx` to `molvane /rx` over a cable_sim of
its own. Every attempt draws its line afresh: a bit error rate of 0, 1e-5 or
1e-4 (in turn), and at random a cut (hang-up or silence, after a random
number of bytes) and dropped bytes in one direction or both. An attempt that
does not bring the file is started again on the same folders, so the
receiver resumes from its working file, until the file is there or the
attempts run out.

It checks that every file that arrived is byte for byte the one sent, that no
attempt ended with a GOOD log line or a sender's status 0 while the file was
not there intact, and that no attempt ran past its bound (the protocol's own
time-outs end every attempt well before it). It prints the counts and exits
non-zero when any check failed. See bench/README.md.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import time

from soak_common import ROOT, Counts, cable_ends, release_binaries
CAN_RUN = re.compile(rb"\x18{5,}")
RATES = ["0", "1e-5", "1e-4"]
WRONG = ["HANGS", "FALSE SUCCESS (GOOD or sender status 0 without the file)", "CORRUPT FILES"]


def pool_of_files(max_size, rng):
    """(path, has CAN run) for the system's programs and shared libraries."""
    folders = ["/usr/bin", "/usr/sbin", "/usr/lib/x86_64-linux-gnu", "/usr/lib"]
    with_runs, without = [], []
    for d in folders:
        try:
            names = sorted(os.listdir(d))
        except OSError:
            continue
        for name in names:
            p = os.path.join(d, name)
            if os.path.islink(p) or not os.path.isfile(p):
                continue
            if d.startswith("/usr/lib") and ".so" not in name:
                continue
            try:
                size = os.path.getsize(p)
                # Files with CAN runs are rare: they are taken up to four times the size.
                if size < 1 or size > 4 * max_size or not os.access(p, os.R_OK):
                    continue
                data = open(p, "rb").read()
            except OSError:
                continue
            if CAN_RUN.search(data):
                with_runs.append(p)
            elif size <= max_size:
                without.append(p)
    rng.shuffle(without)
    return with_runs, without


def log_lines(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1").splitlines()
    except OSError:
        return []


def one_attempt(args, work, index, attempt, rate, rng, counts, src_data, name):
    tx_dir, rx_dir = os.path.join(work, "tx"), os.path.join(work, "rx")
    size = len(src_data)
    cable = [args.cable, "--bps", str(args.bps), "--seed", str(rng.randrange(1, 1 << 30))]
    faults = []
    if rate != "0":
        cable += ["--ber", rate]
    if rng.random() < args.cut_share:
        mode = "silence" if rng.random() < 0.2 else "hangup"
        which = rng.choice(["--cut-after", "--cut-after-ab", "--cut-after-ba"])
        limit = rng.randrange(50, max(100, size + size // 2)) if which != "--cut-after-ba" else rng.randrange(20, 400)
        cable += [which, str(limit), "--cut-mode", mode]
        faults.append(f"cut({mode})")
    if rng.random() < args.drop_share:
        which = rng.choice(["--drop", "--drop-ab", "--drop-ba"])
        cable += [which, rng.choice(["1e-4", "1e-3"])]
        faults.append("drop")
    # A program that shows nothing new (a '.' per block, 'x' per repair, its
    # messages) for longer than the protocol's longest wait (50 unanswered
    # b_nak of 3 seconds each) hangs. A slow attempt on a bad line goes on,
    # up to a cap far beyond the time its data needs.
    stall_bound = 200
    bound = 20 * size * 10 / args.bps + 600
    paths = os.path.join(work, f"paths.{attempt}")
    cable += ["--paths-file", paths, "--max-seconds", str(int(bound + 30))]
    cable_proc = subprocess.Popen(cable, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    a, b = cable_ends(paths)
    if not a or not b:
        cable_proc.kill()
        cable_proc.wait()
        counts.add("cable failures")
        return None

    rx_log_before = len(log_lines(os.path.join(rx_dir, "tavlin.log")))
    tx_log_before = len(log_lines(os.path.join(tx_dir, "tavlin.log")))
    speed = "" if args.bps > 9600 else f"/b={args.bps}"
    env = dict(os.environ)
    out_rx = open(os.path.join(work, f"rx.{attempt}.log"), "wb")
    out_tx = open(os.path.join(work, f"tx.{attempt}.log"), "wb")
    rx = subprocess.Popen([args.molvane, f"/p=1{speed}/rx/bios/bbs/log"], cwd=rx_dir, stdin=subprocess.DEVNULL,
                          stdout=out_rx, stderr=subprocess.STDOUT, env={**env, "MOLVANE_COM1": b + ",clocal"})
    tx = subprocess.Popen([args.molvane, f"/p=1{speed}/tx/bios/bbs/log", name], cwd=tx_dir,
                          stdin=subprocess.DEVNULL, stdout=out_tx, stderr=subprocess.STDOUT,
                          env={**env, "MOLVANE_COM1": a + ",clocal"})
    start = time.monotonic()
    hung = None
    statuses = {}
    seen, seen_at = None, start
    while tx.poll() is None or rx.poll() is None:
        now = time.monotonic()
        shown = (os.path.getsize(out_rx.name), os.path.getsize(out_tx.name))
        if shown != seen:
            seen, seen_at = shown, now
        if now - seen_at > stall_bound:
            hung = f"nothing new for {stall_bound} s"
        elif now - start > bound:
            hung = f"still running after {bound:.0f} s"
        if hung:
            for proc in (tx, rx):
                if proc.poll() is None:
                    proc.kill()
            break
        time.sleep(0.5)
    statuses = {"tx": tx.wait(), "rx": rx.wait()}
    cable_proc.terminate()
    try:
        cable_proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        cable_proc.kill()
        cable_proc.wait()
    out_rx.close()
    out_tx.close()
    seconds = time.monotonic() - start

    target = os.path.join(rx_dir, name)
    arrived = os.path.exists(target)
    intact = arrived and open(target, "rb").read() == src_data
    new_rx = log_lines(os.path.join(rx_dir, "tavlin.log"))[rx_log_before:]
    new_tx = log_lines(os.path.join(tx_dir, "tavlin.log"))[tx_log_before:]
    good = [line for line in new_rx + new_tx if " GOOD " in line]

    counts.add(f"attempts at {rate}")
    counts.add("attempt seconds", seconds)
    for f in faults:
        counts.add(f"attempts with {f}")
    if hung:
        counts.add("HANGS")
        print(f"  #{index} attempt {attempt}: hang, {hung} ({work})", flush=True)
    if statuses["tx"] == 0:
        counts.add("sender status 0")
    if (statuses["tx"] == 0 or good) and not intact:
        counts.add("FALSE SUCCESS (GOOD or sender status 0 without the file)")
        print(f"  #{index} attempt {attempt}: false success, tx={statuses['tx']} good={good} ({work})", flush=True)
    if statuses["rx"] == 0 and not intact:
        counts.add("receiver status 0 without the file")
    if arrived and not intact:
        counts.add("CORRUPT FILES")
        print(f"  #{index} attempt {attempt}: file differs ({work})", flush=True)
    return intact, arrived


def one_transfer(args, index, source, counts, keep):
    rng = random.Random(args.seed * 1000003 + index)
    work = os.path.join(args.work, f"{index:04d}")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "tx"))
    os.makedirs(os.path.join(work, "rx"))
    name = f"F{index:04d}.BIN"
    shutil.copyfile(source, os.path.join(work, "tx", name))
    data = open(source, "rb").read()
    rate = RATES[index % len(RATES)]
    counts.add(f"transfers at {rate}")
    if CAN_RUN.search(data):
        counts.add("transfers of files with CAN runs")
    counts.add("bytes", len(data))
    before = sum(counts.get(k) for k in WRONG)
    for attempt in range(1, args.max_attempts + 1):
        result = one_attempt(args, work, index, attempt, rate, rng, counts, data, name)
        if result is None:
            continue
        intact, arrived = result
        if arrived:
            counts.add("files arrived intact" if intact else "files arrived damaged")
            counts.add("attempts until done", attempt)
            if intact and not keep and sum(counts.get(k) for k in WRONG) == before:
                shutil.rmtree(work, ignore_errors=True)
            return
    counts.add("NOT DONE after the attempts")
    print(f"  #{index}: not done after {args.max_attempts} attempts ({work})", flush=True)


def main():
    p = argparse.ArgumentParser(description="Soak: transfers under faults, each resumed until done.")
    p.add_argument("--count", type=int, default=500, help="transfers (default 500)")
    p.add_argument("--jobs", type=int, default=8, help="transfers at the same time (default 8)")
    p.add_argument("--bps", type=int, default=115200, help="line speed (default 115200)")
    p.add_argument("--max-size", type=int, default=128 * 1024,
                   help="largest file taken (default 128 KiB; four times that for files with CAN runs)")
    p.add_argument("--cut-share", type=float, default=0.3, help="share of attempts with a cut (default 0.3)")
    p.add_argument("--drop-share", type=float, default=0.3, help="share of attempts with drops (default 0.3)")
    p.add_argument("--max-attempts", type=int, default=30, help="attempts per transfer (default 30)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--work", default=os.path.join(ROOT, "build", "soak"))
    p.add_argument("--skip-build", action="store_true", help="use the binaries already in build/release")
    p.add_argument("--keep", action="store_true", help="keep the folders of transfers that succeeded")
    args = p.parse_args()

    release_binaries(args)

    rng = random.Random(args.seed)
    with_runs, without = pool_of_files(args.max_size, rng)
    chosen = []
    while len(chosen) < args.count and (with_runs or without):
        # Every file with a CAN run, then the others; again from the start when the pool is used up.
        chosen += (with_runs + without)[: args.count - len(chosen)]
    if not chosen:
        sys.exit("no files to send")
    os.makedirs(args.work, exist_ok=True)
    print(f"{len(chosen)} transfers ({len(with_runs)} files of the pool hold CAN runs), {args.jobs} at a time, "
          f"{args.bps} bit/s, BER {', '.join(RATES)} in turn; folders in {args.work}", flush=True)

    counts = Counts()
    t0 = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as ex:
        futures = [ex.submit(one_transfer, args, i, src, counts, args.keep) for i, src in enumerate(chosen)]
        for n, f in enumerate(concurrent.futures.as_completed(futures), 1):
            f.result()
            if n % 25 == 0:
                print(f"  {n}/{len(chosen)} done, {time.monotonic() - t0:.0f} s", flush=True)

    c = counts.c
    print()
    for key in sorted(c):
        value = c[key]
        print(f"{key:60s} {value:.0f}" if isinstance(value, float) else f"{key:60s} {value}")
    print(f"{'wall seconds':60s} {time.monotonic() - t0:.0f}")
    bad = (counts.get("FALSE SUCCESS (GOOD or sender status 0 without the file)") + counts.get("CORRUPT FILES") +
           counts.get("HANGS") + counts.get("NOT DONE after the attempts") +
           counts.get("files arrived damaged"))
    print("result:", "all files intact, no false success, no hang" if bad == 0 else "FAILED checks above")
    sys.exit(0 if bad == 0 else 1)


if __name__ == "__main__":
    main()
