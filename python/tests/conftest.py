# SPDX-License-Identifier: MIT
"""Fixtures for the binding's tests.

Every test runs with TMPDIR in its own tmp_path (the library caches text
dictionaries there, and the binding its converted user dictionaries) and
TAVU_DATA pointing at a directory that does not exist, so nothing falls back
to the default data of the build or the machine; the tests that are about
the default data make their own. Dictionaries and rule files are a few
lines written by the test.

The library is the one the package finds: TAVU_LIBRARY, else the build tree.
"""

import glob
import os
import shutil
import sys
import tempfile
from pathlib import Path

import pytest

PYTHON_DIR = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(PYTHON_DIR))

import tavu  # noqa: E402
from tavu import _default  # noqa: E402


@pytest.fixture(autouse=True)
def isolated(tmp_path, monkeypatch):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp))
    monkeypatch.setenv("TAVU_DATA", str(tmp_path / "no-data"))
    _default._reset()
    yield tmp_path
    _default._reset()


@pytest.fixture
def write_file(tmp_path):
    """write_file(name, lines, encoding='utf-8') -> path of a new file."""

    def write(name, lines, encoding="utf-8"):
        path = tmp_path / name
        path.write_bytes("".join(line + "\n" for line in lines)
                         .encode(encoding))
        return str(path)

    return write


# A small dictionary, "word tf idf attr", whose words every charset encodes.
WORDS = [
    "中文 2 3 nz",
    "分析 2 4 v",
    "資料 2 5 n",
    "中文資料庫 1 6 n",
    "資料庫 1 2 n",
]


@pytest.fixture
def words_dict(write_file):
    """words_dict(charset='utf8') -> path of WORDS as a text dictionary."""

    def make(charset="utf8", name=None):
        codec = {"utf8": "utf-8", "gbk": "gbk", "big5": "big5"}[charset]
        return write_file(name or f"words-{charset}.txt", WORDS, codec)

    return make


@pytest.fixture
def rules_file(write_file):
    """A rule file: C++ is a special term, 'because' is left out of the
    statistics."""
    return write_file("rules.ini", [
        "; test rules",
        "[special]",
        "C++",
        "[nostats]",
        "because",
    ])


@pytest.fixture
def make_xdb(tmp_path, monkeypatch):
    """make_xdb(text_dict_path, dest) -> dest, an XDB file of the text
    dictionary: the cache the library writes when it imports the list."""

    def make(text_path, dest, charset="utf8"):
        cache = Path(tempfile.mkdtemp(prefix="cache-", dir=tmp_path))
        old = os.environ["TMPDIR"]
        monkeypatch.setenv("TMPDIR", str(cache))
        try:
            tavu.Segmenter(dicts=[text_path], rules=False,
                           charset=charset).close()
        finally:
            monkeypatch.setenv("TMPDIR", old)
        made = glob.glob(str(cache / "**" / "tavu-*.xdb"), recursive=True)
        assert len(made) == 1, made
        shutil.copyfile(made[0], dest)
        return str(dest)

    return make


@pytest.fixture
def default_data(tmp_path, monkeypatch, words_dict, make_xdb, rules_file):
    """A data directory with dict-utf8.xdb (WORDS) and rules-utf8.ini,
    named by TAVU_DATA."""
    data = tmp_path / "data"
    data.mkdir()
    make_xdb(words_dict(), data / "dict-utf8.xdb")
    (data / "rules-utf8.ini").write_bytes(open(rules_file, "rb").read())
    monkeypatch.setenv("TAVU_DATA", str(data))
    return data
