#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""tavu.dask on LocalClusters of 1, 2, 4 and 8 worker processes.

    TAVU_LIBRARY=build-bench/libtavu.so TAVU_DATA=build-bench/data \
        /usr/bin/python3 bench/dask_scale.py --texts DIR [--mb 32]
        [--workers 1,2,4,8] [--partitions 64]

DIR holds the benchmark's four test texts (bench/make_corpus.py; run_bench.sh
leaves them in <build>/bench-scratch/texts). Their lines, repeated to --mb
megabytes, are written to a file that the workers read themselves
(dask.bag.read_text, --partitions blocks); each worker process (one thread
each) cuts its partitions with its own Segmenter (default dictionary and
rules; searched in place, or loaded by each worker with --in-memory), and
only the number of words comes back, so the figure is the segmentation's,
not the transfer of texts or words. The first row is the
same work in this process without Dask. Each cluster is started and warmed
(every worker has opened its dictionary) before the timed pass.
"""

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))

import dask.bag  # noqa: E402
import distributed  # noqa: E402

import tavu  # noqa: E402
import tavu.dask  # noqa: E402

TEXTS = ("msr", "pku", "as", "cityu")


def count_words(lists):
    return sum(len(x) for x in lists)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--texts", required=True)
    p.add_argument("--mb", type=float, default=32)
    p.add_argument("--workers", default="1,2,4,8")
    p.add_argument("--partitions", type=int, default=64)
    p.add_argument("--in-memory", action="store_true")
    args = p.parse_args()
    settings = {"in_memory": True} if args.in_memory else {}

    lines = []
    for t in TEXTS:
        lines += Path(args.texts, t + ".utf8").read_text(
            encoding="utf-8").splitlines()
    one = sum(len(x.encode("utf-8")) + 1 for x in lines)
    lines = [x + "\n" for x in lines] * max(1, round(args.mb * 1e6 / one))
    tmp = tempfile.mkdtemp(prefix="tavu-dask-")
    path = os.path.join(tmp, "corpus.txt")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.writelines(lines)
    size = os.path.getsize(path)
    mb = size / 1e6
    os.environ.setdefault("TAVU_LIBRARY", tavu.library_path())
    os.environ["PYTHONPATH"] = str(ROOT / "python")
    print(f"{len(lines)} lines, {mb:.1f} MB, {args.partitions} partitions, "
          f"dictionary {'in memory' if args.in_memory else 'in place'}; "
          f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores\n")
    print("| workers | seconds | MB/s | x one worker | words |")
    print("|---:|---:|---:|---:|---:|")

    seg = tavu.Segmenter(**settings)
    start = time.perf_counter()
    words = sum(len(seg.cut(x)) for x in lines)
    alone = time.perf_counter() - start
    print(f"| none (one process) | {alone:.2f} | {mb / alone:.2f} | - | "
          f"{words} |")

    bag = dask.bag.read_text(path, blocksize=size // args.partitions + 1)
    first = None
    for n in [int(x) for x in args.workers.split(",")]:
        with distributed.LocalCluster(
                n_workers=n, threads_per_worker=1, processes=True,
                dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            tavu.dask.cut(dask.bag.from_sequence(
                ["中文"] * (8 * n), npartitions=8 * n), **settings).compute()
            start = time.perf_counter()
            got = tavu.dask.cut(bag, **settings).map_partitions(
                lambda part: [count_words(part)]).sum().compute()
            elapsed = time.perf_counter() - start
        first = first or elapsed
        assert got == words, (got, words)
        print(f"| {n} | {elapsed:.2f} | {mb / elapsed:.2f} | "
              f"{first / elapsed:.2f} | {got} |")
    os.remove(path)
    os.rmdir(tmp)


if __name__ == "__main__":
    main()
