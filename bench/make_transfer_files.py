"""Writes the transfer benchmark's payloads into the given directory.

The same bytes on every machine (fixed seeds), so runs compare:
  TEXT1M.TXT   1 MiB of English-like prose in CR LF lines
  RAND1M.BIN   1 MiB of uniformly random bytes
  TEXT64K.TXT  the first 64 KiB of the text
  RAND50M.BIN  50 MiB of random bytes, for the unpaced link
"""
import random
import sys

WORDS = (
    "the of and to in is that for it as was with be by on not he this are or his from at which but have an they "
    "you were her all she there would their we him been has when who will more no if out so said what up its about "
    "into than them can only other new some could time these two may then do first any my now such like our over "
    "man me even most made after also did many before must through back years where much your way well down should "
    "because each just those people how too little state good very make world still own see men work long get here "
    "between both life being under never day same another know while last might us great old year off come since "
    "against go came right used take three line serial port block file transfer receiver sender modem cable error"
).split()


def text_bytes(size: int) -> bytes:
    rng = random.Random(1987)
    out = bytearray()
    line = ""
    while len(out) < size:
        words = [rng.choice(WORDS) for _ in range(rng.randint(6, 14))]
        words[0] = words[0].capitalize()
        words[-1] += rng.choice([".", ".", ".", ",", ";", "?"])
        for w in words:
            if len(line) + 1 + len(w) > 72:
                out += line.encode("ascii") + b"\r\n"
                line = ""
            line = f"{line} {w}" if line else w
        if rng.random() < 0.08:  # paragraph break
            out += line.encode("ascii") + b"\r\n\r\n"
            line = ""
    return bytes(out[:size])


def main() -> None:
    target = sys.argv[1]
    text = text_bytes(1 << 20)
    with open(f"{target}/TEXT1M.TXT", "wb") as f:
        f.write(text)
    with open(f"{target}/TEXT64K.TXT", "wb") as f:
        f.write(text[: 64 << 10])
    with open(f"{target}/RAND1M.BIN", "wb") as f:
        f.write(random.Random(2024).randbytes(1 << 20))
    with open(f"{target}/RAND50M.BIN", "wb") as f:
        f.write(random.Random(5050).randbytes(50 << 20))


if __name__ == "__main__":
    main()
