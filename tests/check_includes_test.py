#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests of tools/check_includes.py on small trees made for each case: it
accepts includes down the module order and fails, naming the line, on an
include up the order, a cycle between modules or one between files."""

import os
import sys

from tree_cases import run_cases

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                     "tools", "check_includes.py")

# (files of the tree, exit status, text the output must hold)
CASES = [
    ({"dict/a.h": "", "rules/r.cc": '#include "dict/a.h"\n',
      "api/t.cc": '#include "tavu.h"\n#include "rules/r.h"\n'}, 0, "modules in order"),
    ({"dict/a.h": "", "rules/r.cc": '#include "segment/s.h"\n',
      "segment/s.h": ""}, 1, "rules/r.cc:1: rules includes segment/s.h"),
    ({"dict/a.cc": '// x\n  #  include "api/handle.h"\n', "api/handle.h": ""},
     1, "dict/a.cc:2: dict includes api/handle.h"),
    ({"segment/s.cc": '#include "stats/st.h"\n',
      "stats/st.cc": '#include "segment/s.h"\n'},
     1, "modules include each other: segment -> stats -> segment"),
    # Files of one module, each with its header, that include each other.
    ({"segment/a.cc": '#include "segment/b.h"\n',
      "segment/b.cc": '#include "segment/a.h"\n'},
     1, "error: files include each other: segment/a -> segment/b -> segment/a"),
    # A file including its own header is no cycle.
    ({"dict/a.cc": '#include "dict/a.h"\n', "dict/a.h": '#include "dict/b.h"\n',
      "dict/b.cc": '#include "dict/b.h"\n'}, 0, "modules in order"),
    # The offline builders sit outside the library.
    ({"dict_data/w.cc": '#include "store/x.h"\n', "store/x.h": ""}, 0,
     "modules in order"),
    ({"segment/s.cc": '#include "dict_data/w.h"\n', "dict_data/w.h": ""}, 1,
     "segment/s.cc:1: segment includes dict_data/w.h, of dict_data, which is "
     "outside the library"),
    ({"dict_data/w.cc": '#include "rules/r.h"\n', "rules/r.h": ""}, 1,
     "dict_data/w.cc:1: dict_data includes rules/r.h, of rules, which it may "
     "not use"),
    # The tools: public headers, except tavu-dict's files.
    ({"dict/a.h": "", "rules/r.cc": '#include "dict/a.h"\n',
      "include/tavu.h": "", "tools/tool_util.h": "",
      "tools/tavu.cc": '#include "tavu.h"\n#include "tool_util.h"\n',
      "tools/dict_cmd.cc": '#include "dict/a.h"\n'}, 0, "modules in order"),
    ({"store/x.h": "", "dict/a.h": '#include "store/x.h"\n',
      "tools/cli_setup.cc": '#include "store/x.h"\n'}, 1,
     "tools/cli_setup.cc:1: a tool of the public interface includes "
     "store/x.h, of the library module store"),
    ({"dict/a.h": "", "api/handle.h": "",
      "tools/dict_cmd.cc": '#include "api/handle.h"\n'}, 1,
     "tools/dict_cmd.cc:1: a tool includes api/handle.h, of the library "
     "module api"),
    # The extensions: public headers and ext/ alone.
    ({"dict/a.h": "", "rules/r.cc": '#include "dict/a.h"\n',
      "ext/ext_util.h": "", "tools/tool_util.h": "",
      "ext/sqlite/t.c": '#include "../ext_util.h"\n#include "postgres.h"\n'},
     0, "modules in order"),
    ({"dict/a.h": "", "tools/tool_util.h": "",
      "ext/sqlite/t.c": '#include "../../tools/tool_util.h"\n'}, 1,
     "ext/sqlite/t.c:1: an extension includes ../../tools/tool_util.h, "
     "of tools/"),
    ({"dict/a.h": "", "ext/pg/t.c": '#include "base/char_width.h"\n'}, 1,
     "ext/pg/t.c:1: an extension includes base/char_width.h, of the library "
     "module base"),
    ({"tools/x.cc": '#include "api/handle.h"\n'}, 1, "no includes found"),
]


def main():
    return run_cases(CHECK, CASES)


if __name__ == "__main__":
    sys.exit(main())
