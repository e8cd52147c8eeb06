# SPDX-License-Identifier: MIT
"""The jieba drop-in: Tokenizer, dt, get_FREQ and the rest of jieba's
module interface, parallel cutting, the warnings for jieba options that
mean nothing here, and a table of the same calls run against Debian's
jieba (python3-jieba) with where the results differ by design."""

import logging
import multiprocessing
import os
import pickle
import threading
import warnings

import pytest

import tavu
import tavu.posseg
from tavu import _jieba_compat

# A jieba dictionary ("word freq tag"); both segmenters load this file.
JIEBA_WORDS = [
    "北京 300 ns", "大学 500 n", "学生 400 n", "研究 350 vn", "语言 200 n",
    "处理 250 v", "中文 150 nz", "自然 180 n", "方法 220 n",
    "北京大学 80 nt", "自然语言 100 l", "自然语言处理 50 n", "生命 90 n",
    "起源 60 n", "研究生 70 n",
]
TEXT = "北京大学学生研究中文，自然语言处理方法。"


@pytest.fixture
def jieba_dict(write_file):
    return write_file("peer.dict", JIEBA_WORDS)


# -- the table: the same calls on jieba and on tavu ---------------------------

# (what, call(module, posseg module, tokenizer, POS tokenizer, a temporary
# folder), why they
# differ or None when they agree). A row that differs is checked to differ,
# so the table stays true when either side changes. jieba's FREQ is filled
# by initialize (tavu's looks words up, loading on first use).
def _user_dict(t, tmp):
    path = os.path.join(tmp, "user.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("新词语 10 nz\n另一词 5\n人名 20 nrt\n")
    t.load_userdict(path)
    return dict(t.user_word_tag_tab), t.lcut("新词语另一词人名", HMM=False)


def _tuned(t, segment):
    freq = t.suggest_freq(segment, tune=True)
    word = segment if isinstance(segment, str) else "".join(segment)
    return type(freq), t.lcut(word, HMM=False)


def _keywords(m, t, pt, tmp, rank):
    # jieba's way to keywords over a tokenizer of one's own: its attributes
    import importlib
    analyse = importlib.import_module(m.__name__ + ".analyse")
    idf = os.path.join(tmp, "idf.txt")
    with open(idf, "w", encoding="utf-8") as f:
        f.writelines(f"{line.split()[0]} {len(line) / 3:.3f}\n"
                     for line in JIEBA_WORDS)
    k = analyse.TextRank() if rank else analyse.TFIDF(idf)
    # jieba's TextRank takes words with flags from its tokenizer
    k.tokenizer = pt if rank else t
    k.postokenizer = pt
    text = TEXT * 2 + "学生研究方法，大学学生处理语言。"
    got = (k.textrank(text, withWeight=True) if rank
           else k.extract_tags(text, withWeight=True, allowPOS=("n", "v")))
    return [(w, round(x, 6)) for w, x in got]


TABLE = [
    ("lcut", lambda m, p, t, pt, tmp: t.lcut(TEXT, HMM=False), None),
    ("cut is an iterator",
     lambda m, p, t, pt, tmp: (iter(t.cut(TEXT)) is not None,
                               list(t.cut(TEXT, HMM=False))), None),
    ("lcut, every character in a word",
     lambda m, p, t, pt, tmp: t.lcut("北京大学学生研究方法"), None),
    ("tokenize", lambda m, p, t, pt, tmp: list(t.tokenize(TEXT, HMM=False)),
     None),
    ("posseg words",
     lambda m, p, t, pt, tmp: [w.word for w in pt.lcut(TEXT, HMM=False)],
     None),
    ("posseg flags of dictionary words",
     lambda m, p, t, pt, tmp: [tuple(w) for w in pt.lcut("北京大学学生研究")],
     None),
    ("add_word then lcut",
     lambda m, p, t, pt, tmp: (t.add_word("研究中文", 2000),
                               t.lcut("学生研究中文", HMM=False)), None),
    ("add_word with the frequency as text",
     lambda m, p, t, pt, tmp: (t.add_word("研究中文", "2000"),
                               t.lcut("学生研究中文", HMM=False)), None),
    ("add_word(word, 0) deletes it",
     lambda m, p, t, pt, tmp: (t.add_word("大学", 0),
                               t.lcut("学生大学", HMM=False)), None),
    ("del_word",
     lambda m, p, t, pt, tmp: (t.del_word("北京大学"),
                               t.lcut("北京大学", HMM=False)), None),
    ("suggest_freq(pieces, tune=True) splits",
     lambda m, p, t, pt, tmp: _tuned(t, ("自然语言", "处理")), None),
    ("suggest_freq(word, tune=True) joins",
     lambda m, p, t, pt, tmp: _tuned(t, "学生研究"), None),
    ("FREQ.get of a word",
     lambda m, p, t, pt, tmp: (t.initialize(), t.FREQ.get("北京")), None),
    ("FREQ.get of no word",
     lambda m, p, t, pt, tmp: (t.initialize(), t.FREQ.get("火星", "none")),
     None),
    ("FREQ[word]",
     lambda m, p, t, pt, tmp: (t.initialize(), t.FREQ["大学"]), None),
    ("load_userdict, user_word_tag_tab",
     lambda m, p, t, pt, tmp: _user_dict(t, tmp), None),
    ("get_dict_file",
     lambda m, p, t, pt, tmp: t.get_dict_file().read(), None),
    ("analyse.TFIDF over the tokenizer and postokenizer set",
     lambda m, p, t, pt, tmp: _keywords(m, t, pt, tmp, False), None),
    ("analyse.TextRank over the tokenizer and postokenizer set",
     lambda m, p, t, pt, tmp: _keywords(m, t, pt, tmp, True), None),
    ("initialize again",
     lambda m, p, t, pt, tmp: (t.initialize(), t.lcut("学生")), None),
    ("setLogLevel", lambda m, p, t, pt, tmp: m.setLogLevel(logging.ERROR),
     None),
    # by design
    ("lcut with blanks", lambda m, p, t, pt, tmp: t.lcut("中文 处理\n方法"),
     "tavu returns line breaks but no other blanks"),
    ("lcut, characters no word covers",
     lambda m, p, t, pt, tmp: t.lcut("北京的大学生们"),
     "no HMM: such characters come out one by one"),
    ("cut_for_search",
     lambda m, p, t, pt, tmp: t.lcut_for_search("自然语言处理方法"),
     "index mode: each word, then the dictionary words of every length "
     "inside it, by where they end; jieba: the 2- and 3-character words "
     "before the word"),
    ("tokenize, search mode",
     lambda m, p, t, pt, tmp: list(t.tokenize("自然语言处理", mode="search")),
     "index mode, as cut_for_search"),
    ("cut_all",
     lambda m, p, t, pt, tmp: t.lcut("研究生命起源", cut_all=True),
     "index mode: the words of the segmentation and the words inside "
     "them, none across two words (jieba's full mode gives 研究生)"),
    ("posseg flags of punctuation",
     lambda m, p, t, pt, tmp: [w.flag for w in pt.lcut("中文，方法。")],
     "the library's attributes: un for punctuation (jieba: x)"),
    ("lcut of bytes",
     lambda m, p, t, pt, tmp: t.lcut("中文处理".encode(), HMM=False),
     "bytes in, bytes out (jieba decodes them and gives str)"),
    ("posseg flags of Latin words and numbers",
     lambda m, p, t, pt, tmp: [tuple(w) for w in pt.lcut("用abc和123")],
     "en for both (jieba: eng and m)"),
    ("suggest_freq's value",
     lambda m, p, t, pt, tmp: t.suggest_freq(("北京", "大学")),
     "found by trying frequencies with tavu's scoring, so it fits tavu's, "
     "not jieba's"),
    ("suggest_freq(pieces, tune=True) where jieba's frequency ties",
     lambda m, p, t, pt, tmp: _tuned(t, ("北京", "大学")),
     "tavu tries frequencies until the cut is the pieces; jieba computes "
     "one, rounded down, which here ties with the whole word and keeps it"),
    ("FREQ.get of a prefix that is no word",
     lambda m, p, t, pt, tmp: (t.initialize(), t.FREQ.get("北京大")),
     "jieba keeps prefixes in FREQ with 0; tavu has only words (None)"),
    ("FREQ.get of a deleted word",
     lambda m, p, t, pt, tmp: (t.del_word("北京"), t.FREQ.get("北京")),
     "a deleted word is no word (None); jieba: frequency 0"),
]


@pytest.mark.parametrize("what,call,why", TABLE, ids=[r[0] for r in TABLE])
def test_the_same_calls_on_jieba(tmp_path, jieba_dict, what, call, why):
    jieba = pytest.importorskip("jieba")
    import jieba.posseg
    jieba.setLogLevel(logging.ERROR)
    theirs = jieba.Tokenizer(jieba_dict)
    theirs.tmp_dir = str(tmp_path)
    ours = tavu.Tokenizer(jieba_dict)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tavu.JiebaOptionWarning)
        want = call(jieba, jieba.posseg, theirs,
                    jieba.posseg.POSTokenizer(theirs), str(tmp_path))
        got = call(tavu, tavu.posseg, ours, tavu.posseg.POSTokenizer(ours),
                   str(tmp_path))
    if why is None:
        assert got == want
    else:
        assert got != want, f"now the same as jieba: {what} ({why})"


# -- Tokenizer ----------------------------------------------------------------

def test_tokenizer_loads_on_first_use_from_each_kind_of_file(
        tmp_path, jieba_dict, write_file, make_xdb):
    tavu_text = write_file("words.dic", ["北京 2 3 ns", "大学 2 3 n",
                                         "北京大学 3 5 nt"])
    xdb = make_xdb(write_file("w.txt", ["北京 2 3 ns", "大学 2 3 n",
                                       "北京大学 3 5 nt"]),
                   tmp_path / "w.xdb")
    for path in (jieba_dict, tavu_text, xdb):
        t = tavu.Tokenizer(path)
        assert not t.initialized and t.dictionary == str(path)
        assert t.lcut("北京大学") == ["北京大学"]
        assert t.initialized
        assert t.segmenter().word_entry("北京大学")[2] == "nt"
    with pytest.raises(FileNotFoundError):
        tavu.Tokenizer(tmp_path / "missing.dict").lcut("中文")


def test_tokenizer_set_dictionary_and_initialize(tmp_path, jieba_dict,
                                                 write_file):
    other = write_file("other.dict", ["学生研究 100 n"])
    t = tavu.Tokenizer(jieba_dict)
    t.add_word("火星人", 50)
    assert t.lcut("学生研究火星人") == ["学生", "研究", "火星人"]
    t.set_dictionary(other)  # words added before go with the old one
    assert t.lcut("学生研究火星人") == ["学生研究", "火", "星", "人"]
    t.initialize(jieba_dict)
    assert t.lcut("学生研究") == ["学生", "研究"]
    with pytest.raises(FileNotFoundError):
        t.set_dictionary(tmp_path / "missing.dict")


def test_freq_looks_words_up_but_cannot_list_them(jieba_dict):
    t = tavu.Tokenizer(jieba_dict)
    assert "大学" in t.FREQ and "火星" not in t.FREQ
    assert t.FREQ["大学"] == 500
    with pytest.raises(KeyError):
        t.FREQ["火星"]
    with pytest.raises(TypeError, match="cannot list"):
        list(t.FREQ)


def test_suggest_freq_returns_the_frequency_it_set(jieba_dict):
    t = tavu.Tokenizer(jieba_dict)
    for segment in ["学生研究", ("北京", "大学"), "中文方法"]:
        freq = t.suggest_freq(segment, tune=True)
        word = segment if isinstance(segment, str) else "".join(segment)
        assert isinstance(freq, int)
        assert t.get_FREQ(word, 0) == freq
        assert t.lcut(word) == ([word] if isinstance(segment, str)
                                else list(segment))


def test_keywords_refuse_a_tokenizer_they_cannot_use(default_data):
    k = tavu.analyse.TFIDF()
    assert k.extract_tags("中文資料庫分析") == tavu.analyse.extract_tags(
        "中文資料庫分析")
    k.tokenizer = "not a tokenizer"
    with pytest.raises(TypeError, match="tokenizer must be"):
        k.extract_tags("中文")


def test_logging_tells_when_a_dictionary_is_loaded(jieba_dict, caplog):
    tavu.setLogLevel(logging.DEBUG)
    try:
        with caplog.at_level(logging.DEBUG, logger="tavu"):
            tavu.Tokenizer(jieba_dict).initialize()
        assert any(jieba_dict in r.getMessage() for r in caplog.records)
        tavu.setLogLevel(logging.WARNING)
        caplog.clear()
        tavu.Tokenizer(jieba_dict).initialize()
        assert not caplog.records
    finally:
        tavu.setLogLevel(logging.NOTSET)


# -- the module functions are dt's --------------------------------------------

def test_module_functions_and_dt_share_the_default_segmenter(default_data):
    assert tavu.dt.initialized and tavu.dt.dictionary is None
    tavu.initialize()
    assert tavu.dt.segmenter() is tavu.default_segmenter()
    assert tavu.get_FREQ("中文") == tavu.dt.get_FREQ("中文") > 0
    assert tavu.get_FREQ("火星") is None
    tavu.add_word("火星人", 100, "nrt")
    assert tavu.user_word_tag_tab["火星人"] == "nrt"
    assert tavu.dt.lcut("火星人中文") == tavu.lcut("火星人中文") == [
        "火星人", "中文"]
    # posseg flags: the user's tag whole, the library's attribute else
    assert [tuple(p) for p in tavu.posseg.lcut("火星人中文")] == [
        ("火星人", "nrt"), ("中文", "nz")]
    assert tavu.posseg.dt.tokenizer is tavu.dt
    # the words reach the default segmenters of other threads
    seen = []
    th = threading.Thread(target=lambda: seen.append(tavu.lcut("火星人")))
    th.start()
    th.join()
    assert seen == [["火星人"]]
    with tavu.get_dict_file() as f:
        assert f.read() == (default_data / "dict-utf8.xdb").read_bytes()
    with pytest.raises(NotImplementedError):
        tavu.posseg.dt.cut_for_search("中文")


def test_set_dictionary_takes_a_jieba_dictionary(default_data, jieba_dict):
    tavu.set_dictionary(jieba_dict)
    assert tavu.lcut("北京大学学生") == ["北京大学", "学生"]
    assert tavu.get_FREQ("学生") == 400
    assert tavu.dt.dictionary == jieba_dict
    with tavu.get_dict_file() as f:
        assert f.read() == open(jieba_dict, "rb").read()


def test_load_userdict_keeps_the_tags(default_data, write_file):
    tavu.load_userdict(write_file("u.txt", ["火星人 10 nrt", "土星 3",
                                            "木星人 ns"]))
    assert tavu.user_word_tag_tab == {"火星人": "nrt", "木星人": "ns"}
    assert tavu.posseg.lcut("火星人土星")[0] == ("火星人", "nrt")


# -- jieba options without a meaning here -------------------------------------

@pytest.mark.parametrize("call,warns", [
    (lambda: tavu.lcut("中文", use_paddle=True), "paddle"),
    (lambda: list(tavu.cut("中文", use_paddle=True)), "paddle"),
    (lambda: tavu.posseg.lcut("中文", use_paddle=True), "paddle"),
    (lambda: list(tavu.posseg.cut("中文", use_paddle=True)), "paddle"),
    (lambda: tavu.enable_paddle(), "paddle"),
    (lambda: tavu.lcut("中文", HMM=True), "HMM"),
    (lambda: tavu.lcut_for_search("中文", HMM=True), "HMM"),
    (lambda: list(tavu.tokenize("中文", HMM=True)), "HMM"),
    (lambda: tavu.posseg.lcut("中文", HMM=True), "HMM"),
    (lambda: tavu.lcut("中文"), None),
    (lambda: tavu.lcut("中文", HMM=False), None),
    (lambda: tavu.posseg.lcut("中文", HMM=False), None),
    (lambda: list(tavu.cut_for_search("中文")), None),
])
def test_jieba_options_without_meaning_warn(default_data, call, warns):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call()
    got = [w for w in caught if issubclass(w.category,
                                           tavu.JiebaOptionWarning)]
    if warns is None:
        assert got == []
    else:
        assert len(got) == 1 and warns in str(got[0].message)
        assert got[0].filename == __file__  # points at the caller


def test_cache_places_warn(jieba_dict):
    t = tavu.Tokenizer(jieba_dict)
    t.tmp_dir = None  # jieba's default: nothing to say
    for name in ("tmp_dir", "cache_file"):
        with pytest.warns(tavu.JiebaOptionWarning, match=name):
            setattr(t, name, "/somewhere")
        assert getattr(t, name) == "/somewhere"
    assert t.lcut("北京大学") == ["北京大学"]


def test_paddle_is_ignored_not_refused(default_data):
    with pytest.warns(tavu.JiebaOptionWarning):
        assert tavu.lcut(TEXT, use_paddle=True) == tavu.lcut(TEXT)


# -- parallel cutting ---------------------------------------------------------

@pytest.mark.parametrize("text,n", [
    ("甲\n乙\n丙\n丁\n", 2),
    ("甲\n乙\n丙\n丁", 3),
    ("甲乙丙丁", 4),                       # no line break: one piece
    ("甲\n\ufeff乙\n丙\n", 2),             # never a piece starting with a BOM
    ("\n\n\n\n\n\n", 6),
    ("甲\r\n乙\r\n丙\r\n", 3),             # \r\n stays together
    (b"ab\ncd\nef\n", 3),
])
def test_pieces_are_whole_lines_in_order(text, n):
    pieces = _jieba_compat._pieces(text, n)
    empty = text[:0]
    assert empty.join(pieces) == text
    assert 1 <= len(pieces) <= n and all(pieces)
    nl, bom = ("\n", "\ufeff") if isinstance(text, str) else (b"\n", b"\xef")
    assert all(p.endswith(nl) for p in pieces[:-1])
    assert not any(p.startswith(bom) for p in pieces[1:])


def test_parallel_cut_gives_the_words_of_one_call(default_data):
    lines = ["中文資料庫分析C++", "資料 分析\r", "\ufeff中文", "", "分析資料庫"]
    text = "\ufeff" + "\n".join(lines * 2000) + "\n中文"
    assert len(text) > _jieba_compat.PARALLEL_MIN
    calls = [
        lambda t: tavu.lcut(t),
        lambda t: list(tavu.cut(t)),
        lambda t: tavu.lcut(t, cut_all=True),
        lambda t: tavu.lcut_for_search(t),
        lambda t: list(tavu.cut_for_search(t)),
        lambda t: tavu.posseg.lcut(t),
        lambda t: tavu.lcut(t.encode()),
    ]
    want = [call(text) for call in calls]
    used = set()
    real_cut = tavu.Segmenter.cut

    def watched_cut(self, *args, **kwargs):
        used.add(threading.current_thread().name)
        return real_cut(self, *args, **kwargs)

    tavu.enable_parallel(4)
    try:
        tavu.Segmenter.cut = watched_cut
        try:
            got = [call(text) for call in calls]
        finally:
            tavu.Segmenter.cut = real_cut
    finally:
        tavu.disable_parallel()
    for g, w in zip(got, want):
        assert g == w
    assert len([n for n in used if n.startswith("tavu-parallel")]) > 1
    assert _jieba_compat._pool is None
    with pytest.raises(ValueError):
        tavu.enable_parallel(0)


def test_parallel_cut_works_in_a_forked_child(default_data):
    if not hasattr(os, "fork"):
        pytest.skip("no fork here")
    text = "中文資料庫分析\n" * 10000
    want = tavu.lcut(text)
    tavu.enable_parallel(2)
    try:
        pid = os.fork()
        if pid == 0:
            code = 0 if tavu.lcut(text) == want else 1
            os._exit(code)
        _, status = os.waitpid(pid, 0)
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    finally:
        tavu.disable_parallel()


def test_module_functions_go_to_worker_processes(default_data):
    # jieba's own cannot be pickled (its default tokenizer holds a lock);
    # tavu's default tokenizers are pickled with the default configuration.
    assert pickle.loads(pickle.dumps(tavu.lcut)) == tavu.lcut
    assert pickle.loads(pickle.dumps(tavu.dt)) is tavu.dt
    assert pickle.loads(pickle.dumps(tavu.posseg.lcut))("中文") == [
        ("中文", "nz")]
    lines = ["中文資料庫分析", "資料 分析", "中文", "中文資料庫分析中文"] * 10
    with multiprocessing.get_context("fork").Pool(2) as pool:
        assert pool.map(tavu.lcut, lines) == [tavu.lcut(t) for t in lines]
        assert pool.map(tavu.posseg.lcut, lines) == [
            tavu.posseg.lcut(t) for t in lines]
    # a process started afresh gets the words and dictionaries too
    tavu.add_word("析中", 10000, "nrt")
    tavu.del_word("分析")
    want = [tavu.lcut(t) for t in lines]
    assert ["中文資料庫", "分", "析中", "文"] in want
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        assert pool.map(tavu.lcut, lines) == want
        assert pool.map(tavu.posseg.lcut, ["中文資料庫分析中文"]) == [
            tavu.posseg.lcut("中文資料庫分析中文")]
    with pytest.raises(TypeError, match="words added"):
        pickle.dumps(tavu.Tokenizer())
    with pytest.raises(TypeError, match="words added"):
        pickle.dumps(tavu.posseg.POSTokenizer().lcut)
