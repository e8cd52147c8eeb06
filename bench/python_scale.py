#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Python package against the library it drives, in one run.

    TAVU_LIBRARY=build-bench/libtavu.so /usr/bin/python3 bench/python_scale.py \
        --icu build-bench/bench/icu_break \
        --texts DIR [--mb 30] [--rounds 3] [--threads 1,2,4,8] [--big 10]
        [--chunks 128,512,1024,2048,8192]

DIR holds the benchmark's four test texts (bench/make_corpus.py writes
them; run_bench.sh leaves them in <build>/bench-scratch/texts), joined and
repeated to --mb megabytes. The default dictionary is loaded in memory with
the default rules. Each figure is the best of --rounds passes, and the
library's and Python's passes are interleaved round by round, so a busy
neighbour slows both:

- library: tavu_get_tokens over the text, the tokens left in the arrays
  (what the library does for any caller that takes tokens in bulk);
- cut, tokenize: Segmenter.cut and Segmenter.tokenize of the text as one str,
  with the C extension (tavu._speedups) when it is there, and the same
  through the ctypes code alone ("ctypes" rows);
- icu: ICU's word break over the same text (--icu, bench/icu_break of the
  build), the yardstick of the run, in a child process after each round;
- threads: N threads, each with a fork of one Segmenter, cutting N pieces
  of the text at once, whole and line by line, and the same with
  tavu_get_tokens alone (no Python objects made); MB/s of all of them
  together (the library runs without the interpreter's lock, the
  conversion to Python objects with it); then the same with N threads
  sharing one Segmenter (calls that overlap run on forks it keeps);
- chunks: N (the largest --threads) threads on forks cutting pieces of
  the text of about each --chunks size (whole lines), against one thread:
  where giving up the interpreter's lock for the library pays (the C
  extension keeps it for texts under 1 KB);
- big: a --big million character str (the texts repeated), cut,
  tokenize and iter_tokens (counted, not kept) in a child process each:
  seconds, and the peak resident set during the call above what was
  resident before it (the library's dictionary and the str), against the
  text's UTF-8 size.
"""

import argparse
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))

import tavu  # noqa: E402
from tavu import _fast, _segmenter  # noqa: E402

TEXTS = ("msr", "pku", "as", "cityu")


def corpus(texts_dir, megabytes):
    one = "".join(Path(texts_dir, t + ".utf8").read_text(encoding="utf-8")
                  for t in TEXTS)
    size = len(one.encode("utf-8"))
    return one * max(1, round(megabytes * 1e6 / size))


def segmenter():
    return tavu.Segmenter(in_memory=True)


def library_pass(seg, data):
    lib = seg._lib
    b = _segmenter._Batch()
    n_all = 0
    with seg._lock:
        h = seg._handle()
        lib.tavu_send_text(h, data, len(data))
        while True:
            n = lib.tavu_get_tokens(h, b.arg)
            if n <= 0:
                break
            n_all += n
        lib.tavu_send_text(h, None, 0)
    return n_all


def timed(fn, *args):
    start = time.perf_counter()
    fn(*args)
    return time.perf_counter() - start


def cut_lines(seg, lines):
    for line in lines:
        seg.cut(line)


def with_ctypes(fn):
    """fn() with the package's ctypes code instead of its C extension."""
    saved = _fast._found
    _fast._found = [None]
    try:
        return fn()
    finally:
        _fast._found = saved


def icu_rate(icu, path):
    out = subprocess.run([icu, "--rounds", "1", path], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return float(out.split("\t")[5])


def cut_pieces(seg, pieces):
    for piece in pieces:
        seg.cut(piece)


def pieces_of(text, size):
    """The text's lines joined into pieces of about size bytes."""
    out, cur, n = [], [], 0
    for line in text.splitlines(keepends=True):
        cur.append(line)
        n += len(line.encode("utf-8"))
        if n >= size:
            out.append("".join(cur))
            cur, n = [], 0
    if cur:
        out.append("".join(cur))
    return out


def threads_pass(segs, pieces, library_only=False, by_line=False):
    if library_only:
        ths = [threading.Thread(target=library_pass,
                                args=(s, p.encode("utf-8")))
               for s, p in zip(segs, pieces)]
    elif by_line:
        ths = [threading.Thread(target=cut_lines, args=(s, p.splitlines()))
               for s, p in zip(segs, pieces)]
    else:
        ths = [threading.Thread(target=s.cut, args=(p,))
               for s, p in zip(segs, pieces)]
    start = time.perf_counter()
    for t in ths:
        t.start()
    for t in ths:
        t.join()
    return time.perf_counter() - start


def rss_kb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def big_child(texts_dir, mchars, what):
    one = "".join(Path(texts_dir, t + ".utf8").read_text(encoding="utf-8")
                  for t in TEXTS)
    text = (one * (mchars * 1_000_000 // len(one) + 1))[:mchars * 1_000_000]
    del one
    seg = segmenter()
    seg.cut(text[:10000])
    # The peak so far (making the text) is forgotten; the growth counts from
    # what is resident now.
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = rss_kb("VmRSS")
    start = time.perf_counter()
    if what == "cut":
        out = seg.cut(text)
    elif what == "tokenize":
        out = seg.tokenize(text)
    else:
        out = [0] * sum(1 for _ in seg.iter_tokens(text))
    elapsed = time.perf_counter() - start
    after = rss_kb("VmHWM")
    utf8 = len(text.encode("utf-8"))
    print(f"{elapsed:.2f}\t{(after - before) / 1024:.1f}\t{utf8 / 1e6:.1f}"
          f"\t{len(out)}")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--texts", required=True)
    p.add_argument("--mb", type=float, default=30)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--threads", default="1,2,4,8")
    p.add_argument("--big", type=int, default=10)
    p.add_argument("--chunks", default="128,512,1024,2048,8192")
    p.add_argument("--icu", help="bench/icu_break of the build")
    p.add_argument("--big-child", nargs=2, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.big_child:
        big_child(args.texts, int(args.big_child[0]), args.big_child[1])
        return

    text = corpus(args.texts, args.mb)
    data = text.encode("utf-8")
    mb = len(data) / 1e6
    print(f"corpus: the four test texts repeated, {mb:.1f} MB; default "
          f"dictionary in memory and rules; best of {args.rounds}; python "
          f"{sys.version.split()[0]}; library {tavu.library_path()}")
    seg = segmenter()
    fast = _fast.speedups() is not None
    print(f"C extension: {'yes' if fast else 'no (ctypes only)'}")
    corpus_file = None
    if args.icu:
        import tempfile
        fd, corpus_file = tempfile.mkstemp(suffix=".utf8")
        with os.fdopen(fd, "wb") as f:
            f.write(data)
    passes = [("library", lambda: library_pass(seg, data)),
              ("cut", lambda: seg.cut(text)),
              ("tokenize", lambda: seg.tokenize(text))]
    if fast:
        passes += [("cut (ctypes)", lambda: with_ctypes(lambda: seg.cut(text))),
                   ("tokenize (ctypes)",
                    lambda: with_ctypes(lambda: seg.tokenize(text)))]
    best = {name: None for name, _ in passes}
    icu = []
    for _ in range(args.rounds):
        for name, fn in passes:
            s = timed(fn)
            best[name] = s if best[name] is None else min(best[name], s)
        if corpus_file:
            icu.append(icu_rate(args.icu, corpus_file))
    if corpus_file:
        os.unlink(corpus_file)
    lib_rate = mb / best["library"]
    print("| pass | MB/s | x library |\n|---|---:|---:|")
    for name in best:
        rate = mb / best[name]
        print(f"| {name} | {rate:.2f} | {rate / lib_rate:.2f} |")
    if icu:
        print(f"| icu word break | {max(icu):.2f} | {max(icu) / lib_rate:.2f} |")

    print("\n| threads | cut, MB/s together | x one thread | "
          "cut line by line, MB/s | x one thread | "
          "library only (tavu_get_tokens), MB/s together | x one thread | "
          "one shared Segmenter: cut | x one thread | "
          "shared, line by line | x one thread |\n"
          "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    one = {}
    counts = [int(x) for x in args.threads.split(",")]
    for n in counts:
        forks = [seg] + [seg.fork() for _ in range(n - 1)]
        step = len(text) // n
        pieces = [text[i * step:(i + 1) * step] for i in range(n)]
        size = len("".join(pieces).encode("utf-8")) / 1e6
        row = []
        for kind in ("whole", "lines", "library", "shared", "shared lines"):
            segs = [seg] * n if kind.startswith("shared") else forks
            s = min(threads_pass(segs, pieces, kind == "library",
                                 kind.endswith("lines"))
                    for _ in range(args.rounds))
            rate = size / s
            one.setdefault(kind, rate)
            row.append(f"{rate:.2f} | {rate / one[kind]:.2f}")
        print(f"| {n} | " + " | ".join(row) + " |")
        for extra in forks[1:]:
            extra.close()

    if args.chunks:
        n = max(counts)
        forks = [seg] + [seg.fork() for _ in range(n - 1)]
        print(f"\n| piece, bytes | 1 thread, MB/s | {n} threads, MB/s | "
              "x one thread |\n|---:|---:|---:|---:|")
        for chunk in [int(x) for x in args.chunks.split(",")]:
            pieces = pieces_of(text, chunk)
            rates = []
            for k in (1, n):
                step = len(pieces) // k
                parts = [pieces[i * step:(i + 1) * step] for i in range(k)]
                size = sum(len(x.encode("utf-8")) for part in parts
                           for x in part) / 1e6
                best = None
                for _ in range(args.rounds):
                    ths = [threading.Thread(target=cut_pieces, args=(s, part))
                           for s, part in zip(forks, parts)]
                    start = time.perf_counter()
                    for t in ths:
                        t.start()
                    for t in ths:
                        t.join()
                    took = time.perf_counter() - start
                    best = took if best is None else min(best, took)
                rates.append(size / best)
            print(f"| {chunk} | {rates[0]:.2f} | {rates[1]:.2f} | "
                  f"{rates[1] / rates[0]:.2f} |")
        for extra in forks[1:]:
            extra.close()

    if args.big:
        print(f"\n{args.big} million characters as one str, one child "
              "process a call:\n")
        print("| call | seconds | peak RSS growth MB | UTF-8 MB | x UTF-8 | "
              "tokens |\n|---|---:|---:|---:|---:|---:|")
        for what in ("cut", "tokenize", "iter_tokens"):
            out = subprocess.run(
                [sys.executable, __file__, "--texts", args.texts,
                 "--big-child", str(args.big), what],
                check=True, stdout=subprocess.PIPE, text=True).stdout
            secs, grow, utf8, tokens = out.split()
            print(f"| {what} | {secs} | {grow} | {utf8} | "
                  f"{float(grow) / float(utf8):.2f} | {tokens} |")


if __name__ == "__main__":
    main()
