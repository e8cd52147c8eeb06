#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the compact dictionary of the WebAssembly build.

    web/make_compact_dict.py [--min-tf TF] DICT-UTF8.txt OUT.txt

From the default UTF-8 word list (build/data/dict-utf8.txt), it keeps
every single character (so that every character keeps its own weight and
attribute) and the words of two or more characters whose tf is at least
TF (default 0.15: a jieba frequency of about 80 or more), simplified and
traditional forms alike; comment lines are dropped. web/build.sh turns
the list into an XDB file with tavu-dict build. What the cut costs in
accuracy on the MSR data is in web/README.md (bench/accuracy.py --dict).
"""

import argparse
import sys


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--min-tf", type=float, default=0.15)
    p.add_argument("source")
    p.add_argument("out")
    a = p.parse_args(argv[1:])
    kept = total = 0
    with open(a.source, encoding="utf-8") as src, \
            open(a.out, "w", encoding="utf-8") as out:
        for line in src:
            if line.startswith("#") or not line.strip():
                continue
            total += 1
            fields = line.split()
            if len(fields) < 3:
                print(f"{a.source}: not a word line: {line!r}",
                      file=sys.stderr)
                return 1
            if len(fields[0]) == 1 or float(fields[1]) >= a.min_tf:
                out.write(line)
                kept += 1
    print(f"{a.out}: {kept} of {total} words", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
