#!/usr/bin/env bash
# Builds the library, the thread test and the token block test (lists freed
# on another thread) with ThreadSanitizer in build-tsan/ and runs them: any
# data race or other report fails.
#   tools/ci_tsan.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${TAVU_BUILD_DIR:-$top/build-tsan}
jobs=$(nproc 2>/dev/null || echo 2)
flags="-fsanitize=thread -fno-omit-frame-pointer -g -O1"
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVU_BUILD_TOOLS=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$dir" -j "$jobs" --target thread_test token_block_test
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$dir/tests/thread_test"
"$dir/tests/token_block_test"
