#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""tavu.cut against jieba.cut on the same corpus, in the same run.

The corpus is made at run time from the SIGHAN MSR test text (../shared/
data/sighan/msr_test.utf8 beside the repository, or --source) repeated
until it holds --mb megabytes; it is never written into the project. Each
segmenter cuts the whole corpus as one str, --rounds times, and the best
round counts. Start-up (loading dictionaries) is timed apart.

    /usr/bin/python3 bench/python_bench.py     # Debian's python has jieba
    TAVU_LIBRARY=build/libtavu.so /usr/bin/python3 bench/python_bench.py --mb 4

tavu uses its default dictionary and rules (TAVU_DATA, the install prefix or
build/data), or --dict/--rules. Output: one line per segmenter with its
throughput in MB/s (UTF-8 bytes of the corpus per second) and its number of
words. --parallel 2,4 adds rows for enable_parallel(N) of both (tavu: N
threads over forks of the default segmenter; jieba: N processes).
"""

import argparse
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))

import tavu  # noqa: E402

DEFAULT_SOURCE = ROOT.parent / "shared" / "data" / "sighan" / "msr_test.utf8"


def corpus(source, megabytes):
    text = Path(source).read_text(encoding="utf-8")
    size = len(text.encode("utf-8"))
    repeat = max(1, round(megabytes * 1e6 / size))
    return text * repeat


def best_of(rounds, cut, text):
    best = None
    words = 0
    for _ in range(rounds):
        start = time.perf_counter()
        words = sum(1 for _ in cut(text))
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, words


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--source", default=str(DEFAULT_SOURCE),
                   help="UTF-8 text to repeat (default: %(default)s)")
    p.add_argument("--mb", type=float, default=2.0,
                   help="corpus size in megabytes (default: %(default)s)")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--dict", action="append",
                   help="tavu dictionary instead of the default (repeatable)")
    p.add_argument("--rules", help="tavu rule file instead of the default")
    p.add_argument("--parallel", default="",
                   help="comma-separated worker counts for enable_parallel")
    args = p.parse_args()

    if not os.path.exists(args.source):
        sys.exit(f"python_bench: no corpus source {args.source} (--source)")
    text = corpus(args.source, args.mb)
    nbytes = len(text.encode("utf-8"))
    print(f"corpus: {args.source} repeated, {nbytes / 1e6:.2f} MB, "
          f"best of {args.rounds}; python {sys.version.split()[0]}")

    results = []
    start = time.perf_counter()
    if args.dict:
        tavu.set_dictionary(args.dict[0])
        for extra in args.dict[1:]:
            tavu.load_userdict(extra, format="tavu")
    seg = tavu.default_segmenter()
    if args.rules:
        seg.set_rule(args.rules)
    load = time.perf_counter() - start
    results.append(("tavu.cut", load, *best_of(args.rounds, tavu.cut, text)))
    data = text.encode("utf-8")
    results.append(("tavu.cut (bytes)", 0.0,
                    *best_of(args.rounds, tavu.cut, data)))
    workers = [int(n) for n in args.parallel.split(",") if n]
    for n in workers:
        tavu.enable_parallel(n)
        # tavu.cut is looked up at each call: enable_parallel changes how
        # the default tokenizer cuts, not the name.
        results.append((f"tavu.cut parallel {n}", 0.0,
                        *best_of(args.rounds, tavu.cut, text)))
        tavu.disable_parallel()

    try:
        import jieba
    except ImportError:
        jieba = None
        print("jieba: not installed for this python (python3-jieba is for "
              "/usr/bin/python3)")
    if jieba is not None:
        jieba.setLogLevel(60)
        start = time.perf_counter()
        jieba.initialize()
        load = time.perf_counter() - start
        results.append(("jieba.cut", load,
                        *best_of(args.rounds, jieba.cut, text)))
        results.append(("jieba.cut HMM=False", 0.0, *best_of(
            args.rounds, lambda t: jieba.cut(t, HMM=False), text)))
        for n in workers:
            jieba.enable_parallel(n)
            # jieba replaces its module's cut: look it up at each call.
            results.append((f"jieba.cut parallel {n}", 0.0, *best_of(
                args.rounds, lambda t: jieba.cut(t), text)))
            jieba.disable_parallel()

    for name, load, elapsed, words in results:
        print(f"{name:22s} {nbytes / 1e6 / elapsed:7.2f} MB/s  "
              f"{words:9d} words  (load {load:.2f} s)")


if __name__ == "__main__":
    main()
