#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library, the thread test, the fork test (forks of one handle in
# sixteen threads over the default data), the token block test (lists
# freed on another thread) and the words test (forks in threads while their
# source changes its words at run time) with ThreadSanitizer in
# build-tsan/ and runs them: any data race or other report fails. The default data comes from a
# plain build in build/ (made there when missing), since the sanitized
# build leaves the tools out.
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
cmake --build "$dir" -j "$jobs" --target thread_test token_block_test \
  fork_threads_test user_words_test
data=${TAVU_TEST_DEFAULT_DATA:-$top/build/data}
if [ ! -r "$data/dict-utf8.xdb" ] || [ ! -r "$data/rules-utf8.ini" ]; then
  data=$top/build/data
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$top/build" -j "$jobs" --target tavu_data
fi
export TAVU_TEST_DEFAULT_DATA=$data
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$dir/tests/thread_test"
"$dir/tests/token_block_test"
"$dir/tests/fork_threads_test"
"$dir/tests/user_words_test"
