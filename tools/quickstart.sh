#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what a fresh Debian machine lacks, builds the library, the tools
# and the default dictionaries, and segments the sample text with them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
need=()
# python3 runs part of the tests; libsqlite3-dev gives the SQLite tokenizer
# the build makes (without them the test parts_built fails).
for pkg in build-essential cmake pkg-config libgtest-dev libgmock-dev \
    python3 libsqlite3-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}"
fi
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc 2>/dev/null || echo 2)"
"$top/build/tools/tavu" "$top/data/sample-utf8.txt"
