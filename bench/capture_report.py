#!/usr/bin/env python3
"""Where a MOLVANE run's line time went, from the cable's capture (--capture).

    bench/capture_report.py build/transfer-bench/runs/CASE/molvane/capture.txt [--bps 115200]

For the sender's direction (A>B): the span from its first byte to its last,
the time the wire carried bytes, and the time it stood idle because the
cable held nothing of the sender's (the sender did not feed it), by length
of the idle spell; the gaps in the cable's own activity (neither direction
moved a byte: the cable, or the whole machine, was not running). For each
b_nak of the receiver: how long after the cable took it from the receiver
the sender's b_return with the same position left the sender's line end
(what the sender wrote before it, still queued ahead of the wire, is the
delay's main part once the run has a backlog).
"""
import argparse
import bisect


def read_capture(path):
    """Records (seconds, direction, kind, bytes) of the capture file."""
    out = []
    with open(path) as f:
        for line in f:
            if line.startswith('#'):
                continue
            p = line.split()
            if len(p) == 4 and p[1] in ('A>B', 'B>A') and p[2] in ('tx', 'rx'):
                out.append((float(p[0]), p[1], p[2], bytes.fromhex(p[3])))
    return out


def stream(records, direction, kind):
    """The bytes of one direction and kind in order, and the time each record started at."""
    data = bytearray()
    starts, times = [], []
    for t, d, k, b in records:
        if d == direction and k == kind:
            starts.append(len(data))
            times.append(t)
            data += b
    return bytes(data), starts, times


def time_at(offset, starts, times):
    return times[bisect.bisect_right(starts, offset) - 1]


def packets(data, header, code, length):
    """(offset, position) of each packet header+code with a 4-byte position after it."""
    found = []
    pat = bytes([header, code])
    i = data.find(pat)
    while i >= 0:
        if i + 2 + 4 <= len(data):
            found.append((i, int.from_bytes(data[i + 2:i + 6], 'little')))
        i = data.find(pat, i + 1)
    return found


def spells_report(title, spells):
    edges = [0.001, 0.005, 0.02, 0.05, 0.1, 0.25, 1.0, float('inf')]
    lo = 0.0
    print(f"  {title}: {len(spells)} spells, {sum(spells):.3f} s")
    for hi in edges:
        sel = [s for s in spells if lo <= s < hi]
        if sel:
            hi_text = f"{hi * 1000:.0f} ms" if hi != float('inf') else "longer"
            print(f"    {lo * 1000:5.0f} ms .. {hi_text:>7}: {len(sel):6d}, {sum(sel):8.3f} s")
        lo = hi


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('capture')
    ap.add_argument('--bps', type=float, default=115200)
    ap.add_argument('--naks', action='store_true', help='list every b_nak and its b_return delay')
    a = ap.parse_args()
    char_s = 10.0 / a.bps
    rec = read_capture(a.capture)
    if not rec:
        print("no bytes in the capture")
        return

    # The sender's line: idle spells while the cable held none of its bytes.
    held, empty_since, idle, first, last, sent = 0, None, [], None, None, 0
    for t, d, k, b in rec:
        if d != 'A>B':
            continue
        if k == 'tx':
            first = t if first is None else first
            if empty_since is not None:
                idle.append(t - empty_since)
                empty_since = None
            held += len(b)
            sent += len(b)
        else:
            held -= len(b)
            last = t
            if held <= 0:
                held, empty_since = 0, t
    if first is None or last is None:
        print("no bytes from the sender")
        return
    span = last - first
    busy = sent * char_s
    print(f"sender to receiver: {sent} bytes from {first:.3f} s to {last:.3f} s ({span:.2f} s); "
          f"the wire carried bytes {busy:.2f} s ({100 * busy / span:.1f}%)")
    spells_report("wire idle, the cable holding nothing of the sender's", idle)

    # The cable's own pauses: no record in either direction.
    gaps, prev = [], None
    for t, d, k, b in rec:
        if prev is not None and t - prev >= 0.02:
            gaps.append(t - prev)
        prev = t
    spells_report("no byte moved in either direction for 20 ms or more", gaps)

    # Go-backs: b_nak taken from the receiver, b_return taken from the sender.
    a_tx, a_starts, a_times = stream(rec, 'A>B', 'tx')
    b_tx, b_starts, b_times = stream(rec, 'B>A', 'tx')
    # The file's header byte is byte 20 of the b_init the sender starts with.
    if len(a_tx) < 28 or a_tx[1] != 2:
        print("  the sender did not start with a b_init: no go-backs counted")
        return
    header = a_tx[20]
    naks = packets(b_tx, header, 21, 8)
    returns = packets(a_tx, header, 1, 8)
    delays, unanswered = [], 0
    for off, pos in naks:
        t = time_at(off, b_starts, b_times)
        answer = next((time_at(o, a_starts, a_times) for o, p in returns if p == pos and time_at(o, a_starts, a_times) >= t), None)
        if answer is None:
            unanswered += 1
        else:
            delays.append(answer - t)
        if a.naks:
            print(f"    {t:9.3f} s b_nak {pos:8d}: b_return " + (f"after {1000 * (answer - t):.0f} ms" if answer else "none"))
    print(f"  header byte {header:02X}h: {len(naks)} b_nak, {unanswered} without a b_return of the same position")
    if delays:
        delays.sort()
        print(f"    b_nak to b_return: median {1000 * delays[len(delays) // 2]:.0f} ms, "
              f"longest {1000 * delays[-1]:.0f} ms, {sum(delays):.2f} s in all")


if __name__ == '__main__':
    main()
