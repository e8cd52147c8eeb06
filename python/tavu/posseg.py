# SPDX-License-Identifier: MIT
"""Words with their attributes, in the manner of jieba.posseg.

The flag of a word is the library's two-character attribute: the first two
letters of the part-of-speech tag in the dictionaries built from jieba's
word list ("nr", "ns", "v", ...), "en" for Latin words and numbers, "un" for
punctuation, line breaks and unknown characters; a word with a tag in
tavu.user_word_tag_tab (add_word, load_userdict) has that tag, as in
jieba. POSTokenizer and dt are jieba's: cut and lcut over a Tokenizer."""

from typing import NamedTuple, Union

from ._default import _text_of
from ._jieba_compat import (_HMM_UNSET, Tokenizer, _check_options, _run,
                            dt as _tokenizer)

__all__ = ["pair", "cut", "lcut", "POSTokenizer", "dt", "initialize"]


class pair(NamedTuple):
    """A word and its flag; unpacks as (word, flag) like jieba's pair."""

    word: Union[str, bytes]
    flag: str

    def __str__(self):
        word = self.word
        if isinstance(word, bytes):
            word = word.decode("utf-8", "replace")
        return f"{word}/{self.flag}"


class POSTokenizer:
    """jieba.posseg's POSTokenizer: words with flags, over a Tokenizer (a
    new default one when None, as in jieba). The flag of a word is its tag
    in the tokenizer's user_word_tag_tab when it has one there, else the
    library's two-character attribute."""

    def __init__(self, tokenizer=None):
        self.tokenizer = tokenizer or Tokenizer()

    def __repr__(self):
        return f"<POSTokenizer tokenizer={self.tokenizer!r}>"

    def __reduce__(self):
        return POSTokenizer, (self.tokenizer,)

    def __getattr__(self, name):
        if name in ("cut_for_search", "lcut_for_search", "tokenize"):
            raise NotImplementedError(
                f"POSTokenizer has no {name} (nor has jieba's)")
        if name == "tokenizer":
            raise AttributeError(name)
        return getattr(self.tokenizer, name)

    def initialize(self, dictionary=None):
        self.tokenizer.initialize(dictionary)

    def lcut(self, sentence, HMM=_HMM_UNSET, use_paddle=False):
        _check_options(HMM, use_paddle)
        tags = self.tokenizer.user_word_tag_tab
        text = _text_of(sentence)

        def work(seg, t):
            return [pair(tok.word, tags.get(tok.word) or tok.attr)
                    for tok in seg.tokenize(t)]

        return _run(self.tokenizer.segmenter(), text, work)

    def cut(self, sentence, HMM=_HMM_UNSET, use_paddle=False):
        _check_options(HMM, use_paddle)
        return iter(self.lcut(sentence))


dt = POSTokenizer(_tokenizer)
initialize = dt.initialize
# pair(word, flag) for every word of sentence; HMM and use_paddle are
# accepted, with a warning when they ask for what tavu does not have.
cut = dt.cut
lcut = dt.lcut
