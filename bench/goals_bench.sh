#!/bin/bash
# SPDX-License-Identifier: MIT
# bench/goals_bench.sh: the tavu command in each way of searching its
# dictionary against the library and ICU, in one run, and the memory of N
# processes of each. Uses a build made by bench/run_bench.sh (its corpora).
#
#   bench/goals_bench.sh [--build DIR] [--rounds N] [--procs N]
#                        [--memory-only]
#
# Texts: the four test texts repeated to 30 MB, and the four texts once
# (1.87 MB: a first pass, nothing of it seen before by the process), both
# in /dev/shm. Each round runs, one after the other: the library
# (bench/tavu_throughput, dictionary in memory, default rules), ICU's word
# break (bench/icu_break), the bare segmenter of bench/bare_segmenter.cc
# over the default word list (the bound), and the command with no option (the dictionary
# mapped from its image), --dict-mem and --dict-in-place, each with -f
# words, tsv and json, -j 1. The command's MB/s leave out its start, timed
# on an empty input in the same round (a table of its own gives the start
# and the first pass with it). The best round counts. The image is
# written before the first round (TMPDIR is a fresh directory), as any
# later run finds it. Memory: N processes of each way started at once,
# each given the four texts and then waiting on more input (so the pages a
# pass touches are in), read from /proc/PID/smaps_rollup (PSS: shared
# pages divided among the processes); --memory-only skips the rates.
set -euo pipefail

TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$TOP/build-bench
ROUNDS=3
PROCS=8
MEMORY_ONLY=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$(realpath -m "$2"); shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --procs) PROCS=$2; shift 2 ;;
    --memory-only) MEMORY_ONLY=1; shift ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "goals_bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
S=$BUILD/bench-scratch
TAVU=$BUILD/tools/tavu
BIN=$BUILD/bench
DICT=$BUILD/data/dict-utf8.xdb
RULES=$BUILD/data/rules-utf8.ini
export TAVU_DATA=$BUILD/data
WORDS=$TOP/data/dict-utf8.txt
[ -r "$WORDS" ] || WORDS=$BUILD/data/dict-utf8.txt  # unpacked by the build
cmake --build "$BUILD" -j 4 --target tavu_cli tavu_throughput icu_break \
  bare_segmenter > /dev/null
for f in "$TAVU" "$BIN/tavu_throughput" "$BIN/icu_break" "$BIN/bare_segmenter" "$WORDS" "$S/texts/sighan4.utf8"; do
  [ -e "$f" ] || { echo "goals_bench.sh: $f missing (run bench/run_bench.sh --build $BUILD first)" >&2; exit 2; }
done
W=$(mktemp -d /dev/shm/tavu-goals-XXXXXX)
trap 'rm -rf "$W"' EXIT
mkdir "$W/tmp"
export TMPDIR=$W/tmp
: > "$W/zh30"
while [ "$(stat -c %s "$W/zh30")" -lt 30000000 ]; do
  cat "$S/texts/sighan4.utf8" >> "$W/zh30"
done
cp "$S/texts/sighan4.utf8" "$W/once"
: > "$W/empty"
"$TAVU" < /dev/null > /dev/null  # writes the image

now() { date +%s.%N; }
secs() {  # command... -> seconds, output thrown away
  local t0 t1
  t0=$(now)
  "$@" > /dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
R=$W/results
: > "$R"
best() {  # key value: keeps the greatest value of key
  echo "$1 $2" >> "$R"
}
echo "Load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the start, $(nproc) cores."
[ "$MEMORY_ONLY" = 0 ] || ROUNDS=0
for _ in $(seq "$ROUNDS"); do
  for text in zh30 once; do
    mb=$(echo "$(stat -c %s "$W/$text") / 1000000" | bc -l)
    best "library.$text" "$("$BIN/tavu_throughput" --rounds 1 \
      "name=lib,text=$W/$text,dict=$DICT,load=mem,rules=$RULES" | cut -f6)"
    best "icu.$text" "$("$BIN/icu_break" --rounds 1 "$W/$text" | cut -f6)"
    best "bare.$text" "$("$BIN/bare_segmenter" --rounds 1 "$WORDS" "$W/$text" | cut -f6)"
    for mode in default --dict-mem --dict-in-place; do
      opt=()
      [ "$mode" = default ] || opt=("$mode")
      for f in words tsv json; do
        start=$(secs "$TAVU" "${opt[@]}" --quiet -j 1 -f "$f" "$W/empty")
        all=$(secs "$TAVU" "${opt[@]}" --quiet -j 1 -f "$f" "$W/$text")
        best "$mode.$f.$text" "$(echo "$mb / ($all - $start)" | bc -l)"
        if [ "$f" = words ] && [ "$text" = once ]; then
          # The whole process, its start included; the start (ms) kept
          # negated, so that the best is the greatest.
          best "whole.$mode" "$(echo "$mb / $all" | bc -l)"
          best "start.$mode" "$(echo "-1000 * $start" | bc -l)"
        fi
      done
    done
  done
done
tail_of() { awk -v k="$1" '$1 == k && (!n++ || $2 > m) { m = $2 } END { printf "%.2f", m }' "$R"; }
for text in zh30 once; do
  [ "$MEMORY_ONLY" = 0 ] || break
  lib=$(tail_of "library.$text")
  icu=$(tail_of "icu.$text")
  echo
  case $text in
    zh30) echo "30 MB (the four texts repeated), best of $ROUNDS:" ;;
    once) echo "The four texts once (1.87 MB, first pass), best of $ROUNDS:" ;;
  esac
  echo
  echo "| run | MB/s | x library | x ICU |"
  echo "|---|---:|---:|---:|"
  printf '| library, in memory + rules | %s | 1.00 | %.2f |\n' "$lib" "$(echo "$lib / $icu" | bc -l)"
  printf '| ICU word break | %s | %.2f | 1.00 |\n' "$icu" "$(echo "$icu / $lib" | bc -l)"
  bare=$(tail_of "bare.$text")
  printf '| bare segmenter (the bound) | %s | %.2f | %.2f |\n' "$bare" \
    "$(echo "$bare / $lib" | bc -l)" "$(echo "$bare / $icu" | bc -l)"
  for mode in default --dict-mem --dict-in-place; do
    for f in words tsv json; do
      v=$(tail_of "$mode.$f.$text")
      label="tavu -f $f"
      [ "$mode" = default ] || label="$label $mode"
      printf '| %s | %s | %.2f | %.2f |\n' "$label" "$v" \
        "$(echo "$v / $lib" | bc -l)" "$(echo "$v / $icu" | bc -l)"
    done
  done
done

if [ "$MEMORY_ONLY" = 0 ]; then
  icu=$(tail_of icu.once)
  echo
  echo "The four texts once, the whole process (its start included; ICU's rate"
  echo "as above, its load left out), and the start alone (an empty input), best of $ROUNDS:"
  echo
  echo "| tavu -f words | start ms | MB/s with the start | x ICU |"
  echo "|---|---:|---:|---:|"
  for mode in default --dict-mem --dict-in-place; do
    v=$(tail_of "whole.$mode")
    printf '| %s | %.1f | %s | %.2f |\n' "$mode" \
      "$(echo "-1 * $(tail_of "start.$mode")" | bc -l)" "$v" \
      "$(echo "$v / $icu" | bc -l)"
  done
fi

memory() {  # label option...
  local label=$1 pids=() p pss=0 priv=0 last=-1 now
  shift
  for _ in $(seq "$PROCS"); do
    "$TAVU" "$@" --quiet < <(cat "$W/once"; sleep 120) > /dev/null &
    pids+=($!)
  done
  for _ in $(seq 120); do
    sleep 0.5
    now=0
    for p in "${pids[@]}"; do
      now=$((now + $(awk '/^Rss:/ { print $2 }' /proc/$p/smaps_rollup)))
    done
    [ "$now" = "$last" ] && break
    last=$now
  done
  for p in "${pids[@]}"; do
    pss=$((pss + $(awk '/^Pss:/ { print $2 }' /proc/$p/smaps_rollup)))
    priv=$((priv + $(awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' /proc/$p/smaps_rollup)))
  done
  kill "${pids[@]}" 2>/dev/null || true
  wait "${pids[@]}" 2>/dev/null || true
  printf '| %s | %.1f | %.1f | %.1f |\n' "$label" \
    "$(echo "$priv / $PROCS / 1024" | bc -l)" \
    "$(echo "$pss / $PROCS / 1024" | bc -l)" "$(echo "$pss / 1024" | bc -l)"
}
echo
echo "$PROCS processes at once, each after segmenting the four texts (1.87 MB), waiting on more input:"
echo
echo "| tavu | private MB each | PSS MB each | PSS MB in all |"
echo "|---|---:|---:|---:|"
memory "no option (mapped image)"
memory "--dict-mem" --dict-mem
memory "--dict-in-place" --dict-in-place
