# SPDX-License-Identifier: MIT
"""The optional C extension tavu._speedups, found and bound to the library.

Segmenter.cut and Segmenter.tokenize make their lists in C when the
extension is there, and with the ctypes code of _segmenter otherwise (the
same lists). It is looked for:

1. as tavu._speedups, the module a built package carries (python/setup.py
   compiles it when the machine has a C compiler and Python's headers);
2. beside the library ctypes loaded, in its python/ folder (the CMake
   build writes it there when it finds Python's headers), for the
   interpreter's own extension suffixes only.

TAVU_NO_SPEEDUPS=1 in the environment keeps to the ctypes code.
"""

import ctypes
import importlib.machinery
import importlib.util
import os
import threading
from pathlib import Path

from . import _lib

_lock = threading.Lock()
_found = None  # [module or None] once looked for


def _from_build_tree():
    where = _lib.library_path()
    if not where:
        return None
    folder = Path(where).resolve().parent / "python"
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        path = folder / ("_speedups" + suffix)
        if path.is_file():
            loader = importlib.machinery.ExtensionFileLoader(
                "tavu._speedups", str(path))
            found = importlib.util.spec_from_file_location(
                "tavu._speedups", str(path), loader=loader)
            module = importlib.util.module_from_spec(found)
            loader.exec_module(module)
            return module
    return None


def _address(fn):
    return ctypes.cast(fn, ctypes.c_void_p).value


def speedups():
    """The bound extension module, or None when there is none (or
    TAVU_NO_SPEEDUPS is set)."""
    global _found
    if _found is not None:
        return _found[0]
    with _lock:
        if _found is not None:
            return _found[0]
        module = None
        if os.environ.get("TAVU_NO_SPEEDUPS", "") in ("", "0"):
            lib = _lib.load()
            try:
                from . import _speedups as module  # noqa: F811
            except ImportError:
                try:
                    module = _from_build_tree()
                except ImportError:
                    module = None
            if module is not None:
                module.bind(_address(lib.tavu_send_text),
                            _address(lib.tavu_get_tokens),
                            _address(lib.tavu_get_index_tokens))
        _found = [module]
        return module
