#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds libtavu.dll (x86_64) with its import library libtavu.dll.a,
# the tools tavu.exe and tavu-dict.exe and the tests with mingw-w64:
#   tools/build_windows.sh              release build in build-win/
#   TAVU_BUILD_DIR=dir tools/build_windows.sh
# Extra arguments go to the configuring cmake (for example
# -DTAVU_BUILD_TESTS=OFF). Needs g++-mingw-w64-x86-64, and for the tests
# libgtest-dev (GoogleTest's sources are built with the cross compiler).
# The default dictionaries are made by running tavu-dict.exe, so Wine must
# be installed, and a running wineserver keeps that fast (tools/ci_windows.sh
# starts one).
#
# The result, in <build>/bin: libtavu.dll, tavu.exe, tavu-dict.exe, the test
# programs; in <build>: libtavu.dll.a (import library) and libtavu.a
# (static library, compile with -DTAVU_STATIC).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${TAVU_BUILD_DIR:-$top/build-win}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$dir" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
