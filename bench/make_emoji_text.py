#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes a UTF-8 text with emoji between Chinese sentences, for timing the
web scan (tavu --web), made at run time:

    python3 bench/make_emoji_text.py SOURCE.utf8 KILOBYTES OUT

The lines of SOURCE (the SIGHAN MSR test text) are cut at their
punctuation, and between the pieces go, one piece in three: an emoji
sequence of Unicode's emoji-test.txt (Debian unicode-data: fully qualified
ones, unqualified and components, so ZWJ sequences, flags, keycaps, skin
tones and tag sequences all come), a text-default symbol with no selector,
or a symbol of the emoji blocks that is no emoji; a run of one such
sequence now and then. The choices come from a fixed linear congruential
generator: the same inputs always give the same bytes.
"""

import re
import sys

from make_mixed import lcg  # the same sequence of numbers as the mixed text

EMOJI_TEST = "/usr/share/unicode/emoji/emoji-test.txt"
# Symbols that are text unless a selector follows, and symbols of the
# emoji blocks that are no emoji at all (mahjong, dominoes, squared letters,
# alchemical and geometric symbols).
PLAIN = ["☀", "✈", "❤", "☎", "✂", "🕊", "🏳", "🀀", "🀱", "🄰", "🜀", "🞀",
         "★", "☐", "→", "①"]


def emoji_sequences():
    seqs = []
    with open(EMOJI_TEST, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^([0-9A-F ]+);\s*(\S+)", line)
            if m:
                seqs.append("".join(chr(int(c, 16)) for c in m.group(1).split()))
    if not seqs:
        sys.exit("make_emoji_text: no sequence in " + EMOJI_TEST)
    return seqs


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    source, kilobytes, out = argv[1], int(argv[2]), argv[3]
    with open(source, encoding="utf-8") as f:
        lines = [l.strip() for l in f if l.strip()]
    seqs = emoji_sequences()
    rng = lcg(20261226)
    want = kilobytes * 1024
    size = 0
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        i = 0
        while size < want:
            pieces = re.split(r"(?<=[，。！？；、])", lines[i % len(lines)])
            i += 1
            parts = []
            for piece in pieces:
                parts.append(piece)
                pick = rng.next(9)
                if pick < 2:
                    parts.append(seqs[rng.next(len(seqs))])
                elif pick == 2:
                    parts.append(PLAIN[rng.next(len(PLAIN))])
                if rng.next(40) == 0:
                    parts.append(seqs[rng.next(len(seqs))] * (2 + rng.next(3)))
            line = "".join(parts) + "\n"
            f.write(line)
            size += len(line.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
