#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the WebAssembly playground's files into web/dist/ with Debian's
# emscripten: libtavu compiled by emcmake into build-wasm/ (the static
# library), linked into dist/tavu-wasm.mjs + .wasm, and the compact
# dictionary (web/make_compact_dict.py over the native build's word list,
# made an XDB file by its tavu-dict) with the UTF-8 rules. Needs the native
# build first (tools/run_tests.sh, or TAVU_BUILD=DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
native=${TAVU_BUILD:-$top/build}
wasm=${TAVU_WASM_BUILD:-$top/build-wasm}
dist=$top/web/dist
for f in "$native/data/dict-utf8.txt" "$native/data/rules-utf8.ini" "$native/tools/tavu-dict"; do
  [ -e "$f" ] || { echo "web/build.sh: no $f: build libtavu natively first" >&2; exit 1; }
done
command -v emcc >/dev/null || { echo "web/build.sh: no emcc (Debian: apt-get install emscripten)" >&2; exit 1; }
# Debian's emscripten runs its JavaScript tools with the node on PATH,
# which may not search Debian's own node modules (acorn).
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

emcmake cmake -S "$top" -B "$wasm" -DCMAKE_BUILD_TYPE=Release -Wno-dev \
  -DTAVU_BUILD_TESTS=OFF -DTAVU_BUILD_TOOLS=OFF -DTAVU_BUILD_SQLITE=OFF >/dev/null 2>&1
cmake --build "$wasm" -j 4 --target tavu_static >/dev/null

mkdir -p "$dist"
funcs=malloc,free,tavu_new,tavu_free,tavu_set_charset,tavu_add_dict,tavu_set_rule
funcs=$funcs,tavu_rule_count,tavu_set_web,tavu_set_new_words,tavu_set_ignore
funcs=$funcs,tavu_send_text,tavu_get_tokens,tavu_get_index_tokens,tavu_get_tops
funcs=$funcs,tavu_free_tops,tavu_add_word,tavu_del_word,tavu_status
funcs=$funcs,tavu_status_message,tavu_status_details
exported=$(printf '"_%s",' ${funcs//,/ })
emcc -O2 "$wasm/libtavu.a" -o "$dist/tavu-wasm.mjs" \
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createTavuModule \
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web,worker -sFILESYSTEM=1 \
  -sEXPORTED_FUNCTIONS="[${exported%,}]" -sEXPORTED_RUNTIME_METHODS='["FS","UTF8ToString"]'

python3 "$top/web/make_compact_dict.py" "$native/data/dict-utf8.txt" "$wasm/dict-compact.txt"
"$native/tools/tavu-dict" build "$wasm/dict-compact.txt" "$dist/dict-compact.xdb"
cp "$native/data/rules-utf8.ini" "$dist/rules-utf8.ini"
ls -l "$dist" | awk 'NR > 1 { print "web/dist/" $NF ": " $5 " bytes" }'
