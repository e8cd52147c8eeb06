# SPDX-License-Identifier: MIT
"""libtavu from Python: Chinese word segmentation with a jieba-style
interface.

    >>> import tavu
    >>> seg = tavu.Segmenter()            # default dictionary and rules
    >>> seg.cut("...")                    # words
    >>> seg.tokenize("...")               # Token(word, start, end, weight,
    ...                                   #       attr) tuples
    >>> tavu.lcut("...")                  # the same through the default
    >>> tavu.analyse.extract_tags("...")  # keywords

The shared library is found through TAVU_LIBRARY, the build tree or the
install prefix; the default data through TAVU_DATA, <prefix>/share/tavu or
the build tree (see tavu._lib).
"""

from ._lib import (DICT_IN_MEMORY, DICT_REPLACE, DICT_TEXT, MODE_DEBUG,
                   MODE_DUALITY, MODE_IGNORE, SPLIT_ALL_CHARS,
                   SPLIT_MAIN_CHARS, SPLIT_MASK, SPLIT_PAIRS, SPLIT_SHORT,
                   data_dirs, default_data, library_path)
from ._lib import SEARCH_OPTIONS
from ._segmenter import (MULTI_NAMES, RuleLineWarning, SearchToken,
                         Segmenter, Token, WordStat, pinyin)
from ._default import convert_jieba_userdict, default_segmenter
# jieba's module interface: the module functions are the methods of dt,
# the default Tokenizer.
from ._jieba_compat import (DEFAULT_DICT, JiebaOptionWarning, Tokenizer,
                            add_word, cut, cut_for_search, default_logger,
                            del_word, disable_parallel, dt, enable_paddle,
                            enable_parallel, get_dict_file, get_FREQ,
                            initialize, lcut, lcut_for_search, load_userdict,
                            set_dictionary, setLogLevel, suggest_freq,
                            tokenize, user_word_tag_tab)
from . import analyse, posseg

__version__ = "1.0.0"

__all__ = [
    "Segmenter", "Token", "WordStat", "MULTI_NAMES", "SearchToken",
    "RuleLineWarning",
    "SEARCH_OPTIONS", "pinyin",
    "cut", "lcut", "cut_for_search", "lcut_for_search", "tokenize",
    "load_userdict", "set_dictionary", "default_segmenter",
    "add_word", "del_word", "suggest_freq",
    "convert_jieba_userdict", "analyse", "posseg",
    "Tokenizer", "dt", "get_FREQ", "initialize", "get_dict_file",
    "setLogLevel", "user_word_tag_tab", "enable_parallel",
    "disable_parallel", "enable_paddle", "JiebaOptionWarning",
    "DEFAULT_DICT", "default_logger",
    "library_path", "data_dirs", "default_data",
    "MODE_IGNORE", "MODE_DEBUG", "MODE_DUALITY", "SPLIT_SHORT", "SPLIT_PAIRS",
    "SPLIT_MAIN_CHARS", "SPLIT_ALL_CHARS", "SPLIT_MASK", "DICT_IN_MEMORY",
    "DICT_TEXT", "DICT_REPLACE",
]
