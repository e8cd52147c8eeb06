#!/bin/bash
# SPDX-License-Identifier: MIT
# bench/image_bench.sh: the default dictionary in memory, loaded from its XDB
# file against mapped from its image, paired with ICU in the same run: time
# until usable, throughput, and the memory of one and of N processes.
#
#   bench/image_bench.sh [--build DIR] [--rounds N] [--procs N]
#
#   --build DIR  a build tree bench/run_bench.sh has made, with its corpora
#                (default: build-bench beside this script's parent), its drivers
#                and the command rebuilt first
#   --rounds N   rounds; each runs loaded, mapped and ICU once, one after
#                the other, over the UTF-8 corpus (default 3; best counts)
#   --procs N    processes started at once for the memory figures (default 8)
#
# Loaded: TMPDIR names a directory that cannot exist, so no image is read
# or written. Mapped: TMPDIR is a fresh directory whose image the first
# load wrote. Memory is read from /proc/PID/smaps_rollup of `tavu --dict-mem`
# processes waiting on their input once the dictionary is in: Pss (shared
# pages divided among the processes mapping them) and Private (pages of
# that process alone).
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$TOP/build-bench
ROUNDS=3
PROCS=8
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$(realpath -m "$2"); shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --procs) PROCS=$2; shift 2 ;;
    *) echo "image_bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
S=$BUILD/bench-scratch
ZH=$S/zh.utf8
DICT=$BUILD/data/dict-utf8.xdb
RULES=$BUILD/data/rules-utf8.ini
BIN=$BUILD/bench
# The build is brought up to date: the command and the drivers.
targets="tavu_cli tavu_throughput"
case $(cmake --build "$BUILD" --target help) in
  *icu_break*) targets="$targets icu_break" ;;
esac
cmake --build "$BUILD" -j "$(nproc)" --target $targets > /dev/null
for f in "$ZH" "$DICT" "$RULES" "$BIN/tavu_throughput" "$BUILD/tools/tavu"; do
  [ -e "$f" ] || { echo "image_bench.sh: $f missing (run bench/run_bench.sh --build $BUILD first)" >&2; exit 1; }
done
IMG=$(mktemp -d)
trap 'rm -rf "$IMG"' EXIT
NONE=$IMG/none/none  # never made: no cache directory, so no image

cfg() {  # name tmp
  echo "name=$1,text=$ZH,dict=$DICT,load=mem,rules=$RULES,tmp=$2"
}
# The first load writes the image.
"$BIN/tavu_throughput" --rounds 1 "$(cfg write "$IMG")" > "$IMG/write.tsv"
R=$IMG/results.tsv
: > "$R"
for r in $(seq "$ROUNDS"); do
  "$BIN/tavu_throughput" --rounds 1 "$(cfg loaded "$NONE")" >> "$R"
  "$BIN/tavu_throughput" --rounds 1 "$(cfg mapped "$IMG")" >> "$R"
  [ -x "$BIN/icu_break" ] && "$BIN/icu_break" --rounds 1 "$ZH" >> "$R"
done

echo "| run ($ROUNDS rounds, best) | MB/s | x ICU | usable ms (best / worst) |"
echo "|---|---:|---:|---:|"
awk -F'\t' '
  { n = $1; if (!(n in mbs) || $6 > mbs[n]) mbs[n] = $6
    if (!(n in ub) || $8 < ub[n]) ub[n] = $8
    if (!(n in uw) || $8 > uw[n]) uw[n] = $8
    if (!(n in seen)) { seen[n] = 1; order[++k] = n } }
  END { icu = 0
    for (i = 1; i <= k; ++i) if (order[i] ~ /^icu/) icu = mbs[order[i]]
    for (i = 1; i <= k; ++i) { n = order[i]
      printf "| %s | %.2f | %s | %.1f / %.1f |\n", n, mbs[n],
        (icu > 0 ? sprintf("%.2f", mbs[n] / icu) : "-"), ub[n], uw[n] } }' "$R"
awk -F'\t' '{ printf "(first load, writing the image: usable after %.1f ms)\n", $8 }' "$IMG/write.tsv"

# N processes holding the dictionary at once.
memory() {  # label tmp
  local pids=() p pss=0 priv=0 one_pss one_priv
  for _ in $(seq "$PROCS"); do
    TMPDIR=$2 "$BUILD/tools/tavu" --dict-mem -d "$DICT" < <(sleep 120) \
      > /dev/null &
    pids+=($!)
  done
  # Until every process has its dictionary: its private and shared memory
  # stop growing.
  local last=-1 now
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
    one_pss=$(awk '/^Pss:/ { print $2 }' /proc/$p/smaps_rollup)
    one_priv=$(awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' \
      /proc/$p/smaps_rollup)
    pss=$((pss + one_pss))
    priv=$((priv + one_priv))
  done
  kill "${pids[@]}" 2>/dev/null || true
  wait "${pids[@]}" 2>/dev/null || true
  printf '| %s | %.1f | %.1f | %.1f |\n' "$1" \
    "$(echo "$priv / $PROCS / 1024" | bc -l)" \
    "$(echo "$pss / $PROCS / 1024" | bc -l)" "$(echo "$pss / 1024" | bc -l)"
}
echo
echo "| $PROCS processes of tavu --dict-mem | private MB each | PSS MB each | PSS MB in all |"
echo "|---|---:|---:|---:|"
memory loaded "$NONE"
memory mapped "$IMG"
