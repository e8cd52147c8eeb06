#!/bin/sh
# SPDX-License-Identifier: MIT
# The manual pages against the tools they describe: every long option of
# "tavu --help" and every command of "tavu-dict --help" is in its page, and
# groff (when installed) formats both pages without a warning.
#   check_man_pages.sh TAVU TAVU_DICT MAN_DIR
set -eu
tavu=$1 tavu_dict=$2 man=$3
fail=0
# A man page writes a hyphen as \-.
page_has() { sed 's/\\-/-/g' "$1" | grep -q -- "$2"; }

for opt in $("$tavu" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  if ! page_has "$man/tavu.1" "$opt"; then
    echo "tavu.1 does not describe $opt" >&2
    fail=1
  fi
done
for cmd in $("$tavu_dict" --help | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p;s/^  \([a-z][a-z]*\)$/\1/p' | sort -u); do
  if ! page_has "$man/tavu-dict.1" "fB$cmd"; then
    echo "tavu-dict.1 does not describe the command $cmd" >&2
    fail=1
  fi
done
if command -v groff >/dev/null 2>&1; then
  for page in "$man/tavu.1" "$man/tavu-dict.1"; do
    out=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    if [ -n "$out" ]; then
      echo "groff warns about $page:" >&2
      echo "$out" >&2
      fail=1
    fi
  done
fi
exit $fail
