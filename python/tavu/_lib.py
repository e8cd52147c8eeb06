# SPDX-License-Identifier: MIT
"""Loading libtavu, its C declarations, and the default data.

The places the library is looked for are tavu._where's. The library is
loaded on first use, so ``import tavu`` works without it.
"""

import ctypes
import errno
import os
import threading
from pathlib import Path

from . import _where
from ._where import PACKAGE_DATA_DIR, _installed_prefix, repo_root

# Mode word bits and dictionary-load flags of tavu.h.
MODE_IGNORE = 0x01
MODE_DEBUG = 0x08
MODE_DUALITY = 0x10
SPLIT_SHORT = 0x1000
SPLIT_PAIRS = 0x2000
SPLIT_MAIN_CHARS = 0x4000
SPLIT_ALL_CHARS = 0x8000
SPLIT_MASK = 0xFF000

DICT_IN_MEMORY = 0x02
DICT_TEXT = 0x04
TAVU_DICT_MAPPED = 0x08  # tavu_ext.h
# tavu_ext.h: status codes (tavu_status); failures below TAVU_STATUS_WARNING.
TAVU_STATUS_NOT_FOUND = 2
TAVU_STATUS_UNREADABLE = 4
TAVU_STATUS_OUT_OF_MEMORY = 8
TAVU_STATUS_NO_RULE = 9
TAVU_STATUS_WARNING = 100
TAVU_STATUS_RULE_LINES_SKIPPED = 100
DICT_REPLACE = 0x1000


class Token(ctypes.Structure):
    """struct tavu_token; the field order is part of the C interface."""


Token._fields_ = [
    ("byte_pos", ctypes.c_int32),
    ("idf", ctypes.c_float),
    ("byte_len", ctypes.c_uint8),
    ("attr", ctypes.c_char * 3),
    ("next", ctypes.POINTER(Token)),
]


class WordStat(ctypes.Structure):
    """struct tavu_word_stat; attr holds exactly two bytes, no zero after."""


WordStat._fields_ = [
    ("word_text", ctypes.c_char_p),
    ("weight_sum", ctypes.c_float),
    ("occurrences", ctypes.c_uint16),
    ("attr", ctypes.c_char * 2),
    ("next_stat", ctypes.POINTER(WordStat)),
]

class TokenBatch(ctypes.Structure):
    """struct tavu_token_batch of tavu_ext.h."""

    _fields_ = [
        ("cap", ctypes.c_int32),
        ("byte_pos", ctypes.POINTER(ctypes.c_int32)),
        ("byte_len", ctypes.POINTER(ctypes.c_int32)),
        ("idf", ctypes.POINTER(ctypes.c_float)),
        ("attr", ctypes.POINTER(ctypes.c_char)),
        ("char_pos", ctypes.POINTER(ctypes.c_int32)),
        ("char_len", ctypes.POINTER(ctypes.c_int32)),
        ("text", ctypes.POINTER(ctypes.c_char)),
        ("text_cap", ctypes.c_int32),
        ("text_len", ctypes.c_int32),
    ]


TOKEN_TEXT_MIN = 256  # TAVU_TOKEN_TEXT_MIN

# TAVU_SEARCH_* of tavu_ext.h, by the names the integrations use too.
SEARCH_OPTIONS = {
    "parts": 0x01,
    "chars": 0x02,
    "query_units": 0x04,
    "fold": 0x08,
    "pinyin": 0x10,
    "initials": 0x20,
}
STOP_WORDS = 1  # TAVU_STOP_WORDS
SYNONYMS = 2    # TAVU_SYNONYMS
PINYIN_INITIALS = 0x01  # TAVU_PINYIN_INITIALS
PINYIN_SPACED = 0x02    # TAVU_PINYIN_SPACED

TOKEN_P = ctypes.POINTER(Token)
WORD_STAT_P = ctypes.POINTER(WordStat)

_H = ctypes.c_void_p
_PROTOTYPES = {
    "tavu_new": (_H, []),
    "tavu_fork": (_H, [_H]),
    "tavu_free": (None, [_H]),
    "tavu_set_charset": (None, [_H, ctypes.c_char_p]),
    "tavu_set_ignore": (None, [_H, ctypes.c_int]),
    "tavu_set_debug": (None, [_H, ctypes.c_int]),
    "tavu_set_duality": (None, [_H, ctypes.c_int]),
    "tavu_set_multi": (None, [_H, ctypes.c_int]),
    "tavu_set_web": (None, [_H, ctypes.c_int]),
    "tavu_set_new_words": (None, [_H, ctypes.c_int]),
    "tavu_send_text": (None, [_H, ctypes.c_char_p, ctypes.c_int]),
    "tavu_get_result": (TOKEN_P, [_H]),
    "tavu_free_result": (None, [TOKEN_P]),
    "tavu_add_dict": (ctypes.c_int, [_H, ctypes.c_char_p, ctypes.c_int]),
    "tavu_set_dict": (ctypes.c_int, [_H, ctypes.c_char_p, ctypes.c_int]),
    "tavu_set_rule": (None, [_H, ctypes.c_char_p]),
    "tavu_get_tops": (WORD_STAT_P, [_H, ctypes.c_int, ctypes.c_char_p]),
    "tavu_get_words": (WORD_STAT_P, [_H, ctypes.c_char_p]),
    "tavu_has_word": (ctypes.c_int, [_H, ctypes.c_char_p]),
    "tavu_free_tops": (None, [WORD_STAT_P]),
    "tavu_word_stat_count": (ctypes.c_uint64, [WORD_STAT_P]),
    # tavu_ext.h: index mode.
    "tavu_get_index_result": (TOKEN_P, [_H]),
    "tavu_get_tokens": (ctypes.c_int, [_H, ctypes.POINTER(TokenBatch)]),
    "tavu_get_index_tokens": (ctypes.c_int,
                              [_H, ctypes.POINTER(TokenBatch)]),
    # tavu_ext.h: words changed at run time.
    "tavu_add_word": (ctypes.c_int, [_H, ctypes.c_char_p, ctypes.c_int,
                                     ctypes.c_float, ctypes.c_float,
                                     ctypes.c_char_p]),
    "tavu_del_word": (ctypes.c_int, [_H, ctypes.c_char_p, ctypes.c_int]),
    # tavu_ext.h: search filters.
    "tavu_set_search": (ctypes.c_int, [_H, ctypes.c_int]),
    "tavu_search_options": (ctypes.c_int, [_H]),
    "tavu_set_search_file": (ctypes.c_int, [_H, ctypes.c_int,
                                            ctypes.c_char_p]),
    "tavu_search_file_error": (ctypes.c_char_p, [_H]),
    "tavu_get_search_tokens": (ctypes.c_int,
                               [_H, ctypes.c_int, ctypes.POINTER(TokenBatch),
                                ctypes.POINTER(ctypes.c_int32)]),
    "tavu_pinyin": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int,
                                   ctypes.c_int, ctypes.c_char_p,
                                   ctypes.c_int]),
    # tavu_ext.h: dictionaries that change.
    "tavu_reload": (ctypes.c_int, [_H]),
    "tavu_set_reload_check": (None, [_H, ctypes.c_int]),
    # tavu_ext.h: what a handle has loaded.
    "tavu_rule_count": (ctypes.c_long, [_H]),
    # tavu_ext.h: status (the last failure or warning of a handle).
    "tavu_status": (ctypes.c_int, [_H]),
    "tavu_status_message": (ctypes.c_char_p, [_H]),
    "tavu_status_details": (ctypes.c_char_p, [_H]),
    "tavu_clear_status": (None, [_H]),
    "tavu_find_word": (ctypes.c_int, [_H, ctypes.c_char_p, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_float),
                                      ctypes.POINTER(ctypes.c_float),
                                      ctypes.c_char_p]),
}

_load_lock = threading.Lock()


def _new_lock_after_fork():
    # Another thread may have held it when the process forked.
    global _load_lock
    _load_lock = threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_new_lock_after_fork)
_loaded = None  # (CDLL, path or name it was loaded from)


def _check_symbols(lib, where):
    for name, (restype, argtypes) in _PROTOTYPES.items():
        try:
            fn = getattr(lib, name)
        except AttributeError:
            raise OSError(f"{where} is not libtavu: it lacks {name}") from None
        fn.restype = restype
        fn.argtypes = argtypes


def load():
    """The loaded library (a ctypes.CDLL), loading it on the first call.

    Raises OSError naming the places searched when it cannot be found."""
    global _loaded
    if _loaded is not None:
        return _loaded[0]
    with _load_lock:
        if _loaded is not None:
            return _loaded[0]
        explicit = _where.explicit_library()
        if explicit:
            try:
                lib = ctypes.CDLL(explicit)
            except OSError as e:
                raise OSError(
                    f"cannot load libtavu from TAVU_LIBRARY={explicit}: {e}"
                ) from None
            _check_symbols(lib, explicit)
            _loaded = (lib, explicit)
            return lib
        tried = []
        for where in _where.library_candidates():
            tried.append(where)
            try:
                lib = ctypes.CDLL(where)
            except OSError:
                continue
            _check_symbols(lib, where)
            _loaded = (lib, where)
            return lib
        raise OSError(
            "cannot find libtavu; build it (cmake --build build) or set "
            "TAVU_LIBRARY to the path of libtavu.so. Tried: "
            + (", ".join(tried) or "nothing found")
        )


def library_path():
    """Where the loaded library came from (loading it if needed)."""
    load()
    return _loaded[1]


# ---------------------------------------------------------------------------
# Default data: dict-<charset>.xdb and rules-<charset>.ini.


def data_dirs():
    """Directories searched for the default data, in order.

    TAVU_DATA, when set, is the only one."""
    explicit = os.environ.get("TAVU_DATA")
    if explicit:
        return [Path(explicit)]
    dirs = []

    def add(d):
        if d is not None and d not in dirs:
            dirs.append(d)

    if (PACKAGE_DATA_DIR / "dict-utf8.xdb").is_file():
        add(PACKAGE_DATA_DIR)
    lib_dir = None
    if _loaded is not None and os.sep in _loaded[1]:
        lib_dir = Path(_loaded[1]).resolve().parent
    if lib_dir is not None:
        # <prefix>/lib/libtavu.so or <prefix>/lib/<multiarch>/libtavu.so
        for d in (lib_dir, lib_dir.parent):
            if d.name in ("lib", "lib64"):
                add(d.parent / "share" / "tavu")
    prefix = _installed_prefix()
    if prefix is not None:
        add(prefix / "share" / "tavu")
    if lib_dir is not None and repo_root() is not None:
        add(lib_dir / "data")  # a build directory: <build>/data
    root = repo_root()
    if root is not None:
        add(root / "build" / "data")
    if not dirs or lib_dir is None:
        for prefix in ("/usr/local", "/usr"):
            add(Path(prefix) / "share" / "tavu")
    return dirs


def default_data(charset):
    """(dictionary path, rules path or None) of the default data.

    Raises FileNotFoundError naming what was searched when no directory holds
    the dictionary for the charset."""
    dict_name = f"dict-{charset}.xdb"
    rules_name = f"rules-{charset}.ini"
    dirs = data_dirs()
    for d in dirs:
        if (d / dict_name).is_file():
            rules = d / rules_name
            return (str(d / dict_name),
                    str(rules) if rules.is_file() else None)
    searched = ", ".join(str(d) for d in dirs)
    hint = ("TAVU_DATA" if os.environ.get("TAVU_DATA")
            else "the default data directories")
    raise FileNotFoundError(
        errno.ENOENT,
        f"no default dictionary {dict_name} in {hint} ({searched}); build the "
        f"data, set TAVU_DATA, or pass dicts=[...] (dicts=[] for none)"
    )
