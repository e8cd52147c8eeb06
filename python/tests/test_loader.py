"""Finding the shared library: each case runs in a fresh interpreter, since
a process loads the library once."""

import os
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


def probe(library):
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    if library is None:
        env.pop("TAVU_LIBRARY", None)
    else:
        env["TAVU_LIBRARY"] = library
    r = subprocess.run([sys.executable, "-c", PROBE], capture_output=True,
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
