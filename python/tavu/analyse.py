"""Keyword extraction in the manner of jieba.analyse, on the library's
statistics: a word's weight is the sum of the weights (idf values) of its
occurrences in the text."""

from ._default import _text_of, default_segmenter
from .posseg import pair

__all__ = ["extract_tags"]


def extract_tags(sentence, topK=20, withWeight=False, allowPOS=(),
                 withFlag=False):
    """The topK keywords of sentence, heaviest first.

    topK: how many (None or 0 for all). withWeight: give (word, weight)
    pairs. allowPOS: attribute codes a keyword must carry (empty for any).
    withFlag: give pair(word, flag) objects instead of plain words.

    As in jieba, words of fewer than two characters are never keywords.
    Unlike jieba, the weight is the summed idf of the word's occurrences
    (jieba divides by the number of words of the text), punctuation and
    other words of weight below 0.2 are left out by the library, and there
    is no stop-word list: the rule file's nostats class takes its place."""
    if topK is not None and topK < 0:
        raise ValueError(f"topK must be 0 or more, not {topK}")
    codes = tuple(allowPOS or ())
    stats = default_segmenter().tops(
        _text_of(sentence), 0, codes if codes else None)
    out = []
    for s in stats:
        if len(s.word.strip()) < 2:
            continue
        item = pair(s.word, s.attr) if withFlag else s.word
        out.append((item, s.weight) if withWeight else item)
        if topK and len(out) == topK:
            break
    return out
