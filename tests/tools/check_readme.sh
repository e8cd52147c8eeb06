#!/bin/sh
# SPDX-License-Identifier: MIT
# The README's "Quick look" as a user runs it: each "$ command" of the block
# between <!-- quick-look --> and <!-- /quick-look --> is run from the top
# of the source tree (build/ standing for the build directory, the default
# data taken from it) and must print exactly the lines that follow it.
#   check_readme.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n '/<!-- quick-look -->/,/<!-- \/quick-look -->/p' "$src/README.md" |
  grep -v -e '^<!--' -e '^```' > "$work/block"
if ! grep -q '^\$ ' "$work/block"; then
  echo "README.md has no quick-look block" >&2
  exit 1
fi
n=0 fail=0
: > "$work/want.0"
while IFS= read -r line; do
  case $line in
    '$ '*)
      n=$((n + 1))
      printf '%s\n' "${line#\$ }" > "$work/cmd.$n"
      : > "$work/want.$n"
      ;;
    *) printf '%s\n' "$line" >> "$work/want.$n" ;;
  esac
done < "$work/block"
i=1
while [ "$i" -le "$n" ]; do
  cmd=$(sed "s#build/#$build/#g" "$work/cmd.$i")
  (cd "$src" && TAVU_DATA="$build/data" sh -c "$cmd") > "$work/got.$i" 2>&1 ||
    true
  if ! cmp -s "$work/want.$i" "$work/got.$i"; then
    echo "README.md quick look: '$(cat "$work/cmd.$i")' prints otherwise:" >&2
    diff "$work/want.$i" "$work/got.$i" >&2 || true
    fail=1
  fi
  i=$((i + 1))
done
exit $fail
