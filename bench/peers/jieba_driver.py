#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""jieba over a UTF-8 corpus, measured like bench/tavu_throughput.cc.

    /usr/bin/python3 bench/peers/jieba_driver.py [--rounds N] hmm|nohmm CORPUS

Debian's python3-jieba, default (accurate) mode, HMM on or off. The corpus
is read in pieces of about 1 MB cut after line breaks and decoded; every
piece goes to jieba.cut whole, and every word it yields is one token.
Throughput counts the corpus's UTF-8 bytes. One tab-separated line goes to
standard output:
    name bytes tokens checksum seconds MB/s load_ms usable_ms rss_kb -
load_ms is jieba.initialize() (the dictionary, from jieba's own cache
after the first run); usable_ms adds the first word of the first piece.
"""

import argparse
import logging
import resource
import sys
import time

CHUNK = 1 << 20


def pieces(path):
    with open(path, "rb") as f:
        rest = b""
        while True:
            block = f.read(CHUNK)
            if not block:
                if rest:
                    yield rest
                return
            block = rest + block
            cut = block.rfind(b"\n") + 1
            if cut == 0:
                cut = len(block)
            yield block[:cut]
            rest = block[cut:]


def peak_rss_kb():
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("mode", choices=["hmm", "nohmm"])
    ap.add_argument("corpus")
    args = ap.parse_args()
    hmm = args.mode == "hmm"

    first = next(pieces(args.corpus)).decode("utf-8")
    t0 = time.perf_counter()
    import jieba
    jieba.setLogLevel(logging.WARNING)
    jieba.initialize()
    load_ms = (time.perf_counter() - t0) * 1e3
    next(iter(jieba.cut(first, HMM=hmm)))
    usable_ms = (time.perf_counter() - t0) * 1e3

    best = None
    for _ in range(max(1, args.rounds)):
        nbytes = tokens = checksum = 0
        s0 = time.perf_counter()
        for piece in pieces(args.corpus):
            nbytes += len(piece)
            for word in jieba.cut(piece.decode("utf-8"), HMM=hmm):
                tokens += 1
                checksum = (checksum * 31 + len(word)) & 0xFFFFFFFFFFFFFFFF
        s = time.perf_counter() - s0
        best = s if best is None else min(best, s)
    print("jieba-%s\t%d\t%d\t%016x\t%.3f\t%.2f\t%.2f\t%.2f\t%d\t-" % (
        args.mode, nbytes, tokens, checksum, best, nbytes / best / 1e6,
        load_ms, usable_ms, peak_rss_kb()))


if __name__ == "__main__":
    sys.exit(main())
