# SPDX-License-Identifier: MIT
"""The rest of jieba's module interface, so that a jieba program runs after
changing only its import (`import tavu as jieba`, `import tavu.posseg as
pseg`): Tokenizer and the default one, dt; get_FREQ, initialize,
get_dict_file, setLogLevel, user_word_tag_tab; enable_parallel and
disable_parallel; jieba's keywords (HMM,
use_paddle) with a warning where they mean nothing here.

A Tokenizer is a Segmenter of its own, made on first use (initialize) from
its dictionary: None for the default data, else a path to an XDB file, a
libtavu text dictionary ("word tf idf attr") or a jieba dictionary ("word
[freq] [tag]" lines, converted as load_userdict converts them). dt is the
default Tokenizer: its methods are the module functions, which work on the
default segmenter of each thread (tavu._default).

enable_parallel(n) cuts long texts in n threads: the text is split after
line breaks into n pieces, each piece is cut on a fork of the segmenter
(forks share the dictionaries; the library runs without the interpreter's
lock) and the words are joined in the order of the pieces. Line breaks end
every run of the library, so the words are the ones of one call.
"""

import concurrent.futures
import io
import logging
import os
import threading
import time
import warnings

from . import _default, _lib
from ._default import _text_of
from ._files import (_fields, _fspath, _list_kind, _loadable, _number,
                     _read_lines, _write_stable, convert_jieba_userdict)
from ._segmenter import Segmenter

__all__ = ["Tokenizer", "dt", "get_FREQ", "initialize", "get_dict_file",
           "setLogLevel", "user_word_tag_tab", "enable_parallel",
           "disable_parallel", "enable_paddle",
           "JiebaOptionWarning", "DEFAULT_DICT"]

DEFAULT_DICT = None

default_logger = logging.getLogger("tavu")


def setLogLevel(log_level):
    """As jieba.setLogLevel: the level of the "tavu" logger, which tells
    (at DEBUG) when a Tokenizer loads its dictionary and how long it took."""
    default_logger.setLevel(log_level)


class JiebaOptionWarning(UserWarning):
    """A jieba option that means nothing here was given (HMM=True,
    use_paddle=True); the call is done without it."""


# An explicit HMM=True is told about; left out, or False, it is what tavu
# does anyway (characters no dictionary word covers come out one by one).
_HMM_UNSET = object()


def _check_options(HMM=_HMM_UNSET, use_paddle=False, stacklevel=3):
    if use_paddle:
        warnings.warn(
            "tavu has no paddle mode: use_paddle=True is ignored and the "
            "text is cut with the dictionaries", JiebaOptionWarning,
            stacklevel=stacklevel)
    if HMM is not _HMM_UNSET and HMM:
        warnings.warn(
            "tavu has no HMM: HMM=True is ignored, characters that no "
            "dictionary word covers come out one by one "
            "(Segmenter(new_words=True) joins likely new words)",
            JiebaOptionWarning, stacklevel=stacklevel)


def enable_paddle():
    """jieba's switch to its paddle model, which tavu does not have: a
    warning, and nothing changes."""
    warnings.warn("tavu has no paddle mode: enable_paddle() does nothing",
                  JiebaOptionWarning, stacklevel=2)


# -- dictionaries in jieba's format ------------------------------------------

def _tags_of(lines):
    """{word: tag} of the jieba lines that convert_jieba_userdict keeps."""
    tags = {}
    for line in lines:
        fields = _fields(line.rstrip("\n"))
        if not fields:
            continue
        word, rest = fields[0], fields[1:]
        if rest and _number(rest[0]) is not None:
            rest.pop(0)
        tag = rest.pop(0) if rest and _number(rest[0]) is None else None
        if tag and not rest and word[0] not in ";#":
            tags[word] = tag
    return tags


def _abs(path):
    return os.path.abspath(_fspath(path))


# -- parallel cutting --------------------------------------------------------

_pool = None
_workers = 0
# Texts shorter than this (characters or bytes) are cut in one piece: below
# it the threads cost more than they save.
PARALLEL_MIN = 1 << 15


def enable_parallel(processnum=None):
    """Cuts long texts of the module functions (cut, lcut, cut_for_search,
    lcut_for_search, posseg.cut, posseg.lcut, and dt's and posseg.dt's
    methods) in processnum threads (default: the number of CPUs), each on
    a fork of the segmenter. The words are the same as without."""
    global _pool, _workers
    n = (os.cpu_count() or 1) if processnum is None else int(processnum)
    if n < 1:
        raise ValueError(f"processnum must be 1 or more, not {processnum!r}")
    disable_parallel()
    _pool = concurrent.futures.ThreadPoolExecutor(
        n, thread_name_prefix="tavu-parallel")
    _workers = n


def disable_parallel():
    """Back to cutting in the calling thread."""
    global _pool, _workers
    pool, _pool, _workers = _pool, None, 0
    if pool is not None:
        pool.shutdown(wait=True)


def _pool_after_fork():
    # The pool's threads are not in the child; it gets a pool of its own.
    global _pool
    if _pool is not None:
        _pool = concurrent.futures.ThreadPoolExecutor(
            _workers, thread_name_prefix="tavu-parallel")


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_pool_after_fork)


def _pieces(text, n):
    """text split after line breaks into at most n pieces of about equal
    length. A piece never starts with a byte-order mark (the segmenter
    skips one at the start of its text, never further in)."""
    nl, bom = ("\n", "\ufeff") if isinstance(text, str) else \
        (b"\n", b"\xef\xbb\xbf")
    size = len(text)
    out = []
    start = 0
    for k in range(1, n):
        cut = text.find(nl, max(start, size * k // n))
        while cut >= 0 and text.startswith(bom, cut + 1):
            cut = text.find(nl, cut + 1)
        if cut < 0 or cut + 1 >= size:
            break
        out.append(text[start:cut + 1])
        start = cut + 1
    out.append(text[start:])
    return out


def _run(seg, text, work):
    """work(segmenter, text) -> list, on pieces in the pool when parallel
    cutting is on and the text is long, joined in order."""
    pool, n = _pool, _workers
    if pool is None or n < 2 or len(text) < PARALLEL_MIN:
        return work(seg, text)
    pieces = _pieces(text, n)
    if len(pieces) < 2:
        return work(seg, text)
    forks = [seg.fork() for _ in pieces]
    try:
        parts = list(pool.map(work, forks, pieces))
    finally:
        for f in forks:
            f.close()
    out = parts[0]
    for p in parts[1:]:
        out.extend(p)
    return out


# -- Tokenizer -------------------------------------------------------------

class _FreqView:
    """jieba's Tokenizer.FREQ as far as a lookup goes: FREQ.get(word),
    FREQ[word], word in FREQ. The words cannot be listed (they are in the
    dictionary files, not in a Python dict)."""

    def __init__(self, tokenizer):
        self._tokenizer = tokenizer

    def get(self, word, default=None):
        return self._tokenizer.get_FREQ(word, default)

    def __getitem__(self, word):
        freq = self.get(word)
        if freq is None:
            raise KeyError(word)
        return freq

    def __contains__(self, word):
        return self.get(word) is not None

    def __iter__(self):
        raise TypeError("tavu's FREQ looks words up; it cannot list them "
                        "(tavu-dict dump lists a dictionary)")

    __len__ = __iter__


class Tokenizer:
    """jieba's Tokenizer over a Segmenter of its own.

    dictionary: None for the default data, or the path of an XDB file, a
    libtavu text dictionary or a jieba dictionary. Loaded on first use or
    by initialize(). segmenter() gives the Segmenter, for everything else
    the library does."""

    def __init__(self, dictionary=DEFAULT_DICT):
        self.lock = threading.RLock()
        self.dictionary = dictionary if dictionary == DEFAULT_DICT \
            else _abs(dictionary)
        self.user_word_tag_tab = {}
        self.initialized = False
        self._tmp_dir = None
        self._cache_file = None
        self._seg = None

    # jieba's cache places, which mean nothing here: the library keeps its
    # caches (dictionary images, converted lists) in the private cache
    # directory under TMPDIR.
    def _cache_place(name):
        def get(self):
            return getattr(self, "_" + name)

        def put(self, value):
            if value is not None:
                warnings.warn(
                    f"tavu does not use {name}: dictionary caches are kept "
                    f"under $TMPDIR (TMPDIR chooses the place)",
                    JiebaOptionWarning, stacklevel=2)
            setattr(self, "_" + name, value)

        return property(get, put)

    tmp_dir = _cache_place("tmp_dir")
    cache_file = _cache_place("cache_file")
    del _cache_place

    def __repr__(self):
        return f"<Tokenizer dictionary={self.dictionary!r}>"

    def __reduce__(self):
        raise TypeError(
            "a Tokenizer cannot be pickled: the words added to it would not "
            "come along; give a worker the dictionary's path and make a "
            "Tokenizer there (tavu.dt and the module functions pickle by "
            "name)")

    def _make(self):
        if self.dictionary == DEFAULT_DICT:
            return Segmenter()
        path, text = _loadable(self.dictionary)
        seg = Segmenter(dicts=[])
        try:
            seg.add_dict(path, text=text)
        except BaseException:
            seg.close()
            raise
        return seg

    def initialize(self, dictionary=None):
        """Loads the dictionary now (a new one when given)."""
        with self.lock:
            if dictionary:
                path = _abs(dictionary)
                if path == self.dictionary and self.initialized:
                    return
                self.dictionary = path
                self._drop()
            if self.initialized:
                return
            began = time.monotonic()
            default_logger.debug("loading the dictionary %s",
                                 self.dictionary or "(default)")
            self._seg = self._make()
            self.initialized = True
            default_logger.debug("dictionary loaded in %.3f s",
                                 time.monotonic() - began)

    def check_initialized(self):
        if not self.initialized:
            self.initialize()

    def _drop(self):
        seg, self._seg = self._seg, None
        self.initialized = False
        if seg is not None:
            seg.close()

    def segmenter(self):
        """The Segmenter this Tokenizer cuts with."""
        with self.lock:
            self.check_initialized()
            return self._seg

    def set_dictionary(self, dictionary_path):
        """Another dictionary, loaded on the next use; words added before
        are gone with the old one (as in jieba)."""
        path = _abs(dictionary_path)
        if not os.path.isfile(path):
            raise FileNotFoundError(2, "no such dictionary file", path)
        with self.lock:
            self.dictionary = path
            self._drop()

    def get_dict_file(self):
        """The dictionary file, opened for reading in binary (for the
        default data: its XDB file)."""
        path = self.dictionary
        if path == DEFAULT_DICT:
            path = _lib.default_data("utf8")[0]
        return open(path, "rb")

    # -- cutting -----------------------------------------------------------

    def _cut_list(self, sentence, cut_all):
        text = _text_of(sentence)
        index = bool(cut_all)
        return _run(self.segmenter(), text,
                    lambda seg, t: seg.cut(t, multi=0, index=index))

    def lcut(self, sentence, cut_all=False, HMM=_HMM_UNSET,
             use_paddle=False):
        """The words of sentence; cut_all: index mode (see tavu._default
        for how it compares with jieba's full mode)."""
        _check_options(HMM, use_paddle)
        return self._cut_list(sentence, cut_all)

    def cut(self, sentence, cut_all=False, HMM=_HMM_UNSET,
            use_paddle=False):
        _check_options(HMM, use_paddle)
        return iter(self._cut_list(sentence, cut_all))

    def lcut_for_search(self, sentence, HMM=_HMM_UNSET):
        _check_options(HMM)
        return self._cut_list(sentence, True)

    def cut_for_search(self, sentence, HMM=_HMM_UNSET):
        _check_options(HMM)
        return iter(self._cut_list(sentence, True))

    def tokenize(self, unicode_sentence, mode="default", HMM=_HMM_UNSET):
        """(word, start, end) triples; mode 'search' adds the dictionary
        words inside each word after it."""
        _check_options(HMM)
        if mode not in ("default", "search"):
            raise ValueError(
                f"mode must be 'default' or 'search', not {mode!r}")
        tokens = self.segmenter().iter_tokens(
            _text_of(unicode_sentence), multi=0, index=mode == "search")
        return ((t.word, t.start, t.end) for t in tokens)

    # -- words -------------------------------------------------------------

    def get_FREQ(self, k, d=None):
        """The jieba frequency of word k (its tf mapped back as
        load_userdict maps frequencies to tf), d when k is no word."""
        seg = self.segmenter()
        entry = seg.word_entry(k)
        if entry is None:
            return d
        return int(round(seg._freq_of_tf(entry[0])))

    @property
    def FREQ(self):
        return _FreqView(self)

    def add_word(self, word, freq=None, tag=None):
        """As jieba: freq None takes suggest_freq(word), 0 deletes the
        word; tag is kept in user_word_tag_tab (and is the word's
        attribute, its first two letters)."""
        if freq is not None:
            freq = int(freq)
        if tag:
            self.user_word_tag_tab[word] = tag
        if freq == 0:
            self._del_word(word)
        else:
            self._add_word(word, freq, tag)

    def _add_word(self, word, freq, tag):
        self.segmenter().add_word(word, freq, tag)

    def del_word(self, word):
        self._del_word(word)

    def _del_word(self, word):
        self.segmenter().del_word(word)

    def suggest_freq(self, segment, tune=False):
        """The frequency that keeps segment (a str) whole or cuts it into
        the pieces of a tuple, found on this tokenizer's dictionaries;
        with tune it is set (0 deletes the word). Returns it."""
        return self.segmenter().suggest_freq(segment, tune=tune)

    def load_userdict(self, f, format="jieba"):
        """A user dictionary on top: jieba's "word [freq] [tag]" lines
        (UTF-8, a path or a file object), or with format "tavu" a libtavu
        text dictionary (a path). Tags go to user_word_tag_tab."""
        if format == "tavu":
            self._load_tavu(f)
            return
        if format != "jieba":
            raise ValueError(
                f"format must be 'jieba' or 'tavu', not {format!r}")
        lines = _read_lines(f)
        self._load_jieba(lines)
        self.user_word_tag_tab.update(_tags_of(lines))

    def _load_tavu(self, f):
        if hasattr(f, "read"):
            raise TypeError("format='tavu' takes a path, not a file object")
        self.segmenter().add_dict(_abs(f), text=True)

    def _load_jieba(self, lines):
        path = _write_stable(convert_jieba_userdict(lines))
        self.segmenter().add_dict(path, text=True)


class _DefaultTokenizer(Tokenizer):
    """dt: the Tokenizer of the module functions. It cuts with the default
    segmenter of the calling thread; words, user dictionaries and
    set_dictionary apply to the default segmenters of every thread."""

    # The jieba dictionaries given to set_dictionary, by the path of their
    # conversion: dictionary and get_dict_file name the file given.
    _given = {}

    def __repr__(self):
        return f"<Tokenizer dictionary={self.dictionary!r}>"

    def __reduce__(self):
        # Pickled as the default configuration (set_dictionary's path, the
        # user dictionaries and words, in order), so that the module
        # functions (its bound methods) go to worker processes, forked or
        # started afresh: pool.map(tavu.lcut, lines).
        with _default._lock:
            config = (_default._main_dict, list(_default._user_dicts))
        return _default_tokenizer, (config, dict(self._given),
                                    dict(self.user_word_tag_tab))

    @property
    def dictionary(self):
        main = _default._main_dict
        return self._given.get(main, main)

    @dictionary.setter
    def dictionary(self, value):
        pass  # set through set_dictionary

    @property
    def initialized(self):
        return True

    @initialized.setter
    def initialized(self, value):
        pass

    def initialize(self, dictionary=None):
        """Makes the calling thread's default segmenter now (a new
        dictionary first when given)."""
        if dictionary:
            self.set_dictionary(dictionary)
        began = time.monotonic()
        _default.default_segmenter()
        default_logger.debug("default segmenter ready in %.3f s",
                             time.monotonic() - began)

    def _drop(self):
        pass

    def segmenter(self):
        return _default.default_segmenter()

    def set_dictionary(self, dictionary_path):
        """Every thread's default segmenter uses this dictionary (XDB, a
        libtavu text dictionary ending in .txt, or a jieba dictionary)
        from its next call on; user dictionaries loaded before stay."""
        given = path = _abs(dictionary_path)
        if os.path.isfile(path) and _list_kind(path) == "jieba":
            path = _write_stable(convert_jieba_userdict(_read_lines(path)))
            self._given[path] = given
        _default.set_dictionary(path)

    def _add_word(self, word, freq, tag):
        _default.add_word(word, freq, tag)

    def _del_word(self, word):
        _default.del_word(word)

    def suggest_freq(self, segment, tune=False):
        return _default.suggest_freq(segment, tune=tune)

    def _load_tavu(self, f):
        _default.load_userdict(f, format="tavu")

    def _load_jieba(self, lines):
        _default.load_userdict(io.StringIO("\n".join(lines) + "\n"))


dt = _DefaultTokenizer()


def _default_tokenizer(config, given, tags):
    """dt, with the default configuration of the process that pickled it."""
    main, user = config
    with _default._lock:
        same = (_default._main_dict, _default._user_dicts) == (main, user)
    if not same:
        def change():
            _default._main_dict = main
            _default._user_dicts[:] = user

        _default._reconfigure(change)
    dt._given.update(given)
    dt.user_word_tag_tab.update(tags)
    return dt

user_word_tag_tab = dt.user_word_tag_tab

get_FREQ = dt.get_FREQ
get_dict_file = dt.get_dict_file
initialize = dt.initialize
set_dictionary = dt.set_dictionary
load_userdict = dt.load_userdict
add_word = dt.add_word
del_word = dt.del_word
suggest_freq = dt.suggest_freq
cut = dt.cut
lcut = dt.lcut
cut_for_search = dt.cut_for_search
lcut_for_search = dt.lcut_for_search
tokenize = dt.tokenize
