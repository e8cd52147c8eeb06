#!/bin/sh
# SPDX-License-Identifier: MIT
# tests/check_exports.sh LIBRARY: fails unless the shared library defines
# exactly the functions listed in tests/exports.txt in its dynamic symbol
# table, so no internal or inlined standard-library symbol
# leaks to the programs that load it.
set -eu
LC_ALL=C
export LC_ALL
lib=$1
want=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$(dirname "$0")/exports.txt")
symbols=$(nm -D --defined-only "$lib") || {
  echo "nm could not read $lib" >&2
  exit 1
}
# Third field is the name; version definitions (type A) are symbols too.
got=$(printf '%s\n' "$symbols" | awk 'NF >= 3 { print $3 } NF == 2 { print $2 }' | sort)
want=$(printf '%s\n' "$want" | sort)
if [ "$got" != "$want" ]; then
  echo "exported symbols differ from the interface." >&2
  echo "expected:" >&2
  printf '%s\n' "$want" >&2
  echo "found:" >&2
  printf '%s\n' "$got" >&2
  exit 1
fi
