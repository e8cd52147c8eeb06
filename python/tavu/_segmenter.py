# SPDX-License-Identifier: MIT
"""Segmenter: one libtavu handle with its dictionaries, rules and settings."""

import contextlib
import ctypes
import errno
import os
import sys
import threading
import warnings
import weakref
from functools import partial
from operator import add
from typing import NamedTuple, Union

from . import _fast, _lib
from ._files import _check_readable, _fspath, _loadable
from ._lib import (DICT_IN_MEMORY, DICT_TEXT, SPLIT_ALL_CHARS,
                   SPLIT_MAIN_CHARS, SPLIT_MASK, SPLIT_PAIRS, SPLIT_SHORT)

# Charset names the library accepts, mapped to (the name used for the
# default data files and given to the library, the Python codec that turns a
# str into the bytes the library reads).
_CHARSETS = {
    "utf8": ("utf8", "utf-8"),
    "utf-8": ("utf8", "utf-8"),
    "gbk": ("gbk", "gbk"),
    "gb2312": ("gbk", "gbk"),
    "big5": ("big5", "big5"),
    "big-5": ("big5", "big5"),
}

MULTI_NAMES = {
    "short": SPLIT_SHORT,
    "pairs": SPLIT_PAIRS,
    "main": SPLIT_MAIN_CHARS,
    "all": SPLIT_ALL_CHARS,
}

# The library counts offsets and lengths in 32-bit signed integers.
MAX_TEXT_BYTES = 0x7FFFFFFF


class Token(NamedTuple):
    """One token: the word, where it is and what the library said of it.

    start and end are character offsets into a str text and byte offsets
    into a bytes text (end exclusive), so text[start:end] == word."""

    word: Union[str, bytes]
    start: int
    end: int
    weight: float
    attr: str


class SearchToken(NamedTuple):
    """One token of Segmenter.search_tokens: its own text (a folded form, a
    pinyin reading), the stretch of the text it stands for (characters of
    a str text, bytes of a bytes text), its position (the tokens of one
    position are alternatives) and its attribute ("pt" part, "ch"
    character, "fo" folded, "sy" synonym, "py" pinyin, "pi" initials, else
    the segmentation's)."""
    word: str
    start: int
    end: int
    position: int
    attr: str


def parse_search(value):
    """Search option bits from bits, or names ("parts,fold" or a list of
    them: parts, chars, query_units, fold, pinyin, initials)."""
    if isinstance(value, int):
        if value & ~sum(_lib.SEARCH_OPTIONS.values()):
            raise ValueError(f"unknown search option bits: {value:#x}")
        return value
    names = value.split(",") if isinstance(value, str) else list(value)
    bits = 0
    for name in names:
        name = name.strip()
        if not name:
            continue
        if name not in _lib.SEARCH_OPTIONS:
            raise ValueError(
                f"unknown search option {name!r}; known: "
                + ", ".join(_lib.SEARCH_OPTIONS))
        bits |= _lib.SEARCH_OPTIONS[name]
    return bits


def pinyin(text, initials=False, spaced=False):
    """The toneless pinyin of text: each CJK character by its most common
    reading (Unihan), a run's syllables joined ("beijing"), only their
    first letters with initials ("bj"), a space between syllables with
    spaced ("bei jing"); other characters as they are."""
    if not isinstance(text, str):
        raise TypeError(f"text must be str, not {type(text).__name__}")
    lib = _lib.load()
    data = text.encode("utf-8", "surrogatepass")
    flags = ((_lib.PINYIN_INITIALS if initials else 0)
             | (_lib.PINYIN_SPACED if spaced else 0))
    n = lib.tavu_pinyin(data, len(data), flags, None, 0)
    if n < 0:
        raise ValueError("text is not valid UTF-8 (a lone surrogate)")
    out = ctypes.create_string_buffer(n + 1)
    lib.tavu_pinyin(data, len(data), flags, out, n + 1)
    return out.raw[:n].decode("utf-8")


class WordStat(NamedTuple):
    """One distinct word of a text with its summed weight and count."""

    word: Union[str, bytes]
    weight: float
    count: int
    attr: str


UTF8_BOM = b"\xef\xbb\xbf"


def bom_length(data, codec):
    """The length of the UTF-8 byte-order mark that starts data, when data
    is UTF-8 (the tools and the package skip it; the library does not)."""
    return 3 if codec == "utf-8" and data[:3] == UTF8_BOM else 0


def canonical_charset(name):
    """'utf8', 'gbk' or 'big5' for any name the library accepts."""
    try:
        return _CHARSETS[str(name).lower()][0]
    except KeyError:
        raise ValueError(
            f"unknown charset {name!r}; use one of "
            + ", ".join(sorted(_CHARSETS))) from None


def parse_multi(value):
    """The splitting bits for a number, 'short,pairs'-style names or an
    iterable of names. Bits outside SPLIT_MASK are refused."""
    if value is None:
        return 0
    if isinstance(value, bool):
        raise TypeError("multi takes splitting bits or names, not a bool")
    if isinstance(value, str):
        value = value.strip()
        try:
            value = int(value, 0) if value else 0
        except ValueError:
            value = [v for v in value.replace(" ", "").split(",") if v]
    if isinstance(value, int):
        if value & ~SPLIT_MASK:
            raise ValueError(
                f"multi {value:#x} has bits outside the splitting modes "
                f"({SPLIT_MASK:#x})")
        return value
    bits = 0
    for name in value:
        try:
            bits |= MULTI_NAMES[name]
        except (KeyError, TypeError):
            raise ValueError(
                f"unknown splitting mode {name!r}; use "
                + ", ".join(MULTI_NAMES)) from None
    return bits


def filter_string(attrs):
    """The library's attribute filter for attrs: None (no filter), a filter
    string as the library takes it ('n,nr', '~en'), or an iterable of codes,
    which selects the words whose attribute is one of them."""
    if attrs is None:
        return None
    if isinstance(attrs, bytes):
        return attrs
    if isinstance(attrs, str):
        return attrs.encode("latin-1")
    codes = []
    for code in attrs:
        if isinstance(code, bytes):
            code = code.decode("latin-1")
        if not isinstance(code, str) or not code or "," in code \
                or code.startswith("~"):
            raise ValueError(f"bad attribute code {code!r} in {attrs!r}")
        codes.append(code)
    if not codes:
        return None
    return ",".join(codes).encode("latin-1")


# Every open Segmenter, for the reset after a fork (os.register_at_fork).
_LIVE = weakref.WeakSet()


def _reset_after_fork():
    for seg in list(_LIVE):
        seg._after_fork_in_child()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_reset_after_fork)


def _dict_mode(in_memory):
    """None (mapped image), True (in memory) or False (in place)."""
    if in_memory is None or in_memory == "mapped":
        return None
    if isinstance(in_memory, str):
        raise ValueError(f"in_memory takes True, False, None or 'mapped', "
                         f"not {in_memory!r}")
    return bool(in_memory)


def _path_list(dicts):
    if isinstance(dicts, (str, bytes, os.PathLike)):
        return [dicts]
    return list(dicts)


class Segmenter:
    """A libtavu segmenter: dictionaries, rules, charset and mode.

    dicts: None for the default dictionary of the charset, a path, or a list
    of paths added in order (the last is asked first); [] for none. A path
    ending in .txt is a text dictionary, anything else an XDB file.
    rules: None for the default rule file of the charset when there is one,
    a path, or False for no rules.
    charset: 'utf8', 'gbk' or 'big5' (also 'utf-8', 'gb2312', 'big-5').
    ignore: drop punctuation; duality: pair lone characters; multi: the
    splitting modes (SPLIT_* bits, or names 'short', 'pairs', 'main', 'all');
    in_memory: how XDB dictionaries are searched: None (the default)
    through their image in the private cache directory, mapped and shared
    by every process (written on first use; searched in place where no
    image can be written); True loaded into memory (the image when there
    is one, else a private copy); False in place in the file (no start-up,
    no cache file, about a third of the speed); 'mapped' as None.
    web: None as the rule file says (the default rules keep URLs, e-mail
    addresses, mentions, tags, numbers, emoji... whole), True or False
    whatever it says; new_words: join lone characters that look like a word
    and numbers with their classifiers (attributes 'nw' and 'mq').

    str texts are encoded to the charset and offsets come back in
    characters; bytes texts are passed through untouched and offsets come
    back in bytes. One Segmenter runs one call at a time; separate
    Segmenters, forks of one included, run in parallel: give each thread a
    fork of one Segmenter to share its dictionaries.
    """

    def __init__(self, dicts=None, rules=None, charset="utf8", ignore=False,
                 duality=False, multi=0, in_memory=None, web=None,
                 new_words=False):
        self._h = None
        self._charset = canonical_charset(charset)
        self._codec = _CHARSETS[self._charset][1]
        multi = parse_multi(multi)
        lib = _lib.load()
        if dicts is None:
            dict_path, default_rules = _lib.default_data(self._charset)
            dict_list = [dict_path]
        else:
            dict_list = _path_list(dicts)
            default_rules = None
            if rules is None:
                try:
                    default_rules = _lib.default_data(self._charset)[1]
                except FileNotFoundError:
                    pass
        if rules is None:
            rules = default_rules
        elif rules is False or rules == "":
            rules = None
        self._lib = lib
        self._lock = threading.RLock()
        self._busy_changing = False
        self._closed_why = None
        self._text = None
        self._in_memory = _dict_mode(in_memory)
        self._ignore = False
        self._duality = False
        self._multi = 0
        self._web = None
        self._new_words = False
        self._dicts = []
        self._rules = None
        self._batch = None  # the arrays of tavu_get_tokens, made on first use
        # Forks of the handle for the calls that come while another thread
        # segments with it (see _take_spare); _generation counts the
        # changes of configuration, which make older forks stale.
        self._spares = []
        self._generation = 0
        h = lib.tavu_new()
        if not h:
            raise MemoryError("tavu_new: out of memory")
        self._h = h
        _LIVE.add(self)
        try:
            lib.tavu_set_charset(h, self._charset.encode())
            self.ignore = ignore
            self.duality = duality
            self.multi = multi
            self.web = web
            self.new_words = new_words
            for path in dict_list:
                self.add_dict(path)
            if rules is not None:
                self.set_rule(rules)
        except BaseException:
            self.close()
            raise

    # -- lifetime ----------------------------------------------------------

    def close(self):
        """Frees the handle. Closing again does nothing."""
        if getattr(self, "_h", None) is None:
            return
        with self._lock:
            h, self._h = self._h, None
            if h is not None:
                self._lib.tavu_free(h)
            self._free_spares()

    @property
    def closed(self):
        return self._h is None

    def __enter__(self):
        self._handle()
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __reduce_ex__(self, protocol):
        # A copy would own the same handle and free it twice.
        raise TypeError("a Segmenter cannot be copied or pickled; use fork()")

    def __repr__(self):
        state = "closed" if self.closed else f"dicts={self._dicts!r}"
        return (f"<tavu.Segmenter charset={self._charset!r} {state} "
                f"rules={self._rules!r}>")

    def _handle(self):
        h = self._h
        if h is None:
            why = getattr(self, "_closed_why", None)
            raise ValueError("operation on a closed Segmenter"
                             + (f" ({why})" if why else ""))
        return h

    @contextlib.contextmanager
    def _changing(self):
        # Holds the lock for a change of dictionaries or rules, and says so:
        # a process forked in the middle of one cannot trust the handle.
        with self._lock:
            self._busy_changing = True
            try:
                yield
            finally:
                self._busy_changing = False
                self._generation += 1

    @contextlib.contextmanager
    def _configuring(self):
        # Holds the lock for a change of a setting; forks made before it
        # are stale.
        with self._lock:
            try:
                yield
            finally:
                self._generation += 1

    def _free_spares(self):
        spares, self._spares = self._spares, []
        while spares:
            self._lib.tavu_free(spares.pop().h)

    def _take_spare(self):
        """A fork of the handle, for a call made while another thread holds
        this Segmenter: one an earlier such call left, when it is of the
        present configuration, else a new one (made under the lock: the
        first overlapping call waits for the holder this once). Forks share
        the dictionaries and rules, so threads that share a Segmenter
        segment at the same time without waiting for each other."""
        generation = self._generation
        spares = self._spares
        while True:
            try:
                spare = spares.pop()
            except IndexError:
                break
            if spare.generation == generation:
                return spare
            self._lib.tavu_free(spare.h)
        with self._lock:
            h = self._lib.tavu_fork(self._handle())
            if not h:
                raise MemoryError("tavu_fork: out of memory")
            return _Spare(h, self._generation)

    def _give_back(self, spare):
        if (spare.generation == self._generation and self._h is not None
                and len(self._spares) < _MAX_SPARES):
            self._spares.append(spare)
        else:
            self._lib.tavu_free(spare.h)

    def _after_fork_in_child(self):
        # The child has only the thread that forked. A lock another thread
        # held at that moment is held for ever here: each Segmenter gets a
        # new one. A handle such a thread was using may be half-way through
        # a call; while that call only segmented, the handle's dictionaries
        # and rules are whole and a fork of it is a clean handle (the old
        # one is left unfreed, its per-text state unknown). A change of
        # dictionaries or rules cut short leaves nothing to trust: the
        # Segmenter is closed in the child.
        lock = self._lock
        # A fork in use by a thread the child lacks is lost with the thread;
        # those that wait in the list are whole.
        self._free_spares()
        if lock._is_owned():
            return  # the forking thread's own call goes on in the child
        busy = not lock.acquire(blocking=False)
        if not busy:
            lock.release()
        self._lock = threading.RLock()
        if not busy or self._h is None:
            return
        self._text = None
        self._batch = None
        if self._busy_changing:
            self._h = None
            self._busy_changing = False
            self._closed_why = ("the process forked while another thread "
                                "was changing its dictionaries or rules")
            return
        h = self._lib.tavu_fork(self._h)
        self._h = h if h else None
        if not h:
            self._closed_why = "out of memory after a fork"

    def fork(self):
        """A new Segmenter sharing this one's dictionaries and rules, with
        the same charset and settings. A fork has a lock of its own: it and
        its source may be used from different threads at the same time."""
        with self._lock:
            h = self._lib.tavu_fork(self._handle())
            if not h:
                raise MemoryError("tavu_fork: out of memory")
            new = object.__new__(Segmenter)
            new.__dict__.update(self.__dict__)
            new._h = h
            new._lock = threading.RLock()
            new._busy_changing = False
            new._text = None
            new._batch = None
            new._spares = []
            new._generation = 0
            new._dicts = list(self._dicts)
            _LIVE.add(new)
        return new

    # -- configuration -----------------------------------------------------

    @property
    def charset(self):
        return self._charset

    @property
    def dicts(self):
        """Paths of the loaded dictionaries, the one asked first last."""
        return list(self._dicts)

    @property
    def rules(self):
        """Path of the loaded rule file, or None."""
        return self._rules

    @property
    def rule_count(self):
        """Rules the rule file gave (words, pair lines, switches): 0 for a
        file of which every line was passed over (`tavu-dict check` tells
        why), -1 without rules."""
        with self._lock:
            return self._lib.tavu_rule_count(self._handle())

    @property
    def ignore(self):
        return self._ignore

    @ignore.setter
    def ignore(self, yes):
        with self._configuring():
            self._lib.tavu_set_ignore(self._handle(), 1 if yes else 0)
            self._ignore = bool(yes)

    @property
    def duality(self):
        return self._duality

    @duality.setter
    def duality(self, yes):
        with self._configuring():
            self._lib.tavu_set_duality(self._handle(), 1 if yes else 0)
            self._duality = bool(yes)

    @property
    def web(self):
        """Web text: None as the rule file says, True or False."""
        return self._web

    @web.setter
    def web(self, yes):
        with self._configuring():
            value = -1 if yes is None else (1 if yes else 0)
            self._lib.tavu_set_web(self._handle(), value)
            self._web = None if yes is None else bool(yes)

    @property
    def new_words(self):
        """New-word joining on or off."""
        return self._new_words

    @new_words.setter
    def new_words(self, yes):
        with self._configuring():
            self._lib.tavu_set_new_words(self._handle(), 1 if yes else 0)
            self._new_words = bool(yes)

    @property
    def multi(self):
        """The splitting bits (SPLIT_SHORT | ...); settable with bits or
        names."""
        return self._multi

    @multi.setter
    def multi(self, value):
        bits = parse_multi(value)
        with self._configuring():
            self._lib.tavu_set_multi(self._handle(), bits)
            self._multi = bits

    def _dict_flags(self, path, text, in_memory):
        flags = 0
        if text is None:
            text = path.lower().endswith(".txt")
        if text:
            flags |= DICT_TEXT
        mode = self._in_memory if in_memory is None else _dict_mode(in_memory)
        if mode is True:
            flags |= DICT_IN_MEMORY
        elif mode is None:
            flags |= _lib.TAVU_DICT_MAPPED
        return flags

    def add_dict(self, path, *, text=None, in_memory=None):
        """Puts a dictionary on top of the others, so it is asked first.

        text: True for a text word list, False for XDB, None to decide by
        the .txt suffix. in_memory: True, False or 'mapped' as for the
        Segmenter (default: the Segmenter's in_memory). Raises OSError naming the path when the file
        cannot be opened or is no dictionary."""
        p = _fspath(path)
        _check_readable(p)
        p, text = _recognised(p, text)
        flags = self._dict_flags(p, text, in_memory)
        with self._changing():
            h = self._handle()
            rc = self._lib.tavu_add_dict(h, os.fsencode(p), flags)
            if rc == 0:
                self._dicts.append(p)
            status = _status(self._lib, h)
        if rc != 0:
            raise _dict_error(p, flags, status)
        _warn_status(status)

    def set_dict(self, path, *, text=None, in_memory=None):
        """Replaces all dictionaries with one. When it cannot be loaded,
        OSError is raised and the old dictionaries stay."""
        p = _fspath(path)
        _check_readable(p)
        p, text = _recognised(p, text)
        flags = self._dict_flags(p, text, in_memory)
        lib = self._lib
        status = None
        with self._changing():
            h = self._handle()
            # Try it on a scratch handle first: the library releases the old
            # dictionaries before it opens the new one.
            scratch = lib.tavu_fork(None)
            if not scratch:
                raise MemoryError("tavu_fork: out of memory")
            try:
                lib.tavu_set_charset(scratch, self._charset.encode())
                ok = lib.tavu_add_dict(
                    scratch, os.fsencode(p),
                    flags & ~(DICT_IN_MEMORY | _lib.TAVU_DICT_MAPPED)) == 0
                if not ok:
                    status = _status(lib, scratch)
            finally:
                lib.tavu_free(scratch)
            if ok:
                ok = lib.tavu_set_dict(h, os.fsencode(p), flags) == 0
                self._dicts = [p] if ok else []
                status = _status(lib, h)
        if not ok:
            raise _dict_error(p, flags, status)
        _warn_status(status)

    def set_rule(self, path):
        """Loads a rule file in place of the current rules; None drops the
        rules. Raises OSError when the file cannot be opened, and ValueError
        when it holds no rule (a directory, an XDB, a text of other lines);
        the Segmenter is then without rules. Each line the library passes
        over is a RuleLineWarning ("FILE:LINE: why: line"); the rest of the
        file is used."""
        p = None if path is None else _fspath(path)
        if p is not None:
            _check_readable(p)
        with self._changing():
            h = self._handle()
            self._lib.tavu_set_rule(h, None if p is None else os.fsencode(p))
            status = _status(self._lib, h)
            code = status[0]
            if code != 0 and code < _lib.TAVU_STATUS_WARNING:
                self._lib.tavu_set_rule(h, None)
                self._rules = None
            else:
                self._rules = p
        if code == _lib.TAVU_STATUS_NO_RULE:
            raise ValueError(status[1])
        if code != 0 and code < _lib.TAVU_STATUS_WARNING:
            raise _dict_error(p, 0, status)
        for line in status[2].splitlines():
            warnings.warn(line, RuleLineWarning, stacklevel=2)

    # -- words changed at run time ---------------------------------------

    # jieba's frequencies map to tf as tavu.load_userdict maps them.
    _TF_SCALE = 0.005
    _TF_POWER = 0.85
    _DEFAULT_IDF = 11.9547675029

    def _word_bytes(self, word):
        if not isinstance(word, str):
            raise TypeError(
                f"word must be str, not {type(word).__name__}")
        data = word.encode(self._codec)
        if not data or len(data) > 240:
            raise ValueError("a word holds 1 to 240 bytes")
        return data

    def word_entry(self, word):
        """(tf, idf, attr) the dictionaries give the word, its own words
        included, or None when it is no word of them."""
        data = self._word_bytes(word)
        tf = ctypes.c_float()
        idf = ctypes.c_float()
        attr = ctypes.create_string_buffer(3)
        with self._lock:
            found = self._lib.tavu_find_word(
                self._handle(), data, len(data), ctypes.byref(tf),
                ctypes.byref(idf), attr)
        if found != 1:
            return None
        return tf.value, idf.value, attr.value.decode("ascii", "replace")

    def add_word(self, word, freq=None, tag=None, *, tf=None, idf=None):
        """Adds a word, or gives it new values, as jieba's add_word does.

        freq (jieba's count) becomes tf = 0.005 * max(freq, 1) ** 0.85, as
        load_userdict maps it; None takes suggest_freq(word), a frequency
        that makes the word one token. tf gives the tf itself instead. idf:
        default jieba's median idf. tag: the attribute (its first two
        characters), default "@". The word is this Segmenter's: forks made
        before do not see it, forks made after do."""
        data = self._word_bytes(word)
        if tf is None:
            if freq is None:
                freq = self.suggest_freq(word)
            tf = self._TF_SCALE * max(float(freq), 1.0) ** self._TF_POWER
        if idf is None:
            idf = self._DEFAULT_IDF
        attr = None if tag is None else str(tag)[:2].encode("ascii")
        with self._configuring():
            rc = self._lib.tavu_add_word(self._handle(), data, len(data),
                                         float(tf), float(idf), attr)
        if rc != 0:
            raise ValueError(f"cannot add {word!r}: tf and idf must be "
                             f"finite (or out of memory)")

    def del_word(self, word):
        """Deletes a word, as jieba's del_word does: it is no word any more,
        whatever dictionary holds it, until it is added again."""
        data = self._word_bytes(word)
        with self._configuring():
            rc = self._lib.tavu_del_word(self._handle(), data, len(data))
        if rc != 0:
            raise MemoryError("tavu_del_word: out of memory")

    def _freq_of_tf(self, tf):
        return (tf / self._TF_SCALE) ** (1.0 / self._TF_POWER)

    def suggest_freq(self, segment, tune=False):
        """The frequency that makes segment come out as jieba's
        suggest_freq would have it: a str is to be one word, a tuple or
        list of str its pieces. With tune the word gets that frequency
        (add_word; a frequency of 0 deletes it). The frequency is found by
        trying tf values on a fork, so it fits this Segmenter's
        dictionaries and rules; it is the word's own frequency when the
        cut already comes out so (for pieces: 0 when the joined word is no
        word), and for pieces also 0 when no tf of the word splits it."""
        if isinstance(segment, str):
            pieces = None
            word = segment
        else:
            pieces = [str(p) for p in segment]
            word = "".join(pieces)
        entry = self.word_entry(word)
        current = self._freq_of_tf(entry[0]) if entry else 0.0
        want = [word] if pieces is None else pieces
        trial = self.fork()
        try:
            if trial.cut(word) == want:
                freq = max(current, 1.0) if pieces is None else current
            else:
                freq = self._search_freq(trial, word, want, entry,
                                         pieces is None)
        finally:
            trial.close()
        freq = int(round(freq))
        if tune:
            if freq > 0:
                tag = entry[2] if entry else None
                self.add_word(word, freq, tag)
            else:
                self.del_word(word)
        return freq

    def _search_freq(self, trial, word, want, entry, join):
        # Doubles (to join) or halves (to split) the word's tf on the fork
        # until the cut is the wanted one. A split that never gives those
        # pieces takes the first tf at which the word stops coming out
        # whole, 0 when only deleting it does that.
        tf = entry[0] if entry else self._TF_SCALE
        first_split = None
        for _ in range(64):
            tf = tf * 2.0 if join else tf / 2.0
            trial.add_word(word, tf=tf)
            cut = trial.cut(word)
            if cut == want:
                return max(self._freq_of_tf(tf), 1.0 if join else 0.0)
            if not join and first_split is None and cut != [word]:
                first_split = tf
        if join:
            return self._freq_of_tf(entry[0]) if entry else 1.0
        if first_split is not None:
            return self._freq_of_tf(first_split)
        trial.del_word(word)
        if trial.cut(word) != [word]:
            return 0.0
        return self._freq_of_tf(entry[0]) if entry else 0.0

    # -- segmentation ------------------------------------------------------

    def _encode(self, text):
        if isinstance(text, str):
            data = text.encode(self._codec)
        elif isinstance(text, (bytes, bytearray, memoryview)):
            data = bytes(text)
        else:
            raise TypeError(
                f"text must be str or bytes, not {type(text).__name__}")
        if len(data) > MAX_TEXT_BYTES:
            raise ValueError(
                f"text of {len(data)} bytes is over the library's limit of "
                f"{MAX_TEXT_BYTES} bytes")
        return data

    def _each_batch(self, data, multi, index, consume, words_only=False,
                    bom_skipped=False):
        """Segments data and calls consume(n, batch) for each batch of n
        tokens, in the library's order, on the handle when no other thread
        holds it, else on a fork of it (_take_spare); with index, each
        token is followed by the dictionary words inside it (index mode).
        A UTF-8 byte-order mark that starts data is no text: no token is
        made of it, and the batch's shift (3 bytes, 1 character) says how
        far the offsets are to be moved to count it (bom_skipped: keep
        it)."""
        skip = 0 if bom_skipped else bom_length(data, self._codec)
        if skip:
            data = data[skip:]
        lock = self._lock
        if lock.acquire(blocking=False):
            try:
                h = self._handle()
                if self._batch is None:
                    self._batch = _Batch()
                # The handle keeps a pointer into data, not a copy.
                self._text = data
                try:
                    self._batches_on(h, self._batch, data, skip, multi, index,
                                     consume, words_only)
                finally:
                    self._text = None
            finally:
                lock.release()
            return
        spare = self._take_spare()
        try:
            if spare.batch is None:
                spare.batch = _Batch()
            self._batches_on(spare.h, spare.batch, data, skip, multi, index,
                             consume, words_only)
        finally:
            self._give_back(spare)

    def _batches_on(self, h, b, data, skip, multi, index, consume,
                    words_only):
        lib = self._lib
        if multi is not None:
            lib.tavu_set_multi(h, multi)
        lib.tavu_send_text(h, data, len(data))
        try:
            b.shift = (skip, 1 if skip else 0)
            get = lib.tavu_get_index_tokens if index else lib.tavu_get_tokens
            arg = b.words_arg if words_only else b.arg
            b.c.text_len = b.words_c.text_len = 0
            while True:
                # The library segments a whole batch in one call, without
                # the interpreter's lock (a CDLL call).
                n = get(h, arg)
                if n <= 0:
                    break
                consume(n, b)
        finally:
            lib.tavu_send_text(h, None, 0)
            if multi is not None:
                lib.tavu_set_multi(h, self._multi)

    def tokenize(self, text, *, multi=None, index=False, skip_bom=True):
        """Tokens of text, in the library's order, as Token tuples.

        multi overrides the splitting modes for this call only. index=True
        adds after each token every dictionary word of two or more
        characters inside it (index mode, for search indexes). A UTF-8
        byte-order mark that starts a UTF-8 text is skipped (the offsets
        still count it); skip_bom=False keeps it, for a piece taken from
        the middle of a text."""
        data = self._encode(text)
        bits = None if multi is None else parse_multi(multi)
        fast = _fast.speedups()
        if fast is not None:
            skip = bom_length(data, self._codec) if skip_bom else 0
            str_text = isinstance(text, str)
            return self._in_c(
                data[skip:] if skip else data, bits, fast.tokens, index,
                self._codec if str_text else None, text if str_text else data,
                Token, skip, 1 if skip else 0)
        out = []
        convert = _token_maker(text, data, self._codec)
        self._each_batch(data, bits, index,
                         lambda n, b: out.extend(convert(n, b)),
                         bom_skipped=not skip_bom)
        return out

    def _in_c(self, data, multi, call, index, *args):
        """call(handle, data, index, *args) of the C extension, with multi
        in force for the call, on the handle when no other thread holds it,
        else on a fork of it (_take_spare); the extension releases the
        interpreter's lock while the library segments a long text."""
        lock = self._lock
        if lock.acquire(blocking=False):
            try:
                return self._c_call(self._handle(), data, multi, call, index,
                                    args)
            finally:
                lock.release()
        spare = self._take_spare()
        try:
            return self._c_call(spare.h, data, multi, call, index, args)
        finally:
            self._give_back(spare)

    def _c_call(self, h, data, multi, call, index, args):
        lib = self._lib
        if multi is not None:
            lib.tavu_set_multi(h, multi)
        try:
            return call(h, data, index, *args)
        finally:
            if multi is not None:
                lib.tavu_set_multi(h, self._multi)

    def iter_tokens(self, text, *, multi=None, index=False, skip_bom=True):
        """The tokens of tokenize, made one batch at a time, so that memory
        holds a batch, not the whole list. It works on a fork of this
        Segmenter, which stays free for other calls while the iterator
        lives; the fork is freed when the iterator ends or is closed."""
        data = self._encode(text)
        bits = None if multi is None else parse_multi(multi)
        convert = _token_maker(text, data, self._codec)
        skip = bom_length(data, self._codec) if skip_bom else 0
        if skip:
            data = data[skip:]
        lib = self._lib
        f = self.fork()
        try:
            with f._lock:
                h = f._handle()
                if bits is not None:
                    lib.tavu_set_multi(h, bits)
                f._text = data
                lib.tavu_send_text(h, data, len(data))
            b = f._batch = _Batch()
            b.shift = (skip, 1 if skip else 0)
            get = lib.tavu_get_index_tokens if index else lib.tavu_get_tokens
            while True:
                with f._lock:
                    n = get(f._handle(), b.arg)
                if n <= 0:
                    break
                yield from convert(n, b)
        finally:
            f.close()

    def cut(self, text, *, multi=None, index=False):
        """The words of text as a list (str for a str text, bytes for
        bytes). Line breaks are words of their own; other blanks are not
        returned. multi overrides the splitting modes for this call only;
        index=True adds the dictionary words inside each token after it.
        A word that comes back many times is one object in the list."""
        data = self._encode(text)
        bits = None if multi is None else parse_multi(multi)
        fast = _fast.speedups()
        if fast is not None:
            skip = bom_length(data, self._codec)
            try:
                return self._in_c(
                    data[skip:] if skip else data, bits, fast.words, index,
                    self._codec if isinstance(text, str) else None)
            except UnicodeDecodeError:
                return [t.word for t in
                        self.tokenize(text, multi=multi, index=index)]
        out = []
        words = _word_maker(text, self._codec)
        try:
            self._each_batch(data, bits, index,
                             lambda n, b: out.extend(words(n, b)),
                             words_only=True)
        except UnicodeDecodeError:
            # A token whose length ends inside a character: tokenize widens
            # it to the characters it touches.
            return [t.word for t in
                    self.tokenize(text, multi=multi, index=index)]
        return out

    # -- dictionaries that change -----------------------------------------

    def reload(self):
        """Reads the dictionaries and the rule file again from their files,
        with the words added at run time kept in their places. OSError
        (the library's reason) when a file cannot be read now; the old
        words stay then."""
        with self._changing():
            h = self._handle()
            if self._lib.tavu_reload(h) != 0:
                raise OSError(self._status_text(h))

    def _status_text(self, h):
        fn = getattr(self._lib, "tavu_status_message", None)
        if fn is None:
            return "tavu_reload failed"
        fn.restype = ctypes.c_char_p
        fn.argtypes = [ctypes.c_void_p]
        return fn(h).decode("utf-8", "replace")

    @property
    def reload_check(self):
        """True: each text first checks whether a dictionary or rule file
        changed, and reads it again if so (forks made later inherit it)."""
        return getattr(self, "_reload_check", False)

    @reload_check.setter
    def reload_check(self, yes):
        with self._configuring():
            self._lib.tavu_set_reload_check(self._handle(), 1 if yes else 0)
            self._reload_check = bool(yes)

    # -- search filters --------------------------------------------------

    @property
    def search(self):
        """The search options (bits of tavu.SEARCH_OPTIONS); settable with
        bits or names ("parts,chars,fold")."""
        with self._lock:
            return self._lib.tavu_search_options(self._handle())

    @search.setter
    def search(self, value):
        bits = parse_search(value)
        with self._configuring():
            if self._lib.tavu_set_search(self._handle(), bits) != 0:
                raise ValueError(
                    "fold, pinyin and initials need the utf8 charset")

    def _search_file(self, kind, path):
        p = None if path is None else _fspath(path)
        with self._configuring():
            h = self._handle()
            rc = self._lib.tavu_set_search_file(
                h, kind, None if p is None else os.fsencode(p))
            if rc != 0:
                why = self._lib.tavu_search_file_error(h).decode(
                    "utf-8", "replace")
                if why.endswith(": cannot be read"):
                    raise OSError(errno.ENOENT, "cannot be read", p)
                raise ValueError(why)

    def set_stop_words(self, path):
        """Loads a stop-word file (one word a line) for search_tokens; None
        removes it. OSError when it cannot be read, ValueError naming the
        line when a line is not a word; the old file stays then."""
        self._search_file(_lib.STOP_WORDS, path)

    def set_synonyms(self, path):
        """Loads a synonym file (one group a line, words separated by
        commas), expanded in documents; None removes it. Errors as
        set_stop_words."""
        self._search_file(_lib.SYNONYMS, path)

    def search_tokens(self, text, *, query=False):
        """The tokens for a search index (or, with query, for a query) of
        text, after the filters of the search options and files, as
        SearchToken tuples in the library's order."""
        data = self._encode(text)
        str_text = isinstance(text, str)
        cap = 512
        pos = (ctypes.c_int32 * cap)()
        blen = (ctypes.c_int32 * cap)()
        cpos = (ctypes.c_int32 * cap)()
        clen = (ctypes.c_int32 * cap)()
        positions = (ctypes.c_int32 * cap)()
        attr = ctypes.create_string_buffer(2 * cap)
        room = 64 * 1024
        buf = ctypes.create_string_buffer(room)
        batch = _lib.TokenBatch()
        batch.cap = cap
        batch.byte_pos = pos
        batch.byte_len = blen
        batch.char_pos = cpos
        batch.char_len = clen
        batch.attr = ctypes.cast(attr, ctypes.POINTER(ctypes.c_char))
        batch.text = ctypes.cast(buf, ctypes.POINTER(ctypes.c_char))
        batch.text_cap = room
        out = []
        lib = self._lib
        with self._lock:
            h = self._handle()
            self._text = data
            lib.tavu_send_text(h, data, len(data))
            try:
                while True:
                    n = lib.tavu_get_search_tokens(
                        h, 1 if query else 0, ctypes.byref(batch), positions)
                    if n <= 0:
                        break
                    words = buf.raw[:batch.text_len].split(b"\0")
                    raw_attr = attr.raw
                    for i in range(n):
                        w = words[i]
                        if str_text:
                            w = w.decode(self._codec, "replace")
                            start, end = cpos[i], cpos[i] + clen[i]
                        else:
                            start, end = pos[i], pos[i] + blen[i]
                        out.append(SearchToken(
                            w, start, end, positions[i],
                            _attr(raw_attr[2 * i:2 * i + 2])))
            finally:
                lib.tavu_send_text(h, None, 0)
                self._text = None
        return out

    def _stats(self, data, call):
        lib = self._lib
        data = data[bom_length(data, self._codec):]
        with self._lock:
            h = self._handle()
            self._text = data
            lib.tavu_send_text(h, data, len(data))
            try:
                return call(h)
            finally:
                lib.tavu_send_text(h, None, 0)
                self._text = None

    def _stat_list(self, text, data, head):
        decode = isinstance(text, str)
        codec = self._codec
        out = []
        try:
            node = head
            while node:
                s = node.contents
                word = s.word_text or b""
                if decode:
                    word = word.decode(codec, "replace")
                # The full count: the record's 16-bit field stops at 65535.
                out.append(WordStat(word, s.weight_sum,
                                    self._lib.tavu_word_stat_count(node),
                                    _attr(s.attr)))
                node = s.next_stat
        finally:
            self._lib.tavu_free_tops(head)
        return out

    def tops(self, text, n=10, attrs=None):
        """The n words of text with the greatest summed weight, greatest
        first (n=0 or None: all). attrs: None, a filter string ('n,nr',
        '~en' for all but en) or an iterable of attribute codes."""
        if n is None:
            n = 0
        if n < 0:
            raise ValueError(f"n must be 0 or more, not {n}")
        n = min(n, MAX_TEXT_BYTES)
        data = self._encode(text)
        flt = filter_string(attrs)
        head = self._stats(
            data, lambda h: self._lib.tavu_get_tops(h, n, flt))
        return self._stat_list(text, data, head)

    def words(self, text, attrs=None):
        """The distinct words of text that pass attrs (see tops), in order of
        first appearance, with their summed weights and counts."""
        data = self._encode(text)
        flt = filter_string(attrs)
        head = self._stats(data, lambda h: self._lib.tavu_get_words(h, flt))
        return self._stat_list(text, data, head)

    def has_word(self, text, attrs):
        """True when some word of text passes attrs (see tops). Without a
        filter (None or an empty one) nothing passes."""
        data = self._encode(text)
        flt = filter_string(attrs)
        return bool(self._stats(
            data, lambda h: self._lib.tavu_has_word(h, flt)))


# Forks a Segmenter keeps for calls that overlap: as many as threads are
# likely to share it at once; a call beyond them frees its fork after use.
_MAX_SPARES = 16


class _Spare:
    """A fork of a Segmenter's handle, the configuration it was made at,
    and its token arrays (made on first use)."""

    __slots__ = ("h", "generation", "batch")

    def __init__(self, h, generation):
        self.h = h
        self.generation = generation
        self.batch = None


class _Batch:
    """A tavu_token_batch and its arrays, filled call after call, with views
    that turn a batch into Python values without a call per token."""

    SIZE = 1 << 15

    def __init__(self):
        size = self.SIZE
        text_size = max(8 * size, _lib.TOKEN_TEXT_MIN)
        bufs = self._bufs = [bytearray(4 * size) for _ in range(5)]
        bufs.append(bytearray(2 * size))
        bufs.append(bytearray(text_size))
        pos, len_, idf, cpos, clen, attr, text = bufs
        i32 = ctypes.c_int32 * size
        self.arrays = [i32.from_buffer(pos), i32.from_buffer(len_),
                       (ctypes.c_float * size).from_buffer(idf),
                       i32.from_buffer(cpos), i32.from_buffer(clen),
                       (ctypes.c_char * (2 * size)).from_buffer(attr),
                       (ctypes.c_char * text_size).from_buffer(text)]
        a = self.arrays
        self.c = _lib.TokenBatch(
            size, a[0], a[1], a[2], ctypes.cast(a[5], ctypes.POINTER(
                ctypes.c_char)), a[3], a[4],
            ctypes.cast(a[6], ctypes.POINTER(ctypes.c_char)), text_size, 0)
        self.arg = ctypes.byref(self.c)
        # Only the token text (and the lengths that check it), for cut: no
        # offsets to count.
        self.words_c = _lib.TokenBatch(
            size, None, a[1], None, None, None, None, self.c.text,
            text_size, 0)
        self.words_arg = ctypes.byref(self.words_c)
        self.pos_view = memoryview(pos).cast("i")
        self.len_view = memoryview(len_).cast("i")
        self.idf_view = memoryview(idf).cast("f")
        self.char_pos_view = memoryview(cpos).cast("i")
        self.char_len_view = memoryview(clen).cast("i")
        # An attribute's two bytes as one number, looked up in _ATTR_CODES.
        self.attr_view = memoryview(attr).cast("H")
        self.text = memoryview(text)
        # Bytes and characters to add to the offsets: a byte-order mark
        # left out of the text the library was given.
        self.shift = (0, 0)

    def joined(self):
        """The batch's token bytes, each followed by a zero but the last."""
        return self.text[:max(self.c.text_len, self.words_c.text_len) - 1]


class _AttrCodes(dict):
    """Attribute codes by the number _Batch.attr_view gives for them."""

    def __missing__(self, key):
        code = key.to_bytes(2, sys.byteorder).rstrip(b"\0").decode("latin-1")
        self[key] = code
        return code


_ATTR_CODES = _AttrCodes()
_new_token = partial(tuple.__new__, Token)


def _word_maker(text, codec):
    """A function (n, batch) -> the words of the batch. The token bytes come
    joined by zeros; they are decoded and split at once, and each distinct
    word is kept once (the same object for all of its occurrences). A
    token whose length ends inside a character cannot be decoded: the
    function raises UnicodeDecodeError."""
    seen = {}
    keep = seen.setdefault

    def by_lengths(n, b):
        # The zeros between tokens split them only while no token holds a
        # zero byte, which the library promises; should one, the lengths
        # cut them, so no word or offset after it shifts.
        joined = bytes(b.joined())
        parts, at = [], 0
        for length in b.len_view[:n].tolist():
            parts.append(joined[at:at + length])
            at += length + 1
        return parts

    if not isinstance(text, str):
        def words(n, b):
            if n == 0:
                return []
            parts = bytes(b.joined()).split(b"\0")
            if len(parts) != n:
                parts = by_lengths(n, b)
            return map(keep, parts, parts)
    else:
        def words(n, b):
            if n == 0:
                return []
            parts = str(b.joined(), codec).split("\0")
            if len(parts) != n:
                parts = [str(p, codec) for p in by_lengths(n, b)]
            return map(keep, parts, parts)
    return words


def _token_maker(text, data, codec):
    """A function (n, batch) -> the batch's Token tuples, for text."""
    words = _word_maker(text, codec)
    str_text = isinstance(text, str)

    def convert(n, b):
        if b.shift[0]:
            return shifted(n, b, b.shift[1] if str_text else b.shift[0])
        if str_text:
            starts = b.char_pos_view[:n].tolist()
            ends = map(add, starts, b.char_len_view[:n].tolist())
            try:
                ws = words(n, b)
            except UnicodeDecodeError:
                # A length that ends inside a character: the token is the
                # characters it touches.
                starts2 = b.char_pos_view[:n].tolist()
                ws = map(text.__getitem__, map(slice, starts2, map(
                    add, starts2, b.char_len_view[:n].tolist())))
        else:
            starts = b.pos_view[:n].tolist()
            ends = map(add, starts, b.len_view[:n].tolist())
            ws = words(n, b)
        return list(map(_new_token, zip(
            ws, starts, ends, b.idf_view[:n].tolist(),
            map(_ATTR_CODES.__getitem__, b.attr_view[:n].tolist()))))

    def shifted(n, b, by):
        shift, b.shift = b.shift, (0, 0)
        try:
            return [t._replace(start=t.start + by, end=t.end + by)
                    for t in convert(n, b)]
        finally:
            b.shift = shift
    return convert


_ATTRS = {}


def _attr(raw):
    a = _ATTRS.get(raw)
    if a is None:
        a = _ATTRS[raw] = raw.rstrip(b"\0").decode("latin-1")
    return a


class RuleLineWarning(UserWarning):
    """A line of a rule file that the library passed over or read otherwise
    than written: "FILE:LINE: why: line"."""


def _status(lib, h):
    """(code, message, details) of the handle's status."""
    code = lib.tavu_status(h)
    msg = (lib.tavu_status_message(h) or b"").decode("utf-8", "replace")
    details = (lib.tavu_status_details(h) or b"").decode("utf-8", "replace")
    return code, msg, details


def _warn_status(status):
    """A warning of the library (a load that passed something over)."""
    if status is not None and status[0] >= _lib.TAVU_STATUS_WARNING:
        warnings.warn(status[1], RuntimeWarning, stacklevel=3)


def _recognised(path, text):
    """A jieba dictionary ("word [freq] [tag]") is converted to a text word
    list first, as tavu-dict import --from jieba does; (path, text) to
    load."""
    if text is False or (text is None and not path.endswith(".txt")):
        return path, text
    loaded, as_text = _loadable(path)
    if loaded != path:
        return loaded, True
    return path, text


# The errno of a failed load, by status code.
_ERRNO_OF = {
    _lib.TAVU_STATUS_NOT_FOUND: errno.ENOENT,
    _lib.TAVU_STATUS_UNREADABLE: errno.EACCES,
    _lib.TAVU_STATUS_OUT_OF_MEMORY: errno.ENOMEM,
}


def _dict_error(path, flags, status=None):
    """OSError for a failed load, with the library's reason:
    "[Errno 22] not an XDB dictionary (no XDB header): '<path>'"."""
    if status is None or not status[1]:
        reason = ("cannot read the word list" if flags & DICT_TEXT
                  else "cannot be loaded")
        return OSError(errno.EINVAL, reason, path)
    code, msg = status[0], status[1]
    prefix = f"{path}: "
    reason = msg[len(prefix):] if msg.startswith(prefix) else msg
    if code == _lib.TAVU_STATUS_OUT_OF_MEMORY:
        return MemoryError(msg)
    return OSError(_ERRNO_OF.get(code, errno.EINVAL), reason, path)
