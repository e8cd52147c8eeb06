# SPDX-License-Identifier: MIT
"""Runs a checker of the tree (a script under tools/ that takes a root
folder) on small trees made for each case, for the checkers' tests."""

import os
import subprocess
import sys
import tempfile


def run_case(check, files):
    """(exit status, output) of check run on a tree holding files (a map of
    paths under the root to their text)."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, check, root], capture_output=True,
                           text=True)
        return p.returncode, p.stdout + p.stderr


def run_cases(check, cases):
    """Each case (files, exit status, text the output must hold) run; 1 when
    any fails, each failure printed, else 0."""
    failed = 0
    for files, status, want in cases:
        got_status, out = run_case(check, files)
        if got_status != status or want not in out:
            failed += 1
            print(f"FAIL {sorted(files)}: status {got_status} (want {status}"
                  f" and {want!r}), output:\n{out}")
    print(f"{len(cases) - failed} of {len(cases)} cases pass")
    return 1 if failed else 0
