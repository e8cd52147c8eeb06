#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang (ASan and UBSan, library
# instrumented) in build-fuzz/ and runs each for a bounded time on a copy of
# its committed corpus. Any crash, leak, timeout or sanitizer report fails.
#   tools/ci_fuzz.sh                 every target, 30 seconds each
#   TAVU_FUZZ_SECONDS=600 tools/ci_fuzz.sh xdb_fuzz
# New inputs found during the run stay in build-fuzz/corpus/<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${TAVU_BUILD_DIR:-$top/build-fuzz}
seconds=${TAVU_FUZZ_SECONDS:-30}
jobs=$(nproc 2>/dev/null || echo 2)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(text_fuzz xdb_fuzz text_dict_fuzz rules_fuzz chunk_fuzz fast_paths_fuzz)

CC=${CC_FUZZ:-clang} CXX=${CXX_FUZZ:-clang++} cmake -S "$top" -B "$dir" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVU_BUILD_FUZZ=ON \
  -DTAVU_BUILD_TESTS=OFF -DTAVU_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  work=$dir/corpus/$t
  mkdir -p "$work" "$dir/artifacts/$t"
  cp -p "$top/fuzz/corpus/$t"/* "$work"/ 2>/dev/null || true
  dict=()
  [ -f "$top/fuzz/$t.dict" ] && dict=(-dict="$top/fuzz/$t.dict")
  echo "== $t: ${seconds}s"
  if ! "$dir/fuzz/$t" "$work" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/$t/" >"$dir/$t.log" 2>&1; then
    status=1
    echo "$t FAILED; the input is in $dir/artifacts/$t/"
    tail -n 60 "$dir/$t.log"
  else
    grep -E '^stat::number_of_executed_units|^Done' "$dir/$t.log" || true
  fi
done
exit $status
