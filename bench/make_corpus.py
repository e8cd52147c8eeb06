#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the benchmark's four test texts, made at run time, never committed.

    /usr/bin/python3 bench/make_corpus.py MSR.utf8 DICT-GBK.txt OUTDIR

The SIGHAN 2005 bakeoff had four test texts: MSR and PKU (simplified,
mainland news), AS (traditional, Taiwan) and CityU (traditional, Hong
Kong). Only MSR's is at hand, so the other three are made from it and from
the default dictionary's words, each with a vocabulary of its own, so that
a dictionary searched in place meets words its memory of answers has not
seen in the other texts:

- every MSR line is cut into words by forward maximum matching against the
  simplified word list (data/dict-gbk.txt, read as GBK); digits, Latin
  letters, punctuation and single characters stay as they are;
- in each new text, a word of two or more characters is replaced, with a
  probability of 3/5, by a word of the same length and the same attribute
  drawn from the word list (words with tf >= 0.02, about a frequency of 5
  or more, so the text stays made of ordinary words); every text has its
  own seed and takes the MSR lines in an order of its own;
- PKU-like: about 520 KB, simplified. AS-like: about 590 KB, converted to
  Taiwan forms with OpenCC's s2tw. CityU-like: about 200 KB, converted with
  s2hk. OpenCC is Debian's `opencc` (the command).

Output, all UTF-8 with the MSR text's CRLF line ends: OUTDIR/msr.utf8 (the
MSR test text unchanged), pku.utf8, as.utf8, cityu.utf8, and
sighan4.utf8, the four one after another (about 1.9 MB). The choices come
from a fixed linear congruential generator and the sources are read in a
fixed order, so the same inputs always give the same bytes.
"""

import os
import subprocess
import sys

MAX_WORD = 8
TEXTS = [  # name, target bytes, seed, OpenCC conversion
    ("pku", 520_000, 20050101, None),
    ("as", 590_000, 20050202, "s2tw.json"),
    ("cityu", 200_000, 20050303, "s2hk.json"),
]


class lcg:
    def __init__(self, seed):
        self.state = seed & 0x7FFFFFFF

    def next(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % n


def read_words(path):
    """word -> attr for every word of the list; pools of replacements by
    (length, attr), in file order."""
    attrs = {}
    pools = {}
    with open(path, encoding="gbk", errors="strict") as f:
        for line in f:
            if line.startswith(("#", ";")):
                continue
            fields = line.split()
            if len(fields) < 4:
                continue
            word, tf, attr = fields[0], float(fields[1]), fields[3]
            attrs[word] = attr
            if len(word) >= 2 and tf >= 0.02 and all(
                    "\u4e00" <= c <= "\u9fff" for c in word):
                pools.setdefault((len(word), attr), []).append(word)
    return attrs, pools


def cut(line, attrs):
    """Forward maximum matching: the longest listed word at each point, or
    one character."""
    out = []
    i = 0
    while i < len(line):
        for n in range(min(MAX_WORD, len(line) - i), 0, -1):
            if n == 1 or line[i:i + n] in attrs:
                out.append(line[i:i + n])
                i += n
                break
    return out


def make_text(lines, attrs, pools, target, seed):
    rng = lcg(seed)
    order = list(range(len(lines)))
    for i in range(len(order) - 1, 0, -1):  # Fisher-Yates with our generator
        j = rng.next(i + 1)
        order[i], order[j] = order[j], order[i]
    out = []
    size = 0
    k = 0
    while size < target:
        words = cut(lines[order[k % len(order)]], attrs)
        k += 1
        for i, w in enumerate(words):
            pool = pools.get((len(w), attrs.get(w)))
            if pool and rng.next(5) < 3:
                words[i] = pool[rng.next(len(pool))]
        line = "".join(words) + "\r\n"
        out.append(line)
        size += len(line.encode("utf-8"))
    return "".join(out)


def convert(text, config):
    done = subprocess.run(["opencc", "-c", config], input=text.encode(),
                          stdout=subprocess.PIPE, check=True)
    return done.stdout.decode("utf-8")


def main():
    msr_path, dict_path, out_dir = sys.argv[1:4]
    with open(msr_path, "rb") as f:
        msr = f.read()
    lines = [l.rstrip("\r\n") for l in msr.decode("utf-8-sig").split("\n")]
    lines = [l for l in lines if l.strip()]
    attrs, pools = read_words(dict_path)
    os.makedirs(out_dir, exist_ok=True)
    texts = [("msr", msr)]
    for name, target, seed, config in TEXTS:
        text = make_text(lines, attrs, pools, target, seed)
        if config:
            text = convert(text, config)
        texts.append((name, text.encode("utf-8")))
    for name, data in texts:
        with open(os.path.join(out_dir, name + ".utf8"), "wb") as f:
            f.write(data)
    with open(os.path.join(out_dir, "sighan4.utf8"), "wb") as f:
        for _, data in texts:
            f.write(data if data.endswith(b"\n") else data + b"\r\n")


if __name__ == "__main__":
    main()
