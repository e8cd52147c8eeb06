# SPDX-License-Identifier: MIT
"""Words with their attributes, in the manner of jieba.posseg.

The flag of a word is the library's two-character attribute: the first two
letters of the part-of-speech tag in the dictionaries built from jieba's
word list ("nr", "ns", "v", ...), "en" for Latin words and numbers, "un" for
punctuation, line breaks and unknown characters."""

from typing import NamedTuple, Union

from ._default import _text_of, default_segmenter

__all__ = ["pair", "cut", "lcut"]


class pair(NamedTuple):
    """A word and its flag; unpacks as (word, flag) like jieba's pair."""

    word: Union[str, bytes]
    flag: str

    def __str__(self):
        word = self.word
        if isinstance(word, bytes):
            word = word.decode("utf-8", "replace")
        return f"{word}/{self.flag}"


def lcut(sentence, HMM=True):
    """pair(word, flag) for every word of sentence. HMM is ignored."""
    return [pair(t.word, t.attr)
            for t in default_segmenter().tokenize(_text_of(sentence))]


def cut(sentence, HMM=True):
    return iter(lcut(sentence, HMM=HMM))
