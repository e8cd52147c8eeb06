#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""tavu-dict train on half of the SIGHAN 2005 MSR gold file, scored on the
other half: how much of a word standard training learns.

The gold file's lines are cut in two at the first line boundary past the
middle where the test text has one too (the two files break a few lines
differently); the first half is the training corpus (the default UTF-8
dictionary as --base), the test text of the second half is segmented with
each dictionary and the default rules and scored against the gold of the
second half (word-level P, R, F1 over character spans, as
bench/accuracy.py). The trained dictionaries are made in a temporary
directory and removed: this is a measurement only, nothing built from the
gold file is kept.

  /usr/bin/python3 bench/train_split.py [--build build] [--data DIR]
      [--min-splits 0,1,2]

Exits with 77 (skipped) when the MSR data is missing.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accuracy  # noqa: E402

TOP = accuracy.TOP


def halves(test_lines, gold_lines):
    """(gold first half, test second half, gold second half) as lists of
    lines, cut where both files end a line after the same characters."""
    test_ends = set()
    n = 0
    for line in test_lines:
        n += len(accuracy.nonblank(line))
        test_ends.add(n)
    n = 0
    for i, line in enumerate(gold_lines):
        n += len(accuracy.nonblank(line))
        if i >= len(gold_lines) // 2 and n in test_ends:
            m = 0
            for j, t in enumerate(test_lines):
                m += len(accuracy.nonblank(t))
                if m == n:
                    return (gold_lines[:i + 1], test_lines[j + 1:],
                            gold_lines[i + 1:])
    sys.exit("train_split: the test and gold files share no line end")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--data", default=accuracy.eval_data_dir())
    p.add_argument("--build", default=os.path.join(TOP, "build"))
    p.add_argument("--min-splits", default="0,1,2",
                   help="comma list of tavu-dict train --min-splits values")
    args = p.parse_args()

    test = os.path.join(args.data, "msr_test.utf8")
    gold_path = os.path.join(args.data, "msr_test_gold.utf8")
    vocab_path = os.path.join(args.data, "msr_training_words.utf8")
    if not all(os.path.exists(x) for x in (test, gold_path, vocab_path)):
        print("train_split: MSR data not found in %s, skipped" % args.data)
        sys.exit(77)
    tool = os.path.join(args.build, "tools", "tavu-dict")
    cli = os.path.join(args.build, "tools", "tavu")
    base = os.path.join(args.build, "data", "dict-utf8.xdb")
    rules = os.path.join(args.build, "data", "rules-utf8.ini")

    test_lines = accuracy.read_lines(test)
    gold_lines = accuracy.read_lines(gold_path)
    train_gold, test_half, gold_half = halves(test_lines, gold_lines)
    with open(vocab_path, encoding="utf-8-sig") as f:
        vocab = set(line.strip() for line in f if line.strip())

    tmp = tempfile.TemporaryDirectory()
    corpus = os.path.join(tmp.name, "train.txt")
    text = os.path.join(tmp.name, "test.txt")
    with open(corpus, "w", encoding="utf-8") as f:
        f.writelines(l.rstrip("\r\n") + "\n" for l in train_gold)
    with open(text, "w", encoding="utf-8") as f:
        f.writelines(l.rstrip("\r\n") + "\n" for l in test_half)
    stream = accuracy.nonblank("".join(test_half))
    gold = []
    for line in gold_half:
        gold.extend(line.split())
    gold_spans, bad = accuracy.spans_of(gold, stream)
    if bad:
        sys.exit("train_split: the gold half does not cover the text half")

    dicts = [("default dictionary", base)]
    for m in [x for x in args.min_splits.split(",") if x]:
        out = os.path.join(tmp.name, "trained-%s.xdb" % m)
        r = subprocess.run([tool, "train", "-q", "--base", base,
                            "--min-splits", m, "-o", out, corpus],
                           stderr=subprocess.PIPE)
        if r.returncode != 0:
            sys.exit(r.stderr.decode(errors="replace"))
        dicts.append(("trained, --min-splits %s" % m, out))

    print("MSR gold: %d lines to train on, %d lines (%d words) to score" %
          (len(train_gold), len(gold_half), len(gold)))
    print("%-30s %6s %6s %6s %6s %6s" % ("dictionary", "P", "R", "F1",
                                         "OOV-R", "IV-R"))
    for label, d in dicts:
        words = accuracy.tavu_cli(cli, text, "utf8", d, rules)
        res = accuracy.score(words, gold, gold_spans, stream, vocab)
        print("%-30s %6.4f %6.4f %6.4f %6.4f %6.4f" %
              (label, res["P"], res["R"], res["F1"], res["OOV-R"],
               res["IV-R"]))


if __name__ == "__main__":
    main()
