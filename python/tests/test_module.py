# SPDX-License-Identifier: MIT
"""The jieba-style module interface over the default segmenter, and the
default data it is made from."""

import importlib.util
import io
import os
import statistics
import subprocess
import threading
from pathlib import Path

import pytest

import tavu
import tavu.analyse
import tavu.posseg
from tavu import _files


# -- default data -------------------------------------------------------------

def test_missing_default_data_is_an_error_only_when_needed(tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        tavu.Segmenter()
    message = str(e.value)
    assert "dict-utf8.xdb" in message and str(tmp_path / "no-data") in message
    with pytest.raises(FileNotFoundError, match="dict-gbk.xdb"):
        tavu.Segmenter(charset="gbk")
    with pytest.raises(FileNotFoundError):
        tavu.lcut("中文")
    # no dictionary at all needs no data, nor does a dictionary of one's own
    with tavu.Segmenter(dicts=[]) as seg:
        assert seg.cut("ab") == ["ab"] and seg.rules is None


def test_default_dictionary_and_rules(default_data, words_dict):
    with tavu.Segmenter() as seg:
        assert seg.dicts == [str(default_data / "dict-utf8.xdb")]
        assert seg.rules == str(default_data / "rules-utf8.ini")
        assert seg.cut("中文資料庫 C++") == ["中文資料庫", "C++"]
    # own dictionaries keep the default rules unless told otherwise
    with tavu.Segmenter(dicts=[words_dict()]) as seg:
        assert seg.rules == str(default_data / "rules-utf8.ini")
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        assert seg.rules is None


def test_data_dirs_is_tavu_data_alone_when_set(default_data):
    assert tavu.data_dirs() == [default_data]
    assert tavu.default_data("utf8") == (
        str(default_data / "dict-utf8.xdb"),
        str(default_data / "rules-utf8.ini"))


# -- cut, tokenize, posseg ----------------------------------------------------

TEXT = "中文資料庫分析"


@pytest.mark.parametrize("call,want", [
    (lambda t: tavu.lcut(t), ["中文資料庫", "分析"]),
    (lambda t: list(tavu.cut(t)), ["中文資料庫", "分析"]),
    (lambda t: list(tavu.cut(t, HMM=False)), ["中文資料庫", "分析"]),
    # search and full mode: each word, then every dictionary word inside it
    (lambda t: tavu.lcut_for_search(t),
     ["中文資料庫", "中文", "資料", "資料庫", "分析"]),
    (lambda t: list(tavu.cut_for_search(t)),
     ["中文資料庫", "中文", "資料", "資料庫", "分析"]),
    (lambda t: tavu.lcut(t, cut_all=True),
     ["中文資料庫", "中文", "資料", "資料庫", "分析"]),
    (lambda t: tavu.lcut(t + "甲乙丙丁", cut_all=True),
     ["中文資料庫", "中文", "資料", "資料庫", "分析", "甲", "乙", "丙", "丁"]),
    (lambda t: tavu.lcut(t.encode()), ["中文資料庫".encode(), "分析".encode()]),
])
def test_cut_modes(default_data, call, want):
    assert call(TEXT) == want


@pytest.mark.parametrize("call", [
    tavu.lcut, tavu.cut, tavu.lcut_for_search, tavu.cut_for_search,
    tavu.tokenize, tavu.posseg.lcut, tavu.analyse.extract_tags,
    lambda x: tavu.lcut(x, cut_all=True)])
@pytest.mark.parametrize("value", [None, 123, 1.5, ["中文"], object()])
def test_only_text_is_cut(default_data, call, value):
    # jieba fails on these too; a TypeError, not the words of repr(value)
    with pytest.raises(TypeError, match="str or bytes"):
        call(value)


def test_a_byte_order_mark_is_skipped_but_counted(default_data):
    bom = "\ufeff"
    assert tavu.lcut(bom + TEXT) == tavu.lcut(TEXT)
    assert list(tavu.tokenize(bom + "ab 中文")) == [
        ("ab", 1, 3), ("中文", 4, 6)]
    with tavu.Segmenter() as seg:
        data = (bom + "中文").encode()
        assert [(t.word, t.start) for t in seg.tokenize(data)] == [
            ("中文".encode(), 3)]
        assert seg.cut(data) == ["中文".encode()]
        assert [s.word for s in seg.words(bom + "中文 中文", "~un")] == ["中文"]
        # kept when asked, and never skipped further in
        assert seg.tokenize(data, skip_bom=False)[0].word == bom.encode()
        assert seg.cut("中文" + bom)[-1] == bom


def test_cut_is_an_iterator_that_does_not_share_state(default_data):
    first = tavu.cut("中文分析")
    second = tavu.cut("資料庫")
    assert next(first) == "中文"
    assert list(second) == ["資料庫"]
    assert list(first) == ["分析"]


def test_cut_all_gives_the_words_inside_and_nothing_else(default_data,
                                                        write_file):
    # words of every length inside, none that straddles two words, and no
    # character pairs that are not words
    tavu.load_userdict(write_file("u.txt", ["甲乙丙丁戊 5 n", "乙丙丁 3 n",
                                            "丁戊己 1 n"]))
    assert tavu.lcut("甲乙丙丁戊己", cut_all=True) == [
        "甲乙丙丁戊", "乙丙丁", "己"]
    assert tavu.lcut_for_search("甲乙丙丁戊己") == [
        "甲乙丙丁戊", "乙丙丁", "己"]


def test_tokenize_gives_jieba_triples(default_data):
    assert list(tavu.tokenize("ab 中文分析")) == [
        ("ab", 0, 2), ("中文", 3, 5), ("分析", 5, 7)]
    assert list(tavu.tokenize(TEXT, mode="search")) == [
        ("中文資料庫", 0, 5), ("中文", 0, 2), ("資料", 2, 4), ("資料庫", 2, 5),
        ("分析", 5, 7)]
    with pytest.raises(ValueError):
        tavu.tokenize(TEXT, mode="full")


def test_posseg_pairs(default_data):
    got = tavu.posseg.lcut("中文分析 C++")
    assert [(p.word, p.flag) for p in got] == [
        ("中文", "nz"), ("分析", "v"), ("C++", "nz")]
    word, flag = got[1]
    assert (word, flag) == ("分析", "v") and str(got[1]) == "分析/v"
    assert list(tavu.posseg.cut("中文")) == [("中文", "nz")]


# -- keywords -----------------------------------------------------------------

KEY_TEXT = "中文分析，中文資料庫。資料 資料 我 because C++"


@pytest.mark.parametrize("kwargs,want", [
    ({}, ["資料", "C++", "中文資料庫", "分析", "中文"]),
    ({"topK": 2}, ["資料", "C++"]),
    ({"topK": None}, ["資料", "C++", "中文資料庫", "分析", "中文"]),
    ({"allowPOS": ("n",)}, ["資料", "中文資料庫"]),
    ({"allowPOS": ["v", "nz"], "topK": 2}, ["C++", "分析"]),
    ({"topK": 1, "withWeight": True}, [("資料", pytest.approx(10 / 6))]),
    ({"topK": 2, "withWeight": True, "allowPOS": ("n",)},
     [("資料", pytest.approx(10 / 3)), ("中文資料庫", pytest.approx(6 / 3))]),
    ({"topK": 1, "withFlag": True, "allowPOS": ("n",)}, [("資料", "n")]),
    # withFlag without allowPOS gives plain words, as in jieba
    ({"topK": 1, "withFlag": True}, ["資料"]),
])
def test_extract_tags(default_data, kwargs, want):
    # count x idf / candidates: 資料 2 x 5, C++ 9.5 (special), 中文資料庫 6,
    # 分析 4, 中文 3, over 6 candidates; 我 (one character) is never a
    # keyword, because is the rules' nostats word, ， is punctuation
    assert tavu.analyse.extract_tags(KEY_TEXT, **kwargs) == want


def test_keyword_counts_refuse_a_negative_count(default_data):
    for call in (tavu.analyse.extract_tags, tavu.analyse.textrank):
        with pytest.raises(ValueError):
            call(KEY_TEXT, topK=-1)


@pytest.mark.parametrize("word,attr,want", [
    ("2026", "en", True), ("12月", "t", True), ("十月", "t", True),
    ("15%", "en", True), ("3.5", "en", True), ("２０２６年", "t", True),
    ("2026-12-05", "en", True), ("12:30", "en", True), ("第一", "m", True),
    ("一台", "m", True), ("三千", "m", True),
    ("去年", "t", False), ("資料", "n", False), ("C++", "nz", False),
    ("G20", "en", False), ("年月", "n", False), ("MP3", "en", False),
])
def test_numbers_and_dates(word, attr, want):
    assert tavu.analyse.is_number_or_date(word, attr) is want


def test_numbers_and_dates_are_no_keywords_unless_asked(default_data):
    text = "資料 2026 2026 15% 3.5 分析"
    assert tavu.analyse.extract_tags(text) == ["資料", "分析"]
    assert tavu.analyse.extract_tags(text, allowNumbers=True) == [
        "2026", "資料", "分析", "15%", "3.5"]


def test_stop_words_and_idf_files(default_data, write_file, monkeypatch):
    a = tavu.analyse
    for inst in (a.default_tfidf, a.default_textrank):
        monkeypatch.setattr(inst, "stop_words", set(inst.stop_words))
    monkeypatch.setattr(a.default_tfidf, "idf_freq", None)
    text = "the The 資料分析 中文"
    # jieba's default stop words, in any letter case
    assert a.extract_tags(text) == ["資料", "分析", "中文"]
    a.set_stop_words(write_file("stop.txt", ["\ufeff資料", "", " 分析 "]))
    assert a.extract_tags(text) == ["中文"]
    assert "資料" not in a.textrank("資料分析，中文資料庫。資料庫",
                                   allowPOS=("n", "v", "nz"))
    # an idf file replaces the dictionary's; its median stands for the rest
    a.set_idf_path(write_file("idf.txt", ["中文 100", "分析 1", "x 2",
                                          "bad line", "y z"]))
    assert a.extract_tags("中文 中文資料庫", withWeight=True) == [
        ("中文", 50.0), ("中文資料庫", 1.0)]
    with pytest.raises(FileNotFoundError):
        a.set_idf_path(write_file("none.txt", []) + ".missing")
    with pytest.raises(ValueError):
        a.set_idf_path(write_file("empty.txt", ["no numbers here"]))


def test_textrank_weighs_the_most_connected_word_one(default_data):
    ranked = tavu.analyse.textrank("資料分析，資料庫分析，中文資料庫",
                                   withWeight=True, allowPOS=("n", "v"))
    assert ranked[0] == ("分析", 1.0)
    assert [w for w, _ in ranked] == ["分析", "資料庫", "資料", "中文資料庫"]
    assert all(0 < w <= 1 for _, w in ranked)
    assert tavu.analyse.textrank("中文", allowPOS=("nz",)) == []


# A dictionary both segmenters cut the same text with, in both formats.
PEER_WORDS = [("北京", 300, "ns"), ("大学", 500, "n"), ("学生", 400, "n"),
              ("研究", 350, "vn"), ("语言", 200, "n"), ("处理", 250, "v"),
              ("中文", 150, "nz"), ("自然", 180, "n"), ("方法", 220, "n")]
PEER_TEXT = ("北京大学学生研究中文，自然语言处理方法。学生研究方法，"
             "大学学生处理语言。北京学生研究自然语言，中文处理方法。")


def test_keywords_agree_with_jieba(tmp_path, write_file):
    jieba = pytest.importorskip("jieba")
    import jieba.analyse
    import jieba.posseg
    jieba_dict = write_file("peer.dict",
                            [f"{w} {f} {t}" for w, f, t in PEER_WORDS])
    idf = write_file("idf.txt", [f"{w} {len(w) + f / 100}"
                                 for w, f, _ in PEER_WORDS])
    tok = jieba.Tokenizer(jieba_dict)
    tok.tmp_dir = str(tmp_path)
    pos = jieba.posseg.POSTokenizer(tok)
    seg = tavu.Segmenter(dicts=[_files._write_stable(
        tavu.convert_jieba_userdict(open(jieba_dict).read().splitlines()))],
        rules=False)
    with seg:
        # the same words (punctuation is un here, x there)
        assert [t.word for t in seg.tokenize(PEER_TEXT)] == [
            p.word for p in pos.cut(PEER_TEXT, HMM=False)]
        ours = tavu.analyse.TextRank(segmenter=seg)
        theirs = jieba.analyse.TextRank()
        theirs.tokenizer = theirs.postokenizer = pos
        got = ours.textrank(PEER_TEXT, withWeight=True)
        want = theirs.textrank(PEER_TEXT, withWeight=True)
        assert [w for w, _ in got] == [w for w, _ in want]
        assert [x for _, x in got] == pytest.approx([x for _, x in want])
        ours = tavu.analyse.TFIDF(idf, segmenter=seg)
        theirs = jieba.analyse.TFIDF(idf)
        theirs.tokenizer = tok
        theirs.postokenizer = pos
        got = ours.extract_tags(PEER_TEXT, withWeight=True)
        want = theirs.extract_tags(PEER_TEXT, withWeight=True)
        assert dict(got) == pytest.approx(dict(want))


# -- user dictionaries --------------------------------------------------------

def tf_of(freq):
    return "%.6g" % (_files.JIEBA_TF_SCALE * freq ** _files.JIEBA_TF_POWER)


@pytest.mark.parametrize("line,want", [
    ("分析師 10 nr", ["分析師 {tf10} 11.9548 nr"]),
    ("分析師 10", ["分析師 {tf10} 11.9548"]),
    ("分析師 nrt", ["分析師 {tf_default} 11.9548 nr"]),
    ("分析師", ["分析師 {tf_default} 11.9548"]),
    ("  分析師\t3  n ", ["分析師 {tf3} 11.9548 n"]),
    ("分析師 0 n", ["分析師 {tf1} 11.9548 n"]),  # jieba freq 0: as 1
    ("New York 3 ns", []),   # a blank inside the word
    ("#標籤 3 n", []),        # would be a comment line
    ("", []),
])
def test_jieba_user_dictionary_lines(line, want):
    values = {"tf10": tf_of(10), "tf3": tf_of(3), "tf1": tf_of(1),
              "tf_default": tf_of(_files.JIEBA_DEFAULT_FREQ)}
    assert tavu.convert_jieba_userdict([line]) == [
        w.format(**values) for w in want]


def dict_tool():
    """tavu-dict beside the library the package loads, when it is built."""
    named = os.environ.get("TAVU_DICT_TOOL")
    if named:
        return named
    tool = Path(tavu.library_path()).resolve().parent / "tools" / "tavu-dict"
    return str(tool) if tool.exists() else None


JIEBA_DICT = Path("/usr/lib/python3/dist-packages/jieba/dict.txt")
TRICKY_LINES = [
    "分析師 10 nr", "分析師", "  分析師\t3  n ", "分析師 0 n", "詞 nrt",
    "詞 1e3 n", "詞 .5", "詞 +7 x", "詞 1_000 n", "詞 inf n", "詞 ２ n",
    "New York 3 ns", "#標籤 3 n", ";x", "", "   ", "詞\u3000 3 n",
    "詞 3 n\r", "a\x0bb 1 n", "詞 3 n extra",
]


@pytest.mark.parametrize("source", ["tricky", "jieba"])
def test_the_dictionary_tool_converts_jieba_lines_the_same_way(tmp_path,
                                                               source):
    tool = dict_tool()
    if tool is None:
        pytest.skip("tavu-dict is not built beside the library")
    if source == "jieba":
        if not JIEBA_DICT.exists():
            pytest.skip("python3-jieba is not installed")
        body = JIEBA_DICT.read_bytes()
    else:
        body = ("\n".join(TRICKY_LINES) + "\n").encode()
    src = tmp_path / "user.dict"
    src.write_bytes(body)
    r = subprocess.run([tool, "import", "--from", "jieba", str(src)],
                       capture_output=True, timeout=300)
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().split("\n")[:-1] == \
        tavu.convert_jieba_userdict(_files._read_lines(str(src)))


MAKE_DICT = Path(__file__).resolve().parents[2] / "tools" / \
    "make_default_dict.py"
JIEBA_IDF = Path("/usr/lib/python3/dist-packages/jieba/analyse/idf.txt")


def test_user_words_get_the_mapping_of_the_default_dictionary():
    if not MAKE_DICT.exists():
        pytest.skip("not in a source tree")
    module_spec = importlib.util.spec_from_file_location("make_default_dict",
                                                  MAKE_DICT)
    script = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(script)
    assert (_files.JIEBA_TF_SCALE, _files.JIEBA_TF_POWER) == (
        script.DEFAULT_SCALE, script.DEFAULT_POWER)
    if JIEBA_IDF.exists():
        idf = [float(f[1]) for f in (line.split() for line in
               JIEBA_IDF.read_text(encoding="utf-8").splitlines())
               if len(f) == 2]
        assert _files.JIEBA_DEFAULT_IDF == pytest.approx(
            statistics.median(idf))


USER_TEXT = "資料分析師"


def test_load_userdict_in_jieba_format(default_data, write_file):
    assert tavu.lcut(USER_TEXT) == ["資料", "分析", "師"]
    tavu.load_userdict(write_file("user.txt", ["分析師 10 nr"]))
    assert tavu.posseg.lcut(USER_TEXT) == [("資料", "n"), ("分析師", "nr")]
    # the segmenter keeps the default dictionary below the user's
    assert tavu.lcut("中文資料庫") == ["中文資料庫"]


@pytest.mark.parametrize("wrap", [
    lambda b: io.BytesIO(b), lambda b: io.StringIO(b.decode())])
def test_load_userdict_from_a_file_object(default_data, wrap):
    tavu.load_userdict(wrap("\ufeff分析師 10 nr\n".encode()))
    assert tavu.lcut(USER_TEXT) == ["資料", "分析師"]


def test_load_userdict_in_tavu_format(default_data, write_file):
    tavu.load_userdict(write_file("user.dic", ["分析師 1 9 nr"]),
                       format="tavu")
    assert tavu.default_segmenter().tokenize(USER_TEXT)[1][1:] == (
        2, 5, 9.0, "nr")
    with pytest.raises(ValueError):
        tavu.load_userdict(write_file("u.txt", []), format="csv")


def test_load_userdict_errors_name_the_file(default_data, tmp_path):
    missing = str(tmp_path / "none.txt")
    for fmt in ("jieba", "tavu"):
        with pytest.raises(FileNotFoundError) as e:
            tavu.load_userdict(missing, format=fmt)
        assert missing in str(e.value)
    assert tavu.lcut(USER_TEXT) == ["資料", "分析", "師"]


def test_the_same_user_dictionary_converts_to_the_same_file(
        default_data, write_file, tmp_path):
    src = write_file("user.txt", ["分析師 10 nr"])
    tavu.load_userdict(src)
    tavu.load_userdict(src)
    made = [n for _, _, files in os.walk(tmp_path / "tmp") for n in files
            if n.startswith("userdict-")]
    assert len(made) == 1


def test_set_dictionary(default_data, write_file, tmp_path):
    tavu.load_userdict(write_file("user.txt", ["分析師 10 nr"]))
    tavu.set_dictionary(write_file("main.txt", ["資料分 3 3 n"]))
    assert tavu.lcut(USER_TEXT) == ["資料分", "析", "師"]
    # ... with the user dictionaries still on top of it
    assert tavu.lcut("分析師") == ["分析師"]
    with pytest.raises(FileNotFoundError):
        tavu.set_dictionary(tmp_path / "none.xdb")


# -- threads ------------------------------------------------------------------

def test_each_thread_has_its_own_default_segmenter(default_data, write_file):
    main = tavu.default_segmenter()
    assert tavu.default_segmenter() is main
    tavu.load_userdict(write_file("user.txt", ["分析師 10 nr"]))
    assert tavu.default_segmenter() is main  # already holds the new words
    seen = {}
    errors = []

    def work(i):
        try:
            seen[i] = (tavu.default_segmenter(),
                       [tavu.lcut(USER_TEXT) for _ in range(50)])
        except BaseException as e:
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    segmenters = {id(s) for s, _ in seen.values()} | {id(main)}
    assert len(segmenters) == 5
    for _, runs in seen.values():
        assert all(r == ["資料", "分析師"] for r in runs)


def test_a_user_dictionary_loaded_in_one_thread_reaches_the_others(
        default_data, write_file):
    ready = threading.Event()
    loaded = threading.Event()
    got = []

    def other():
        got.append(tavu.lcut(USER_TEXT))
        ready.set()
        loaded.wait(10)
        got.append(tavu.lcut(USER_TEXT))

    t = threading.Thread(target=other)
    t.start()
    ready.wait(10)
    tavu.load_userdict(write_file("user.txt", ["分析師 10 nr"]))
    loaded.set()
    t.join()
    assert got == [["資料", "分析", "師"], ["資料", "分析師"]]
