#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every place showing the version shows the project's.

The version has one home, the project() line of CMakeLists.txt. The
library, the tools, tavu.pc and the CMake package take it from the build;
the places that a build cannot fill in (the Python package's __version__, the Node package's version,
the PostgreSQL extension's control file, the shared library's SONAME, the manual pages, CHANGELOG.md,
debian/changelog) are read here and must agree with it.

    tools/check_version.py ROOT BUILD TAVU TAVU_DICT

Exit status: 0 when all agree, 1 naming each place that does not.
"""

import re
import subprocess
import sys
from pathlib import Path


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    root, build = Path(argv[1]), Path(argv[2])
    tavu, tavu_dict = argv[3], argv[4]
    cmake = (root / "CMakeLists.txt").read_text(encoding="utf-8")
    m = re.search(r"project\(tavu VERSION (\d+)\.(\d+)\.(\d+)", cmake)
    if not m:
        print("CMakeLists.txt: no 'project(tavu VERSION X.Y.Z'",
              file=sys.stderr)
        return 1
    version = ".".join(m.groups())
    major_minor = "%s.%s" % m.groups()[:2]
    bad = []

    def want(place, got, expected=version):
        if got != expected:
            bad.append(f"{place}: {got!r}, the project's is {expected!r}")

    for name, exe in (("tavu", tavu), ("tavu-dict", tavu_dict)):
        out = subprocess.run([exe, "--version"], capture_output=True,
                             text=True)
        want(f"{name} --version (exit {out.returncode})", out.stdout.strip(),
             f"{name} {version}")

    def field(path, pattern):
        p = root / path if not Path(path).is_absolute() else Path(path)
        if not p.is_file():
            return None
        found = re.search(pattern, p.read_text(encoding="utf-8"), re.M)
        return found.group(1) if found else ""

    want("tavu.pc Version",
         field(build / "tavu.pc.prefixless", r"^Version: (\S+)"))
    want("python/tavu/__init__.py __version__",
         field("python/tavu/__init__.py", r'^__version__ = "([^"]+)"'))
    want("bindings/node/package.json version",
         field("bindings/node/package.json", r'^  "version": "([^"]+)"'))
    want("ext/postgres/tavu.control default_version",
         field("ext/postgres/tavu.control", r"^default_version = '([^']+)'"),
         major_minor)
    if not (root / f"ext/postgres/tavu--{major_minor}.sql").is_file():
        bad.append(f"ext/postgres/tavu--{major_minor}.sql: missing")
    for man in ("tools/man/tavu.1", "tools/man/tavu-dict.1"):
        want(man, field(man, r'^\.TH .*"libtavu ([^"]+)"'))
    want("CHANGELOG.md (first version heading)",
         field("CHANGELOG.md", r"^## \[?(\d+\.\d+\.\d+)"))
    if (root / "debian/changelog").is_file():
        want("debian/changelog (first entry)",
             field("debian/changelog", r"^tavu \((\d+\.\d+\.\d+)"))
    lib = build / "libtavu.so"
    if lib.exists() and sys.platform.startswith("linux"):
        dyn = subprocess.run(["readelf", "-d", str(lib)], capture_output=True,
                             text=True).stdout
        soname = re.search(r"\(SONAME\)\s+Library soname: \[([^]]+)\]", dyn)
        want("libtavu.so SONAME", soname.group(1) if soname else None,
             "libtavu.so.%s" % m.group(1))  # the major version
    for line in bad:
        print(line, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
