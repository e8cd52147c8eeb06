#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Speed and peak memory of tavu-dict train and discover, paired with ICU.

    /usr/bin/python3 bench/dict_data_bench.py [--build build] [--mb 300]
        [--gb-train 1] [--scratch DIR]

Inputs, all made at run time in the scratch directory and removed after:
- the MSR training word list (../shared/data/sighan), as a segmented corpus
  of one word a line (train), and the MSR test text (discover);
- a generated corpus of --mb megabytes: lines of 8 to 30 words drawn from
  the default UTF-8 dictionary with weights by their tf (a fixed
  generator, so no line repeats a small file), one token in twenty a new
  string of 2 to 4 random Chinese characters (names and slang a real corpus
  holds, so the count table sees far more distinct words than it holds,
  and prunes). The segmented form is trained, the same text without
  blanks is the raw text discover reads;
- with --gb-train N, N gigabytes of the same kind written straight into
  tavu-dict train's standard input (never stored), to show that the count
  table keeps memory bounded whatever the corpus size.

Every run is timed with its peak resident memory (GNU time's %M); each
libtavu run is paired with ICU's word break iterator (bench/peers/
icu_break, built with -DTAVU_BUILD_BENCH=ON) over the same raw text right
after it, so that a loaded machine shows in both figures.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(cmd, stdin=None):
    """(seconds, peak RSS in MB) of cmd, run under GNU time."""
    out = tempfile.NamedTemporaryFile(delete=False)
    out.close()
    t0 = time.time()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + cmd,
                          stdin=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    secs = time.time() - t0
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), proc.stderr.decode()))
    with open(out.name) as f:
        rss_kb = int(f.read().split()[-1])
    os.unlink(out.name)
    return secs, rss_kb / 1024.0, proc.stderr.decode().strip()


def read_dictionary(path):
    words, weights = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            p = line.split()
            if len(p) < 2 or line[0] in ";#":
                continue
            try:
                tf = float(p[1])
            except ValueError:
                continue
            words.append(p[0])
            weights.append(max(tf, 1e-4))
    return words, weights


class Generator:
    """Lines of segmented text, from a fixed seed."""

    def __init__(self, dict_path, seed):
        self.words, weights = read_dictionary(dict_path)
        self.cum = []
        total = 0.0
        for w in weights:
            total += w
            self.cum.append(total)
        self.rng = random.Random(seed)
        # Characters for new strings: CJK unified ideographs in use.
        self.chars = [chr(c) for c in range(0x4E00, 0x9FA6)]

    def lines(self, count):
        rng = self.rng
        out = []
        for _ in range(count):
            n = rng.randint(8, 30)
            picks = rng.choices(self.words, cum_weights=self.cum, k=n)
            for i in range(n):
                if rng.random() < 0.05:
                    picks[i] = "".join(rng.choices(self.chars,
                                                   k=rng.randint(2, 4)))
            out.append(" ".join(picks))
        return out

    def write(self, seg_path, raw_path, size):
        written = 0
        with open(seg_path, "wb") as seg, open(raw_path, "wb") as raw:
            while written < size:
                block = self.lines(2000)
                data = ("\n".join(block) + "\n").encode("utf-8")
                seg.write(data)
                raw.write(data.replace(b" ", b""))
                written += len(data)
        return written

    def stream(self, pipe, size):
        written = 0
        while written < size:
            data = ("\n".join(self.lines(2000)) + "\n").encode("utf-8")
            pipe.write(data)
            written += len(data)
        pipe.close()
        return written


def icu(icu_bin, raw):
    if not icu_bin:
        return None
    secs, rss, _ = timed([icu_bin, "--rounds", "1", raw])
    return os.path.getsize(raw) / 1e6 / secs


def main():
    default_data = os.environ.get(
        "TAVU_EVAL_DATA",
        os.path.join(os.path.dirname(TOP), "shared", "data", "sighan"))
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default=os.path.join(TOP, "build"))
    p.add_argument("--data", default=default_data)
    p.add_argument("--mb", type=int, default=300)
    p.add_argument("--gb-train", type=float, default=0)
    p.add_argument("--scratch", default=None)
    args = p.parse_args()

    tool = os.path.join(args.build, "tools", "tavu-dict")
    icu_bin = os.path.join(args.build, "bench", "icu_break")
    if not os.access(icu_bin, os.X_OK):
        print("note: %s not built (-DTAVU_BUILD_BENCH=ON): no ICU pairing"
              % icu_bin)
        icu_bin = None
    dict_txt = os.path.join(args.build, "data", "dict-utf8.txt")
    known = os.path.join(args.build, "data", "dict-utf8.xdb")
    scratch = tempfile.mkdtemp(prefix="tavu-dict-bench-", dir=args.scratch)
    rows = []
    try:
        words = os.path.join(args.data, "msr_training_words.utf8")
        test = os.path.join(args.data, "msr_test.utf8")
        inputs = []
        if os.path.exists(words) and os.path.exists(test):
            inputs.append((("MSR training words", "MSR test text"), words,
                           test))
        gen = Generator(dict_txt, 20261226)
        seg = os.path.join(scratch, "corpus.seg")
        raw = os.path.join(scratch, "corpus.raw")
        t0 = time.time()
        gen.write(seg, raw, args.mb * 1_000_000)
        print("generated %d MB in %.0f s" % (args.mb, time.time() - t0))
        label = "generated %d MB" % args.mb
        inputs.append(((label, label + " without blanks"), seg, raw))

        for (label, raw_label), seg_path, raw_path in inputs:
            mb = os.path.getsize(seg_path) / 1e6
            secs, rss, summary = timed(
                [tool, "train", seg_path, "-o",
                 os.path.join(scratch, "trained.xdb")])
            rows.append(("train", label, mb, secs, rss, icu(icu_bin, raw_path),
                         summary))
            mb = os.path.getsize(raw_path) / 1e6
            secs, rss, summary = timed(
                [tool, "discover", "-d", known, raw_path, "-o",
                 os.path.join(scratch, "found.txt")])
            rows.append(("discover", raw_label, mb, secs, rss,
                         icu(icu_bin, raw_path), summary))

        if args.gb_train > 0:
            size = int(args.gb_train * 1e9)
            out = tempfile.NamedTemporaryFile(delete=False)
            out.close()
            t0 = time.time()
            proc = subprocess.Popen(
                ["/usr/bin/time", "-f", "%M", "-o", out.name, tool, "train",
                 "-", "-o", os.path.join(scratch, "big.xdb")],
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE)
            Generator(dict_txt, 19980101).stream(proc.stdin, size)
            err = proc.stderr.read().decode().strip()
            proc.wait()
            secs = time.time() - t0
            if proc.returncode != 0:
                sys.exit("train of the piped corpus failed: " + err)
            with open(out.name) as f:
                rss = int(f.read().split()[-1]) / 1024.0
            os.unlink(out.name)
            rows.append(("train", "%.1f GB piped (generator-bound)" %
                         args.gb_train, size / 1e6, secs, rss, None, err))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    print()
    print("| command | input | MB | seconds | MB/s | peak RSS MB | ICU MB/s |")
    print("|---|---|---|---|---|---|---|")
    for cmd, label, mb, secs, rss, icu_mbs, _ in rows:
        print("| %s | %s | %.1f | %.1f | %.2f | %.0f | %s |" % (
            cmd, label, mb, secs, mb / secs, rss,
            "-" if icu_mbs is None else "%.2f" % icu_mbs))
    print()
    for cmd, label, _, _, _, _, summary in rows:
        print("%s, %s: %s" % (cmd, label, summary.splitlines()[-1]
                              if summary else ""))


if __name__ == "__main__":
    main()
