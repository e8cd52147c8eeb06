# SPDX-License-Identifier: MIT
"""Where the package looks for libtavu: the one list of places, used by the
loader (tavu._lib) and by python/setup.py, which puts the library where
the package looks first and loads this file by its path (it cannot import
the package it is building). Imports nothing of the package.

The shared library is looked for, in this order:

1. the file named by the environment variable ``TAVU_LIBRARY`` (and nothing
   else when it is set);
2. the copy an installed package carries: ``tavu/_native/libtavu.so`` (the
   package built by ``pip install ./python`` or the CMake target
   ``python_wheel``, which also carries the default data in ``tavu/data``);
3. the build tree this package sits in: ``<repo>/build/libtavu.so``, then any
   ``<repo>/build*/libtavu.so``, newest first (builds linked against the
   address or thread sanitizer runtime are passed over: they cannot be loaded
   into an interpreter that was not started with that runtime);
4. the install prefix, when the package is installed under
   ``<prefix>/lib/python*/``: ``<prefix>/lib/`` (or ``lib64/``,
   ``lib/<multiarch>/``), then the names ``ctypes.util.find_library`` and
   the dynamic loader know.
"""

import ctypes.util
import os
import sys
import sysconfig
from pathlib import Path

PACKAGE_DIR = Path(__file__).resolve().parent
# The package's own copy of the library (python/setup.py puts it there).
NATIVE_FOLDER = "_native"
NATIVE_DIR = PACKAGE_DIR / NATIVE_FOLDER
PACKAGE_DATA_DIR = PACKAGE_DIR / "data"

# File names of the shared library, the unversioned one first.
if sys.platform == "win32":
    LIB_NAMES = ("libtavu.dll", "tavu.dll")
elif sys.platform == "darwin":
    LIB_NAMES = ("libtavu.dylib", "libtavu.1.dylib")
else:
    LIB_NAMES = ("libtavu.so", "libtavu.so.1")


def explicit_library():
    """The path TAVU_LIBRARY names, or None when it is not set."""
    return os.environ.get("TAVU_LIBRARY") or None


def repo_root():
    """The source tree this package sits in, or None when it is installed."""
    root = PACKAGE_DIR.parent.parent
    if (root / "include" / "tavu.h").is_file():
        return root
    return None


def _needs_preloaded_runtime(path):
    # An ASan or TSan build aborts the whole process when it is loaded into
    # an interpreter that did not start with that runtime, so such a build
    # found by searching is never tried.
    try:
        with open(path, "rb") as f:
            image = f.read()
    except OSError:
        return True
    return b"libasan.so" in image or b"libtsan.so" in image


def _build_tree_candidates():
    root = repo_root()
    if root is None:
        return []
    first = root / "build" / LIB_NAMES[0]
    others = [p for p in root.glob("build*/" + LIB_NAMES[0]) if p != first]
    others.sort(key=lambda p: p.stat().st_mtime, reverse=True)
    found = [first] if first.exists() else []
    return [p for p in found + others if not _needs_preloaded_runtime(p)]


def _lib_dirs(prefix):
    dirs = [prefix / "lib", prefix / "lib64"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        dirs.append(prefix / "lib" / multiarch)
    return dirs


def _prefix_candidates():
    out = []
    prefix = _installed_prefix()
    if prefix is None:
        return out
    for d in _lib_dirs(prefix):
        for name in LIB_NAMES:
            p = d / name
            if p.exists() and p not in out:
                out.append(p)
    return out


def _installed_prefix():
    # <prefix>/lib/pythonX.Y/site-packages/tavu or
    # <prefix>/lib/python3/dist-packages/tavu
    parents = PACKAGE_DIR.parents
    if len(parents) > 3 and parents[2].name in ("lib", "lib64"):
        return parents[3]
    return None


def library_candidates():
    """The places to try, in order, when TAVU_LIBRARY is not set: paths of
    files that exist, then names for the dynamic loader to search."""
    own = [p for p in (NATIVE_DIR / n for n in LIB_NAMES) if p.exists()]
    paths = [str(p) for p in own + _build_tree_candidates() +
             _prefix_candidates()]
    names = [n for n in (ctypes.util.find_library("tavu"), LIB_NAMES[-1])
             if n]
    return paths + names
