#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""tavu-dict adapt on the SIGHAN 2005 MSR data, with a split check.

Adapts the default UTF-8 dictionary to the MSR training word list, and to
each half of it (the words split in two by the CRC-32 of their bytes, so the
halves are fixed and independent of the file's order), segments the MSR
test text with each adapted dictionary and the default rules, and prints
word-level P, R and F1 with the recall of the gold words of each half and of
the words in neither (out of vocabulary).

A dictionary fitted to half A that also raises the recall of the words of
half B, which it never saw, shows that the rule is not tuned to one list:
what it removes is what the standard splits in general.

  /usr/bin/python3 bench/adapt_split.py [--build build] [--data DIR]

Exits with 77 (skipped) when the MSR data is missing.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accuracy  # noqa: E402

TOP = accuracy.TOP


def segment(cli, dict_path, rules, text_path):
    cmd = [cli, "-c", "utf8", "-f", "words", "-d", dict_path, "--quiet"]
    cmd += ["-r", rules] if rules else ["--no-rules"]
    out = subprocess.run(cmd + [text_path], check=True,
                         stdout=subprocess.PIPE).stdout
    return out.decode("utf-8", "replace").split()


def main():
    default_data = accuracy.eval_data_dir()
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--data", default=default_data)
    p.add_argument("--build", default=os.path.join(TOP, "build"))
    p.add_argument("--no-rules", action="store_true")
    args = p.parse_args()

    test = os.path.join(args.data, "msr_test.utf8")
    gold_path = os.path.join(args.data, "msr_test_gold.utf8")
    words_path = os.path.join(args.data, "msr_training_words.utf8")
    if not all(os.path.exists(x) for x in (test, gold_path, words_path)):
        print("adapt_split: MSR data not found in %s, skipped" % args.data)
        sys.exit(77)
    tool = os.path.join(args.build, "tools", "tavu-dict")
    cli = os.path.join(args.build, "tools", "tavu")
    base = os.path.join(args.build, "data", "dict-utf8.xdb")
    rules = None if args.no_rules else os.path.join(args.build, "data",
                                                    "rules-utf8.ini")

    with open(words_path, encoding="utf-8") as f:
        training = [l.split()[0] for l in f if l.split()]
    half = {w: "A" if zlib.crc32(w.encode()) % 2 == 0 else "B"
            for w in training}

    with open(test, encoding="utf-8-sig") as f:
        stream = accuracy.nonblank(f.read())
    gold = accuracy.gold_words(gold_path)
    gold_spans, _ = accuracy.spans_of(gold, stream)
    groups = [half.get(w, "OOV") for w in gold]

    tmp = tempfile.TemporaryDirectory()
    lists = {"all": training,
             "A": [w for w in training if half[w] == "A"],
             "B": [w for w in training if half[w] == "B"]}
    dicts = [("default dictionary", base)]
    for name, words in lists.items():
        lp = os.path.join(tmp.name, "words-%s.txt" % name)
        with open(lp, "w", encoding="utf-8") as f:
            f.write("".join(w + "\n" for w in words))
        out = os.path.join(tmp.name, "adapted-%s.xdb" % name)
        cmd = [tool, "adapt", "-q", "--words", lp, base, "-o", out]
        subprocess.run(cmd, check=True)
        label = ("adapted to all %d words" % len(words) if name == "all"
                 else "adapted to half %s (%d words)" % (name, len(words)))
        dicts.append((label, out))

    print("MSR test set: %d gold words; halves A/B of the training words by "
          "CRC-32; rules: %s" % (len(gold), "none" if rules is None
                                 else "default"))
    print("gold words in A: %d, in B: %d, in neither (OOV): %d" %
          (groups.count("A"), groups.count("B"), groups.count("OOV")))
    print("%-34s %6s %6s %6s %6s %6s %6s" %
          ("dictionary", "P", "R", "F1", "R(A)", "R(B)", "R(OOV)"))
    for label, d in dicts:
        words = segment(cli, d, rules, test)
        spans, _ = accuracy.spans_of(words, stream)
        found = set(spans)
        hits = {"A": 0, "B": 0, "OOV": 0}
        for g, sp in zip(groups, gold_spans):
            hits[g] += sp in found
        total = sum(hits.values())
        prec = total / len(spans)
        rec = total / len(gold_spans)
        f1 = 2 * prec * rec / (prec + rec)
        print("%-34s %6.4f %6.4f %6.4f %6.4f %6.4f %6.4f" % (
            label, prec, rec, f1, hits["A"] / groups.count("A"),
            hits["B"] / groups.count("B"),
            hits["OOV"] / groups.count("OOV")))


if __name__ == "__main__":
    main()
