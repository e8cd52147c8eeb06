#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for the Windows DLL: installs the mingw-w64 toolchain and Wine when run
# as root on a fresh Debian machine, cross-builds everything in build-win/
# (tools/build_windows.sh), and runs under Wine, in a throwaway prefix: the
# test suite through ctest, then a small C program linked against the
# import library that segments the sample text with the default dictionary.
# Checks that libtavu.dll exports exactly the functions tests/exports.txt
# lists (those of tavu.h and tavu_ext.h), and imports system DLLs only.
#   tools/ci_windows.sh                  everything above
#   tools/ci_windows.sh exports DLL [OBJDUMP]
#                                        the export check alone (a ctest)
# Extra arguments of the first form go to ctest (for example -R xdb).
set -euo pipefail
LC_ALL=C
export LC_ALL

want_exports() {
  sed -e 's/#.*//' -e '/^[[:space:]]*$/d' \
    "$(cd "$(dirname "$0")/.." && pwd)/tests/exports.txt" | sort
}

# The names of the DLL's export table: objdump -p lists them as
# "[   n] name" after the "[Ordinal/Name Pointer] Table" line.
check_exports() {
  local dll=$1 objdump=${2:-x86_64-w64-mingw32-objdump} table got want
  table=$("$objdump" -p "$dll") || {
    echo "$objdump could not read $dll" >&2
    return 1
  }
  got=$(printf '%s\n' "$table" | awk '
    /\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && NF == 0 { on = 0 }
    on && $1 ~ /^\[/ { print $NF }' | sort)
  want=$(want_exports)
  if [ "$got" != "$want" ]; then
    echo "exported symbols differ from the interface." >&2
    echo "expected:" >&2
    printf '%s\n' "$want" >&2
    echo "found:" >&2
    printf '%s\n' "$got" >&2
    return 1
  fi
}

# Fails when a program or DLL imports anything but Windows' own DLLs and
# libtavu.dll: the compiler's C and C++ runtimes are linked in statically.
check_imports() {
  local file=$1 objdump=$2 names bad
  names=$("$objdump" -p "$file" | awk '/DLL Name:/ { print $3 }')
  bad=$(printf '%s\n' "$names" |
    grep -viE '^(kernel32|msvcrt|advapi32|user32|shell32|libtavu)\.dll$' ||
    true)
  if [ -n "$bad" ]; then
    echo "$file imports non-system DLLs:" >&2
    printf '%s\n' "$bad" >&2
    return 1
  fi
}

if [ "${1:-}" = exports ]; then
  [ $# -ge 2 ] || {
    echo "usage: $0 exports DLL [OBJDUMP]" >&2
    exit 2
  }
  check_exports "$2" "${3:-}"
  exit
fi

top=$(cd "$(dirname "$0")/.." && pwd)
dir=${TAVU_BUILD_DIR:-$top/build-win}
jobs=$(nproc 2>/dev/null || echo 2)
triple=x86_64-w64-mingw32
objdump=$triple-objdump

if [ "$(id -u)" = 0 ] &&
  ! { command -v $triple-g++-posix && command -v wine &&
    [ -d /usr/src/googletest ]; } >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends g++-mingw-w64-x86-64 \
    wine wine64 libgtest-dev >/dev/null
fi

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || wine=$(command -v wine)

# A prefix of our own, booted once and removed at the end. wineboot leaves
# Wine's service processes running; with standard output and error left to
# them, ctest and the callers of this script would wait for them to exit.
# No Mono or Gecko: nothing here needs .NET or HTML.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tavu-wine.XXXXXX")
WINEDEBUG=-all
WINEARCH=win64
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p
"$wine" wineboot -i </dev/null >/dev/null 2>&1

TAVU_BUILD_DIR=$dir "$top/tools/build_windows.sh"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"

bin=$dir/bin
check_exports "$bin/libtavu.dll" "$objdump"
for f in "$bin"/*.exe "$bin"/*.dll; do
  check_imports "$f" "$objdump"
done

# A consumer built the way a Windows user builds one: the public header,
# the import library, the DLL beside the program.
smoke=$dir/smoke
mkdir -p "$smoke"
cat >"$smoke/segment.c" <<'C'
#include <stdio.h>
#include <stdlib.h>

#include "tavu.h"

/* segment DICT FLAGS TEXT_FILE: one line of word/attr tokens. */
int main(int argc, char** argv) {
  static char text[1 << 16];
  FILE* in;
  size_t n;
  tavu_handle* h;
  tavu_token *list, *t;
  if (argc != 4) return 2;
  in = fopen(argv[3], "rb");
  if (in == NULL) return 2;
  n = fread(text, 1, sizeof text, in);
  fclose(in);
  h = tavu_new();
  if (h == NULL) return 1;
  tavu_set_charset(h, "utf8");
  if (tavu_set_dict(h, argv[1], atoi(argv[2])) != 0) return 1;
  tavu_send_text(h, text, (int)n);
  while ((list = tavu_get_result(h)) != NULL) {
    for (t = list; t != NULL; t = t->next) {
      printf("%.*s/%s ", (int)t->byte_len, text + t->byte_pos, t->attr);
    }
    tavu_free_result(list);
  }
  printf("\n");
  tavu_free(h);
  return 0;
}
C
$triple-gcc-posix -std=c99 -Wall -Wextra -O2 -I"$top/include" \
  "$smoke/segment.c" "$dir/libtavu.dll.a" -o "$bin/tavu-smoke.exe"
check_imports "$bin/tavu-smoke.exe" "$objdump"

sample=$top/data/sample-utf8.txt
dict=$dir/data/dict-utf8.xdb
flags=0
if [ ! -f "$dict" ]; then
  # No default dictionary in this tree yet: a few words of the sample as a
  # text list, imported and cached under the Windows temporary directory.
  dict=$smoke/words-utf8.txt
  printf '%s 10 5 n\r\n' 北京市 政府 新闻 发布会 城市 交通 中文 分词 \
    研究 人员 >"$dict"
  flags=4
  echo "ci_windows: no default dictionary built; using $dict" >&2
fi
# A Unix path reaches the DLL under Wine through drive Z:.
out=$(cd "$bin" && "$wine" tavu-smoke.exe "Z:$dict" "$flags" "Z:$sample" |
  tr -d '\r')
# Dictionary words: two or more CJK characters (six bytes and more in
# UTF-8) with an attribute that the library does not give by itself.
words=$(printf '%s\n' "$out" | tr ' ' '\n' |
  awk -F/ 'length($1) >= 6 && $2 != "un" && $2 != "en" && $2 != "nz"' |
  wc -l)
if [ "$words" -lt 3 ]; then
  echo "ci_windows: the sample gave too few dictionary words under Wine:" >&2
  printf '%s\n' "$out" | head -c 2000 >&2
  exit 1
fi
printf '%s\n' "$out" | head -c 400
echo
echo "ci_windows: $words dictionary words from the sample under Wine"
