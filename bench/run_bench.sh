#!/bin/bash
# SPDX-License-Identifier: MIT
# bench/run_bench.sh: builds the benchmarks, makes the corpora, runs libtavu
# in every configuration and the peers (ICU, friso, jieba) on the same
# machine in the same run, and prints one markdown table.
#
#   bench/run_bench.sh [--build DIR] [--mb N] [--rounds N] [--no-peers]
#                      [--corpus sighan4|msr] [--once] [--micro]
#                      [--only PATTERN] [--dump DIR] [--out FILE]
#                      [--web on|off] [--new-words]
#
#   --build DIR   build tree (default: build-bench beside this script's
#                 parent), configured as Release with -O2 and the benchmarks
#   --mb N        size of the Chinese corpora in MB (default 30; mixed: 2/3)
#   --rounds N    passes over the corpus per libtavu configuration; the
#                 fastest counts (default 3); ICU runs after each configuration
#                 with as many passes; friso and jieba 1
#   --no-peers    libtavu only
#   --corpus C    sighan4 (the default): the four test texts of
#                 bench/make_corpus.py one after another; msr: the MSR test
#                 text alone, the corpus of the tables before sighan4 (and
#                 of the default with --dump, so dumps stay comparable with
#                 ones made before)
#   --once        one pass over the corpus's texts, not repeated to --mb
#                 (first-pass figures: nothing remembered before it), and
#                 one round
#   --micro       also run the Google Benchmark micro-benchmarks
#   --only PAT    only the libtavu configurations whose name matches the
#                 extended regular expression PAT
#   --dump DIR    write every libtavu configuration's tokens to DIR/<n>.tsv
#                 (for comparing two builds byte for byte)
#   --out FILE    also write the table to FILE
#   --web on|off  every libtavu configuration with web text switched on or
#                 off whatever its rule file says (the default rules switch
#                 it on; off gives the dumps of a library without it)
#   --new-words   every libtavu configuration with new-word joining
#
# The corpora are made at run time in DIR/bench-scratch, never committed,
# from the SIGHAN MSR test text (../shared/data/sighan beside the
# repository, or $TAVU_EVAL_DATA): the four texts (MSR, and PKU-, AS- and
# CityU-like ones made from it and the default word list by
# bench/make_corpus.py, which needs Debian's opencc) repeated to --mb in
# UTF-8 and in GBK (iconv, characters GBK lacks dropped), and a mixed
# Latin/CJK text made from them by bench/make_mixed.py. The UTF-8 dictionary is the default
# one (DIR/data/dict-utf8.xdb) when the build made it; otherwise a stand-in
# is made from python3-jieba's dict.txt.
set -euo pipefail

TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$TOP/build-bench
MB=30
ROUNDS=3
PEERS=1
CORPUS=
ONCE=0
MICRO=0
ONLY=
DUMP=
OUT=
EXTRA=
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$(realpath -m "$2"); shift 2 ;;
    --mb) MB=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --no-peers) PEERS=0; shift ;;
    --corpus) CORPUS=$2; shift 2 ;;
    --once) ONCE=1; ROUNDS=1; shift ;;
    --micro) MICRO=1; shift ;;
    --only) ONLY=$2; shift 2 ;;
    --dump) DUMP=$(realpath -m "$2"); shift 2 ;;
    --out) OUT=$(realpath -m "$2"); shift 2 ;;
    --web) case $2 in on) EXTRA="$EXTRA,web=1" ;; off) EXTRA="$EXTRA,web=0" ;;
             *) echo "run_bench.sh: --web on or off" >&2; exit 2 ;; esac
           shift 2 ;;
    --new-words) EXTRA="$EXTRA,new_words=1"; shift ;;
    -h|--help) sed -n '2,44p' "$0"; exit 0 ;;
    *) echo "run_bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

DATA=${TAVU_EVAL_DATA:-$TOP/../shared/data/sighan}
if [ ! -r "$DATA/msr_test.utf8" ] || [ ! -r "$DATA/msr_test.txt" ]; then
  echo "run_bench.sh: no SIGHAN test texts in $DATA" >&2
  exit 77
fi
if [ -z "$CORPUS" ]; then
  if [ -n "$DUMP" ]; then CORPUS=msr; else CORPUS=sighan4; fi
fi
case $CORPUS in
  sighan4|msr) ;;
  *) echo "run_bench.sh: unknown corpus $CORPUS" >&2; exit 2 ;;
esac
PY=/usr/bin/python3
log() { echo "run_bench.sh: $*" >&2; }

# ---- build
log "building in $BUILD"
cmake -S "$TOP" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DTAVU_BUILD_BENCH=ON >/dev/null
targets="tavu_throughput tavu_dict tavu_data"
available=$(cmake --build "$BUILD" --target help | awk '{print $2}')
for t in tavu_micro icu_break friso_driver; do
  if grep -qx "$t" <<<"$available"; then targets="$targets $t"; fi
done
# The unpacking of the packed word list runs inside data/.
mkdir -p "$BUILD/data"
# shellcheck disable=SC2086
cmake --build "$BUILD" -j 4 --target $targets >/dev/null
BIN=$BUILD/bench

# ---- corpora and dictionaries
S=$BUILD/bench-scratch
mkdir -p "$S"
repeat_to() {  # file, megabytes, out
  local size n
  size=$(stat -c %s "$1")
  n=$(( (${2%.*} * 1000000 + size / 2) / size ))
  [ "$n" -ge 1 ] || n=1
  : > "$3"
  for _ in $(seq "$n"); do cat "$1" >> "$3"; done
}
log "making the corpora in $S ($CORPUS)"
if [ "$CORPUS" = msr ]; then
  SRC_UTF8=$DATA/msr_test.utf8
  SRC_GBK=$DATA/msr_test.txt
  CORPUS_NOTE="SIGHAN MSR test text"
else
  $PY "$TOP/bench/make_corpus.py" "$DATA/msr_test.utf8" \
    "$TOP/data/dict-gbk.txt" "$S/texts"
  SRC_UTF8=$S/texts/sighan4.utf8
  SRC_GBK=$S/texts/sighan4.gbk
  iconv -c -f utf-8 -t gbk "$SRC_UTF8" > "$SRC_GBK" || true
  CORPUS_NOTE="the four test texts (MSR; PKU-, AS-, CityU-like made by bench/make_corpus.py)"
fi
if [ "$ONCE" = 1 ]; then
  cp "$SRC_UTF8" "$S/zh.utf8"
  cp "$SRC_GBK" "$S/zh.gbk"
  $PY "$TOP/bench/make_mixed.py" --once "$SRC_UTF8" 0 "$S/mixed.utf8"
  CORPUS_NOTE="$CORPUS_NOTE, one pass"
else
  repeat_to "$SRC_UTF8" "$MB" "$S/zh.utf8"
  repeat_to "$SRC_GBK" "$MB" "$S/zh.gbk"
  $PY "$TOP/bench/make_mixed.py" "$SRC_UTF8" $((MB * 2 / 3)) \
    "$S/mixed.utf8"
  CORPUS_NOTE="$CORPUS_NOTE repeated"
fi

DICT_NOTE="default dictionary (data/dict-utf8.txt)"
DICT_UTF8=$BUILD/data/dict-utf8.xdb
TEXT_UTF8=$TOP/data/dict-utf8.txt
[ -r "$TEXT_UTF8" ] || TEXT_UTF8=$BUILD/data/dict-utf8.txt  # unpacked
if [ ! -r "$DICT_UTF8" ] || [ ! -r "$TEXT_UTF8" ]; then
  # The stand-in: jieba's word list with its counts scaled to tf.
  DICT_NOTE="stand-in dictionary from python3-jieba's dict.txt"
  TEXT_UTF8=$S/standin-utf8.txt
  DICT_UTF8=$S/standin-utf8.xdb
  awk '{printf "%s %.6g 1 %s\n", $1, 0.001*$2^0.8, substr($3,1,2)}' \
    /usr/lib/python3/dist-packages/jieba/dict.txt > "$TEXT_UTF8"
  rm -f "$DICT_UTF8"
  "$BUILD/tools/tavu-dict" build -c utf8 "$TEXT_UTF8" "$DICT_UTF8"
fi
DICT_GBK=$BUILD/data/dict-gbk.xdb
if [ ! -r "$DICT_GBK" ]; then
  DICT_GBK=$S/standin-gbk.xdb
  iconv -c -f utf-8 -t gbk "$TEXT_UTF8" > "$S/standin-gbk.txt"
  rm -f "$DICT_GBK"
  "$BUILD/tools/tavu-dict" build -c gbk "$S/standin-gbk.txt" "$DICT_GBK"
fi
RULES_UTF8=$BUILD/data/rules-utf8.ini
RULES_GBK=$BUILD/data/rules-gbk.ini

# ---- libtavu
ZH=$S/zh.utf8
configs=(
  "name=utf8 xdb in place + rules,dict=$DICT_UTF8,rules=$RULES_UTF8"
  "name=utf8 xdb in place,dict=$DICT_UTF8"
  "name=utf8 xdb in memory + rules,dict=$DICT_UTF8,load=mem,rules=$RULES_UTF8"
  "name=utf8 xdb in memory,dict=$DICT_UTF8,load=mem"
  "name=utf8 text dict first import + rules,dict=$TEXT_UTF8,load=text,tmp=$S/tmp,rules=$RULES_UTF8"
  "name=utf8 text dict cache reused + rules,dict=$TEXT_UTF8,load=text,tmp=$S/tmp,rules=$RULES_UTF8"
  "name=utf8 text dict cache in memory + rules,dict=$TEXT_UTF8,load=textmem,tmp=$S/tmp,rules=$RULES_UTF8"
  "name=utf8 in memory + rules + ignore,dict=$DICT_UTF8,load=mem,rules=$RULES_UTF8,ignore=1"
  "name=utf8 in memory + rules + short+pairs,dict=$DICT_UTF8,load=mem,rules=$RULES_UTF8,multi=0x3000"
  "name=utf8 in memory + rules + all splits,dict=$DICT_UTF8,load=mem,rules=$RULES_UTF8,multi=0xf000"
  "name=utf8 in memory + rules + duality,dict=$DICT_UTF8,load=mem,rules=$RULES_UTF8,duality=1"
  "name=utf8 xdb in place + rules + short+pairs,dict=$DICT_UTF8,rules=$RULES_UTF8,multi=0x3000"
  "name=gbk xdb in place + rules,text=$S/zh.gbk,charset=gbk,dict=$DICT_GBK,rules=$RULES_GBK"
  "name=gbk xdb in memory + rules,text=$S/zh.gbk,charset=gbk,dict=$DICT_GBK,load=mem,rules=$RULES_GBK"
  "name=mixed xdb in place + rules,text=$S/mixed.utf8,dict=$DICT_UTF8,rules=$RULES_UTF8"
  "name=mixed xdb in memory + rules,text=$S/mixed.utf8,dict=$DICT_UTF8,load=mem,rules=$RULES_UTF8"
)
args=()
i=0
[ -z "$DUMP" ] || mkdir -p "$DUMP"
for c in "${configs[@]}"; do
  i=$((i + 1))
  name=${c%%,*}
  if [ -n "$ONLY" ] && ! grep -qE -- "$ONLY" <<<"${name#name=}"; then
    continue
  fi
  case $c in *text=*) ;; *) c="$c,text=$ZH" ;; esac
  [ -z "$DUMP" ] || c="$c,dump=$DUMP/$i.tsv"
  c="$c$EXTRA"
  args+=("$c")
done
# The first import starts without a cache.
rm -rf "$S/tmp"
mkdir -p "$S/tmp"
RESULTS=$S/results.tsv
ICU_RUNS=$S/icu.tsv
: > "$ICU_RUNS"
ICU=
[ "$PEERS" = 1 ] && [ -x "$BIN/icu_break" ] && ICU=$BIN/icu_break
log "libtavu: ${#args[@]} configurations, $ROUNDS rounds each${ICU:+, each followed by ICU with as many rounds}"
# One configuration at a time, ICU after each with the same rounds, so that
# the machine's drift during the run reaches both alike.
: > "$RESULTS"
for c in "${args[@]}"; do
  "$BIN/tavu_throughput" --rounds "$ROUNDS" "$c" >> "$RESULTS"
  [ -z "$ICU" ] || "$ICU" --rounds "$ROUNDS" "$ZH" >> "$ICU_RUNS"
done

# ---- peers, on the UTF-8 corpus
if [ "$PEERS" = 1 ]; then
  if [ -n "$ICU" ] && [ -s "$ICU_RUNS" ]; then
    # The ICU run of median speed stands for ICU in the table; every run is
    # in icu.tsv.
    log "ICU: $(wc -l < "$ICU_RUNS") runs interleaved with libtavu's"
    sort -t "$(printf '\t')" -k6,6g "$ICU_RUNS" |
      awk '{ row[NR] = $0 } END { print row[int((NR + 1) / 2)] }' >> "$RESULTS"
  fi
  if [ -x "$BIN/friso_driver" ] && [ -r /etc/friso/friso.ini ]; then
    for m in simple complex; do
      log "friso $m"
      "$BIN/friso_driver" --rounds 1 $m /etc/friso/friso.ini "$ZH" \
        >> "$RESULTS"
    done
  fi
  if $PY -c 'import jieba' 2>/dev/null; then
    for m in nohmm hmm; do
      log "jieba $m"
      $PY "$TOP/bench/peers/jieba_driver.py" --rounds 1 $m "$ZH" >> "$RESULTS"
    done
  fi
fi

if [ "$MICRO" = 1 ] && [ -x "$BIN/tavu_micro" ]; then
  log "micro-benchmarks"
  TAVU_BENCH_DICT=$DICT_UTF8 TAVU_BENCH_TEXT=$ZH "$BIN/tavu_micro" \
    --benchmark_min_time=0.5 >&2
fi

# ---- the table
cpu=$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -1)
cores=$(nproc)
rev=$(git -C "$TOP" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$TOP" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  rev="$rev + local changes"
fi
{
  echo "Machine: $cpu, $cores cores; $(date -u +%Y-%m-%d); libtavu $rev."
  echo "Corpora: zh $(( $(stat -c %s "$ZH") / 1000 )) KB ($CORPUS_NOTE," \
    "UTF-8; GBK the same text), mixed" \
    "$(( $(stat -c %s "$S/mixed.utf8") / 1000 )) KB; $DICT_NOTE."
  echo "Single thread, dictionary load excluded from MB/s; best of" \
    "$ROUNDS passes for libtavu and for ICU, which runs after each" \
    "configuration (its row: the run of median speed of those)." \
    "Usable: from a new handle to the first result. RSS: peak resident" \
    "set of a process per row."
  echo
  awk -F '\t' '
    $1 ~ /^(icu|friso|jieba)/ { if ($6 > fastest) fastest = $6 }
    { row[NR] = $0 }
    END {
      print "| configuration | MB/s | x fastest peer | load ms | usable ms | peak RSS MB | allocs/token |"
      print "|---|---:|---:|---:|---:|---:|---:|"
      for (i = 1; i <= NR; i++) {
        split(row[i], f, "\t")
        ratio = fastest > 0 ? sprintf("%.2f", f[6] / fastest) : "-"
        allocs = f[10] == "-" ? "-" : sprintf("%.2f", f[10])
        printf "| %s | %.2f | %s | %.1f | %.1f | %.1f | %s |\n", f[1], f[6], ratio, f[7], f[8], f[9] / 1024, allocs
      }
    }' "$RESULTS"
} | tee ${OUT:+"$OUT"}
