#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""tavu-dict discover measured on the SIGHAN 2005 MSR test text.

Runs discover on the unsegmented test text with the default UTF-8
dictionary as the known words, then prints, for the top 500 and 2,000
candidates: how many of the gold words the default dictionary lacks are
among them (of how many such words there are), how many of the candidates
are gold words at all (precision), and the F1 of the default dictionary and
rules with those candidates added as a dictionary on top.

  /usr/bin/python3 bench/discover_eval.py [--build build] [--data DIR]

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


def main():
    default_data = accuracy.eval_data_dir()
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--data", default=default_data)
    p.add_argument("--build", default=os.path.join(TOP, "build"))
    p.add_argument("--tops", default="500,2000")
    args = p.parse_args()

    test = os.path.join(args.data, "msr_test.utf8")
    gold_path = os.path.join(args.data, "msr_test_gold.utf8")
    if not all(os.path.exists(x) for x in (test, gold_path)):
        print("discover_eval: MSR data not found in %s, skipped" % args.data)
        sys.exit(77)
    tool = os.path.join(args.build, "tools", "tavu-dict")
    cli = os.path.join(args.build, "tools", "tavu")
    base = os.path.join(args.build, "data", "dict-utf8.xdb")
    rules = os.path.join(args.build, "data", "rules-utf8.ini")

    tmp = tempfile.TemporaryDirectory()
    cands_path = os.path.join(tmp.name, "candidates.txt")
    cmd = [tool, "discover", "-d", base, test, "-o", cands_path]
    print("$ " + " ".join(cmd))
    subprocess.run(cmd, check=True)
    with open(cands_path, encoding="utf-8") as f:
        cands = [l.split()[0] for l in f if l.split()]
    known = set(subprocess.run(
        [tool, "dump", base], check=True,
        stdout=subprocess.PIPE).stdout.decode("utf-8").split("\n"))
    known = set(l.split(" ")[0] for l in known if l)

    with open(test, encoding="utf-8-sig") as f:
        stream = accuracy.nonblank(f.read())
    gold = accuracy.gold_words(gold_path)
    gold_spans, _ = accuracy.spans_of(gold, stream)
    gold_set = set(gold)
    lacking = set(w for w in gold_set if w not in known)
    lacking_cjk = set(w for w in lacking
                      if len(w) >= 2 and all(ord(c) >= 0x3400 for c in w))

    def f1_with(extra):
        cmd = [cli, "-c", "utf8", "-f", "words", "--quiet", "-d", base]
        if extra:
            cmd += ["-d", extra]
        out = subprocess.run(cmd + ["-r", rules, test], check=True,
                             stdout=subprocess.PIPE).stdout
        res = accuracy.score(out.decode("utf-8").split(), gold, gold_spans,
                             stream, set())
        return res["P"], res["R"], res["F1"]

    print("candidates: %d; distinct gold words the default dictionary lacks: "
          "%d (%d of 2 to 6 Chinese characters)" %
          (len(cands), len(lacking), len(lacking_cjk)))
    print("%-22s %8s %9s %6s %6s %6s" %
          ("dictionary", "found", "precision", "P", "R", "F1"))
    p_, r_, f_ = f1_with(None)
    print("%-22s %8s %9s %6.4f %6.4f %6.4f" % ("default", "-", "-", p_, r_,
                                                f_))
    for k in [int(x) for x in args.tops.split(",")]:
        top = cands[:k]
        found = sum(w in lacking for w in top)
        prec = sum(w in gold_set for w in top) / len(top) if top else 0
        path = os.path.join(tmp.name, "top%d.txt" % k)
        with open(cands_path, encoding="utf-8") as f:
            lines = f.readlines()[:k]
        with open(path, "w", encoding="utf-8") as f:
            f.writelines(lines)
        p_, r_, f_ = f1_with(path)
        print("%-22s %8d %9.3f %6.4f %6.4f %6.4f" % (
            "default + top %d" % k, found, prec, p_, r_, f_))


if __name__ == "__main__":
    main()
