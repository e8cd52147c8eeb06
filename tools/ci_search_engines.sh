#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Lucene analyzer (ext/lucene) and the Xapian layer (ext/xapian)
# against the library in build/ and runs their tests: Lucene's test
# framework under -ea with the end-to-end search over the MSR test text in
# ../shared/data (skipped, and said so, when that text is not there), and
# GoogleTest against real Xapian databases. Needs openjdk-17-jdk-headless,
# liblucene8-java, libcarrotsearch-randomizedtesting-java, junit4 and
# libxapian-dev.
#   tools/ci_search_engines.sh [BUILD]      BUILD: the library's build folder
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
msr=${TAVU_MSR_DIR:-$(cd "$top/.." && pwd)/shared/data/sighan}

cmake -S "$top/ext/lucene" -B "$build/lucene" -DTAVU_BUILD="$build" \
  -DTAVU_MSR_DIR="$msr" >/dev/null
cmake --build "$build/lucene" -j 4
ctest --test-dir "$build/lucene" --output-on-failure

cmake -S "$top/ext/xapian" -B "$build/xapian" -DTAVU_BUILD="$build" >/dev/null
cmake --build "$build/xapian" -j 4
ctest --test-dir "$build/xapian" --output-on-failure
