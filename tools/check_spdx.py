#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when a source file of ours lacks its licence line.

Every source, build and script file we write carries the line
"SPDX-License-Identifier: MIT" within its first five lines. Generated data
(data/), test fixtures (tests/data/) and fuzz seeds (fuzz/corpus/) are not
ours to mark, and build folders and node_modules are not sources.

    tools/check_spdx.py [ROOT]      ROOT: the source tree (default: ..)

Exit status: 0 when every file carries the line, 1 (naming each file that
does not) otherwise.
"""

import os
import re
import sys

TAG = "SPDX-License-Identifier: MIT"
SOURCE = re.compile(
    r"\.(c|cc|h|hpp|py|sh|cmake|java|js|mjs|cjs|ts|go|sql|gyp)$"
    r"|(^|/)(CMakeLists\.txt|Makefile)$|\.(pc|cmake)\.in$")
SKIP_DIRS = re.compile(
    r"^(data|tests/data|fuzz/corpus|build[^/]*|out|\.git)(/|$)"
    r"|(^|/)(node_modules|__pycache__|\.pytest_cache)(/|$)"
    r"|(^|/)[^/]*\.egg-info(/|$)|^python/build(/|$)|^debian/tmp(/|$)"
    r"|^bindings/node/(build|data)(/|$)|^bindings/go/build(/|$)"
    r"|^web/(dist|test-output)(/|$)")
EXTRA = [".ci/run"]


def sources(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
        rel_dir = "" if rel_dir == "." else rel_dir + "/"
        dirnames[:] = [d for d in dirnames
                       if not SKIP_DIRS.search(rel_dir + d)]
        for name in filenames:
            rel = rel_dir + name
            if SOURCE.search(rel) or rel in EXTRA:
                yield rel


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..")
    missing = []
    for rel in sorted(sources(root)):
        with open(os.path.join(root, rel), encoding="utf-8",
                  errors="replace") as f:
            head = "".join(f.readline() for _ in range(5))
        if TAG not in head:
            missing.append(rel)
    for rel in missing:
        print(f"{rel}: no '{TAG}' line in its first five lines",
              file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
