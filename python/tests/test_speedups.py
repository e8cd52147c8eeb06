# SPDX-License-Identifier: MIT
"""The C extension (tavu._speedups) against the ctypes code it stands in
for: the same words and tokens, in every charset and mode, from threads
too. Skipped where the extension was not built."""

import threading

import pytest

import tavu
from tavu import _fast

from test_bulk import LONG, SETTINGS, TEXTS

fast = _fast.speedups()
pytestmark = pytest.mark.skipif(fast is None,
                                reason="tavu._speedups not built")


def both(call):
    """call() with the extension, then with the ctypes code alone."""
    got = call()
    saved = _fast._found
    _fast._found = [None]
    try:
        return got, call()
    finally:
        _fast._found = saved


@pytest.mark.parametrize("charset", ["utf8", "gbk", "big5"])
@pytest.mark.parametrize("settings", SETTINGS)
def test_same_lists_as_ctypes(words_dict, charset, settings):
    codec = {"utf8": "utf-8", "gbk": "gbk", "big5": "big5"}[charset]
    with tavu.Segmenter(dicts=[words_dict(charset)], rules=False,
                        charset=charset, **settings) as seg:
        texts = list(TEXTS) + ["", "\n", "中文" * 3000]
        if charset == "utf8":
            texts += ["\ufeff中文資料庫 " + LONG, "\ufeff"]
        for text in texts:
            if charset != "utf8":
                text = text.replace("é", "").replace("𠀀", "")
            data = text.encode(codec)
            for kind in (text, data):
                for index in (False, True):
                    c, py = both(lambda: seg.cut(kind, index=index))
                    assert c == py
                    c, py = both(lambda: seg.tokenize(kind, index=index))
                    assert c == py
                    assert all(type(t) is tavu.Token for t in c)
                c, py = both(lambda: seg.tokenize(kind, skip_bom=False))
                assert c == py
                c, py = both(lambda: seg.cut(kind, multi="all"))
                assert c == py
        # The override of multi was for the call only.
        c, py = both(lambda: seg.cut(TEXTS[1]))
        assert c == py


def test_threads_on_forks_give_one_threads_lists(words_dict):
    text = "中文資料庫，分析。資料 abc\n" * 200
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        want_words = seg.cut(text)
        want_tokens = seg.tokenize(text)
        forks = [seg.fork() for _ in range(4)]
        got = [None] * 4

        def work(i):
            f = forks[i]
            got[i] = ([f.cut(text) for _ in range(20)],
                      [f.tokenize(text) for _ in range(5)],
                      [f.cut(line) for line in text.splitlines()])

        threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        lines = [seg.cut(line) for line in text.splitlines()]
        for words, tokens, by_line in got:
            assert all(w == want_words for w in words)
            assert all(t == want_tokens for t in tokens)
            assert by_line == lines
        for f in forks:
            f.close()
