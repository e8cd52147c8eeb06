#!/bin/sh
# tests/check_exports.sh LIBRARY: fails unless the shared library defines
# exactly the eighteen tavu_ functions of the public interface in its
# dynamic symbol table, so no internal or inlined standard-library symbol
# leaks to the programs that load it.
set -eu
LC_ALL=C
export LC_ALL
lib=$1
want='tavu_add_dict
tavu_fork
tavu_free
tavu_free_result
tavu_free_tops
tavu_get_result
tavu_get_tops
tavu_get_words
tavu_has_word
tavu_new
tavu_send_text
tavu_set_charset
tavu_set_debug
tavu_set_dict
tavu_set_duality
tavu_set_ignore
tavu_set_multi
tavu_set_rule'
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
