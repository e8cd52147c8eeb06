# SPDX-License-Identifier: MIT
"""Builds the tavu package with the native library and the default data
inside it, so an installed package needs no environment variable.

`pip install --no-build-isolation ./python` (in-tree, as pip builds a local
directory) compiles libtavu.so and the default dictionaries with CMake from
the source tree around this directory. With TAVU_NATIVE_BUILD set to a CMake
build directory that already holds libtavu.so and data/ (the CMake target
python_wheel does that), they are copied from there instead.

The package gets tavu/_native/libtavu.so and tavu/data/ (dict-*.xdb,
rules-*.ini and the licences of the data); tavu._lib looks there first.
It also gets the C extension tavu._speedups (tavu/_speedups.c: the word and
token lists made in C) when the machine has a C compiler and Python's
headers; without them the package is built without it and uses its ctypes
code, with a warning.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
SOURCE_TREE = HERE.parent
DATA_PATTERNS = ("dict-*.xdb", "rules-*.ini", "LICENSE-*.txt")
# The licence of the code, carried by the package beside its data's.
NOTICES = ("LICENSE", "NOTICE")


def _project_version():
    """The version of the source tree: its one place, CMakeLists.txt."""
    import re
    text = (SOURCE_TREE / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(tavu VERSION (\d+\.\d+\.\d+)", text)
    if not found:
        sys.exit("tavu: no 'project(tavu VERSION X.Y.Z' in "
                 f"{SOURCE_TREE / 'CMakeLists.txt'}")
    return found.group(1)


def _native_build(build_temp):
    """The CMake build directory holding libtavu.so and data/."""
    given = os.environ.get("TAVU_NATIVE_BUILD")
    if given:
        return Path(given).resolve()
    if not (SOURCE_TREE / "include" / "tavu.h").is_file() or \
            not (SOURCE_TREE / "CMakeLists.txt").is_file():
        sys.exit("tavu: the package is built from the libtavu source tree "
                 "(python/ inside it), or set TAVU_NATIVE_BUILD to a CMake "
                 "build directory that holds libtavu.so and data/")
    build = Path(build_temp).resolve() / "native"
    jobs = str(os.cpu_count() or 2)
    subprocess.run(["cmake", "-S", str(SOURCE_TREE), "-B", str(build),
                    "-DCMAKE_BUILD_TYPE=Release", "-DTAVU_BUILD_TESTS=OFF"],
                   check=True)
    subprocess.run(["cmake", "--build", str(build), "-j", jobs, "--target",
                    "tavu", "tavu_data"], check=True)
    return build


class BuildWithNative(build_py):
    def run(self):
        super().run()
        build = _native_build(self.get_finalized_command("build").build_temp)
        package = Path(self.build_lib) / "tavu"
        native = package / "_native"
        data = package / "data"
        for d in (native, data):
            shutil.rmtree(d, ignore_errors=True)
            d.mkdir(parents=True)
        lib = build / "libtavu.so"
        if not lib.exists():
            sys.exit(f"tavu: no libtavu.so in {build}")
        # The real file under the plain name: the loader asks for
        # libtavu.so, and a wheel keeps no links.
        shutil.copyfile(lib.resolve(), native / "libtavu.so")
        copied = 0
        for pattern in DATA_PATTERNS:
            for f in sorted((build / "data").glob(pattern)):
                shutil.copyfile(f, data / f.name)
                copied += 1
        if not list(data.glob("dict-*.xdb")):
            sys.exit(f"tavu: no default dictionaries in {build / 'data'}")
        for name in NOTICES:
            shutil.copyfile(SOURCE_TREE / name, package / name)


class OptionalExtension(build_ext):
    """Builds tavu._speedups when it can; the package works without it."""

    def run(self):
        try:
            super().run()
        except Exception as e:  # no compiler, no headers
            self._skipped(e)

    def build_extension(self, ext):
        try:
            super().build_extension(ext)
        except Exception as e:
            self._skipped(e)

    def _skipped(self, why):
        print(f"tavu: the C extension tavu._speedups was not built ({why}); "
              "the package uses its ctypes code", file=sys.stderr)


SPEEDUPS = Extension("tavu._speedups", ["tavu/_speedups.c"],
                     include_dirs=[str(SOURCE_TREE / "include")])


class NativeDistribution(Distribution):
    # The package carries a shared library: the wheel is for this platform.
    def has_ext_modules(self):
        return True


setup(version=_project_version(),
      cmdclass={"build_py": BuildWithNative, "build_ext": OptionalExtension},
      ext_modules=[SPEEDUPS], distclass=NativeDistribution)
