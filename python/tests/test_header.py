# SPDX-License-Identifier: MIT
"""The binding's constants and charset names agree with the C headers.

The binding copies the numbers of include/tavu.h and the charset list of
include/tavu_ext.h by hand; these tests read the headers and fail as soon
as either side changes alone."""

import re
from pathlib import Path

import pytest

from tavu import _lib, _segmenter

INCLUDE = Path(__file__).resolve().parents[2] / "include"


def header_constants():
    """Every NAME = number enumerator of tavu.h, comments removed."""
    text = (INCLUDE / "tavu.h").read_text()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    found = {}
    for body in re.findall(r"enum\s*\{(.*?)\}", text, flags=re.S):
        for name, value in re.findall(r"\b([A-Z][A-Z0-9_]*)\s*=\s*(0x[0-9A-Fa-f]+|\d+)",
                                      body):
            found[name] = int(value, 0)
    return found


def header_charsets():
    """(name, canonical) pairs of TAVU_CHARSET_NAMES, in order."""
    text = (INCLUDE / "tavu_ext.h").read_text()
    m = re.search(r"#define\s+TAVU_CHARSET_NAMES\(X\)((?:.*\\\n)*.*)", text)
    assert m, "TAVU_CHARSET_NAMES is not defined in tavu_ext.h"
    return re.findall(r'X\("([^"]*)",\s*"([^"]*)"\)', m.group(1))


def test_header_is_read():
    # A parser that finds nothing would make the comparisons below vacuous.
    constants = header_constants()
    assert {"MODE_IGNORE", "SPLIT_MASK", "DICT_REPLACE"} <= set(constants)
    assert len(header_charsets()) >= 3


@pytest.mark.parametrize("name,value", sorted(header_constants().items()))
def test_constant_equals_header(name, value):
    assert hasattr(_lib, name), f"{name} of tavu.h is missing in tavu._lib"
    assert getattr(_lib, name) == value


def test_no_constant_beyond_the_header():
    ours = {n for n in dir(_lib) if re.fullmatch(r"(MODE|SPLIT|DICT)_[A-Z_]+", n)}
    assert ours <= set(header_constants())


def test_charset_names_equal_header():
    pairs = header_charsets()
    assert {n: c for n, c in pairs} == {
        n: v[0] for n, v in _segmenter._CHARSETS.items()}
    # Every canonical name is a name of its own.
    assert {c for _, c in pairs} <= {n for n, _ in pairs}


def test_ext_dict_flags_equal_header():
    text = (INCLUDE / "tavu_ext.h").read_text()
    found = dict(re.findall(r"#define\s+(TAVU_DICT_[A-Z_]+)\s+(0x[0-9A-Fa-f]+)",
                            text))
    assert found, "no TAVU_DICT_ flag in tavu_ext.h"
    for name, value in found.items():
        assert getattr(_lib, name) == int(value, 0), name


def test_status_codes_match_the_header():
    text = (INCLUDE / "tavu_ext.h").read_text()
    defined = dict((n, int(v)) for n, v in re.findall(
        r"#define\s+(TAVU_STATUS_[A-Z_]+)\s+(\d+)", text))
    copied = {n: getattr(_lib, n) for n in dir(_lib)
              if n.startswith("TAVU_STATUS_")}
    assert copied, "the binding copies no status code"
    for name, value in copied.items():
        assert defined.get(name) == value, name
