# SPDX-License-Identifier: MIT
"""The default segmenter and the jieba-style functions over it.

Every thread gets its own default Segmenter, made on first use from the
default data (UTF-8) plus whatever set_dictionary and load_userdict have
configured, so the module functions may be called from any thread. The
configuration is shared: a user dictionary loaded in one thread is used by
the default segmenters of all threads from their next call on.

The default segmenters search their XDB dictionary through its image in
the private cache directory, mapped and shared by every thread and process
(the first use writes it: about the time of one load into memory); where
no image can be written the file is searched in place, at about a third of
the speed.
"""

import os
import threading

from ._files import (_check_readable, _fspath, _read_lines, _write_stable,
                     convert_jieba_userdict)
from ._segmenter import Segmenter

# jieba's full mode (cut_all=True) and search mode (cut_for_search) both
# come from the library's index mode here: each word of the segmentation
# followed by every dictionary word of two or more characters inside it,
# in the order of their ends. How that differs from jieba:
# - full mode: jieba lists every dictionary word anywhere in the sentence,
#   also words that straddle two words of the segmentation (for 研究生命
#   起源, cut here as 研究/生命/起源, it also gives 研究生); index mode
#   keeps to the words inside each word of the segmentation, and keeps the
#   segmentation's own words (names, numbers, unknown characters) too;
# - search mode: jieba adds only the two- and three-character words inside
#   a longer word, before it; index mode adds words of every length (浦东新区
#   inside 上海市浦东新区), after the word that holds them.
# So the two give the same list here.

_lock = threading.Lock()


def _new_lock_after_fork():
    # Another thread may have held it when the process forked.
    global _lock
    _lock = threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_new_lock_after_fork)

_generation = 0
_main_dict = None  # set_dictionary's path, None for the default
# Text dictionaries pushed on top and words changed at run time, in
# order: a path, ("add", word, tf, idf, tag) or ("del", word).
_user_dicts = []
_local = threading.local()


def default_segmenter():
    """This thread's default Segmenter, made on first use.

    Raises FileNotFoundError when the default data cannot be found."""
    seg = getattr(_local, "segmenter", None)
    if seg is not None and _local.generation == _generation \
            and not seg.closed:
        return seg
    with _lock:
        generation, main, user = _generation, _main_dict, list(_user_dicts)
    new = Segmenter(dicts=None if main is None else [main])
    try:
        for change in user:
            if isinstance(change, tuple):
                _replay_word(new, change)
            else:
                new.add_dict(change, text=True)
    except BaseException:
        new.close()
        raise
    if seg is not None:
        seg.close()
    _local.segmenter = new
    _local.generation = generation
    return new


def _reconfigure(change):
    global _generation
    with _lock:
        current = getattr(_local, "generation", None) == _generation
        change()
        _generation += 1
        return current


def set_dictionary(dictionary_path):
    """Use this dictionary (XDB, or a text word list ending in .txt) instead
    of the default one; user dictionaries loaded before stay on top."""
    path = os.path.abspath(_fspath(dictionary_path))
    _check_readable(path)

    def change():
        global _main_dict
        _main_dict = path

    _reconfigure(change)


def load_userdict(f, format="jieba"):
    """Pushes a user dictionary on the default segmenter (of every thread).

    f: a path or a file object. format "jieba" (the default) reads jieba's
    "word [freq] [tag]" lines, UTF-8, and converts them; format "tavu" takes
    a libtavu text dictionary ("word tf idf attr") as it is, from a path.
    Raises OSError when the dictionary cannot be read or loaded."""
    if format == "jieba":
        path = _write_stable(convert_jieba_userdict(_read_lines(f)))
    elif format == "tavu":
        if hasattr(f, "read"):
            raise TypeError("format='tavu' takes a path, not a file object")
        path = os.path.abspath(_fspath(f))
    else:
        raise ValueError(f"format must be 'jieba' or 'tavu', not {format!r}")
    seg = default_segmenter()
    seg.add_dict(path, text=True)

    def change():
        _user_dicts.append(path)

    if _reconfigure(change):
        # This thread's segmenter already holds the new dictionary.
        _local.generation = _generation


def _replay_word(seg, change):
    if change[0] == "add":
        _, word, tf, idf, tag = change
        seg.add_word(word, tag=tag, tf=tf, idf=idf)
    else:
        seg.del_word(change[1])


def _record_word(change):
    # Applied to this thread's segmenter, and kept so that the segmenters
    # of other threads (and later ones) get the same words.
    _replay_word(default_segmenter(), change)

    def record():
        _user_dicts.append(change)

    if _reconfigure(record):
        _local.generation = _generation


def add_word(word, freq=None, tag=None):
    """Adds a word to the default segmenter, as jieba.add_word: freq maps
    to tf as load_userdict maps it (None: suggest_freq(word), a frequency
    that keeps the word whole), tag is the attribute."""
    seg = default_segmenter()
    if freq is None:
        freq = seg.suggest_freq(word)
    tf = seg._TF_SCALE * max(float(freq), 1.0) ** seg._TF_POWER
    _record_word(("add", word, tf, seg._DEFAULT_IDF, tag))


def del_word(word):
    """Deletes a word from the default segmenter, as jieba.del_word: it is
    no word any more, whatever dictionary holds it."""
    default_segmenter()._word_bytes(word)
    _record_word(("del", word))


def suggest_freq(segment, tune=False):
    """As jieba.suggest_freq: the frequency that makes segment (a str) one
    word, or (a tuple of str) come out in those pieces, on the default
    segmenter; with tune it is given to the word (0 deletes it)."""
    seg = default_segmenter()
    freq = seg.suggest_freq(segment)
    if tune:
        word = segment if isinstance(segment, str) else "".join(segment)
        if freq > 0:
            entry = seg.word_entry(word)
            tf = seg._TF_SCALE * max(float(freq), 1.0) ** seg._TF_POWER
            _record_word(("add", word, tf, seg._DEFAULT_IDF,
                          entry[2] if entry else None))
        else:
            _record_word(("del", word))
    return freq


def _reset():
    """Forgets the configuration and this thread's segmenter (for tests)."""

    def change():
        global _main_dict
        _main_dict = None
        _user_dicts.clear()

    _reconfigure(change)
    seg = getattr(_local, "segmenter", None)
    if seg is not None:
        seg.close()
        _local.segmenter = None


def _text_of(sentence):
    # Only text is segmented: None or a number is a caller's mistake, not
    # a sentence to cut into its repr.
    if isinstance(sentence, (bytes, bytearray, memoryview)):
        return bytes(sentence)
    if isinstance(sentence, str):
        return sentence
    raise TypeError(
        f"sentence must be str or bytes, not {type(sentence).__name__}")


def lcut(sentence, cut_all=False, HMM=True):
    """The words of sentence as a list. HMM is accepted and ignored."""
    return default_segmenter().cut(_text_of(sentence), multi=0,
                                   index=bool(cut_all))


def cut(sentence, cut_all=False, HMM=True):
    """An iterator over the words of sentence (computed at once, so two
    iterators never share the segmenter's state)."""
    return iter(lcut(sentence, cut_all=cut_all, HMM=HMM))


def lcut_for_search(sentence, HMM=True):
    """The words of sentence and every dictionary word inside each of
    them, for search indexes (see the note on jieba's modes above)."""
    return default_segmenter().cut(_text_of(sentence), multi=0, index=True)


def cut_for_search(sentence, HMM=True):
    return iter(lcut_for_search(sentence, HMM=HMM))


def tokenize(unicode_sentence, mode="default", HMM=True):
    """(word, start, end) triples as jieba gives them; mode 'search' adds
    the dictionary words inside each word after it (index mode).
    Segmenter.tokenize gives weight and attribute too."""
    if mode not in ("default", "search"):
        raise ValueError(f"mode must be 'default' or 'search', not {mode!r}")
    # Made one batch at a time on a fork of the default segmenter, so a
    # long text never has all of its tokens in memory at once.
    tokens = default_segmenter().iter_tokens(
        _text_of(unicode_sentence), multi=0, index=mode == "search")
    return ((t.word, t.start, t.end) for t in tokens)
