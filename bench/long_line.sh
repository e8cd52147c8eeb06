#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory of the tavu command on one long line without a line break:
# the MSR test text with its line ends and blanks taken out, repeated to
# 4 MB and to 40 MB, in each output format with -j 1 and -j 4.
#
#   bench/long_line.sh [TAVU] [MSR_TEXT]
#
# TAVU defaults to build/tools/tavu, MSR_TEXT to the shared MSR test text.
# Prints one table row a format and thread count: peak RSS (MB) for the
# 4 MB line, for the 40 MB line, and the difference.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tavu=${1:-$top/build/tools/tavu}
# The default data of the build tree, whichever binary is measured.
export TAVU_DATA=${TAVU_DATA:-$top/build/data}
msr=${2:-/work/shared/data/sighan/msr_test.utf8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tr -d '\r\n \t' < "$msr" > "$work/piece"
make_line() {  # bytes out
  : > "$2"
  while [ "$(stat -c %s "$2")" -lt "$1" ]; do cat "$work/piece" >> "$2"; done
}
make_line $((4 << 20)) "$work/line4"
make_line $((40 << 20)) "$work/line40"

peak() {  # format jobs file: peak RSS in MB
  /usr/bin/time -f %M "$tavu" -f "$1" -j "$2" "$3" 2>&1 >/dev/null |
    tail -1 | awk '{printf "%d", $1 / 1024}'
}

echo "| format | -j | 4 MB line | 40 MB line | difference |"
echo "|---|---|---|---|---|"
for format in words tsv json; do
  for jobs in 1 4; do
    a=$(peak "$format" "$jobs" "$work/line4")
    b=$(peak "$format" "$jobs" "$work/line40")
    echo "| $format | $jobs | $a MB | $b MB | $((b - a)) MB |"
  done
done
