# SPDX-License-Identifier: MIT
"""Keyword extraction in the manner of jieba.analyse: TF-IDF
(extract_tags) and TextRank (textrank), over the words and attributes of
the default segmenter.

TF-IDF weighs each candidate word as jieba does: its count in the text
times its idf, divided by the number of candidate words of the text. The
idf of a word is, by default, the weight the library gives its token (the
default dictionaries carry jieba's idf table); set_idf_path replaces that
with an idf file of jieba's format ("word idf" lines), whose median idf
then stands for the words it lacks. Candidates are words of two or more
characters that the library counts in its statistics (not punctuation,
not the rule file's nostats words), that are not stop words
(set_stop_words adds to jieba's default list) and, unless asked for, not
numbers or dates: numerals (attribute m)
and tokens made of digits with number and date marks (2026, 12月, 15%,
十月) are no keywords.

TextRank builds the graph of candidate words (by default those tagged ns,
n, vn or v) that occur within five words of each other and ranks it as
jieba's TextRank does: ten rounds with damping 0.85, then scaled so the
top word weighs 1.
"""

import os
import re
from operator import itemgetter

from ._default import _text_of
from ._files import _fspath
from . import _jieba_compat
from .posseg import POSTokenizer, pair
from .posseg import dt as _posseg_dt

__all__ = ["extract_tags", "textrank", "set_stop_words", "set_idf_path",
           "TFIDF", "TextRank", "DEFAULT_STOP_WORDS"]

# jieba's own default stop words (English function words); set_stop_words
# adds a file's words to them.
DEFAULT_STOP_WORDS = frozenset((
    "the", "of", "is", "and", "to", "in", "that", "we", "for", "an", "are",
    "by", "be", "as", "on", "with", "can", "if", "from", "which", "you",
    "it", "this", "then", "at", "have", "all", "not", "one", "has", "or"))

# The idf of words of no idf file and without a weight of their own: the
# median of jieba's idf table, as for the default dictionary.
DEFAULT_IDF = 11.9547675029

# Numbers and dates: digits (ASCII, full-width, Chinese numerals) with the
# marks that make numbers and dates of them.
_DIGIT = "0-9０-９〇零一二三四五六七八九十百千万萬亿億兩两壹贰貳叁參肆伍陆陸柒捌玖拾佰仟"
_NUMBER_OR_DATE = re.compile(
    "[" + _DIGIT + r".．,，:：/／%％‰+\-－~～·第年月日号號时時点點分秒周週"
    "世纪紀]*[" + _DIGIT + "][" + _DIGIT + r".．,，:：/／%％‰+\-－~～·年月日"
    "号號时時点點分秒周週世纪紀]*")
NUMERAL_ATTRS = frozenset(("m", "mq"))


def is_number_or_date(word, attr):
    """Whether a token is a number or a date, which are no keywords by
    default: a numeral (attribute m) or digits with number and date marks."""
    if attr in NUMERAL_ATTRS:
        return True
    return isinstance(word, str) and _NUMBER_OR_DATE.fullmatch(word) \
        is not None


def _read_text(path):
    path = os.path.abspath(_fspath(path))
    if not os.path.isfile(path):
        raise FileNotFoundError(2, "no such file", path)
    with open(path, "rb") as f:
        data = f.read().decode("utf-8")
    return data[1:] if data.startswith("\ufeff") else data


def _segmenter_of(tokenizer, name):
    if isinstance(tokenizer, POSTokenizer):
        tokenizer = tokenizer.tokenizer
    if isinstance(tokenizer, _jieba_compat.Tokenizer):
        return tokenizer.segmenter()
    raise TypeError(f"{name} must be a tavu.Tokenizer or a tavu.posseg."
                    f"POSTokenizer, not {type(tokenizer).__name__}")


class _Keywords:
    def __init__(self, segmenter=None):
        self.stop_words = set(DEFAULT_STOP_WORDS)
        # The Segmenter that cuts the texts; None: the default one, or the
        # one of tokenizer / postokenizer (jieba's attributes, a Tokenizer
        # and a POSTokenizer) when a program sets them to its own.
        self.segmenter = segmenter
        self.tokenizer = _jieba_compat.dt
        self.postokenizer = _posseg_dt

    def _segmenter(self):
        if self.segmenter is not None:
            return self.segmenter
        pos, tok = self.postokenizer, self.tokenizer
        if pos is not _posseg_dt:
            return _segmenter_of(pos, "postokenizer")
        if tok is not _jieba_compat.dt and tok is not _posseg_dt:
            return _segmenter_of(tok, "tokenizer")
        return _jieba_compat.dt.segmenter()

    def set_stop_words(self, stop_words_path):
        """Adds the words of a file (one a line, UTF-8) to the stop words."""
        for line in _read_text(stop_words_path).splitlines():
            word = line.strip()
            if word:
                self.stop_words.add(word)

    def _candidate(self, word):
        return len(word.strip()) >= 2 and word.lower() not in self.stop_words

    @staticmethod
    def _text(sentence):
        text = _text_of(sentence)
        return text.decode("utf-8") if isinstance(text, bytes) else text

    def _counted(self, text):
        """The words the library counts in its statistics: not punctuation
        or other words of little weight, not the rule file's nostats
        words."""
        return {s.word for s in self._segmenter().tops(text, 0)}


class TFIDF(_Keywords):
    """jieba's TFIDF: keywords by count x idf / number of candidates."""

    def __init__(self, idf_path=None, segmenter=None):
        super().__init__(segmenter)
        self.idf_freq = None  # word -> idf, from set_idf_path
        self.median_idf = DEFAULT_IDF
        if idf_path is not None:
            self.set_idf_path(idf_path)

    def set_idf_path(self, idf_path):
        """Takes idf values from a file of "word idf" lines (jieba's idf.txt
        format) instead of the dictionary's; the file's median idf stands
        for the words it lacks."""
        freq = {}
        for line in _read_text(idf_path).splitlines():
            fields = line.split()
            if len(fields) < 2:
                continue
            try:
                freq[fields[0]] = float(fields[1])
            except ValueError:
                continue
        if not freq:
            raise ValueError(f"no 'word idf' line in {idf_path}")
        values = sorted(freq.values())
        self.idf_freq = freq
        self.median_idf = values[len(values) // 2]

    def _idf(self, word, weight):
        if self.idf_freq is not None:
            return self.idf_freq.get(word, self.median_idf)
        return weight if weight > 0 else self.median_idf

    def extract_tags(self, sentence, topK=20, withWeight=False, allowPOS=(),
                     withFlag=False, allowNumbers=False):
        """The topK keywords of sentence, heaviest first (topK None or 0:
        all). withWeight: (keyword, weight) pairs. allowPOS: the attributes
        a keyword must carry (empty: any). withFlag: with allowPOS, pair
        (word, flag) keywords. allowNumbers: rank numbers and dates too."""
        if topK is not None and topK < 0:
            raise ValueError(f"topK must be 0 or more, not {topK}")
        allow = frozenset(allowPOS or ())
        text = self._text(sentence)
        counted = self._counted(text)
        counts = {}
        idf = {}
        for t in self._segmenter().tokenize(text):
            if t.word not in counted:
                continue
            if allow and t.attr not in allow:
                continue
            if not self._candidate(t.word):
                continue
            if not allowNumbers and is_number_or_date(t.word, t.attr):
                continue
            key = pair(t.word, t.attr) if allow and withFlag else t.word
            counts[key] = counts.get(key, 0.0) + 1.0
            if key not in idf:
                idf[key] = self._idf(t.word, t.weight)
        total = sum(counts.values())
        weights = {k: c * idf[k] / total for k, c in counts.items()}
        # Equal weights keep the order of first appearance.
        ranked = sorted(weights.items(), key=itemgetter(1), reverse=True)
        if not withWeight:
            ranked = [k for k, _ in ranked]
        return ranked[:topK] if topK else ranked


class TextRank(_Keywords):
    """jieba's TextRank: keywords ranked over the graph of words that occur
    near each other."""

    def __init__(self, segmenter=None):
        super().__init__(segmenter)
        self.span = 5

    def textrank(self, sentence, topK=20, withWeight=False,
                 allowPOS=("ns", "n", "vn", "v"), withFlag=False):
        """The topK keywords of sentence, heaviest first (topK None or 0:
        all); the candidates carry an attribute of allowPOS. withWeight:
        (keyword, weight) pairs, the first weighing 1. withFlag: pair
        (word, flag) keywords."""
        if topK is not None and topK < 0:
            raise ValueError(f"topK must be 0 or more, not {topK}")
        allow = frozenset(allowPOS or ())
        text = self._text(sentence)
        counted = self._counted(text)
        tokens = self._segmenter().tokenize(text)

        def candidate(t):
            return (t.attr in allow and t.word in counted
                    and self._candidate(t.word)
                    and not is_number_or_date(t.word, t.attr))

        edges = {}  # (a, b) -> count, both directions
        for i, t in enumerate(tokens):
            if not candidate(t):
                continue
            a = pair(t.word, t.attr) if withFlag else t.word
            for u in tokens[i + 1:i + self.span]:
                if not candidate(u):
                    continue
                b = pair(u.word, u.attr) if withFlag else u.word
                edges[(a, b)] = edges.get((a, b), 0) + 1
        graph = {}
        for (a, b), w in edges.items():
            graph.setdefault(a, []).append((b, w))
            graph.setdefault(b, []).append((a, w))
        if not graph:
            return []
        ranks = _rank(graph)
        ranked = sorted(ranks.items(), key=itemgetter(1), reverse=True)
        if not withWeight:
            ranked = [k for k, _ in ranked]
        return ranked[:topK] if topK else ranked

    extract_tags = textrank


def _rank(graph, d=0.85, rounds=10):
    """Weighted PageRank over an undirected graph (node -> [(neighbour,
    weight)]), scaled as jieba scales it."""
    start = 1.0 / len(graph)
    ws = dict.fromkeys(graph, start)
    out_sum = {n: sum(w for _, w in edges) for n, edges in graph.items()}
    # Nodes in a fixed order, so equal ranks come out the same each run.
    nodes = sorted(graph, key=str)
    for _ in range(rounds):
        for n in nodes:
            s = 0.0
            for m, w in graph[n]:
                s += w / out_sum[m] * ws[m]
            ws[n] = (1 - d) + d * s
    low = min(ws.values())
    high = max(ws.values())
    # jieba scales by (w - low / 10) / (high - low / 10).
    base = low / 10.0
    span = high - base
    return {n: (w - base) / span if span else 1.0 for n, w in ws.items()}


default_tfidf = TFIDF()
default_textrank = TextRank()
extract_tags = tfidf = default_tfidf.extract_tags
textrank = default_textrank.textrank
set_idf_path = default_tfidf.set_idf_path


def set_stop_words(stop_words_path):
    """Adds a file's words (one a line, UTF-8) to the stop words of both
    extract_tags and textrank."""
    default_tfidf.set_stop_words(stop_words_path)
    default_textrank.set_stop_words(stop_words_path)
