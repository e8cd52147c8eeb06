# SPDX-License-Identifier: MIT
"""Builds the tavu package with the native library and the default data
inside it, so an installed package needs no environment variable.

`pip install --no-build-isolation ./python` (in-tree, as pip builds a local
directory) compiles libtavu.so and the default dictionaries with CMake from
the source tree around this directory. With TAVU_NATIVE_BUILD set to a CMake
build directory that already holds libtavu.so and data/ (the CMake target
python_wheel does that), they are copied from there instead.

The package gets tavu/_native/libtavu.so and tavu/data/ (dict-*.xdb,
rules-*.ini and the licences of the data); the package looks there first
(tavu/_where.py, the one list of places, which this file loads by its
path: the package itself is not imported while it is being built).
It also gets the C extension tavu._speedups (tavu/_speedups.c: the word and
token lists made in C) when the machine has a C compiler and Python's
headers; without them the package is built without it and uses its ctypes
code, with a warning.
"""

import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Command, Distribution, Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
SOURCE_TREE = HERE.parent
DATA_PATTERNS = ("dict-*.xdb", "rules-*.ini", "LICENSE-*.txt")
# The licence of the code, carried by the package beside its data's.
NOTICES = ("LICENSE", "NOTICE")


def _load_where():
    """tavu/_where.py, loaded by its path (it imports nothing of tavu)."""
    found = importlib.util.spec_from_file_location(
        "tavu_where", HERE / "tavu" / "_where.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


WHERE = _load_where()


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
        native = package / WHERE.NATIVE_FOLDER
        data = package / "data"
        for d in (native, data):
            shutil.rmtree(d, ignore_errors=True)
            d.mkdir(parents=True)
        name = WHERE.LIB_NAMES[0]
        lib = build / name
        if not lib.exists():
            sys.exit(f"tavu: no {name} in {build}")
        # The real file under the plain name: the loader asks for it first,
        # and a wheel keeps no links.
        shutil.copyfile(lib.resolve(), native / name)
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


def _wheel_tags():
    """The python, ABI and platform tags of a wheel for this interpreter."""
    import sysconfig
    impl = {"cpython": "cp", "pypy": "pp"}.get(sys.implementation.name, "py")
    version = f"{sys.version_info[0]}{sys.version_info[1]}"
    abi = sysconfig.get_config_var("SOABI") or ""
    abi_tag = (f"{impl}{version}" if impl == "cp"
               else abi.replace("-", "_").replace(".", "_") or "none")
    plat = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{impl}{version}", abi_tag, plat


class FallbackBdistWheel(Command):
    """bdist_wheel for a Python whose setuptools has none (before 70.1)
    and that lacks the wheel package: the package is built as usual, and
    its files, METADATA, WHEEL and RECORD are zipped as a wheel (the format
    of PEP 427), offline and with the standard library alone."""

    description = "build a wheel (without the wheel package)"
    user_options = [("dist-dir=", "d", "where the wheel goes"),
                    ("bdist-dir=", "b", "ignored"),
                    ("python-tag=", None, "ignored"),
                    ("plat-name=", "p", "ignored")]

    def initialize_options(self):
        self.dist_dir = None
        self.bdist_dir = None
        self.python_tag = None
        self.plat_name = None

    def finalize_options(self):
        if self.dist_dir is None:
            self.dist_dir = "dist"

    def egg2dist(self, egg_info_dir, dist_info_dir):
        """The .dist-info of an .egg-info (setuptools' dist_info asks the
        bdist_wheel command for it): PKG-INFO as METADATA, and the entry
        points and top-level names as they are."""
        egg, dist = Path(egg_info_dir), Path(dist_info_dir)
        dist.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(egg / "PKG-INFO", dist / "METADATA")
        for name in ("entry_points.txt", "top_level.txt"):
            if (egg / name).is_file():
                shutil.copyfile(egg / name, dist / name)

    def run(self):
        import base64
        import hashlib
        import zipfile
        self.run_command("build")
        build = self.get_finalized_command("build")
        lib = Path(build.build_platlib if self.distribution.has_ext_modules()
                   else build.build_lib)
        meta = self.distribution.metadata
        name = meta.get_name().replace("-", "_")
        version = meta.get_version()
        tag = "-".join(_wheel_tags())
        info = f"{name}-{version}.dist-info"
        Path(self.dist_dir).mkdir(parents=True, exist_ok=True)
        out = Path(self.dist_dir) / f"{name}-{version}-{tag}.whl"
        self.run_command("egg_info")
        egg_info = self.get_finalized_command("egg_info").egg_info
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            self.egg2dist(egg_info, Path(tmp) / info)
            extra = {f"{info}/{f.name}": f.read_bytes()
                     for f in sorted((Path(tmp) / info).iterdir())}
        extra[f"{info}/WHEEL"] = (
            f"Wheel-Version: 1.0\nGenerator: tavu setup.py\n"
            f"Root-Is-Purelib: false\nTag: {tag}\n").encode()
        record = []

        def add(zf, arcname, data):
            zf.writestr(arcname, data)
            digest = base64.urlsafe_b64encode(
                hashlib.sha256(data).digest()).rstrip(b"=").decode()
            record.append(f"{arcname},sha256={digest},{len(data)}")

        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
            for f in sorted(lib.rglob("*")):
                if f.is_file() and "__pycache__" not in f.parts:
                    add(zf, f.relative_to(lib).as_posix(), f.read_bytes())
            for arcname, data in extra.items():
                add(zf, arcname, data)
            record.append(f"{info}/RECORD,,")
            zf.writestr(f"{info}/RECORD", "\n".join(record) + "\n")
        print(f"tavu: built {out} without the wheel package", file=sys.stderr)


def _has_bdist_wheel():
    try:
        import setuptools.command.bdist_wheel  # noqa: F401 (setuptools 70.1+)
        return True
    except ImportError:
        pass
    try:
        import wheel.bdist_wheel  # noqa: F401
        return True
    except ImportError:
        return False


class NativeDistribution(Distribution):
    # The package carries a shared library: the wheel is for this platform.
    def has_ext_modules(self):
        return True


COMMANDS = {"build_py": BuildWithNative, "build_ext": OptionalExtension}
if not _has_bdist_wheel():
    COMMANDS["bdist_wheel"] = FallbackBdistWheel

setup(version=_project_version(),
      cmdclass=COMMANDS,
      ext_modules=[SPEEDUPS], distclass=NativeDistribution)
