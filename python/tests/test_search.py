# SPDX-License-Identifier: MIT
"""Search filters from Python: options by name, word files and their
errors, search tokens with positions, and tavu.pinyin."""

import pytest

import tavu

WORDS = ["北京 1 6 ns", "臺北 1 6 ns", "台北 1 6 ns", "雪花 1 6 n",
         "电脑 1 6 n", "计算机 1 6 n", "的 9 1 uj"]


@pytest.fixture
def seg(write_file):
    d = write_file("search-words.txt", WORDS)
    with tavu.Segmenter(dicts=[d], rules=False) as s:
        yield s


def grouped(tokens, attr=None):
    return [(t.word, t.position) for t in tokens
            if attr is None or t.attr == attr]


@pytest.mark.parametrize("options,query,text,attr,want", [
    ("chars", False, "雪花", "ch", [("雪", 0), ("花", 1)]),
    ("chars", True, "雪花", None, [("雪", 0), ("花", 1)]),
    ("fold", False, "臺北", "fo", [("台北", 0)]),
    ("fold", True, "臺北", None, [("台北", 0)]),
    (["pinyin", "initials"], False, "北京", "py", [("beijing", 0)]),
    (["pinyin", "initials"], False, "北京", "pi", [("bj", 0)]),
    ("parts", False, "iPhone15", "pt", []),
    (0, False, "北京的雪花", None, [("北京", 0), ("的", 1), ("雪花", 2)]),
])
def test_options_add_their_tokens(seg, options, query, text, attr, want):
    seg.search = options
    assert grouped(seg.search_tokens(text, query=query), attr) == want


def test_offsets_are_characters_of_a_str_and_bytes_of_bytes(seg):
    seg.search = "chars"
    toks = seg.search_tokens("的雪花")
    assert [(t.word, t.start, t.end) for t in toks] == [
        ("的", 0, 1), ("雪花", 1, 3), ("雪", 1, 2), ("花", 2, 3)]
    btoks = seg.search_tokens("的雪花".encode())
    assert [(t.start, t.end) for t in btoks] == [(0, 3), (3, 9), (3, 6),
                                                 (6, 9)]


def test_options_by_name_and_their_errors(seg):
    seg.search = "parts, fold"
    assert seg.search == (tavu.SEARCH_OPTIONS["parts"]
                          | tavu.SEARCH_OPTIONS["fold"])
    with pytest.raises(ValueError, match="unknown search option 'foldd'"):
        seg.search = "foldd"
    with pytest.raises(ValueError, match="unknown search option bits"):
        seg.search = 0x100
    assert seg.search == (tavu.SEARCH_OPTIONS["parts"]
                          | tavu.SEARCH_OPTIONS["fold"])


def test_fold_needs_utf8(write_file):
    d = write_file("gbk-words.txt", ["北京 1 6 ns"], "gbk")
    with tavu.Segmenter(dicts=[d], rules=False, charset="gbk") as s:
        with pytest.raises(ValueError, match="utf8"):
            s.search = "fold"
        s.search = "parts"


def test_stop_words_and_synonyms(seg, write_file):
    seg.set_stop_words(write_file("stop.txt", ["# stop words", "的"]))
    seg.set_synonyms(write_file("syn.txt", ["电脑, 计算机"]))
    assert grouped(seg.search_tokens("电脑的")) == [("电脑", 0),
                                                   ("计算机", 0)]
    # Queries are not expanded.
    assert grouped(seg.search_tokens("电脑的", query=True)) == [("电脑", 0)]
    seg.set_stop_words(None)
    assert grouped(seg.search_tokens("的", query=True)) == [("的", 0)]


def test_bad_word_files_say_where(seg, write_file, tmp_path):
    bad = write_file("bad.txt", ["电脑,计算机", "雪花"])
    with pytest.raises(ValueError, match=r"bad\.txt:2: a synonym group of "
                                         r"fewer than two words"):
        seg.set_synonyms(bad)
    with pytest.raises(OSError):
        seg.set_stop_words(str(tmp_path / "missing.txt"))


@pytest.mark.parametrize("text,kw,want", [
    ("我爱北京", {}, "woaibeijing"),
    ("北京", {"initials": True}, "bj"),
    ("去北京abc", {"spaced": True}, "qu bei jing abc"),
    ("绿", {}, "lv"),
    ("", {}, ""),
])
def test_pinyin(text, kw, want):
    assert tavu.pinyin(text, **kw) == want


def test_pinyin_refuses_what_is_not_text():
    with pytest.raises(TypeError):
        tavu.pinyin(b"bytes")
    with pytest.raises(ValueError):
        tavu.pinyin("\ud800")


def test_reload_reads_the_files_again(write_file, tmp_path):
    d = write_file("reload-words.txt", ["甲乙 1 5 n"])
    with tavu.Segmenter(dicts=[d], rules=False) as s:
        assert s.cut("甲乙丙") == ["甲乙", "丙"]
        s.add_word("丙丁", 1)
        write_file("reload-words.txt", ["甲乙 1 5 n", "甲乙丙 1 6 n"])
        assert s.cut("甲乙丙") == ["甲乙", "丙"]
        s.reload()
        assert s.cut("甲乙丙") == ["甲乙丙"]
        assert s.word_entry("丙丁") is not None
        s.reload_check = True
        f = s.fork()
        write_file("reload-words.txt", ["乙丙 1 6 n"])
        assert f.cut("甲乙丙") == ["甲", "乙丙"]
        f.close()
        (tmp_path / "reload-words.txt").unlink()
        with pytest.raises(OSError, match="reload-words.txt"):
            s.reload()
        # the words it had stay
        assert s.cut("甲乙丙") == ["甲乙丙"]
