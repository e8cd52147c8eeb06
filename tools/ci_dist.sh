#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release tarball as a newcomer gets it: made by the target dist,
# unpacked in a fresh folder with no git repository around it, and built
# and tested there with the README's two commands.
#   tools/ci_dist.sh     uses build/ (made by tools/run_tests.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVU_BUILD_DIR:-$top/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(tavu VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
cmake --build "$build" --target dist >/dev/null
tarball="$build/libtavu-$version.tar.gz"
[ -f "$tarball" ] || { echo "ci_dist: no $tarball" >&2; exit 1; }
echo "ci_dist: $(du -k "$tarball" | cut -f1) KB, $(tar -tzf "$tarball" | wc -l) entries"
tar -xzf "$tarball" -C "$work"
cd "$work/libtavu-$version"
[ ! -e .git ] || { echo "ci_dist: the tarball holds .git" >&2; exit 1; }
# The README's commands, as its first lines give them.
commands=$(sed -n '/^```sh$/,/^```$/p' README.md | sed -n '2,3p' | sed 's/ *#.*//')
[ "$(printf '%s\n' "$commands" | wc -l)" = 2 ] || {
  echo "ci_dist: README.md does not open with two commands" >&2; exit 1; }
while IFS= read -r cmd; do
  echo "ci_dist: $cmd"
  bash -c "$cmd" >"$work/out.log" 2>&1 || { tail -n 30 "$work/out.log"; exit 1; }
  tail -n 3 "$work/out.log"
done <<<"$commands"
grep -q '100% tests passed' "$work/out.log" || {
  echo "ci_dist: the tests did not all pass" >&2; exit 1; }
