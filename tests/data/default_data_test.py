# SPDX-License-Identifier: MIT
"""Checks of the default data the build installs (build/data), made by
tools/make_default_dict.py from data/.

  default_data_test.py TAVU_BINARY BUILD_DATA_DIR

- The surname rule of each charset's rule file never takes a closing mark
  into a name: "王龙」" is the name and the mark, not one token.
"""

import os
import subprocess
import sys

CHARSETS = {"utf8": "utf-8", "gbk": "gbk", "big5": "big5"}

# Marks that close a quotation or a bracket, or end a clause, in simplified
# and traditional text; a name before them stays a name of its own.
CLOSING_MARKS = "」』〕〉】﹕﹐﹔﹖﹗．，。、；：？！”’）》"

# A surname and a given name: simplified for GBK, traditional for Big5,
# both for UTF-8.
NAMES = {"utf8": ["王龙", "杨森", "王龍", "楊森"], "gbk": ["王龙", "杨森"],
         "big5": ["王龍", "楊森"]}

failures = []


def fail(msg):
    failures.append(msg)


def segment_lines(tavu, charset, rules, lines):
    """The words of each line, from one run of tavu with no dictionary."""
    codec = CHARSETS[charset]
    text = "".join(line + "\n" for line in lines)
    out = subprocess.run(
        [tavu, "-c", charset, "--no-dict", "-r", rules, "-f", "words",
         "--quiet"],
        input=text.encode(codec), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE)
    if out.returncode != 0:
        fail("%s: tavu exited with %d: %s" %
             (charset, out.returncode, out.stderr.decode(errors="replace")))
        return [[] for _ in lines]
    got = [l.split() for l in out.stdout.decode(codec).split("\n")]
    return (got + [[] for _ in lines])[:len(lines)]


def check_names_stop_at_marks(tavu, data):
    for charset, codec in CHARSETS.items():
        rules = os.path.join(data, "rules-%s.ini" % charset)
        cases = []
        for name in NAMES[charset]:
            for mark in CLOSING_MARKS:
                try:
                    mark.encode(codec)
                except UnicodeEncodeError:
                    continue
                cases.append((name, mark, "他在" + name + mark + "好"))
        got = segment_lines(tavu, charset, rules, [c[2] for c in cases])
        for (name, mark, text), words in zip(cases, got):
            if name not in words or mark not in words:
                fail("%s: %s: %s" % (charset, text, " ".join(words)))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: default_data_test.py TAVU_BINARY BUILD_DATA_DIR")
    tavu, data = sys.argv[1], sys.argv[2]
    check_names_stop_at_marks(tavu, data)
    for msg in failures[:50]:
        print(msg)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
