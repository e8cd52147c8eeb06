# SPDX-License-Identifier: MIT
"""The tavu FTS5 tokenizer through Python's sqlite3 and the real library.

Environment: TAVU_SQLITE_EXT names the built extension (default
build/tavu_sqlite beside the source tree), TAVU_DATA the directory with
dict-utf8.xdb and rules-utf8.ini (default build/data), TAVU_MSR_TEXT the
MSR test text (default ../shared/data/sighan/msr_test.utf8 beside the
tree).
"""

import os
import sqlite3
import threading
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
EXT = os.environ.get("TAVU_SQLITE_EXT", str(ROOT / "build" / "tavu_sqlite"))
DATA = Path(os.environ.get("TAVU_DATA", ROOT / "build" / "data"))
MSR = Path(os.environ.get(
    "TAVU_MSR_TEXT", ROOT.parent / "shared" / "data" / "sighan" /
    "msr_test.utf8"))
DICT = DATA / "dict-utf8.xdb"
RULES = DATA / "rules-utf8.ini"

# Dictionary words of the MSR text that it also holds inside longer words
# (中国 in 中国人民, 经济 in 经济学, 发展 in 发展中国家 ...).
QUERY_WORDS = ["中国", "经济", "发展", "北京", "人民", "合作", "世界", "市场",
               "政府", "科学", "技术", "国际", "社会", "文化", "企业", "改革",
               "研究", "教育", "工作", "建设"]


def quoted(s):
    return "'" + str(s).replace("'", "''") + "'"


def tokenize_option(**options):
    opts = {"dict": DICT, "rules": RULES}
    opts.update(options)
    args = " ".join(f"{k} {quoted(v)}" for k, v in opts.items()
                    if v is not None)
    return f"tavu {args}"


@pytest.fixture
def db():
    con = sqlite3.connect(":memory:")
    con.enable_load_extension(True)
    con.load_extension(EXT)
    con.enable_load_extension(False)
    yield con
    con.close()


def make_table(con, name="t", **options):
    tok = tokenize_option(**options).replace('"', '""')
    con.execute(
        f'CREATE VIRTUAL TABLE {name} USING fts5(body, tokenize = "{tok}")')


def search(con, query, name="t"):
    return [r[0] for r in con.execute(
        f"SELECT rowid FROM {name} WHERE {name} MATCH ? ORDER BY rowid",
        (query,))]


@pytest.fixture(scope="module")
def msr_lines():
    if not MSR.is_file():
        pytest.skip(f"no MSR text at {MSR}")
    return [line.strip() for line in MSR.read_text("utf-8").splitlines()
            if line.strip()]


def test_words_inside_longer_words_find_their_documents(db, msr_lines):
    make_table(db)
    db.execute("CREATE VIRTUAL TABLE plain USING fts5(body)")
    rows = list(enumerate(msr_lines, 1))
    db.executemany("INSERT INTO t(rowid, body) VALUES (?, ?)", rows)
    db.executemany("INSERT INTO plain(rowid, body) VALUES (?, ?)", rows)
    inside = 0
    for word in QUERY_WORDS:
        truth = {i for i, line in rows if word in line}
        found = set(search(db, word))
        # Every document found holds the word, and nearly every document
        # that holds it is found (a few hold it only across two words:
        # 中国 in 在中/国外 is not a search for 中国).
        assert found <= truth, word
        assert len(found) >= 0.95 * len(truth), (word, len(found), len(truth))
        # unicode61 takes a run of Chinese characters as one word, so it
        # finds a word only where the word is a whole run.
        assert len(set(search(db, word, "plain"))) < 0.5 * len(truth), word
        for (mark,) in db.execute(
                "SELECT highlight(t, 0, '[', ']') FROM t WHERE t MATCH ?",
                (word,)):
            spans = [p.split("]")[0] for p in mark.split("[")[1:]]
            assert all(word in s for s in spans), (word, mark)
            inside += any(len(s) > len(word) for s in spans)
    assert inside > 100


def test_highlight_and_snippet_offsets(db):
    make_table(db)
    text = "Ab 我在上海市浦东新区工作，THE 国务院新闻办公室。"
    db.execute("INSERT INTO t(rowid, body) VALUES (1, ?)", (text,))
    cases = [
        # query, the marked text
        ("浦东", "Ab 我在[上海市浦东新区]工作，THE 国务院新闻办公室。"),
        ("新区", "Ab 我在[上海市浦东新区]工作，THE 国务院新闻办公室。"),
        ("上海市浦东新区", "Ab 我在[上海市浦东新区]工作，THE 国务院新闻办公室。"),
        ("办公室", "Ab 我在上海市浦东新区工作，THE [国务院新闻办公室]。"),
        ("the", "Ab 我在上海市浦东新区工作，[THE] 国务院新闻办公室。"),
        ("ab OR 工作", "[Ab] 我在上海市浦东新区[工作]，THE 国务院新闻办公室。"),
    ]
    for query, want in cases:
        got = db.execute(
            "SELECT highlight(t, 0, '[', ']') FROM t WHERE t MATCH ?",
            (query,)).fetchall()
        assert got == [(want,)], query
    (snip,) = db.execute(
        "SELECT snippet(t, 0, '<', '>', '...', 3) FROM t WHERE t MATCH ?",
        ("办公室",)).fetchone()
    assert "<国务院新闻办公室>" in snip


def test_documents_in_index_mode_queries_plain(db):
    make_table(db)
    make_table(db, "p", mode="plain")
    docs = [(1, "上海市浦东新区"), (2, "浦东"), (3, "浦东新区的工作")]
    for name in ("t", "p"):
        db.executemany(f"INSERT INTO {name}(rowid, body) VALUES (?, ?)", docs)
    cases = [
        # query, found in index mode, found with documents cut plainly
        ("浦东", [1, 2, 3], [2]),
        ("浦东新区", [1, 3], [3]),
        ("上海市浦东新区", [1], [1]),
        # the phrase of two words: positions follow each other in 3 only
        ('"浦东新区 的"', [3], [3]),
        ("上海 AND 新区", [1], []),
    ]
    for query, index_rows, plain_rows in cases:
        assert search(db, query) == index_rows, query
        assert search(db, query, "p") == plain_rows, query


@pytest.mark.parametrize("options", [
    {"dict": "/nonexistent/words.xdb"},
    {"dict": ""},
    {"rules": "/nonexistent/rules.ini"},
    {"mode": "fast"},
    {"memory": "yes"},
    {"colour": "blue"},
])
def test_bad_options_are_sql_errors(db, options):
    with pytest.raises(sqlite3.OperationalError):
        make_table(db, **options)
    # the connection goes on working
    make_table(db, "ok")
    db.execute("INSERT INTO ok(body) VALUES ('浦东新区')")
    assert search(db, "浦东", "ok") == [1]


@pytest.mark.parametrize("options,reason", [
    ({"dict": "/nonexistent/words.xdb"},
     "tavu: dict: /nonexistent/words.xdb: no such file"),
    ({"rules": "/nonexistent/rules.ini"},
     "tavu: rules: /nonexistent/rules.ini: no such file"),
    ({"rules": "/etc/passwd"}, "tavu: rules: /etc/passwd: holds no rule"),
    ({"rules": DICT}, f"tavu: rules: {DICT}: holds no rule"),
    ({"mode": "fast"}, "tavu: mode takes index or plain, not 'fast'"),
    ({"memory": "yes"}, "tavu: memory takes mapped, 1 or 0, not 'yes'"),
    ({"colour": "blue"}, "tavu: unknown option 'colour'"),
])
def test_bad_options_say_why_through_tavu_error(db, options, reason):
    # FTS5 words every failed constructor alike; tavu_error() has the
    # reason, and the next good table clears it.
    with pytest.raises(sqlite3.OperationalError,
                       match="error in tokenizer constructor"):
        make_table(db, **options)
    (got,) = db.execute("SELECT tavu_error()").fetchone()
    assert got.startswith(reason), got
    make_table(db, "ok")
    assert db.execute("SELECT tavu_error()").fetchone() == (None,)


def test_rule_file_with_lines_passed_over_is_refused(db, tmp_path):
    typo = tmp_path / "typo.ini"
    typo.write_text("[special]\nC++\n:tff = 1\n", "utf-8")
    with pytest.raises(sqlite3.OperationalError):
        make_table(db, rules=typo)
    (got,) = db.execute("SELECT tavu_error()").fetchone()
    assert got.startswith(f"tavu: rules: {typo}:3: unknown setting"), got
    assert got.endswith(f"tavu-dict check {typo} lists them")


def test_default_data_is_found_from_the_module(db):
    # No options: the dictionary and rules of the install the module
    # belongs to (share/tavu beside its lib/), or data/ of a build tree.
    make_table(db, dict=None, rules=None)
    db.execute("INSERT INTO t(body) VALUES ('我在上海市浦东新区工作')")
    assert search(db, "浦东") == [1]


def test_text_word_list_and_memory_options(db, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    words = tmp_path / "words.txt"
    words.write_text("甲乙 1 5 n\n甲乙丙 1 6 n\n", "utf-8")
    make_table(db, "w", dict=words, rules="none")
    make_table(db, "wm", dict=words, rules="none", memory=1)
    make_table(db, "m", memory=1)
    db.execute("INSERT INTO wm(body) VALUES ('甲乙丙')")
    assert search(db, "乙丙", "wm") == []  # not a word of the list
    assert search(db, "甲乙", "wm") == [1]
    db.execute("INSERT INTO w(body) VALUES ('甲乙丙')")
    db.execute("INSERT INTO w(body) VALUES ('甲乙，丁。')")
    db.execute("INSERT INTO m(body) VALUES ('上海市浦东新区')")
    assert search(db, "甲乙", "w") == [1, 2]
    # a character the dictionary lacks is a token; punctuation is not
    assert search(db, "丁", "w") == [2]
    (count,) = db.execute(
        "SELECT count(*) FROM w WHERE w MATCH '\"，\"'").fetchone()
    assert count == 0
    assert search(db, "新区", "m") == [1]
    # The default maps the list cache's image (written by the first table
    # above); memory 0 reads the file in place; both index alike.
    assert list(tmp_path.glob("tavu-*/*.img")), "no image was written"
    for name, memory in (("wp", 0), ("wmap", "mapped")):
        make_table(db, name, dict=words, rules="none", memory=memory)
        db.execute(f"INSERT INTO {name}(body) VALUES ('甲乙丙')")
        assert search(db, "甲乙", name) == [1]
        assert search(db, "乙丙", name) == []


def test_zero_byte_after_a_lead_byte_keeps_the_index_sound(db):
    # E4 B8 00 before 研究: one token used to hold the zero, and FTS5's
    # commit then failed with "database disk image is malformed".
    make_table(db)
    with db:
        for i in range(15):
            db.execute("INSERT INTO t(body) VALUES (CAST(? AS TEXT))",
                       (b"\xe4\xb8\x00" + "研究第%d".encode() % i,))
    db.execute("INSERT INTO t(t) VALUES ('integrity-check')")
    assert search(db, "研究") == list(range(1, 16))


# -- search options ------------------------------------------------------------

SEARCH_DOCS = ["夏世清说30万平方米", "在臺北看雪花", "李建光去北京", "50萬元",
               "电脑坏了", "iPhone15上市"]


@pytest.mark.parametrize("search_opt,query,want,without", [
    # the given name of a name the rules made (a query cut into lone
    # characters needs chars)
    ("chars", "世清", [1], []),
    ("parts", "iPhone", [6], []),
    # a number with its unit, cut apart in the document
    ("parts,query_units", "30万", [1], []),
    ("chars", "30万", [1], []),
    # single characters
    ("chars", "雪", [2], []),
    # traditional and simplified both ways, and 萬 in a number
    ("fold", "台北", [2], []),
    ("fold", "臺北", [2], [2]),
    ("fold,chars", "50万", [4], []),
    # pinyin and initials
    ("pinyin", "beijing", [3], []),
    ("initials", "bj", [3], []),
])
def test_search_options_find_what_plain_index_mode_misses(
        db, search_opt, query, want, without):
    make_table(db, search=search_opt)
    make_table(db, "p")
    for i, d in enumerate(SEARCH_DOCS, 1):
        db.execute("INSERT INTO t(rowid, body) VALUES (?, ?)", (i, d))
        db.execute("INSERT INTO p(rowid, body) VALUES (?, ?)", (i, d))
    q = '"' + query + '"'
    assert search(db, q) == want
    assert search(db, q, "p") == without


def test_highlight_marks_the_token_that_holds_a_part(db):
    make_table(db, search="parts,chars,fold")
    db.execute("INSERT INTO t(body) VALUES ('夏世清在臺北')")
    rows = db.execute("SELECT highlight(t, 0, '[', ']') FROM t "
                      "WHERE t MATCH '\"台北\"'").fetchall()
    assert rows == [("夏世清在[臺北]",)]


def test_stop_words_synonyms_and_user_words(db, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    stop = tmp_path / "stop.txt"
    stop.write_text("了\n", "utf-8")
    syn = tmp_path / "syn.txt"
    syn.write_text("电脑,计算机\n", "utf-8")
    user = tmp_path / "user.txt"
    user.write_text("坏了 1 12 v\n世清说 1 12 n\n", "utf-8")
    make_table(db, stopwords=stop, synonyms=syn)
    make_table(db, "u", user=user)
    for name in ("t", "u"):
        for i, d in enumerate(SEARCH_DOCS, 1):
            db.execute(f"INSERT INTO {name}(rowid, body) VALUES (?, ?)",
                       (i, d))
    assert search(db, '"计算机"') == [5]
    assert search(db, '"了"') == []
    # the user word list goes on top of the dictionaries
    assert search(db, '"坏了"', "u") == [5]


def test_user_words_are_read_again_with_reload(db, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    user = tmp_path / "user.txt"
    user.write_text("甲乙 1 12 n\n", "utf-8")
    make_table(db, user=user, reload=1)
    db.execute("INSERT INTO t(rowid, body) VALUES (1, '甲乙犇骉')")
    assert search(db, '"犇骉"') == [1]  # two characters, one after the other
    user.write_text("甲乙 1 12 n\n犇骉 1 12 n\n", "utf-8")
    db.execute("INSERT INTO t(rowid, body) VALUES (2, '甲乙犇骉')")
    # the next text (the query) is cut with the new word: one token, which
    # only the document indexed after the change holds
    assert search(db, '"犇骉"') == [2]
    assert search(db, '"犇"') == [1]


@pytest.mark.parametrize("options", [
    {"reload": "yes"},
    {"search": "parts,fast"},
    {"search": "parts", "mode": "plain"},
    {"stopwords": "/nonexistent/stop.txt"},
    {"user": "/nonexistent/user.txt"},
])
def test_bad_search_options_are_sql_errors(db, options, tmp_path):
    with pytest.raises(sqlite3.OperationalError):
        make_table(db, **options)


def test_a_bad_synonym_file_is_an_sql_error(db, tmp_path):
    bad = tmp_path / "syn.txt"
    bad.write_text("电脑\n", "utf-8")
    with pytest.raises(sqlite3.OperationalError):
        make_table(db, synonyms=bad)


@pytest.mark.parametrize("option", ["rules", "dict", "user", "stopwords",
                                    "synonyms"])
def test_a_fifo_as_a_file_is_an_error_not_a_hang(db, tmp_path, option):
    # Opening a FIFO for reading waits for a writer; the path of a rules
    # option is in the schema, so every opening of the database would hang.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    done = threading.Event()

    def unblock():
        # A writer, should the tokenizer wait for one: the test then fails
        # instead of hanging.
        if not done.wait(10):
            with open(fifo, "wb"):
                pass
    threading.Thread(target=unblock, daemon=True).start()
    with pytest.raises(sqlite3.Error):
        make_table(db, **{option: fifo})
    done.set()
