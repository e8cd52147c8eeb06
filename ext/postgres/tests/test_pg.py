# SPDX-License-Identifier: MIT
"""The tavu extension in a PostgreSQL 15 server that the tests start.

The cluster is made with initdb in a temporary directory and run by an
unprivileged user (nobody, when the tests run as root), listening only on
a Unix socket in that directory; it is stopped and removed at the end, also
when a test fails. The extension must be installed in the server's folders
first (make -C ext/postgres install).

Environment: TAVU_DATA, the directory with dict-utf8.xdb and rules-utf8.ini
(default build/data); TAVU_MSR_TEXT, the MSR test text (default
../shared/data/sighan/msr_test.utf8 beside the tree); PG_CONFIG.
"""

import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
DATA = Path(os.environ.get("TAVU_DATA", ROOT / "build" / "data"))
MSR = Path(os.environ.get(
    "TAVU_MSR_TEXT", ROOT.parent / "shared" / "data" / "sighan" /
    "msr_test.utf8"))
PG_CONFIG = os.environ.get("PG_CONFIG", "pg_config")

QUERY_WORDS = ["中国", "经济", "发展", "北京", "人民", "合作", "世界", "市场",
               "政府", "科学", "技术", "国际", "社会", "文化", "企业", "改革",
               "研究", "教育", "工作", "建设"]


class Cluster:
    def __init__(self, locale_args=("--no-locale",)):
        self.locale_args = list(locale_args)
        self.bindir = Path(subprocess.run(
            [PG_CONFIG, "--bindir"], check=True, capture_output=True,
            text=True).stdout.strip())
        self.dir = Path(tempfile.mkdtemp(prefix="tavu-pg-"))
        self.dir.chmod(0o755)
        self.data = self.dir / "data"
        self.user = None
        if os.geteuid() == 0:
            # The server refuses to run as root.
            self.user = pwd.getpwnam("nobody")
            os.chown(self.dir, self.user.pw_uid, self.user.pw_gid)
        self.started = False

    def as_server_user(self, args, **kw):
        extra = {}
        if self.user is not None:
            extra = dict(user=self.user.pw_uid, group=self.user.pw_gid,
                         extra_groups=[])
        return subprocess.run(args, cwd=self.dir, check=True,
                              capture_output=True, env={
                                  "PATH": os.environ.get("PATH", ""),
                                  "LANG": "C", "HOME": str(self.dir)},
                              **extra, **kw)

    def start(self):
        # The server reads the dictionary as its own user: copies in the
        # cluster's directory are readable whatever the tree's modes are.
        for name in ("dict-utf8.xdb", "rules-utf8.ini"):
            shutil.copy(DATA / name, self.dir / name)
            os.chmod(self.dir / name, 0o644)
        self.as_server_user([str(self.bindir / "initdb"), "-D",
                             str(self.data), "-U", "postgres", "-A", "trust",
                             "-E", "UTF8", "--no-sync"] + self.locale_args)
        with open(self.data / "postgresql.conf", "a") as f:
            f.write(f"listen_addresses = ''\n"
                    f"unix_socket_directories = '{self.dir}'\n"
                    f"fsync = off\n"
                    f"tavu.dictionary = '{self.dir / 'dict-utf8.xdb'}'\n"
                    f"tavu.rules = '{self.dir / 'rules-utf8.ini'}'\n")
        self.as_server_user([str(self.bindir / "pg_ctl"), "-D",
                             str(self.data), "-l", str(self.dir / "log"),
                             "-w", "start"])
        self.started = True

    def stop(self):
        try:
            # Also a server whose start timed out but that is running.
            if self.started or (self.data / "postmaster.pid").exists():
                self.as_server_user([str(self.bindir / "pg_ctl"), "-D",
                                     str(self.data), "-m", "fast", "-w",
                                     "stop"])
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)

    def psql(self, sql, db="tavu", encoding="UTF8", check=True, user="postgres",
             variables=None, timeout=120):
        """Runs sql (str, sent in the client encoding) with psql; returns
        (return code, output, errors) decoded from the client encoding."""
        codec = {"UTF8": "utf-8", "GBK": "gbk", "BIG5": "big5"}[encoding]
        args = [str(self.bindir / "psql"), "-X", "-q", "-A", "-t", "-v",
                "ON_ERROR_STOP=1", "-h", str(self.dir), "-U", user, "-d", db]
        for k, v in (variables or {}).items():
            args += ["-v", f"{k}={v}"]
        env = dict(os.environ, PGCLIENTENCODING=encoding)
        r = subprocess.run(args, input=sql.encode(codec), capture_output=True,
                           env=env, timeout=timeout)
        out = r.stdout.decode(codec)
        err = r.stderr.decode(codec, "replace")
        if check and r.returncode != 0:
            raise AssertionError(f"psql failed ({r.returncode}): {err}")
        return r.returncode, out, err

    def rows(self, sql, **kw):
        return [line.split("|") for line in
                self.psql(sql, **kw)[1].splitlines() if line]


@pytest.fixture(scope="module")
def pg():
    if not (DATA / "dict-utf8.xdb").is_file():
        pytest.fail(f"no dictionary at {DATA}: build the library first")
    c = Cluster()
    try:
        c.start()
        c.psql("CREATE DATABASE tavu", db="postgres")
        _, _, err = c.psql("CREATE EXTENSION tavu", check=False)
        if err and "ERROR" in err:
            pytest.fail("CREATE EXTENSION tavu failed (install it with "
                        f"make -C ext/postgres install): {err}")
        yield c
    finally:
        c.stop()


@pytest.fixture(scope="module")
def msr(pg):
    if not MSR.is_file():
        pytest.skip(f"no MSR text at {MSR}")
    lines = [line.strip() for line in MSR.read_text("utf-8").splitlines()
             if line.strip()]
    copy = pg.dir / "msr.txt"
    # COPY's text format: backslashes and tabs escaped.
    copy.write_text("".join(
        line.replace("\\", "\\\\").replace("\t", "\\t") + "\n"
        for line in lines), "utf-8")
    copy.chmod(0o644)
    pg.psql(f"""
        CREATE TABLE msr (id serial PRIMARY KEY, body text NOT NULL);
        COPY msr (body) FROM '{copy}';
        CREATE INDEX msr_tavu ON msr USING gin (to_tsvector('tavu', body));
        ANALYZE msr;
    """)
    return lines


def test_gin_search_finds_words_inside_longer_words(pg, msr):
    words = "{" + ",".join(QUERY_WORDS) + "}"
    plan = pg.psql("""
        SET enable_seqscan = off;
        EXPLAIN SELECT id FROM msr
          WHERE to_tsvector('tavu', body) @@ plainto_tsquery('tavu', '中国');
    """)[1]
    assert "msr_tavu" in plan
    got = pg.rows("""
        SET enable_seqscan = off;
        SELECT w,
          (SELECT count(*) FROM msr
             WHERE to_tsvector('tavu', body) @@ plainto_tsquery('tavu', w)),
          (SELECT count(*) FROM msr WHERE strpos(body, w) > 0),
          (SELECT count(*) FROM msr
             WHERE to_tsvector('tavu', body) @@ plainto_tsquery('tavu', w)
               AND strpos(body, w) = 0),
          (SELECT count(*) FROM msr
             WHERE to_tsvector('simple', body) @@ plainto_tsquery('simple', w))
        FROM unnest(:'words'::text[]) AS w;
    """, variables={"words": words})
    assert [r[0] for r in got] == QUERY_WORDS
    for word, found, truth, wrong, default in got:
        found, truth, wrong, default = map(int, (found, truth, wrong, default))
        assert wrong == 0, word
        assert found >= 0.95 * truth, (word, found, truth)
        # The default parser takes a run of Chinese characters as one word.
        assert default < 0.5 * truth, (word, default, truth)


def test_headlines_mark_the_query_words_and_keep_the_text(pg, msr):
    got = pg.rows("""
        SELECT w, body, ts_headline('tavu', body, plainto_tsquery('tavu', w),
                                    'StartSel=[, StopSel=], HighlightAll=true')
        FROM unnest(ARRAY['浦东', '经济', '合作', '北京']) AS w,
             LATERAL (SELECT body FROM msr
                      WHERE to_tsvector('tavu', body) @@
                            plainto_tsquery('tavu', w)
                      ORDER BY id LIMIT 20) m;
    """)
    assert len(got) > 40
    inside = 0
    for word, body, mark in got:
        assert mark.replace("[", "").replace("]", "") == body
        spans = [p.split("]")[0] for p in mark.split("[")[1:]]
        assert spans and all(word in s for s in spans), (word, mark)
        inside += any(len(s) > len(word) for s in spans)
    assert inside > 0


TEXT = "Ab 我在上海市浦东新区工作，THE 国务院新闻办公室。"

QUERY_CASES = [
    # tsquery, whether it matches TEXT
    ("to_tsquery('tavu', '浦东')", True),
    ("to_tsquery('tavu', '新区 & 工作')", True),
    ("to_tsquery('tavu', '新区 & 北京')", False),
    ("plainto_tsquery('tavu', '上海市浦东新区')", True),
    ("plainto_tsquery('tavu', '办公室')", True),
    ("plainto_tsquery('tavu', 'the ab')", True),
    ("phraseto_tsquery('tavu', '浦东新区工作')", True),
    ("phraseto_tsquery('tavu', '工作浦东新区')", False),
    ("websearch_to_tsquery('tavu', '\"浦东新区 工作\" -北京')", True),
    ("websearch_to_tsquery('tavu', '浦东 or 北京')", True),
    ("websearch_to_tsquery('tavu', '浦东 -新闻')", False),
]


@pytest.mark.parametrize("query,match", QUERY_CASES)
def test_queries(pg, query, match):
    (row,) = pg.rows(f"SELECT to_tsvector('tavu', :'text') @@ {query};",
                     variables={"text": TEXT})
    assert row == ["t" if match else "f"]


def test_headline_fragments(pg):
    (row,) = pg.rows(
        "SELECT ts_headline('tavu', :'text', plainto_tsquery('tavu', '新区'),"
        " 'StartSel=<<, StopSel=>>');", variables={"text": TEXT})
    assert row == ["Ab 我在<<上海市浦东新区>>工作，THE 国务院新闻办公室。"]
    long_text = "，".join(["天气很好"] * 40 + ["上海市浦东新区"] +
                         ["天气很好"] * 40)
    (row,) = pg.rows(
        "SELECT ts_headline('tavu', :'text', to_tsquery('tavu', '浦东'),"
        " 'MaxWords=10, MinWords=5');", variables={"text": long_text})
    assert "<b>上海市浦东新区</b>" in row[0] and len(row[0]) < 60


def test_token_types_and_dropped_tokens(pg):
    got = pg.rows("SELECT alias, token FROM ts_debug('tavu', :'text');",
                  variables={"text": "我在上海工作，Hello 2024年。"})
    types = {token: alias for alias, token in got}
    assert types["上海"] == "place"
    assert types["工作"] in ("verb", "noun")
    assert types["Hello"] == "latin"
    assert types["，"] == "punct"
    assert types[" "] == "blank"
    # every byte of the text is in some token
    assert "".join(token for _, token in got) == "我在上海工作，Hello 2024年。"
    (vec,) = pg.rows("SELECT to_tsvector('tavu', :'text');",
                     variables={"text": "我在上海工作，Hello。"})
    # the stop word 在 and the punctuation are dropped, Latin is folded
    assert "'hello'" in vec[0] and "在" not in vec[0] and "，" not in vec[0]


def test_words_inside_a_token_from_text_and_from_ts_lexize(pg):
    # to_tsvector takes the words inside a token from the text's index
    # pass; ts_lexize, which has no text around the token, cuts it alone.
    (vec,), (lex,) = pg.rows("""
        SELECT to_tsvector('tavu', '上海市浦东新区');
        SELECT ts_lexize('tavu_words', '上海市浦东新区');
    """)
    want = {"上海市浦东新区", "上海", "海市", "上海市", "浦东", "新区", "浦东新区"}
    assert {w.split(":")[0].strip("'") for w in vec.split()} == want
    assert vec.count(":1") == len(want)
    assert set(lex.strip("{}").split(",")) == want


@pytest.mark.parametrize("encoding,text,query,want", [
    ("GBK", "我在上海市浦东新区工作", "浦东",
     "我在<b>上海市浦东新区</b>工作"),
    ("BIG5", "臺灣大學的圖書館很大", "圖書",
     "臺灣大學的<b>圖書館</b>很大"),
])
def test_double_byte_client_encoding(pg, encoding, text, query, want):
    sql = (f"SELECT ts_headline('tavu', '{text}', "
           f"plainto_tsquery('tavu', '{query}')), "
           f"to_tsvector('tavu', '{text}') @@ plainto_tsquery('tavu', '{query}');")
    _, out, _ = pg.psql(sql, encoding=encoding)
    assert out.strip() == f"{want}|t"


@pytest.mark.parametrize("setting,message", [
    ("SET tavu.dictionary = '/nonexistent/words.xdb'",
     "could not load the tavu dictionary"),
    ("SET tavu.rules = '/nonexistent/rules.ini'",
     "could not load the tavu rule file"),
    ("SET tavu.mode = 'fast'", "invalid value for parameter"),
    ("SET tavu.dictionary_search = 'mmap'", "invalid value for parameter"),
])
def test_bad_settings_are_sql_errors(pg, setting, message):
    # The module is loaded first, so that it checks the setting when it is
    # made (before, the server keeps it and the module warns when it loads).
    code, _, err = pg.psql(f"SELECT to_tsvector('tavu', '上海'); {setting};"
                           "SELECT to_tsvector('tavu', '上海');", check=False)
    assert code != 0 and message in err, err
    # the same session goes on once the setting is put back, and the
    # server took no harm
    rows = pg.rows(f"""
        \\set ON_ERROR_STOP 0
        {setting};
        SELECT to_tsvector('tavu', '上海');
        RESET ALL;
        \\set ON_ERROR_STOP 1
        SELECT to_tsvector('tavu', '上海市');
    """)
    assert "上海市" in rows[-1][0]


def test_settings_need_a_superuser_and_mode_plain(pg):
    pg.psql("CREATE ROLE reader LOGIN", db="tavu")
    code, _, err = pg.psql("SELECT to_tsvector('tavu', '上海');"
                           "SET tavu.dictionary = '/etc/passwd';",
                           user="reader", check=False)
    assert code != 0 and "permission denied" in err
    # set before the module loads, the value is refused when it loads
    (row,) = pg.rows("SET tavu.dictionary = '/nonexistent/words.xdb';"
                     "SELECT to_tsvector('tavu', '上海');", user="reader")
    assert row == ["'上海':1"]
    (row,) = pg.rows("SET tavu.mode = plain;"
                     "SELECT to_tsvector('tavu', '上海市浦东新区');")
    assert row == ["'上海市浦东新区':1"]
    (row,) = pg.rows("SELECT to_tsvector('tavu', '上海市浦东新区');")
    assert row[0].count(":1") > 3


def test_a_new_dictionary_setting_is_used_at_once(pg):
    words = pg.dir / "small.txt"
    words.write_text("甲乙 1 5 n\n甲乙丙 1 6 n\n乙丙 1 4 n\n", "utf-8")
    words.chmod(0o644)
    rows = pg.rows(f"""
        SELECT to_tsvector('tavu', '甲乙丙');
        SET tavu.dictionary = '{words}';
        SET tavu.rules = 'none';
        SELECT to_tsvector('tavu', '甲乙丙');
        RESET tavu.dictionary;
        RESET tavu.rules;
        SELECT to_tsvector('tavu', '甲乙丙');
    """)
    default, small, again = (r[0] for r in rows)
    # the parser and the dictionary both take the words of the new list
    assert small == "'乙丙':1 '甲乙':1 '甲乙丙':1"
    assert again == default != small


SEARCH_DOCS = ["夏世清说30万平方米", "在臺北看雪花", "李建光去北京", "50萬元",
               "电脑坏了", "iPhone15上市"]


@pytest.mark.parametrize("options,query,want", [
    ("", "台北", []),
    ("fold", "台北", [2]),
    ("fold", "臺北", [2]),
    ("chars", "雪", [2]),
    ("chars", "世清", [1]),
    ("parts", "iPhone", [6]),
    ("chars,fold", "50万", [4]),
    ("pinyin", "beijing", [3]),
    ("initials", "bj", [3]),
    ("all", "北京", [3]),
])
def test_search_options(pg, options, query, want):
    docs = ",".join(f"({i}, '{d}')" for i, d in enumerate(SEARCH_DOCS, 1))
    rows = pg.rows(f"""
        SET tavu.search = '{options}';
        SELECT id FROM (VALUES {docs}) AS t(id, body)
          WHERE to_tsvector('tavu', body) @@ plainto_tsquery('tavu', '{query}')
          ORDER BY id;
    """)
    assert [int(r[0]) for r in rows] == want


def test_search_tokens_keep_the_text_whole_and_headlines(pg):
    text = "夏世清在臺北看雪花，iPhone15上市"
    got = pg.rows("SET tavu.search = 'all';"
                  "SELECT alias, token FROM ts_debug('tavu', :'text');",
                  variables={"text": text})
    assert "".join(token for _, token in got) == text
    (row,) = pg.rows("SET tavu.search = 'fold';"
                     "SELECT ts_headline('tavu', :'text', "
                     "plainto_tsquery('tavu', '台北'));",
                     variables={"text": text})
    assert row == ["夏世清在<b>臺北</b>看雪花，iPhone15上市"]


def test_web_text_has_token_types_of_its_own(pg):
    got = pg.rows("SELECT alias, token FROM ts_debug('tavu', :'text');",
                  variables={"text": "见 https://example.com/a 和 "
                                     "me@example.com @小明 v2.3.1"})
    types = {token: alias for alias, token in got}
    assert types["https://example.com/a"] == "url"
    assert types["me@example.com"] == "email"
    assert types["v2.3.1"] == "version"


def test_stop_words_synonyms_and_user_words_follow_their_files(pg):
    stop = pg.dir / "stop.txt"
    stop.write_text("看\n", "utf-8")
    syn = pg.dir / "syn.txt"
    syn.write_text("电脑,计算机\n", "utf-8")
    user = pg.dir / "user.txt"
    user.write_text("坏了吧 1 12 v\n", "utf-8")
    for f in (stop, syn, user):
        f.chmod(0o644)
    (vec,), (hit,) = pg.rows(f"""
        SET tavu.stopwords = '{stop}';
        SET tavu.synonyms = '{syn}';
        SELECT to_tsvector('tavu', '看电脑');
        SELECT to_tsvector('tavu', '电脑') @@ plainto_tsquery('tavu', '计算机');
    """)
    assert "计算机" in vec and "看" not in vec
    assert hit == ["t"] or hit == "t"
    # A user word list: the words of the file as it is when a text comes.
    sql = f"""
        SET tavu.user_words = '{user}';
        SELECT to_tsvector('tavu', '新词语来了');
        \\! printf '新词语来了 1 12 n\\n' >> {user}
        SELECT to_tsvector('tavu', '新词语来了');
        SELECT tavu_reload();
        SELECT to_tsvector('tavu', '新词语来了');
    """
    before, after, again = (r[0] for r in pg.rows(sql))
    assert "'新词语来了'" not in before
    assert "'新词语来了'" in after and "'新词语来了'" in again


@pytest.mark.parametrize("setting,message", [
    ("SET tavu.search = 'fast'", "invalid value for parameter"),
    ("SET tavu.user_words = '/nonexistent/user.txt'",
     "could not load the tavu user word list"),
])
def test_bad_search_settings_are_sql_errors(pg, setting, message):
    code, _, err = pg.psql(f"SELECT to_tsvector('tavu', '上海'); {setting};"
                           "SELECT to_tsvector('tavu', '上海');", check=False)
    assert code != 0 and message in err, err


def test_a_bad_synonym_file_says_which_line(pg):
    bad = pg.dir / "bad-syn.txt"
    bad.write_text("电脑,计算机\n电脑\n", "utf-8")
    bad.chmod(0o644)
    code, _, err = pg.psql(f"SET tavu.synonyms = '{bad}';"
                           "SELECT to_tsvector('tavu', '上海');", check=False)
    assert code != 0 and "bad-syn.txt:2" in err, err


def test_every_dictionary_search_gives_the_same_vectors(pg):
    sql = "SELECT to_tsvector('tavu', '我在上海市浦东新区工作，研究生命起源');"
    rows = pg.rows(sql + "".join(
        f"SET tavu.dictionary_search = {mode};" + sql
        for mode in ("in_place", "memory", "mapped")))
    default, in_place, memory, mapped = (r[0] for r in rows)
    assert "'浦东新区'" in default
    assert default == in_place == memory == mapped


def test_no_backend_crashed(pg):
    # Runs last: every error above was an SQL error, none a crashed backend.
    log = (pg.dir / "log").read_text("utf-8", "replace")
    assert "terminated by signal" not in log
    assert "server process" not in log or "exited with exit code" not in log



@pytest.mark.parametrize("setting", ["tavu.dictionary", "tavu.rules",
                                     "tavu.user_words", "tavu.stopwords",
                                     "tavu.synonyms"])
def test_a_fifo_as_a_file_is_an_error_not_a_hang(pg, setting):
    # Opening a FIFO for reading waits for a writer, and a backend waiting
    # in open() answers neither cancel nor statement_timeout.
    fifo = pg.dir / "fifo"
    if not fifo.exists():
        os.mkfifo(fifo)
        os.chmod(fifo, 0o666)
    code, _, err = pg.psql(f"SET {setting} = '{fifo}';"
                           "SELECT to_tsvector('tavu', '上海');",
                           check=False, timeout=30)
    assert code != 0 and ("could not load the tavu" in err
                          or "could not open the tavu" in err), err


# Each kind of bad file is named with its own reason and a hint.
BAD_FILES = [
    ("tavu.dictionary", "missing.xdb", None, "no such file",
     "Set tavu.dictionary to the path of an existing file."),
    ("tavu.dictionary", "adir", "dir", "not a regular file (a directory)",
     "not a directory, device or pipe"),
    ("tavu.dictionary", "random.xdb", b"\x93\x11junk" * 50,
     "not an XDB dictionary (no XDB header)", "tavu-dict build"),
    ("tavu.dictionary", "words.dic", "上海 1 1 ns\n".encode() * 10,
     "not an XDB dictionary (no XDB header)", "ends in .txt"),
    ("tavu.dictionary", "empty.xdb", b"", "the file is empty",
     "tavu-dict build"),
    ("tavu.dictionary", "header.xdb",
     b"XDB\x22" + bytes(8) + b"\x00\x10\x00\x00" + bytes(16),
     "damaged XDB dictionary", "Rebuild the dictionary"),
    ("tavu.dictionary", "/dev/zero", None, "a device or pipe",
     "not a directory, device or pipe"),
    ("tavu.rules", "passwd.ini", b"root:x:0:0:root:/root:/bin/bash\n",
     "holds no rule", "tavu-dict check"),
    ("tavu.rules", "typo.ini", b"[special]\nC++\n:tff = 1\n",
     "typo.ini:3: unknown setting", "Mend the lines"),
    ("tavu.user_words", "missing.txt", None, "no such file",
     "Set tavu.user_words to the path of an existing file."),
]


@pytest.mark.parametrize("setting,name,content,detail,hint", BAD_FILES)
def test_bad_files_say_what_is_wrong(pg, setting, name, content, detail,
                                     hint):
    path = pg.dir / "bad-files" / name if not name.startswith("/") else name
    if not str(path).startswith("/dev"):
        path.parent.mkdir(exist_ok=True)
        path.parent.chmod(0o755)
        if content == "dir":
            path.mkdir(exist_ok=True)
        elif content is not None:
            path.write_bytes(content)
            path.chmod(0o644)
    code, _, err = pg.psql(f"SET {setting} = '{path}';"
                           "SELECT to_tsvector('tavu', '上海');", check=False)
    assert code != 0, err
    assert f'could not load the tavu' in err and str(path) in err, err
    assert detail in err and hint in err, err
    if setting == "tavu.rules":
        # a rule file the DICTIONARY of all: an XDB is no rule file
        code, _, err = pg.psql(f"SET tavu.rules = '{DATA / 'dict-utf8.xdb'}';"
                               "SELECT to_tsvector('tavu', '上海');",
                               check=False)
        assert code != 0 and "holds no rule" in err, err


def test_a_long_text_honours_statement_timeout(pg):
    # About 27 MB: seconds of cutting, stopped by the timeout at once.
    import time
    start = time.monotonic()
    code, _, err = pg.psql("SET statement_timeout = '300ms';"
                           "SELECT length(to_tsvector('tavu', "
                           "repeat('研究生命起源中华人民共和国', 700000)));",
                           check=False, timeout=60)
    took = time.monotonic() - start
    assert code != 0 and "statement timeout" in err, err
    assert took < 5, took


def test_texts_beyond_the_size_limit_are_sql_errors(pg):
    code, _, err = pg.psql("SET tavu.max_text_size = '1kB';"
                           "SELECT to_tsvector('tavu', repeat('中', 400));",
                           check=False)
    assert code != 0 and "text too long for the tavu parser" in err, err
    (row,) = pg.rows("SET tavu.max_text_size = '1kB';"
                     "SELECT to_tsvector('tavu', repeat('中', 300)) IS NULL;")
    assert row == ["f"]
    rows = pg.rows("SELECT to_tsvector('tavu', '上海'); SHOW tavu.max_text_size;")
    assert rows[-1] == ["64MB"]


def test_settings_reach_parallel_workers(pg):
    # A session whose first use of the parser is inside a parallel plan:
    # the workers load the module and must cut with the session's
    # dictionary, not the default.
    words = pg.dir / "parallel.txt"
    words.write_text("研究生 9 5 n\n命 1 1 n\n", "utf-8")
    words.chmod(0o644)
    pg.psql("CREATE TABLE IF NOT EXISTS par AS "
            "SELECT g, '研究生命' AS body FROM generate_series(1, 2000) g;"
            "ANALYZE par;")
    parallel = ("SET force_parallel_mode = on;"
                "SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0;"
                "SET min_parallel_table_scan_size = 0;"
                "SET max_parallel_workers_per_gather = 2;")
    query = "SELECT DISTINCT to_tsvector('tavu', body)::text FROM par;"
    (plan,) = [r for r in pg.rows(parallel + "EXPLAIN (COSTS OFF) " + query)
               if "Gather" in r[0]][:1]
    assert plan
    rows = pg.rows(f"SET tavu.dictionary = '{words}'; SET tavu.rules = 'none';"
                   + parallel + query +
                   # the rest of the session, out of parallel plans
                   "SET force_parallel_mode = off;"
                   "SELECT to_tsvector('tavu', '研究生命');"
                   "RESET tavu.dictionary; RESET tavu.rules;"
                   "SELECT to_tsvector('tavu', '研究生命');")
    small = "'命':2 '研究生':1"
    assert rows[:2] == [[small], [small]], rows
    assert rows[2] != [small], rows
