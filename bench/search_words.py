#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the fixed query-word sample of the search-engine benchmark.

    /usr/bin/python3 bench/search_words.py MSR_GOLD.utf8 > words.tsv

Words come from the MSR gold segmentation (the standard's words, not our
dictionary's), Chinese characters only, each distinct word once, drawn
with a fixed seed (17) in four groups, one "group<TAB>word" line each:
  2       two-character words (100)
  2-in    two-character words that also lie inside a longer gold word of
          the text (100): where a search must find a word inside a token
  3       three-character words (60)
  4+      words of four characters or more (40)
  phrase  two neighbouring words of a gold line, "w1 w2" (100): searched
          as a quoted phrase typed without the space, "w1w2"; relevant
          are the lines that hold w1w2
"""

import random
import sys


def is_han(s):
    return all("\u4e00" <= ch <= "\u9fff" or "\u3400" <= ch <= "\u4dbf"
               for ch in s)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    words = []
    seen = set()
    pairs = []
    seen_pairs = set()
    with open(argv[1], encoding="utf-8") as f:
        for line in f:
            ws = line.split()
            for w in ws:
                if is_han(w) and w not in seen:
                    seen.add(w)
                    words.append(w)
            for a, b in zip(ws, ws[1:]):
                if is_han(a) and is_han(b) and (a, b) not in seen_pairs:
                    seen_pairs.add((a, b))
                    pairs.append(f"{a} {b}")
    longer = [w for w in words if len(w) >= 3]
    inside = set()
    for w in longer:
        for i in range(len(w) - 1):
            inside.add(w[i:i + 2])
    two = [w for w in words if len(w) == 2]
    groups = [
        ("2", [w for w in two if w not in inside], 100),
        ("2-in", [w for w in two if w in inside], 100),
        ("3", [w for w in words if len(w) == 3], 60),
        ("4+", [w for w in words if len(w) >= 4], 40),
        ("phrase", pairs, 100),
    ]
    rng = random.Random(17)
    for name, pool, n in groups:
        for w in rng.sample(pool, min(n, len(pool))):
            print(f"{name}\t{w}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
