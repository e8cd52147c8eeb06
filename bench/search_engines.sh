#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Search benchmark for the Lucene analyzer and the Xapian layer against
# their peers, in one run per engine family:
#   Lucene: tavu (index mode in memory and in place; plain mode), smartcn,
#           ICU's word breaks (ICUTokenizer), the standard analyzer, CJK bigrams
#   Xapian: tavu_xapian (in memory, in place), FLAG_CJK_NGRAM, ICU word breaks
# Documents: the MSR test text, one a line. Query words: bench/search_words.py
# (from the MSR gold segmentation). Throughput: the four test texts of
# bench/make_corpus.py. Prints Markdown tables.
#
#   bash bench/search_engines.sh [--rounds N] [--msr DIR]
#
# Needs the library built in build/ (tools/run_tests.sh), Java and Debian's
# Lucene jars (as ext/lucene), libicu4j-java, libxapian-dev, libicu-dev and
# opencc (for the test texts).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
msr=$(cd "$top/.." && pwd)/shared/data/sighan
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --msr) msr=$2; shift 2 ;;
    *) echo "search_engines.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
build=$top/build
work=$build/bench-search
mkdir -p "$work"
[ -f "$msr/msr_test.utf8" ] || { echo "search_engines.sh: no $msr/msr_test.utf8" >&2; exit 1; }

cmake -S "$top/ext/lucene" -B "$build/lucene" -DTAVU_BUILD="$build" >/dev/null
cmake --build "$build/lucene" -j 4 >/dev/null
cmake -S "$top/ext/xapian" -B "$build/xapian" -DTAVU_BUILD="$build" >/dev/null
cmake --build "$build/xapian" -j 4 >/dev/null
g++ -O2 -std=c++17 -I"$top/include" -I"$top/ext/xapian" \
  "$top/bench/xapian_search_bench.cc" "$build/xapian/libtavu_xapian.a" \
  -L"$build" -ltavu -lxapian $(pkg-config --cflags --libs icu-uc icu-i18n) \
  -Wl,-rpath,"$build" -o "$work/xapian_search_bench"

/usr/bin/python3 "$top/bench/make_corpus.py" "$msr/msr_test.utf8" \
  "$top/data/dict-gbk.txt" "$work" >/dev/null
/usr/bin/python3 "$top/bench/search_words.py" "$msr/msr_test_gold.utf8" \
  > "$work/words.tsv"

J=/usr/share/java
icu4j=$J/icu4j.jar
cp="$build/lucene/tavu-lucene.jar:$J/lucene-core-8.7.0.jar"
cp="$cp:$J/lucene-analyzers-common-8.7.0.jar:$J/lucene-analyzers-smartcn-8.7.0.jar"
cp="$cp:$J/lucene-analyzers-icu-8.7.0.jar:$icu4j"

echo "Commit $(git -C "$top" rev-parse --short HEAD), $(date -u '+%Y-%m-%d %H:%M') UTC," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores."
echo
echo "### Lucene 8.7 (Debian's jars), $(java -version 2>&1 | head -1)"
echo
java -Xmx2g -Dtavu.jni.library="$build/lucene/libtavu_jni.so" -cp "$cp" \
  "$top/bench/LuceneSearchBench.java" "$msr/msr_test.utf8" "$work/words.tsv" \
  "$work/sighan4.utf8" "$build/data" "$rounds"
echo
echo "### Xapian $(pkg-config --modversion xapian-core)"
echo
"$work/xapian_search_bench" "$msr/msr_test.utf8" "$work/words.tsv" \
  "$work/sighan4.utf8" "$build/data" "$rounds"
