# SPDX-License-Identifier: MIT
"""Finding the shared library: each case runs in a fresh interpreter, since
a process loads the library once."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import tavu

PYTHON_DIR = Path(__file__).resolve().parent.parent

PROBE = """
import tavu
try:
    tavu.Segmenter(dicts=[], rules=False)
except OSError as e:
    print("OSError:", e)
else:
    print("loaded:", tavu.library_path())
"""


def probe(library, code=PROBE, path=PYTHON_DIR, data=None):
    env = dict(os.environ, PYTHONPATH=str(path))
    env.pop("TAVU_DATA", None)
    if data is not None:
        env["TAVU_DATA"] = data
    if library is None:
        env.pop("TAVU_LIBRARY", None)
    else:
        env["TAVU_LIBRARY"] = library
    r = subprocess.run([sys.executable, "-c", code], capture_output=True,
                       env=env, timeout=60, text=True)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


def test_tavu_library_names_the_library():
    path = tavu.library_path()
    assert probe(path) == f"loaded: {path}"


@pytest.mark.parametrize("library,message", [
    ("/nonexistent/libtavu.so", "cannot load libtavu from TAVU_LIBRARY="
                                "/nonexistent/libtavu.so"),
    ("libm.so.6", "libm.so.6 is not libtavu: it lacks tavu_new"),
])
def test_a_bad_tavu_library_is_an_os_error(library, message):
    assert probe(library).startswith(f"OSError: {message}")


def test_the_build_tree_is_searched_without_tavu_library():
    root = PYTHON_DIR.parent
    builds = list(root.glob("build*/libtavu.so"))
    if not builds:
        pytest.skip("no build tree beside the package")
    got = probe(None)
    assert got.startswith("loaded: ")
    assert Path(got[len("loaded: "):]).resolve().parent.parent == root


def test_import_needs_no_library():
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR),
               TAVU_LIBRARY="/nonexistent/libtavu.so")
    r = subprocess.run(
        [sys.executable, "-c", "import tavu, tavu.analyse, tavu.posseg; "
         "print(tavu.SPLIT_SHORT)"],
        capture_output=True, env=env, timeout=60, text=True)
    assert (r.returncode, r.stdout) == (0, "4096\n")


INSTALLED_PROBE = """
import tavu
with tavu.Segmenter() as seg:
    print(tavu.library_path())
    print(seg.dicts[0])
    print(seg.rules)
    print(" ".join(seg.cut("中文資料庫分析")))
"""


def test_an_installed_package_finds_the_library_and_data_of_its_prefix(
        tmp_path, words_dict, make_xdb, rules_file):
    prefix = tmp_path / "prefix"
    site = prefix / "lib" / "python3" / "dist-packages"
    shutil.copytree(PYTHON_DIR / "tavu", site / "tavu",
                    ignore=shutil.ignore_patterns("__pycache__"))
    lib = prefix / "lib" / "libtavu.so"
    shutil.copyfile(Path(tavu.library_path()).resolve(), lib)
    share = prefix / "share" / "tavu"
    share.mkdir(parents=True)
    make_xdb(words_dict(), share / "dict-utf8.xdb")
    shutil.copyfile(rules_file, share / "rules-utf8.ini")
    assert probe(None, INSTALLED_PROBE, site).split("\n") == [
        str(lib), str(share / "dict-utf8.xdb"), str(share / "rules-utf8.ini"),
        "中文資料庫 分析"]
    # TAVU_DATA wins over the prefix
    other = tmp_path / "other"
    other.mkdir()
    make_xdb(words_dict(), other / "dict-utf8.xdb")
    got = probe(None, INSTALLED_PROBE, site, data=str(other)).split("\n")
    assert got[1:3] == [str(other / "dict-utf8.xdb"), "None"]


def test_the_default_data_of_the_build_tree():
    build_data = Path(tavu.library_path()).resolve().parent / "data"
    if not (build_data / "dict-utf8.xdb").exists():
        pytest.skip("the default data is not built beside the library")
    got = probe(tavu.library_path(), INSTALLED_PROBE).split("\n")
    assert got[1] == str(build_data / "dict-utf8.xdb")
    assert got[3].replace(" ", "") == "中文資料庫分析"
