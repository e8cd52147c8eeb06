# SPDX-License-Identifier: MIT
"""Words with their attributes, in the manner of jieba.posseg.

The flag of a word is the library's two-character attribute: the first two
letters of the part-of-speech tag in the dictionaries built from jieba's
word list ("nr", "ns", "v", ...), "en" for Latin words and numbers, "un" for
punctuation, line breaks and unknown characters; a word with a tag in
tavu.user_word_tag_tab (add_word, load_userdict) has that tag, as in
jieba. POSTokenizer and dt are jieba's: cut and lcut over a Tokenizer."""

from typing import NamedTuple, Union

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


# After pair: POSTokenizer makes pairs.
from ._jieba_compat import POSTokenizer, dt as _tokenizer  # noqa: E402

dt = POSTokenizer(_tokenizer)
initialize = dt.initialize
# pair(word, flag) for every word of sentence; HMM and use_paddle are
# accepted, with a warning when they ask for what tavu does not have.
cut = dt.cut
lcut = dt.lcut
