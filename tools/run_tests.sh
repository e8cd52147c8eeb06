#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library, tools and tests and runs the whole test suite.
#   tools/run_tests.sh                 optimised build in build/
#   TAVU_SANITIZE=address,undefined tools/run_tests.sh
#                                      sanitizer build in build-sanitize/
# Extra arguments go to ctest (for example -R xdb).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
if [ -n "${TAVU_SANITIZE:-}" ]; then
  dir=${TAVU_BUILD_DIR:-$top/build-sanitize}
  flags="-fsanitize=${TAVU_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all"
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=${TAVU_SANITIZE}" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=${TAVU_SANITIZE}" >/dev/null
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  dir=${TAVU_BUILD_DIR:-$top/build}
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
