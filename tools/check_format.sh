#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the files listed below are as clang-format (the repository's
# .clang-format) writes them; prints the differences and fails otherwise.
# A file joins the list once it is formatted whole (clang-format -i FILE):
# the list grows as files are touched, so that no change is a reformatting
# of code someone else is editing.
#   tools/check_format.sh          check the listed files
#   tools/check_format.sh --list   print the list
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=(
  api/tavu_ext_index.cc
  bindings/node/src/tavu_node.cc
  dict/dict_stack.cc dict/dict_stack.h dict/user_words.cc
  ext/ext_util.h
  fuzz/fast_paths_fuzz.cc
  segment/index_mode.cc segment/index_mode.h
  segment/cjk_run.h segment/driver.cc segment/driver.h segment/emit.cc
  segment/token_sink.cc segment/token_sink.h
  segment/web_tokens.cc segment/web_tokens.h
  base/crc32c.cc base/crc32c.h
  store/file_identity.cc store/file_identity.h store/store_format.h
  tests/base/crc32c_test.cc
  tests/fast_paths_check.cc tests/fast_paths_check.h
  tests/segment/fast_paths_test.cc tests/store/store_format_test.cc
  tests/store/text_dict_report_test.cc
  tools/cli_input.cc tools/cli_input.h tools/cli_options.cc tools/cli_options.h
  tools/cli_pipeline.cc tools/cli_pipeline.h tools/cli_setup.h tools/cli_stats.cc tools/cli_stats.h
  tools/cli_writer.cc tools/cli_writer.h
  tools/dict_cmd.h
  tools/option_table.cc tools/option_table.h
  tests/tools/cli_fixture.cc tests/tools/cli_fixture.h tests/tools/cli_writer_test.cc
  tests/tools/option_table_test.cc
)
if [ "${1:-}" = --list ]; then printf '%s\n' "${files[@]}"; exit 0; fi
fmt=$(command -v clang-format || command -v clang-format-14 || true)
[ -n "$fmt" ] || { echo "check_format: clang-format is not installed" >&2; exit 2; }
status=0
for f in "${files[@]}"; do
  if ! diff -u "$top/$f" <("$fmt" --style=file "$top/$f") \
      --label "$f" --label "$f (clang-format)"; then
    status=1
  fi
done
[ $status = 0 ] && echo "check_format: ${#files[@]} files as clang-format writes them"
exit $status
