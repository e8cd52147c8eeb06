# SPDX-License-Identifier: MIT
"""Words changed at run time: Segmenter.add_word, del_word, suggest_freq
and word_entry, and tavu.add_word, del_word, suggest_freq with jieba's
signatures on the default segmenter of every thread."""

import threading

import pytest

import tavu


@pytest.fixture
def seg(words_dict):
    s = tavu.Segmenter(dicts=[words_dict()], rules=False)
    yield s
    s.close()


def test_added_and_deleted_words_change_the_cut(seg):
    assert seg.cut("小红书中文") == ["小", "红", "书", "中文"]
    seg.add_word("小红书", 10, "nz")
    assert seg.cut("小红书中文") == ["小红书", "中文"]
    tf, idf, attr = seg.word_entry("小红书")
    assert tf == pytest.approx(0.005 * 10 ** 0.85, rel=1e-6)
    assert attr == "nz"
    # A dictionary word deleted: gone as a word, its longer words stay.
    seg.del_word("資料")
    assert seg.word_entry("資料") is None
    assert seg.cut("資料") == ["資", "料"]
    assert seg.cut("資料庫") == ["資料庫"]
    seg.add_word("資料", tf=3, idf=4)
    assert seg.word_entry("資料") == (3.0, 4.0, "@")


def test_forks_keep_the_words_they_were_made_with(seg):
    seg.add_word("小红书", 10)
    fork = seg.fork()
    seg.del_word("小红书")
    fork.add_word("杭研", 10)
    assert seg.cut("小红书杭研") == ["小", "红", "书", "杭", "研"]
    assert fork.cut("小红书杭研") == ["小红书", "杭研"]
    fork.close()


def test_suggest_freq_joins_and_splits(seg):
    # jieba's two forms: a str to keep whole, a tuple of its pieces.
    freq = seg.suggest_freq("杭研")
    assert freq >= 1
    assert seg.cut("杭研") == ["杭", "研"]  # without tune nothing changes
    assert seg.suggest_freq("杭研", tune=True) == freq
    assert seg.cut("杭研") == ["杭研"]
    assert seg.cut("中文資料庫") == ["中文資料庫"]
    freq = seg.suggest_freq(("中文", "資料庫"), tune=True)
    assert seg.cut("中文資料庫") == ["中文", "資料庫"]
    assert freq < 100000
    # Pieces that already come out: the joined word's own frequency, 0
    # when it is no word.
    assert seg.suggest_freq(("中文", "分析")) == 0


def test_bad_words_raise(seg):
    for bad in (None, 3, b"x"):
        with pytest.raises(TypeError):
            seg.add_word(bad)
        with pytest.raises(TypeError):
            seg.del_word(bad)
    with pytest.raises(ValueError):
        seg.add_word("")
    with pytest.raises(ValueError):
        seg.add_word("x" * 241)
    with pytest.raises(ValueError):
        seg.add_word("小红书", tf=float("nan"))


def test_module_functions_reach_every_thread(default_data):
    assert tavu.lcut("小红书") == ["小", "红", "书"]
    tavu.add_word("小红书")  # no freq: one that keeps it whole
    tavu.add_word("杭研", 20, "nz")
    tavu.del_word("中文")
    assert tavu.lcut("小红书杭研中文") == ["小红书", "杭研", "中", "文"]
    assert tavu.posseg.lcut("杭研") == [("杭研", "nz")]
    seen = []
    t = threading.Thread(
        target=lambda: seen.append(tavu.lcut("小红书杭研中文")))
    t.start()
    t.join()
    assert seen == [["小红书", "杭研", "中", "文"]]
    # Words and user dictionaries keep their order for new segmenters.
    tavu.suggest_freq(("小红", "书"), tune=True)
    assert tavu.lcut("小红书") != ["小红书"]
    tavu.add_word("小红书", 50)
    assert tavu.lcut("小红书") == ["小红书"]
