#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes a mixed Latin/CJK UTF-8 text for the benchmark, made at run time.

    /usr/bin/python3 bench/make_mixed.py [--once] SOURCE.utf8 MEGABYTES OUT

Each line of SOURCE (the SIGHAN MSR test text) is cut at its punctuation
and Latin pieces are put between the pieces: product and model names,
numbers with units, versions, abbreviations, URLs, mail addresses and short
English phrases. Every other line or so ends with an English sentence.
The choices come from a fixed linear congruential generator, so the same
inputs always give the same bytes. About a quarter of the bytes are ASCII.
With --once, every line of SOURCE is used once and MEGABYTES is ignored.
"""

import sys

LATIN = [
    "iPhone 15", "USB-C", "Linux", "3.5mm", "CPU", "GPU", "2024", "e-mail",
    "A4", "GDP", "COVID-19", "v2.0.1", "x86-64", "IEEE 802.3", "100%",
    "Wi-Fi", "5G", "API", "http://www.example.com/news/2024/index.html",
    "info@example.org", "AT&T", "C++", "Python 3.11", "3.14159", "1,000,000",
    "NBA", "CEO", "B2B", "O2O", "No.1", "ISO 9001", "TCP/IP", "OK", "PM2.5",
    "24h", "MP3", "DVD", "LED", "ABC-123", "USD", "RMB", "km/h", "25kg",
    "Dr.", "U.S.A.", "Mr. Smith", "IBM", "Microsoft", "Google", "Beijing",
]
WORDS = (
    "the of and to in is for on that with as by this from at be are an "
    "market growth company report year people city government new world "
    "data system network service price energy water school science trade "
    "increase develop support provide include project economic national "
    "international technology research students industry average percent"
).split()


class lcg:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % n


def english_sentence(rng):
    n = 6 + rng.next(12)
    words = [WORDS[rng.next(len(WORDS))] for _ in range(n)]
    words[0] = words[0].capitalize()
    if rng.next(3) == 0:
        words.insert(rng.next(n), LATIN[rng.next(len(LATIN))])
    return " ".join(words) + "."


def mixed_line(line, rng):
    out = []
    piece = ""
    for ch in line:
        piece += ch
        if ch in "，。、；：？！" and rng.next(2) == 0:
            out.append(piece)
            piece = ""
            latin = LATIN[rng.next(len(LATIN))]
            # Sometimes glued to the next character, sometimes set apart.
            out.append(latin if rng.next(2) else " " + latin + " ")
    out.append(piece)
    return "".join(out)


def main():
    args = sys.argv[1:]
    once = args[:1] == ["--once"]
    if once:
        args = args[1:]
    source, megabytes, out_path = args[0], float(args[1]), args[2]
    with open(source, encoding="utf-8-sig") as f:
        lines = [l.rstrip("\r\n") for l in f if l.strip()]
    target = int(megabytes * 1e6)
    rng = lcg(20240601)
    written = 0
    with open(out_path, "w", encoding="utf-8", newline="\n") as out:
        while once or written < target:
            for line in lines:
                text = mixed_line(line, rng)
                if rng.next(2) == 0:
                    text += " " + english_sentence(rng)
                data = text + "\n"
                out.write(data)
                written += len(data.encode("utf-8"))
                if written >= target and not once:
                    break
            if once:
                break


if __name__ == "__main__":
    main()
