# SPDX-License-Identifier: MIT
"""The object interface: Segmenter over one handle."""

import copy
import errno
import os
import pickle
import threading

import pytest

import tavu

CODECS = {"utf8": "utf-8", "gbk": "gbk", "big5": "big5"}


def words_of(tokens):
    return [t.word for t in tokens]


# -- words and offsets --------------------------------------------------------

# (text, [(word, start, end)]) with character offsets; the words of the
# WORDS dictionary of conftest, Latin runs, line breaks and delimiters.
OFFSET_CASES = [
    ("中文分析", [("中文", 0, 2), ("分析", 2, 4)]),
    ("abc 中文\n分析", [("abc", 0, 3), ("中文", 4, 6), ("\n", 6, 7),
                       ("分析", 7, 9)]),
    ("(中文資料庫)", [("(", 0, 1), ("中文資料庫", 1, 6), (")", 6, 7)]),
    ("  x\r\n資料", [("x", 2, 3), ("\r", 3, 4), ("\n", 4, 5),
                    ("資料", 5, 7)]),
]


@pytest.mark.parametrize("charset", ["utf8", "gbk", "big5"])
@pytest.mark.parametrize("text,want", OFFSET_CASES)
def test_tokenize_offsets_str_and_bytes(words_dict, charset, text, want):
    codec = CODECS[charset]
    with tavu.Segmenter(dicts=[words_dict(charset)], rules=False,
                        charset=charset) as seg:
        got = seg.tokenize(text)
        assert [(t.word, t.start, t.end) for t in got] == want
        assert all(text[t.start:t.end] == t.word for t in got)

        data = text.encode(codec)
        raw = seg.tokenize(data)
        # bytes in, bytes out, byte offsets: the same tokens, re-counted
        assert [t.word for t in raw] == [w.encode(codec) for w, _, _ in want]
        assert [t.start for t in raw] == [
            len(text[:s].encode(codec)) for _, s, _ in want]
        assert all(data[t.start:t.end] == t.word for t in raw)
        assert [(t.weight, t.attr) for t in raw] == [
            (t.weight, t.attr) for t in got]


@pytest.mark.parametrize("charset", ["utf8", "gbk", "big5"])
def test_index_mode_adds_the_words_inside_with_their_offsets(words_dict,
                                                             charset):
    text = "(中文資料庫)分析"
    with tavu.Segmenter(dicts=[words_dict(charset)], rules=False,
                        charset=charset) as seg:
        got = seg.tokenize(text, index=True)
        assert [(t.word, t.start, t.end) for t in got] == [
            ("(", 0, 1), ("中文資料庫", 1, 6), ("中文", 1, 3), ("資料", 3, 5),
            ("資料庫", 3, 6), (")", 6, 7), ("分析", 7, 9)]
        # the dictionary's weight and attribute for each word inside
        assert [(t.weight, t.attr) for t in got[2:5]] == [
            (3.0, "nz"), (5.0, "n"), (2.0, "n")]
        assert seg.cut(text.encode(CODECS[charset]), index=True)[2] == \
            "中文".encode(CODECS[charset])
        # the plain cut is unchanged by an index cut before it
        assert seg.cut(text) == ["(", "中文資料庫", ")", "分析"]


def test_offsets_count_characters_of_any_utf8_length(write_file):
    # 1-, 2-, 3- and 4-byte characters before and between the words
    path = write_file("d.txt", ["中文 1 1 n", "𠀀𠀁 1 1 n"])
    text = "é中文 𠀀𠀁a中文"
    with tavu.Segmenter(dicts=[path], rules=False) as seg:
        got = seg.tokenize(text)
        assert all(text[t.start:t.end] == t.word for t in got)
        assert [(t.word, t.start) for t in got if t.attr == "n"] == [
            ("中文", 1), ("𠀀𠀁", 4), ("中文", 7)]
        assert seg.cut(text) == [t.word for t in got]


def test_weights_and_attributes_come_from_the_dictionary(words_dict):
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        got = seg.tokenize("中文分析 abc")
    assert [(t.word, t.weight, t.attr) for t in got] == [
        ("中文", 3.0, "nz"), ("分析", 4.0, "v"),
        ("abc", pytest.approx(2.746531), "en")]


def test_cut_returns_str_for_str_and_bytes_for_bytes(words_dict):
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        assert seg.cut("中文分析\n") == ["中文", "分析", "\n"]
        assert seg.cut("中文分析\n".encode()) == [
            "中文".encode(), "分析".encode(), b"\n"]
        assert seg.cut(bytearray(b"ab cd")) == [b"ab", b"cd"]
        assert seg.cut("") == [] and seg.cut(b"") == []
        # blanks other than line breaks are not words
        assert seg.cut(" \t a  b ") == ["a", "b"]


def test_text_with_nul_bytes_and_unknown_characters(words_dict):
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        got = seg.tokenize("a\0b 我中文")
        assert [(t.word, t.start) for t in got] == [
            ("a", 0), ("b", 2), ("我", 4), ("中文", 5)]
        assert got[2].attr == "un"


def test_str_that_the_charset_cannot_encode_is_refused(words_dict):
    with tavu.Segmenter(dicts=[], rules=False, charset="big5") as seg:
        with pytest.raises(UnicodeEncodeError):
            seg.cut("中文😀")
        assert seg.cut("中文😀".encode("utf-8")) != []  # bytes pass through


@pytest.mark.parametrize("bad", [12, None, ["中文"], 3.5])
def test_text_must_be_str_or_bytes(bad):
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        with pytest.raises(TypeError):
            seg.cut(bad)
        with pytest.raises(TypeError):
            seg.tops(bad)


# -- modes --------------------------------------------------------------------

SPLIT_DICT = ["甲乙丙丁戊 1 1 n", "甲乙 1 1 n", "丙丁 1 1 n", "甲 1 1 n",
              "乙 1 1 v", "丙 1 1 d"]


@pytest.mark.parametrize("multi,want", [
    (0, "甲乙丙丁戊"),
    ("short", "甲乙丙丁戊 甲乙 丙丁"),
    (tavu.SPLIT_SHORT | tavu.SPLIT_PAIRS, "甲乙丙丁戊 甲乙 丙丁 丁戊"),
    (["pairs"], "甲乙丙丁戊 甲乙 乙丙 丙丁 丁戊"),
    ("0x2000", "甲乙丙丁戊 甲乙 乙丙 丙丁 丁戊"),
    ("main", "甲乙丙丁戊 甲 乙"),
    ("all", "甲乙丙丁戊 甲 乙 丙 丁 戊"),
])
def test_splitting_modes(write_file, multi, want):
    path = write_file("d.txt", SPLIT_DICT)
    with tavu.Segmenter(dicts=[path], rules=False, multi=multi) as seg:
        assert " ".join(seg.cut("甲乙丙丁戊")) == want
    with tavu.Segmenter(dicts=[path], rules=False) as seg:
        # a per-call mode applies to that call only
        assert " ".join(seg.cut("甲乙丙丁戊", multi=multi)) == want
        assert seg.cut("甲乙丙丁戊") == ["甲乙丙丁戊"]
        seg.multi = multi
        assert " ".join(seg.cut("甲乙丙丁戊")) == want
        assert " ".join(w for w, *_ in seg.tokenize("甲乙丙丁戊")) == want


@pytest.mark.parametrize("bad", [0x1, 0x1001, "short,bogus", ["x"], True])
def test_bad_splitting_modes_are_refused(bad):
    with pytest.raises((ValueError, TypeError)):
        tavu.Segmenter(dicts=[], rules=False, multi=bad)


@pytest.mark.parametrize("setting,text,want", [
    ({}, "中文，分析(a)", "中文 ， 分析 ( a )"),
    ({"ignore": True}, "中文，分析(a)", "中文 分析 a"),
    ({}, "中文甲乙丙分析", "中文 甲 乙 丙 分析"),
    ({"duality": True}, "中文甲乙丙分析", "中文 甲 甲乙 乙丙 丙 分析"),
    ({"duality": True}, "中文甲分析", "中文 甲 分析"),
])
def test_ignore_and_duality(write_file, setting, text, want):
    path = write_file("d.txt", ["中文 1 1 n", "分析 1 1 v", "甲 1 1 n",
                                "乙 1 1 n", "丙 1 1 n"])
    with tavu.Segmenter(dicts=[path], rules=False, **setting) as seg:
        assert " ".join(seg.cut(text)) == want
    with tavu.Segmenter(dicts=[path], rules=False) as seg:
        for name, value in setting.items():
            setattr(seg, name, value)
            assert getattr(seg, name) is value
        assert " ".join(seg.cut(text)) == want


# -- dictionaries and rules ---------------------------------------------------

def test_the_dictionary_added_last_is_asked_first(write_file):
    low = write_file("low.txt", ["中文 1 1 n"])
    high = write_file("high.txt", ["中文 1 7 nz"])
    with tavu.Segmenter(dicts=[low, high], rules=False) as seg:
        assert [(t.weight, t.attr) for t in seg.tokenize("中文")] == [
            (7.0, "nz")]
        assert seg.dicts == [low, high]
    with tavu.Segmenter(dicts=high, rules=False) as seg:  # one path
        assert seg.dicts == [high]
        seg.add_dict(low)
        assert seg.tokenize("中文")[0].attr == "n"
        seg.set_dict(high)
        assert seg.dicts == [high]
        assert seg.tokenize("中文")[0].attr == "nz"


def test_text_flag_overrides_the_suffix(write_file):
    path = write_file("list.dic", ["中文 1 1 nz"])
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        with pytest.raises(OSError, match="not an XDB dictionary"):
            seg.add_dict(path)  # no .txt: read as XDB
        seg.add_dict(path, text=True)
        assert seg.cut("中文") == ["中文"]


@pytest.mark.parametrize("in_memory", [False, True, None, "mapped"])
def test_xdb_dictionaries(words_dict, make_xdb, tmp_path, in_memory):
    xdb = make_xdb(words_dict(), tmp_path / "words.xdb")
    with tavu.Segmenter(dicts=[xdb], rules=False, in_memory=in_memory) as seg:
        assert seg.cut("中文資料庫分析") == ["中文資料庫", "分析"]
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        seg.add_dict(xdb, in_memory=in_memory)
        assert seg.tokenize("分析")[0].attr == "v"


def test_rules_are_loaded_and_replaced(rules_file, write_file):
    text = "use C++ because"
    with tavu.Segmenter(dicts=[], rules=rules_file) as seg:
        assert seg.rules == rules_file
        assert [(t.word, t.attr) for t in seg.tokenize(text)] == [
            ("use", "en"), ("C++", "nz"), ("because", "en")]
        # the nostats class keeps 'because' out of the top words only
        assert [s.word for s in seg.tops(text, 0)] == ["C++", "use"]
        assert [s.word for s in seg.words(text)] == ["use", "C++", "because"]
        seg.set_rule(None)
        assert seg.rules is None
        assert "C++" not in seg.cut(text)
        seg.set_rule(rules_file)
        assert "C++" in seg.cut(text)
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        assert seg.rules is None and "C++" not in seg.cut(text)


# -- errors -------------------------------------------------------------------

@pytest.mark.parametrize("how", ["init", "add_dict", "set_dict"])
@pytest.mark.parametrize("name", ["missing.txt", "missing.xdb"])
def test_missing_dictionary_raises_with_the_path(tmp_path, how, name):
    path = str(tmp_path / name)
    with pytest.raises(FileNotFoundError) as e:
        if how == "init":
            tavu.Segmenter(dicts=[path], rules=False)
        else:
            with tavu.Segmenter(dicts=[], rules=False) as seg:
                getattr(seg, how)(path)
    assert e.value.errno == errno.ENOENT
    assert e.value.filename == path and path in str(e.value)


@pytest.mark.parametrize("content", [b"", b"not an xdb file at all\n" * 40,
                                     b"XDB" + bytes(300)])
def test_damaged_xdb_raises_and_keeps_the_old_dictionaries(
        words_dict, tmp_path, content):
    bad = tmp_path / "bad.xdb"
    bad.write_bytes(content)
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        for load in (seg.add_dict, seg.set_dict):
            with pytest.raises(OSError) as e:
                load(bad)
            assert str(bad) in str(e.value)
            assert seg.cut("中文分析") == ["中文", "分析"]
            assert seg.dicts == [words_dict()]


def test_unreadable_paths_raise(tmp_path):
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        with pytest.raises(IsADirectoryError):
            seg.add_dict(tmp_path, text=True)
        with pytest.raises(FileNotFoundError) as e:
            seg.set_rule(tmp_path / "none.ini")
        assert "none.ini" in str(e.value)
        with pytest.raises(IsADirectoryError):
            seg.set_rule(tmp_path)
        with pytest.raises(ValueError):
            seg.add_dict("a\0b.txt")


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
@pytest.mark.parametrize("special", ["fifo", "/dev/zero", "/dev/urandom"])
def test_fifos_and_devices_are_refused_without_blocking(tmp_path, special):
    # A FIFO would wait for a writer, a device would be read for ever.
    path = special
    if special == "fifo":
        path = str(tmp_path / "words.txt")
        os.mkfifo(path)
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        for load in (lambda p: seg.add_dict(p, text=True), seg.add_dict,
                     seg.set_dict, seg.set_rule):
            with pytest.raises(OSError, match="not a regular file") as e:
                load(path)
            assert e.value.filename == path
        assert seg.dicts == []


def test_unknown_charset_is_refused():
    with pytest.raises(ValueError, match="charset"):
        tavu.Segmenter(dicts=[], rules=False, charset="latin-1")


@pytest.mark.parametrize("name,canonical", [
    ("UTF-8", "utf8"), ("Gb2312", "gbk"), ("BIG-5", "big5"), ("gbk", "gbk")])
def test_charset_names(name, canonical):
    with tavu.Segmenter(dicts=[], rules=False, charset=name) as seg:
        assert seg.charset == canonical


# -- lifetime -----------------------------------------------------------------

def test_close_twice_and_use_after_close(words_dict):
    seg = tavu.Segmenter(dicts=[words_dict()], rules=False)
    with seg as same:
        assert same is seg and not seg.closed
    assert seg.closed
    seg.close()
    seg.close()
    for call in (lambda: seg.cut("x"), lambda: seg.tokenize("x"),
                 lambda: seg.tops("x"), lambda: seg.words("x"),
                 lambda: seg.has_word("x", "en"), seg.fork,
                 lambda: seg.add_dict(words_dict()),
                 lambda: setattr(seg, "ignore", True)):
        with pytest.raises(ValueError, match="closed"):
            call()
    with pytest.raises(ValueError, match="closed"):
        with seg:
            pass
    assert "closed" in repr(seg)


def test_segmenters_are_freed_by_garbage_collection(words_dict):
    import gc
    import weakref
    seg = tavu.Segmenter(dicts=[words_dict()], rules=False)
    ref = weakref.ref(seg)
    del seg
    gc.collect()
    assert ref() is None


def test_copy_and_pickle_are_refused():
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        for f in (copy.copy, copy.deepcopy, pickle.dumps):
            with pytest.raises(TypeError):
                f(seg)


def test_fork_shares_dictionaries_rules_and_settings(words_dict, rules_file,
                                                     write_file):
    src = tavu.Segmenter(dicts=[words_dict()], rules=rules_file,
                         multi="short", ignore=True)
    fork = src.fork()
    text = "中文資料庫，C++"
    assert fork.cut(text) == src.cut(text)
    assert (fork.multi, fork.ignore, fork.charset) == (
        tavu.SPLIT_SHORT, True, "utf8")
    # a dictionary added to the fork is the fork's alone
    fork.add_dict(write_file("more.txt", ["庫分 1 1 n"]))
    assert src.dicts == [words_dict()]
    # the fork outlives its source, and the other way round
    want = fork.cut(text)
    src.close()
    assert fork.cut(text) == want
    again = fork.fork()
    fork.close()
    assert again.cut(text) == want
    again.close()


def test_forks_run_in_parallel_threads(words_dict, rules_file):
    # Each fork has its own lock, so forks of one segmenter work at the same
    # time, and each gives what one thread alone gives.
    src = tavu.Segmenter(dicts=[words_dict()], rules=rules_file)
    texts = ["中文資料庫，C++ %d 分析" % i * (i + 1) for i in range(8)]
    want = [src.cut(t) for t in texts]
    forks = [src.fork() for _ in texts]
    got = [None] * len(texts)
    start = threading.Barrier(len(texts))

    def work(i):
        start.wait()
        got[i] = [forks[i].cut(texts[i]) for _ in range(20)]

    threads = [threading.Thread(target=work, args=(i,))
               for i in range(len(texts))]
    for t in threads:
        t.start()
    src.close()
    for t in threads:
        t.join()
    assert got == [[w] * 20 for w in want]
    assert forks[0]._lock is not forks[1]._lock
    for f in forks:
        f.close()


# -- statistics ---------------------------------------------------------------

STATS_TEXT = "中文 abc 分析 中文 abc abc (x)"


def test_tops_order_limit_and_weights(words_dict):
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        tops = seg.tops(STATS_TEXT, 0)
        assert [(s.word, s.count, s.attr) for s in tops] == [
            ("abc", 3, "en"), ("中文", 2, "nz"), ("分析", 1, "v")]
        assert tops[0].weight == pytest.approx(3 * 2.746531)
        assert tops[1].weight == 6.0
        assert [s.word for s in seg.tops(STATS_TEXT, 2)] == ["abc", "中文"]
        assert len(seg.tops(STATS_TEXT)) == 3  # n=10 is more than there are
        assert seg.tops(STATS_TEXT, None) == tops
        assert seg.tops("", 0) == [] and seg.tops("(", 0) == []
        with pytest.raises(ValueError):
            seg.tops(STATS_TEXT, -1)
        raw = seg.tops(STATS_TEXT.encode(), 1)
        assert raw[0].word == b"abc"


@pytest.mark.parametrize("attrs,want", [
    (None, ["abc", "中文", "分析"]),
    ("en", ["abc"]),
    (["nz", "v"], ["中文", "分析"]),
    ({"v"}, ["分析"]),
    ("~en", ["中文", "分析"]),
    ("~", ["abc", "中文", "分析"]),  # a lone ~ is no filter
    ("n", []),                       # one letter matches one-letter codes
    ([], ["abc", "中文", "分析"]),
])
def test_tops_filters(words_dict, attrs, want):
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        assert [s.word for s in seg.tops(STATS_TEXT, 0, attrs)] == want


@pytest.mark.parametrize("bad", [["n,v"], [""], ["~n"], [3]])
def test_bad_attribute_codes_are_refused(bad):
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        with pytest.raises(ValueError):
            seg.tops("abc", 0, bad)


def test_words_in_order_of_first_appearance(words_dict):
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        got = seg.words(STATS_TEXT)
        assert [(s.word, s.count) for s in got] == [
            ("中文", 2), ("abc", 3), ("分析", 1), ("(", 1), ("x", 1),
            (")", 1)]
        assert [s.word for s in seg.words(STATS_TEXT, "un")] == ["(", ")"]
        assert [s.word for s in seg.words(STATS_TEXT.encode(), ["v"])] == [
            "分析".encode()]
        assert seg.words("", None) == []


@pytest.mark.parametrize("attrs,want", [
    ("v", True), (["n", "nz"], True), ("nr", False), (None, False),
    ("", False), ("~un", True), ([], False)])
def test_has_word(words_dict, attrs, want):
    with tavu.Segmenter(dicts=[words_dict()], rules=False) as seg:
        assert seg.has_word(STATS_TEXT, attrs) is want


def test_statistics_in_gbk(words_dict):
    with tavu.Segmenter(dicts=[words_dict("gbk")], rules=False,
                        charset="gbk") as seg:
        assert [s.word for s in seg.tops("中文分析中文", 0)] == ["中文", "分析"]
        assert seg.words("中文".encode("gbk"))[0].word == "中文".encode("gbk")


# -- threads ------------------------------------------------------------------

LINES = ["中文資料庫分析 abc", "use C++ because 中文", "資料，分析\n中文資料",
         "x" * 300, "中文" * 200]


def _run(seg):
    return [(seg.tokenize(line), seg.tops(line, 3), seg.cut(line.encode()))
            for line in LINES]


@pytest.mark.parametrize("cache", ["warm", "cold"])
def test_one_segmenter_per_thread_gives_the_single_thread_output(
        words_dict, rules_file, cache):
    # cold: the threads import the text dictionary at the same moment, with
    # no cache of it yet
    path = words_dict()

    def make():
        return tavu.Segmenter(dicts=[path], rules=rules_file, multi="short")

    want = None
    if cache == "warm":
        with make() as seg:
            want = _run(seg)
    results = {}
    errors = []
    start = threading.Barrier(8)

    def work(i):
        try:
            start.wait()
            with make() as own:
                results[i] = [_run(own) for _ in range(20)]
        except BaseException as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    if want is None:
        with make() as seg:
            want = _run(seg)
    assert len(results) == 8
    for runs in results.values():
        assert all(r == want for r in runs)


def test_a_shared_segmenter_and_its_forks_give_one_threads_output(
        words_dict):
    # Calls that overlap on one Segmenter run on forks it keeps, never
    # interleaved on one handle.
    seg = tavu.Segmenter(dicts=[words_dict()], rules=False)
    want = _run(seg)
    forks = [seg.fork() for _ in range(3)]
    errors = []

    def work(s):
        try:
            for _ in range(20):
                assert _run(s) == want
        except BaseException as e:
            errors.append(e)

    threads = [threading.Thread(target=work, args=(s,))
               for s in [seg, seg] + forks]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    for s in forks + [seg]:
        s.close()


def _held(seg, release):
    """A thread that holds seg's lock, as a long call on it does, until
    release is set; returns once it holds it."""
    holding = threading.Event()

    def hold():
        with seg._lock:
            holding.set()
            release.wait(60)

    t = threading.Thread(target=hold)
    t.start()
    holding.wait(20)
    return t


def _cut_in_thread(seg, text):
    out = {}
    t = threading.Thread(target=lambda: out.setdefault("words", seg.cut(text)))
    t.start()
    return t, out


@pytest.mark.parametrize("speedups", [True, False])
def test_a_call_does_not_wait_for_another_threads_call(words_dict,
                                                       monkeypatch, speedups):
    if not speedups:
        monkeypatch.setattr(tavu._fast, "_found", [None])
    seg = tavu.Segmenter(dicts=[words_dict()], rules=False)
    text = "中文資料庫，分析。"
    want = seg.cut(text)
    # The first call that overlaps another forks the handle, which waits
    # for the holder once.
    release = threading.Event()
    holder = _held(seg, release)
    first, out = _cut_in_thread(seg, text)
    release.set()
    holder.join()
    first.join(20)
    assert out["words"] == want
    # Later ones run on that fork while the holder goes on.
    release = threading.Event()
    holder = _held(seg, release)
    try:
        for _ in range(3):
            t, out = _cut_in_thread(seg, text)
            t.join(10)
            assert not t.is_alive() and out["words"] == want
    finally:
        release.set()
        holder.join()
    seg.close()


def test_a_changed_setting_reaches_the_calls_that_overlap(words_dict):
    seg = tavu.Segmenter(dicts=[words_dict()], rules=False)
    text = "中文資料庫，分析。"
    release = threading.Event()
    holder = _held(seg, release)
    t, out = _cut_in_thread(seg, text)  # leaves a fork behind
    release.set()
    holder.join()
    t.join(20)
    assert "，" in out["words"]
    seg.ignore = True
    want = seg.cut(text)
    assert "，" not in want
    # The fork made before the change is not used: the overlapping call
    # forks again (waiting for the holder) and drops punctuation.
    release = threading.Event()
    holder = _held(seg, release)
    t, out = _cut_in_thread(seg, text)
    t.join(0.3)
    release.set()
    holder.join()
    t.join(20)
    assert out["words"] == want
    seg.close()


# -- os.fork ------------------------------------------------------------------


def _in_child(check):
    """Forks; the child runs check() and exits 0 when it returns True. The
    parent waits at most 20 seconds (a deadlocked child is killed) and
    returns the child's exit status."""
    import time
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            code = 0 if check() else 1
        finally:
            os._exit(code)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return "deadlocked"


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no os.fork here")
@pytest.mark.parametrize("changing", [False, True])
def test_fork_while_another_thread_is_inside_a_call(words_dict, changing):
    # Another thread holds the Segmenter's lock when the process forks, as
    # it does inside any call. The child must not wait for that lock for
    # ever: a call cut short while segmenting leaves a Segmenter that works
    # in the child; one cut short while changing dictionaries or rules
    # leaves one that says it cannot be used.
    seg = tavu.Segmenter(dicts=[words_dict()], rules=False)
    inside, leave = threading.Event(), threading.Event()

    def hold():
        with seg._lock:
            seg._busy_changing = changing
            inside.set()
            leave.wait()
            seg._busy_changing = False

    t = threading.Thread(target=hold)
    t.start()
    inside.wait()
    try:
        if changing:
            def check():
                try:
                    seg.cut("中文分析")
                except ValueError as e:
                    return "forked" in str(e)
                return False
        else:
            def check():
                return (seg.cut("中文分析") == ["中文", "分析"]
                        and seg.fork().cut("分析") == ["分析"])
        assert _in_child(check) == 0
    finally:
        leave.set()
        t.join()
    # The parent's Segmenter is untouched.
    assert seg.cut("中文分析") == ["中文", "分析"]
    seg.close()


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no os.fork here")
def test_fork_while_another_thread_loads_the_library_or_defaults():
    from tavu import _default, _lib
    for lock in (_lib._load_lock, _default._lock):
        inside, leave = threading.Event(), threading.Event()

        def hold():
            with lock:
                inside.set()
                leave.wait()

        t = threading.Thread(target=hold)
        t.start()
        inside.wait()
        try:
            def check():
                from tavu import _default as d, _lib as l
                with l._load_lock, d._lock:
                    return True
            assert _in_child(check) == 0
        finally:
            leave.set()
            t.join()


# -- what the library's status says -----------------------------------------

def test_rule_lines_passed_over_are_warnings_and_a_file_without_rules_fails(
        write_file, tmp_path):
    typo = write_file("typo.ini", ["[special]", "C++", ":tff = 1",
                                   "[attrs]", "n+v=abc"])
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        with pytest.warns(tavu.RuleLineWarning) as seen:
            seg.set_rule(typo)
        assert [str(w.message) for w in seen] == [
            f"{typo}:3: unknown setting (known: line, tf, idf, attr, znum, "
            "type, include, exclude, web, new_words, numbers): \":tff = 1\"",
            f"{typo}:5: factor not a whole number from 1 to 32767 (read as 1, "
            "or as its low 16 bits): \"n+v=abc\"",
        ]
        assert seg.rules == typo and seg.rule_count == 2
        # A file without a rule: a directory, text of other lines, an XDB.
        passwd = write_file("passwd", ["root:x:0:0:root:/root:/bin/bash"])
        xdb = tmp_path / "d.xdb"
        xdb.write_bytes(b"XDB\x22" + bytes(28))
        for path in (passwd, str(xdb)):
            with pytest.raises(ValueError, match="holds no rule"):
                seg.set_rule(path)
            assert seg.rules is None and seg.rule_count == -1
        with pytest.raises(IsADirectoryError, match="not a regular file"):
            seg.set_rule(tmp_path)


def test_a_jieba_user_dictionary_is_converted_by_add_dict(write_file):
    user = write_file("user.txt", ["云计算 5 n", "分析师 3 nr", "韩玉赏鉴"])
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        seg.add_dict(user)
        toks = {t.word: t.attr for t in seg.tokenize("云计算分析师韩玉赏鉴")}
    assert toks == {"云计算": "n", "分析师": "nr", "韩玉赏鉴": "@"}


def test_statistics_counts_do_not_stop_at_65535():
    with tavu.Segmenter(dicts=[], rules=False) as seg:
        text = "ab " * 70000
        assert [(w.word, w.count) for w in seg.tops(text, 1)] == [
            ("ab", 70000)]
        assert [w.count for w in seg.words(text)] == [70000]
