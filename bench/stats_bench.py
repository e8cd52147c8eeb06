#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Statistics and rule loading on ordered and shuffled input.

    /usr/bin/python3 bench/stats_bench.py --build DIR [--rounds N] [--out FILE]

Makes, in DIR/bench-scratch/stats:
  orders      60,000 lines "订单 <id> 已发货", the ids counting up (ordered)
              and the same lines shuffled;
  distinct    120,000 distinct words (two CJK characters and a number),
              one a line, in byte order and shuffled;
  rules       a rule file of one section with 40,000 words, sorted and
              shuffled.
Times, as whole processes, best and median of N rounds taken in turn
(A B C ... A B C ...) after one warm-up round:
  tavu --dict-mem --tops 5 on each text (DIR/tools/tavu, default
  dictionary and rules);
  jieba's extract_tags(text, 5) on the same text (Debian's python3-jieba,
  /usr/bin/python3, dictionary load included as the command's is);
  ICU's word break over the same text (DIR/bench/icu_break), as the
  yardstick of the run;
  tavu -r RULES on an empty input for each rule file.
Prints one markdown table (and writes it to FILE).
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

JIEBA = r"""
import sys, logging, jieba, jieba.analyse
jieba.setLogLevel(logging.ERROR)
text = open(sys.argv[1], encoding="utf-8").read()
jieba.analyse.extract_tags(text, topK=5)
"""


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
        f.write("\n")


def make_inputs(scratch):
    os.makedirs(scratch, exist_ok=True)
    rng = random.Random(27)
    texts = {}
    orders = ["订单 %d 已发货" % (100000 + i) for i in range(60000)]
    shuffled = orders[:]
    rng.shuffle(shuffled)
    texts["orders ordered"] = (orders, "orders-ordered.txt")
    texts["orders shuffled"] = (shuffled, "orders-shuffled.txt")
    chars = [chr(c) for c in range(0x4E00, 0x4E00 + 400)]
    words = sorted({"%s%s%d" % (chars[i % 400], chars[(i // 400) % 400], i)
                    for i in range(120000)})
    words.sort(key=lambda w: w.encode("utf-8"))
    shuffled = words[:]
    rng.shuffle(shuffled)
    texts["distinct ordered"] = (words, "distinct-ordered.txt")
    texts["distinct shuffled"] = (shuffled, "distinct-shuffled.txt")
    paths = {}
    for name, (lines, file) in texts.items():
        paths[name] = os.path.join(scratch, file)
        write_lines(paths[name], lines)
    rule_words = sorted({chars[i % 400] + chars[(i * 7) % 400] +
                         chars[(i // 400) % 400] for i in range(40000)})
    rule_words.sort(key=lambda w: w.encode("utf-8"))
    rules = {}
    for name, order in (("sorted", rule_words),
                        ("shuffled", rng.sample(rule_words, len(rule_words)))):
        path = os.path.join(scratch, "rules-%s.ini" % name)
        write_lines(path, ["[words]", ":attr = nz"] + order)
        rules[name] = path
    return paths, rules, len(rule_words)


def timed(cmd, stdin_path=None):
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.monotonic()
    done = subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.monotonic() - start
    if stdin_path:
        stdin.close()
    if done.returncode != 0:
        sys.exit("stats_bench.py: %s failed: %s" %
                 (" ".join(cmd), done.stderr.decode(errors="replace")))
    return elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--out")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    tavu = os.path.join(build, "tools", "tavu")
    icu = os.path.join(build, "bench", "icu_break")
    texts, rules, rule_count = make_inputs(
        os.path.join(build, "bench-scratch", "stats"))

    cases = []  # (group, name, command, stdin)
    for name, path in texts.items():
        cases.append((name, "tavu --dict-mem --tops 5",
                      [tavu, "--dict-mem", "--quiet", "--tops", "5", path],
                      None))
        cases.append((name, "jieba extract_tags",
                      ["/usr/bin/python3", "-c", JIEBA, path], None))
        if os.access(icu, os.X_OK):
            cases.append((name, "icu word break", [icu, "--rounds", "1", path],
                          None))
    for name, path in rules.items():
        cases.append(("rules %s (%d words)" % (name, rule_count),
                      "tavu -r (load, empty input)", [tavu, "-r", path],
                      os.devnull))
    times = [[] for _ in cases]
    for _, _, cmd, stdin in cases:  # a warm-up: caches and the image made
        timed(cmd, stdin)
    for _ in range(args.rounds):
        for i, (_, _, cmd, stdin) in enumerate(cases):
            times[i].append(timed(cmd, stdin))

    rows = ["Whole processes, best and median of %d rounds taken in turn; "
            "load average %.1f at the end." % (args.rounds, os.getloadavg()[0]),
            "",
            "| input | command | best s | median s |",
            "|---|---|---:|---:|"]
    for (group, name, _, _), t in zip(cases, times):
        rows.append("| %s | %s | %.3f | %.3f |" %
                    (group, name, min(t), statistics.median(t)))
    table = "\n".join(rows)
    print(table)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(table + "\n")


if __name__ == "__main__":
    main()
