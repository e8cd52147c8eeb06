#!/bin/bash
# SPDX-License-Identifier: MIT
# bench/cli_bench.sh: the tavu command against the library, and tavu -j N,
# in one run. Uses a build made by bench/run_bench.sh (its corpora too).
#
#   bench/cli_bench.sh [--build DIR] [--rounds N] [--big MB] [--jobs LIST]
#
#   --build DIR   build tree of run_bench.sh (default: build-bench)
#   --rounds N    passes of each single-thread figure; the fastest counts
#                 (default 3); the library's and the command's alternate
#   --big MB      size of the file for -j (default 300), made in /dev/shm
#                 (in memory) from the four test texts and removed after
#   --jobs LIST   thread counts for -j (default 1,2,4,8,15)
#
# Both tables use the default dictionary in memory (--dict-mem) and the
# default rules, on the four test texts repeated (30 MB for the first, made
# in /dev/shm). The command's MB/s leave out its start (loading the
# dictionary), measured on an empty input in the same round. Every -j
# output goes to a file in /dev/shm and is compared with -j 1's.
set -euo pipefail

TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$TOP/build-bench
ROUNDS=3
BIG=300
JOBS=1,2,4,8,15
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$(realpath -m "$2"); shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --big) BIG=$2; shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "cli_bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
S=$BUILD/bench-scratch
TAVU=$BUILD/tools/tavu
export TAVU_DATA=$BUILD/data
if [ ! -x "$TAVU" ] || [ ! -r "$S/texts/sighan4.utf8" ]; then
  echo "cli_bench.sh: run bench/run_bench.sh --build $BUILD first" >&2
  exit 2
fi
# 30 MB of the four texts for the single-thread table, the -j file below.
ZH=/dev/shm/tavu-cli-bench-$$.zh
BIGFILE=/dev/shm/tavu-cli-bench-$$.txt
trap 'rm -f "$ZH" "$BIGFILE" "$BIGFILE".out*' EXIT
: > "$ZH"
while [ "$(stat -c %s "$ZH")" -lt 30000000 ]; do
  cat "$S/texts/sighan4.utf8" >> "$ZH"
done
now() { date +%s.%N; }
secs() {  # command... -> seconds it took, its output thrown away
  local t0 t1
  t0=$(now)
  "$@" > /dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
mb=$(echo "$(stat -c %s "$ZH") / 1000000" | bc -l)
: > "$S/empty.txt"

echo "Load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the start," \
  "$(nproc) cores."
echo
echo "| output | library MB/s | tavu -j 1 MB/s | x library |"
echo "|---|---:|---:|---:|"
lib_best=
for f in words tsv json; do
  best=
  for _ in $(seq "$ROUNDS"); do
    lib=$("$BUILD/bench/tavu_throughput" --rounds 1 \
      "name=lib,text=$ZH,dict=$BUILD/data/dict-utf8.xdb,load=mem,rules=$BUILD/data/rules-utf8.ini" |
      cut -f6)
    if [ -z "$lib_best" ] || [ "$(echo "$lib > $lib_best" | bc -l)" = 1 ]; then
      lib_best=$lib
    fi
    start=$(secs "$TAVU" --dict-mem -j 1 -f "$f" "$S/empty.txt")
    all=$(secs "$TAVU" --dict-mem -j 1 -f "$f" "$ZH")
    rate=$(echo "$mb / ($all - $start)" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$rate > $best" | bc -l)" = 1 ]; then
      best=$rate
    fi
  done
  printf '| %s | %.2f | %.2f | %.2f |\n' "$f" "$lib_best" "$best" \
    "$(echo "$best / $lib_best" | bc -l)"
done

: > "$BIGFILE"
while [ "$(stat -c %s "$BIGFILE")" -lt $((BIG * 1000000)) ]; do
  cat "$S/texts/sighan4.utf8" >> "$BIGFILE"
done
bigmb=$(echo "$(stat -c %s "$BIGFILE") / 1000000" | bc -l)
echo
printf 'tavu --dict-mem -j N on %.0f MB in memory (/dev/shm), words, one run each; load: %s\n\n' \
  "$bigmb" "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "| -j | seconds | MB/s | x -j 1 | same bytes as -j 1 |"
echo "|---:|---:|---:|---:|---|"
one=
for j in ${JOBS//,/ }; do
  start=$(secs "$TAVU" --dict-mem -j "$j" "$S/empty.txt")
  # Into a file in memory, summed after: a pipe to md5sum, scheduled
  # among the machine's other jobs, held the threads back.
  t0=$(now)
  "$TAVU" --dict-mem -j "$j" "$BIGFILE" > "$BIGFILE.out"
  t1=$(now)
  md5sum < "$BIGFILE.out" > "$BIGFILE.out.$j"
  rm -f "$BIGFILE.out"
  all=$(echo "$t1 - $t0" | bc -l)
  rate=$(echo "$bigmb / ($all - $start)" | bc -l)
  [ -n "$one" ] || one=$rate
  same=yes
  cmp -s "$BIGFILE.out.$j" "$BIGFILE.out.${JOBS%%,*}" || same=NO
  printf '| %s | %.2f | %.2f | %.2f | %s |\n' "$j" "$all" "$rate" \
    "$(echo "$rate / $one" | bc -l)" "$same"
done
