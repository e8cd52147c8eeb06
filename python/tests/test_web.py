# SPDX-License-Identifier: MIT
"""Web text and new-word joining through the Segmenter: the switches, their
attributes, and forks that keep them."""

import pytest

import tavu


@pytest.mark.parametrize("web,want", [
    (True, [("see", "en"), ("https://t.cn/x", "ur"), ("@小红", "at"),
            ("Win10", "al")]),
    (False, [("see", "en"), ("https", "en"), (":", "un"), ("/", "un"),
             ("/", "un"), ("t", "en"), (".", "un"), ("cn", "en"), ("/", "un"),
             ("x", "en"), ("@", "un"), ("小", "un"), ("红", "un"),
             ("Win", "en"), ("10", "en")]),
])
def test_web_switch(words_dict, web, want):
    with tavu.Segmenter(dicts=[words_dict()], rules=False, web=web) as seg:
        got = [(t.word, t.attr) for t in seg.tokenize(
            "see https://t.cn/x @小红 Win10")]
        assert got == want
        assert seg.web is web


def test_web_follows_the_rule_file_and_forks_keep_the_choice(words_dict,
                                                             write_file):
    rules = write_file("web.ini", ["[options]", ":web = on"])
    with tavu.Segmenter(dicts=[words_dict()], rules=rules) as seg:
        assert seg.web is None
        assert seg.cut("v2.3.1") == ["v2.3.1"]
        seg.web = False
        assert seg.cut("v2.3.1") == ["v", "2", ".", "3", ".", "1"]
        with seg.fork() as fork:
            assert fork.web is False
            assert fork.cut("v2.3.1") == ["v", "2", ".", "3", ".", "1"]
        seg.web = None
        assert seg.cut("v2.3.1") == ["v2.3.1"]


def test_new_words(write_file):
    words = write_file("nw.txt", ["小 50 4 a", "红 20 6 a", "书 30 6 n",
                                  "的 900 1 uj", "个 300 2 q"])
    with tavu.Segmenter(dicts=[words], rules=False) as seg:
        assert seg.cut("小红书的３个") == ["小", "红", "书", "的", "３", "个"]
        seg.new_words = True
        got = [(t.word, t.attr) for t in seg.tokenize("小红书的３个")]
        assert got == [("小红书", "nw"), ("的", "uj"), ("３个", "mq")]
