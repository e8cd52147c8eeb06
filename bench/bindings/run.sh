#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bench/bindings/run.sh: tokens per second through each binding against the
# peer of its language in one run, and the memory of 8 Node.js processes.
#
#   bench/bindings/run.sh [--rounds N] [--out FILE]
#
# Text: the four test texts of bench/make_corpus.py (MSR, PKU-, AS- and
# CityU-like; 1.9 MB) from the SIGHAN MSR data ($TAVU_EVAL_DATA, default
# ../shared/data/sighan beside the repository), made at run time and never
# committed. Each system runs N rounds (default 3), interleaved with its
# peers, and the fastest counts:
#   Node.js  bindings/node (cut, tokenize) against @node-rs/jieba,
#            nodejieba and the ICU of node (Intl.Segmenter), line by line;
#   Go       bindings/go (Cut over 1 MB pieces, as the C benchmark reads the
#            text, and line by line) against the C library
#            (bench/tavu_throughput) and ICU (bench/peers/icu_break);
#   browser  web/ (WebAssembly, compact dictionary) in headless Chromium
#            against jieba-wasm and the browser's Intl.Segmenter, and the C
#            library with the same compact dictionary; the playground's
#            time to ready.
# The Node.js peers are installed from npm into $TAVU_BENCH_PEERS (default
# build-bench/node-peers), never into the source tree; nodejieba is built
# from source against this node's headers (node-pre-gyp would download a
# binary from outside npm).
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
ROUNDS=3
OUT=
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) ROUNDS=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--out FILE]" >&2; exit 2 ;;
  esac
done
BUILD=$TOP/build-bench
S=$BUILD/bindings-scratch
PEERS=${TAVU_BENCH_PEERS:-$BUILD/node-peers}
DATA=${TAVU_EVAL_DATA:-$(dirname "$TOP")/shared/data/sighan}
log() { printf '%s\n' "$*" >&2; }
[ -r "$DATA/msr_test.utf8" ] || { log "no $DATA/msr_test.utf8 (set TAVU_EVAL_DATA)"; exit 1; }
mkdir -p "$S" "$PEERS"

log "building the library, the benchmarks and the bindings"
cmake -S "$TOP" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DTAVU_BUILD_BENCH=ON >/dev/null
mkdir -p "$BUILD/data"
cmake --build "$BUILD" -j 4 --target tavu_static tavu_throughput tavu_data tavu_dict icu_break >/dev/null
# The bindings link the static library of the build folder named here.
(cd "$TOP/bindings/node" && TAVU_BUILD=$BUILD node scripts/build.js >"$S/node-build.log" 2>&1) ||
  { cat "$S/node-build.log" >&2; exit 1; }
TAVU_BUILD=$BUILD bash "$TOP/web/build.sh" >/dev/null
(cd "$TOP/web" && npm ci --no-audit --no-fund --silent)
if [ ! -d "$PEERS/node_modules/@node-rs/jieba" ] || [ ! -d "$PEERS/node_modules/nodejieba" ] ||
   [ ! -d "$PEERS/node_modules/jieba-wasm" ]; then
  log "installing the peers into $PEERS"
  (cd "$PEERS" && { [ -f package.json ] || npm init -y >/dev/null; } &&
   npm install --no-audit --no-fund --silent @mapbox/node-pre-gyp @node-rs/jieba jieba-wasm &&
   npm_config_nodedir=$(dirname "$(dirname "$(command -v node)")") npm_config_build_from_source=true \
     npm install --no-audit --no-fund --silent nodejieba)
fi

log "making the four test texts"
/usr/bin/python3 "$TOP/bench/make_corpus.py" "$DATA/msr_test.utf8" "$TOP/data/dict-gbk.txt" "$S/corpus" >/dev/null
T=$S/corpus
TEXTS="$T/msr.utf8 $T/pku.utf8 $T/as.utf8 $T/cityu.utf8"
BIN=$BUILD/bench
DICT=$BUILD/data/dict-utf8.xdb
RULES=$BUILD/data/rules-utf8.ini
COMPACT=$TOP/web/dist/dict-compact.xdb

log "Node.js"
# shellcheck disable=SC2086
node "$TOP/bench/bindings/node_bench.js" "$PEERS" "$ROUNDS" $TEXTS > "$S/node.tsv"
node "$TOP/bench/bindings/node_memory.js" "$PEERS" "$T/msr.utf8" 8 > "$S/memory.tsv"

log "Go and C"
export GOCACHE=$BUILD/go-cache GOPATH=$BUILD/go-path GOPROXY=off GOFLAGS=
(cd "$TOP/bindings/go" && go test -c -o "$S/tavu-go.test" .)
: > "$S/go.tsv"
for r in $(seq "$ROUNDS"); do
  "$BIN/tavu_throughput" --rounds 1 "name=C library (in memory),text=$T/sighan4.utf8,dict=$DICT,load=mem,rules=$RULES" |
    awk -F'\t' '{ print $1 "\t" $3 "\t" $2 "\t" $5 }' >> "$S/go.tsv"
  (cd "$TOP/bindings/go" && TAVU_BENCH_TEXT=$T/sighan4.utf8 "$S/tavu-go.test" \
      -test.run '^$' -test.bench '^Benchmark(CutPieces|AppendCutPieces|Cut)$' -test.benchtime 1x) |
    awk -v bytes="$(stat -c %s "$T/sighan4.utf8")" '
      /^BenchmarkCutPieces/ { name = "Go Cut, 1 MB pieces" }
      /^BenchmarkAppendCutPieces/ { name = "Go AppendCut (one slice reused), 1 MB pieces" }
      /^BenchmarkCut-/      { name = "Go Cut, line by line" }
      /^Benchmark(Append)?Cut/ { for (i = 1; i <= NF; i++) { if ($(i+1) == "ns/op") s = $i / 1e9; if ($(i+1) == "tokens/s") tps = $i }
                        printf "%s\t%d\t%d\t%.3f\n", name, tps * s + 0.5, bytes, s }' >> "$S/go.tsv"
  "$BIN/icu_break" --rounds 1 "$T/sighan4.utf8" |
    awk -F'\t' '{ print "ICU (C++ BreakIterator)\t" $3 "\t" $2 "\t" $5 }' >> "$S/go.tsv"
done

log "browser"
rm -rf "$S/web" && mkdir -p "$S/web"
: > "$S/native-compact.tsv"
"$BIN/tavu_throughput" --rounds "$ROUNDS" "name=C library (compact dictionary),text=$T/sighan4.utf8,dict=$COMPACT,load=mem,rules=$RULES" |
  awk -F'\t' '{ print $1 "\t" $3 "\t" $2 "\t" $5 }' >> "$S/native-compact.tsv"
# shellcheck disable=SC2086
node "$TOP/bench/bindings/wasm_bench.mjs" "$S/web" "$PEERS" "$ROUNDS" $TEXTS > "$S/wasm.tsv"
"$BIN/tavu_throughput" --rounds "$ROUNDS" "name=C library (compact dictionary),text=$T/sighan4.utf8,dict=$COMPACT,load=mem,rules=$RULES" |
  awk -F'\t' '{ print $1 "\t" $3 "\t" $2 "\t" $5 }' >> "$S/native-compact.tsv"

# best: the fastest row of each name (name, tokens, bytes, seconds)
best() {
  awk -F'\t' '{ if (!($1 in s) || $4 < s[$1]) { s[$1] = $4; t[$1] = $2; b[$1] = $3 }; if (!($1 in o)) o[$1] = ++n; k[o[$1]] = $1 }
    END { for (i = 1; i <= n; i++) { x = k[i]; printf "%s\t%s\t%s\t%s\n", x, t[x], b[x], s[x] } }' "$@"
}
table() {  # rows of best on stdin; $1: the name the ratio column divides by
  awk -F'\t' -v ref="$1" '{ name[NR] = $1; tok[NR] = $2; mb[NR] = $3 / $4 / 1e6; tps[NR] = $2 / $4; sec[NR] = $4; if ($1 == ref) r = $2 / $4 }
    END { for (i = 1; i <= NR; i++) printf "| %s | %d | %.3f | %.0f | %.2f | %s |\n", name[i], tok[i], sec[i], tps[i], mb[i], r ? sprintf("%.2fx", tps[i] / r) : "-" }'
}
{
  echo "Run $(date -u +%Y-%m-%dT%H:%MZ) on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), commit $(git -C "$TOP" rev-parse --short HEAD 2>/dev/null || echo '?'); text: the four test texts (1.9 MB), $ROUNDS interleaved rounds, the fastest counting."
  echo
  echo "Node.js $(node --version), line by line (ratio: tokens/s over @node-rs/jieba cut's)"
  echo
  echo "| system | tokens | seconds | tokens/s | MB/s | vs @node-rs/jieba |"
  echo "|---|---|---|---|---|---|"
  cut -f1-4 "$S/node.tsv" | table "@node-rs/jieba cut"
  echo
  echo "Memory of 8 Node.js processes, each with a segmenter that has cut the MSR text (sums over the 8)"
  echo
  echo "| system | processes | Pss MB | Rss MB |"
  echo "|---|---|---|---|"
  awk -F'\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' "$S/memory.tsv"
  echo
  echo "Go $(go env GOVERSION) against the C library (ratio: tokens/s over the C library's)"
  echo
  echo "| system | tokens | seconds | tokens/s | MB/s | vs C |"
  echo "|---|---|---|---|---|---|"
  best "$S/go.tsv" | table "C library (in memory)"
  echo
  echo "Browser: $(chromium --version 2>/dev/null | head -1 | cut -d' ' -f1-2) headless, compact dictionary (ratio: tokens/s over the C library's with the same dictionary)"
  echo
  echo "| system | tokens | seconds | tokens/s | MB/s | vs C |"
  echo "|---|---|---|---|---|---|"
  { best "$S/native-compact.tsv"; grep -v '^page ready' "$S/wasm.tsv" | cut -f1-4; } | table "C library (compact dictionary)"
  echo
  awk -F'\t' '/^page ready/ { printf "Playground ready (from navigation start, cache off, 5 loads): median %s ms, max %s ms.\n", $2, $3 }' "$S/wasm.tsv"
} > "$S/table.md"
cat "$S/table.md"
if [ -n "$OUT" ]; then cp "$S/table.md" "$OUT"; fi
