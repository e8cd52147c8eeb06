#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test suite under valgrind memcheck: a plain build (no
# sanitizers) in build-valgrind/, then every GoogleTest executable once as a
# whole and every fuzz corpus replay, each under
#   valgrind --leak-check=full --error-exitcode=1
# Any invalid access, use of uninitialised memory or leak (definite,
# indirect or possible) fails. The dictionary tests cover the cache of
# text dictionaries and the failure paths of opening files; the replays add
# damaged XDB files, text lists and rule files.
#   tools/ci_valgrind.sh            everything
#   tools/ci_valgrind.sh xdb        only commands whose name matches
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${TAVU_BUILD_DIR:-$top/build-valgrind}
jobs=$(nproc 2>/dev/null || echo 2)
pattern=${1:-}
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DTAVU_BUILD_TOOLS=ON \
  -DCMAKE_C_FLAGS="-O1 -g" -DCMAKE_CXX_FLAGS="-O1 -g" >/dev/null
cmake --build "$dir" -j "$jobs"

# One line per command: the working directory, the environment (A=B;C=D,
# or - for none) and the command, tab-separated. Only programs built here
# run (not the shell or cmake that some tests start). GoogleTest cases of
# one executable are folded into a single run of it; other tests keep
# their own command.
list=$(ctest --test-dir "$dir" --show-only=json-v1 | python3 -c '
import json, os, sys
build = os.path.realpath(sys.argv[1]) + os.sep
seen = set()
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or []
    if not cmd or not os.path.realpath(cmd[0]).startswith(build):
        continue
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if any(a.startswith("--gtest_filter") for a in cmd):
        cmd = [cmd[0]]
    key = tuple(cmd)
    if key in seen:
        continue
    seen.add(key)
    env = props.get("ENVIRONMENT", [])
    if isinstance(env, str):
        env = [env]
    print("\t".join([props.get("WORKING_DIRECTORY", os.getcwd()),
                     ";".join(env) or "-"] + cmd))
' "$dir")

status=0
ran=0
while IFS=$'\t' read -r -a fields; do
  wd=${fields[0]}
  env=${fields[1]}
  cmd=("${fields[@]:2}")
  name=$(basename "${cmd[0]}")
  if [ -n "$pattern" ] && [[ "$name ${cmd[*]:1}" != *"$pattern"* ]]; then
    continue
  fi
  envs=()
  if [ "$env" != - ]; then IFS=';' read -r -a envs <<<"$env"; fi
  log=$dir/valgrind-$name.log
  echo "== $name"
  # nouserintercepts: a test that replaces malloc itself, to make
  # allocations fail, keeps its replacement (which hands on to the C
  # library's allocator, still checked by valgrind).
  if ! (cd "$wd" && env "${envs[@]}" valgrind --quiet --leak-check=full \
        --soname-synonyms=somalloc=nouserintercepts \
        --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible \
        --error-exitcode=1 --num-callers=30 "${cmd[@]}" >"$log" 2>&1); then
    status=1
    echo "$name FAILED under valgrind:"
    tail -n 80 "$log"
  fi
  ran=$((ran + 1))
done <<<"$list"
[ "$ran" -gt 0 ] || { echo "no test found to run"; exit 1; }
exit $status
