# SPDX-License-Identifier: MIT
"""Segmenting Dask collections: bags of texts, columns of dataframes.

    >>> import dask.bag as db
    >>> import tavu.dask
    >>> words = tavu.dask.cut(db.from_sequence(texts, npartitions=64))
    >>> words.compute()                   # one list of words a text
    >>> df["words"] = tavu.dask.cut(df["text"])  # a dask dataframe column

Each worker process (each worker thread, with several threads a worker)
makes its own Segmenter the first time one of its tasks needs it and keeps
it for every later task of the same settings: the tasks carry only the
settings (paths, charset, modes), never a Segmenter or a dictionary. The
dictionary is opened on the worker from its path, so the path must name the
same file on every machine (the default data, or a file every worker can
read). Mapped from its image (the default) a dictionary opens in
milliseconds once the image exists, and all the processes of a machine
share its pages; in_memory=False searches it in place, in_memory=True
loads a copy into a worker that finds no image.

The functions need Dask (Debian's python3-dask, and python3-distributed for
a cluster); importing tavu.dask without Dask raises ImportError.
"""

import threading

import dask.bag
import dask.dataframe

from ._segmenter import Segmenter

__all__ = ["cut", "tokenize", "segmenter"]

# Segmenters of this process, by thread and settings. A Segmenter runs one
# call at a time, so each worker thread has its own.
_local = threading.local()
_made = [0]  # Segmenters made in this process, for the tests
_made_lock = threading.Lock()


def _key(settings):
    items = []
    for name, value in sorted(settings.items()):
        if isinstance(value, list):
            value = tuple(value)
        items.append((name, value))
    return tuple(items)


def segmenter(**settings):
    """The Segmenter of this worker thread for settings (the arguments of
    Segmenter: dicts, rules, charset, ignore, duality, multi, in_memory),
    made on the first call and kept."""
    cache = getattr(_local, "segmenters", None)
    if cache is None:
        cache = _local.segmenters = {}
    key = _key(settings)
    seg = cache.get(key)
    if seg is None:
        seg = cache[key] = Segmenter(**settings)
        with _made_lock:
            _made[0] += 1
    return seg


def made():
    """How many Segmenters this process has made."""
    return _made[0]


def _cut_texts(texts, settings, index):
    seg = segmenter(**settings)
    return [seg.cut(t, index=index) for t in texts]


def _tokenize_texts(texts, settings, index):
    seg = segmenter(**settings)
    return [[(t.word, t.start, t.end, t.weight, t.attr)
             for t in seg.tokenize(x, index=index)] for x in texts]


def _apply(collection, work, settings, index):
    if isinstance(collection, dask.bag.Bag):
        return collection.map_partitions(
            lambda part: work(list(part), settings, index))
    if isinstance(collection, dask.dataframe.Series):
        import pandas

        def series(part):
            return pandas.Series(work(part.tolist(), settings, index),
                                 index=part.index, name=part.name,
                                 dtype=object)
        return collection.map_partitions(
            series, meta=(collection.name, object))
    raise TypeError("expected a dask Bag or a dask dataframe Series (a "
                    f"column), not {type(collection).__name__}")


def cut(collection, *, index=False, **settings):
    """The words of every text of a dask Bag (a Bag of lists) or of a dask
    dataframe column (a Series of lists, same index), as Segmenter.cut
    gives them. settings: the arguments of Segmenter; index=True adds the
    dictionary words inside each word (index mode)."""
    return _apply(collection, _cut_texts, settings, index)


def tokenize(collection, *, index=False, **settings):
    """The tokens of every text, as lists of (word, start, end, weight,
    attr) tuples (Segmenter.tokenize's fields, as plain tuples)."""
    return _apply(collection, _tokenize_texts, settings, index)
