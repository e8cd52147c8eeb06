#!/bin/bash
# SPDX-License-Identifier: MIT
# bench/fork_threads.sh: memory and throughput of threads that segment with
# forks of one handle, against one thread, and against threads that each
# load the dictionary into a handle of their own; ICU's word break iterator
# runs on the same corpus between the rows, as the machine's yardstick.
#
#   bench/fork_threads.sh [--build DIR] [--mb N] [--threads N] [--pairs N]
#
#   --build DIR   build tree (default: build-bench beside this script's
#                 parent), configured as bench/run_bench.sh configures it
#   --mb N        size of the corpus, the four test texts repeated
#                 (default 12)
#   --threads N   threads of the many-thread rows (default 16)
#   --pairs N     times every row runs, ICU beside it; each figure is the
#                 median (default 3)
#
# One markdown table goes to standard output. RSS is the process's peak
# resident set (VmHWM); the corpus is held in memory once, by the driver.
set -euo pipefail

TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$TOP/build-bench
MB=12
THREADS=16
PAIRS=3
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$(realpath -m "$2"); shift 2 ;;
    --mb) MB=$2; shift 2 ;;
    --threads) THREADS=$2; shift 2 ;;
    --pairs) PAIRS=$2; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "fork_threads.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
DATA=${TAVU_EVAL_DATA:-$TOP/../shared/data/sighan}
if [ ! -r "$DATA/msr_test.utf8" ]; then
  echo "fork_threads.sh: no SIGHAN test text in $DATA" >&2
  exit 77
fi
log() { echo "fork_threads.sh: $*" >&2; }

log "building in $BUILD"
cmake -S "$TOP" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DTAVU_BUILD_BENCH=ON >/dev/null
mkdir -p "$BUILD/data"
targets="tavu_fork_threads tavu_data"
if cmake --build "$BUILD" --target help | awk '{print $2}' | grep -qx icu_break
then
  targets="$targets icu_break"
fi
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$(nproc)" --target $targets >/dev/null
BIN=$BUILD/bench
DICT=$BUILD/data/dict-utf8.xdb
RULES=$BUILD/data/rules-utf8.ini

S=$BUILD/bench-scratch
mkdir -p "$S"
ZH=$S/threads-zh.utf8
# The four test texts of run_bench.sh (MSR and the PKU-, AS- and CityU-like
# ones made from it), so the threads' shares are not one small text over
# and over.
/usr/bin/python3 "$TOP/bench/make_corpus.py" "$DATA/msr_test.utf8" \
  "$TOP/data/dict-gbk.txt" "$S/texts"
SRC=$S/texts/sighan4.utf8
size=$(stat -c %s "$SRC")
n=$(( (MB * 1000000 + size / 2) / size ))
[ "$n" -ge 1 ] || n=1
: > "$ZH"
for _ in $(seq "$n"); do cat "$SRC" >> "$ZH"; done

rows=(
  "mem 1 forks"
  "mem $THREADS forks"
  "mem $THREADS separate"
  "xdb 1 forks"
  "xdb $THREADS forks"
)
RESULTS=$S/threads.tsv
: > "$RESULTS"
for p in $(seq "$PAIRS"); do
  for r in "${rows[@]}"; do
    read -r load threads mode <<<"$r"
    log "pair $p: $load, $threads threads, $mode"
    args=(--dict "$DICT" --rules "$RULES" --threads "$threads")
    [ "$load" = mem ] && args+=(--mem)
    [ "$mode" = separate ] && args+=(--separate)
    printf '%s\t' "$load" >> "$RESULTS"
    "$BIN/tavu_fork_threads" "${args[@]}" "$ZH" >> "$RESULTS"
    if [ -x "$BIN/icu_break" ]; then
      printf 'icu\t' >> "$RESULTS"
      "$BIN/icu_break" --rounds 1 "$ZH" >> "$RESULTS"
    fi
  done
done

# The table: the median of each figure over the pairs; the ICU column is
# the median of the ICU runs right after the row's runs.
/usr/bin/python3 - "$RESULTS" "$MB" "$(nproc)" <<'PY'
import statistics, sys
rows, icu_after, last = {}, {}, None
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("\t")
    if f[0] == "icu":
        icu_after.setdefault(last, []).append(float(f[6]))
        continue
    key = (f[0], int(f[1]), f[2])
    rows.setdefault(key, []).append(f)
    last = key
base = {}
print(f"Corpus: the four test texts (MSR; PKU-, AS-, CityU-like) repeated to "
      f"{sys.argv[2]} MB, held in "
      f"memory once; {sys.argv[3]} cores.\n")
print("| dictionary | threads | handles | MB/s (all threads) | ICU MB/s | "
      "RSS after load MB | peak RSS MB | peak vs 1 thread | checksum |")
print("|---|---:|---|---:|---:|---:|---:|---:|---|")
for key, runs in rows.items():
    load, threads, mode = key
    mbs = statistics.median(float(r[7]) for r in runs)
    load_rss = statistics.median(int(r[8]) for r in runs) / 1024
    peak = statistics.median(int(r[9]) for r in runs) / 1024
    if threads == 1:
        base[load] = peak
    ratio = peak / base[load] if load in base else float("nan")
    icu = statistics.median(icu_after.get(key, [float("nan")]))
    sums = sorted({r[5] for r in runs})
    name = "in memory" if load == "mem" else "in place"
    handles = "forks of one" if mode == "forks" else "one each, own load"
    print(f"| {name} | {threads} | {handles} | {mbs:.2f} | {icu:.2f} | "
          f"{load_rss:.1f} | {peak:.1f} | {ratio:.2f}x | {' '.join(sums)} |")
PY
