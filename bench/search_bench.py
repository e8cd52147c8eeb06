# SPDX-License-Identifier: MIT
"""Search benchmark: libtavu's SQLite tokenizer and PostgreSQL extension
against the built-in tokenizers, on one machine in one run.

    /usr/bin/python3 bench/search_bench.py [--build build] [--copies 25]
        [--msr ../shared/data/sighan/msr_test.utf8]
        [--gold ../shared/data/sighan/msr_test_gold.utf8] [--skip-pg]

The MSR test text (3,985 lines) is repeated --copies times (25: 99,625
documents). Query words, two fixed samples (seed 17) of the words of two,
three and four characters (100, 60 and 40 each) of the text's gold
segmentation (--gold, msr_test_gold.utf8), not of our own dictionary, so
that the words asked are the text's and not those the tokenizer was built
from: "any" from all such words, "frequent" from those the gold text holds
at least 5 times. For
each system: recall and precision of the documents found against a
substring scan (strpos), build time and size of the index over all
documents, and query latency (each word once after a warm-up pass; median
and 95th percentile). Runs as root (the PostgreSQL server as nobody) and
needs the tavu extension installed (make -C ext/postgres install),
python3-psycopg2 and python3-icu (the ICU row: ICU's word break iterator
cuts the text, unicode61 indexes the words).

Prints a Markdown table and, for PostgreSQL, the per-backend cost of the
first text-search call (connection start to first result, memory).
"""

import argparse
import os
import random
import sqlite3
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def load_lines(path):
    return [line.strip() for line in
            Path(path).read_text("utf-8").splitlines() if line.strip()]


def is_cjk(s):
    return all("\u4e00" <= ch <= "\u9fff" for ch in s)


def query_words(gold_lines, lines, min_count=1, seed=17,
                counts=(100, 60, 40)):
    """Words of 2, 3 and 4 CJK characters of the gold segmentation (words
    separated by blanks) that the gold text holds min_count times or more
    and that occur in the text, sampled: counts[i] of each length."""
    text = "\n".join(lines)
    seen = {}
    for line in gold_lines:
        for word in line.split():
            seen[word] = seen.get(word, 0) + 1
    by_len = {2: [], 3: [], 4: []}
    for word, n in seen.items():
        if len(word) in by_len and is_cjk(word) and n >= min_count and \
                word in text:
            by_len[len(word)].append(word)
    rng = random.Random(seed)
    words = []
    for n, k in zip((2, 3, 4), counts):
        words += rng.sample(sorted(by_len[n]), k)
    return words


def truth_sets(words, lines):
    return {w: {i for i, line in enumerate(lines) if w in line}
            for w in words}


def score(found_by_word, truth, base):
    """Mean recall, min recall, micro recall and precision, with found ids
    folded onto the base documents (id mod base)."""
    recalls, hit, want, got = [], 0, 0, 0
    for w, found in found_by_word.items():
        ids = {i % base for i in found}
        t = truth[w]
        ok = len(ids & t)
        recalls.append(ok / len(t) if t else 1.0)
        hit += ok
        want += len(t)
        got += len(ids)
    return (statistics.mean(recalls), min(recalls), hit / want,
            hit / got if got else 1.0)


def latency(run, words):
    for w in words:
        run(w)
    times = []
    for w in words:
        t0 = time.perf_counter()
        run(w)
        times.append((time.perf_counter() - t0) * 1000)
    times.sort()
    return statistics.median(times), times[int(0.95 * (len(times) - 1))]


# ---- SQLite -------------------------------------------------------------

def sqlite_system(name, tokenize, docs, words, ext, tmp, pre=None):
    path = Path(tmp) / f"{name.replace(' ', '_')}.db"
    con = sqlite3.connect(path)
    con.enable_load_extension(True)
    con.load_extension(ext)
    con.enable_load_extension(False)
    tok = tokenize.replace('"', '""')
    con.execute(f'CREATE VIRTUAL TABLE t USING fts5(body, '
                f'tokenize = "{tok}", content = \'\')')
    con.commit()
    t0 = time.perf_counter()
    body = pre(docs) if pre else docs
    with con:
        con.executemany("INSERT INTO t(rowid, body) VALUES (?, ?)",
                        ((i, b) for i, b in enumerate(body)))
        con.execute("INSERT INTO t(t) VALUES ('optimize')")
    build = time.perf_counter() - t0
    con.execute("VACUUM")
    size = path.stat().st_size

    def run(w):
        q = '"' + w.replace('"', '""') + '"'
        return [r[0] for r in con.execute(
            "SELECT rowid FROM t WHERE t MATCH ?", (q,))]

    found = {w: run(w) for w in words}
    lat = latency(run, words)
    con.close()
    return {"name": name, "build": build, "size": size, "found": found,
            "lat": lat}


def icu_cut(docs):
    import icu
    bi = icu.BreakIterator.createWordInstance(icu.Locale("zh"))
    out = []
    for d in docs:
        bi.setText(d)
        u = icu.UnicodeString(d)
        pieces, start = [], 0
        for end in bi:
            pieces.append(str(u[start:end]))
            start = end
        out.append(" ".join(p for p in pieces if p.strip()))
    return out


# ---- PostgreSQL ----------------------------------------------------------

def pg_systems(docs, words, tmp):
    import psycopg2
    sys.path.insert(0, str(ROOT / "ext" / "postgres" / "tests"))
    from test_pg import Cluster
    c = Cluster(locale_args=["--locale=C.UTF-8"])
    results, backend = [], {}
    try:
        c.start()
        with open(c.data / "postgresql.conf", "a") as f:
            f.write("shared_buffers = 256MB\nmaintenance_work_mem = 256MB\n"
                    "work_mem = 64MB\nmax_connections = 50\n")
        c.as_server_user([str(c.bindir / "pg_ctl"), "-D", str(c.data), "-w",
                          "restart", "-l", str(c.dir / "log")])
        c.psql("CREATE DATABASE bench", db="postgres")

        def connect():
            return psycopg2.connect(host=str(c.dir), user="postgres",
                                    dbname="bench")

        copy = c.dir / "docs.txt"
        copy.write_text("".join(
            f"{i}\t" + d.replace("\\", "\\\\").replace("\t", "\\t") + "\n"
            for i, d in enumerate(docs)), "utf-8")
        copy.chmod(0o644)
        con = connect()
        con.autocommit = True
        cur = con.cursor()
        cur.execute("CREATE EXTENSION tavu; CREATE EXTENSION pg_trgm;")
        for table in ("docs", "docs_plain"):
            cur.execute(f"CREATE TABLE {table} (id int PRIMARY KEY, "
                        f"body text NOT NULL)")
            cur.execute(f"COPY {table} FROM %s", (str(copy),))
            cur.execute(f"VACUUM ANALYZE {table}")
        cur.execute("SET enable_seqscan = off")
        systems = [
            ("PostgreSQL tavu index", "docs", "index",
             "to_tsvector('tavu', body)",
             "to_tsvector('tavu', body) @@ plainto_tsquery('tavu', %s)"),
            ("PostgreSQL tavu plain", "docs_plain", "plain",
             "to_tsvector('tavu', body)",
             "to_tsvector('tavu', body) @@ plainto_tsquery('tavu', %s)"),
            ("PostgreSQL default parser", "docs", "index",
             "to_tsvector('simple', body)",
             "to_tsvector('simple', body) @@ plainto_tsquery('simple', %s)"),
            ("PostgreSQL pg_trgm", "docs", "index", "body gin_trgm_ops",
             "body LIKE '%%' || %s || '%%'"),
        ]
        for name, table, mode, expr, cond in systems:
            cur.execute(f"SET tavu.mode = {mode}")
            t0 = time.perf_counter()
            cur.execute(f"CREATE INDEX ix ON {table} USING gin ({expr})")
            build = time.perf_counter() - t0
            cur.execute("SELECT pg_relation_size('ix')")
            size = cur.fetchone()[0]

            def run(w, cur=cur, sql=f"SELECT id FROM {table} WHERE {cond}"):
                cur.execute(sql, (w,))
                return [r[0] for r in cur.fetchall()]

            found = {w: run(w) for w in words}
            lat = latency(run, words)
            cur.execute("DROP INDEX ix")
            results.append({"name": name, "build": build, "size": size,
                            "found": found, "lat": lat})
        con.close()
        backend = backend_costs(connect)
    finally:
        c.stop()
    return results, backend


def smaps(pid):
    out = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[2] == "kB":
                out[parts[0].rstrip(":")] = int(parts[1])
    return out


def backend_costs(connect, n=20):
    """For n fresh connections per configuration: milliseconds from the
    start of the connection to the first to_tsvector result, the first call
    alone, and the backend's private memory grown by it."""
    out = {}
    for cfg in ("tavu", "simple"):
        starts, firsts, grown, pss = [], [], [], []
        for _ in range(n):
            t0 = time.perf_counter()
            con = connect()
            cur = con.cursor()
            cur.execute("SELECT pg_backend_pid()")
            pid = cur.fetchone()[0]
            before = smaps(pid)
            t1 = time.perf_counter()
            cur.execute(f"SELECT to_tsvector('{cfg}', "
                        f"'我在上海市浦东新区工作，Hello 2024年。')")
            cur.fetchone()
            t2 = time.perf_counter()
            after = smaps(pid)
            starts.append((t2 - t0) * 1000)
            firsts.append((t2 - t1) * 1000)
            priv = ("Private_Clean", "Private_Dirty")
            grown.append(sum(after[k] - before[k] for k in priv))
            pss.append(after["Pss"])
            con.close()
        out[cfg] = {"start_ms": statistics.median(starts),
                    "first_ms": statistics.median(firsts),
                    "private_kb": statistics.median(grown),
                    "pss_kb": statistics.median(pss)}
    return out


# ---- report ----------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--copies", type=int, default=25)
    ap.add_argument("--msr", default=str(
        ROOT.parent / "shared" / "data" / "sighan" / "msr_test.utf8"))
    ap.add_argument("--gold", default=str(
        ROOT.parent / "shared" / "data" / "sighan" / "msr_test_gold.utf8"))
    ap.add_argument("--skip-pg", action="store_true")
    args = ap.parse_args()
    build = Path(args.build)
    data = build / "data"
    ext = str(build / "tavu_sqlite")
    lines = load_lines(args.msr)
    docs = lines * args.copies
    gold = load_lines(args.gold)
    any_words = query_words(gold, lines)
    frequent = query_words(gold, lines, min_count=5)
    words = list(dict.fromkeys(any_words + frequent))
    truth = truth_sets(words, lines)
    print(f"{len(docs)} documents ({sum(len(d.encode()) for d in docs)} "
          f"bytes), {len(words)} query words", file=sys.stderr)
    dict_opt = f"dict '{data / 'dict-utf8.xdb'}' rules '{data / 'rules-utf8.ini'}'"
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, tok, pre in [
                ("SQLite tavu index (XDB in place)", f"tavu {dict_opt}", None),
                ("SQLite tavu index (XDB in memory)",
                 f"tavu {dict_opt} memory 1", None),
                ("SQLite tavu plain (XDB in place)",
                 f"tavu {dict_opt} mode plain", None),
                ("SQLite unicode61", "unicode61", None),
                ("SQLite trigram", "trigram", None),
                ("SQLite ICU words + unicode61", "unicode61", icu_cut)]:
            print(name, file=sys.stderr)
            results.append(sqlite_system(name, tok, docs, words, ext, tmp,
                                         pre))
        backend = {}
        if not args.skip_pg:
            print("PostgreSQL", file=sys.stderr)
            pg, backend = pg_systems(docs, words, tmp)
            results += pg
    print("| system | recall any: mean | all hits | recall frequent: mean "
          "| all hits | precision | build s | index MB | query ms median "
          "| p95 |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in results:
        cols = []
        precs = []
        for ws in (any_words, frequent):
            mean_r, _, micro, prec = score(
                {w: r["found"][w] for w in ws}, truth, len(lines))
            cols += [f"{mean_r:.3f}", f"{micro:.3f}"]
            precs.append(prec)
        print(f"| {r['name']} | " + " | ".join(cols) +
              f" | {min(precs):.3f} | {r['build']:.2f} | "
              f"{r['size'] / 1e6:.1f} | {r['lat'][0]:.2f} | "
              f"{r['lat'][1]:.2f} |")
    if backend:
        print()
        print("| configuration | connect to first result ms | first call ms | "
              "private memory grown kB | backend PSS kB |")
        print("|---|---:|---:|---:|---:|")
        for cfg, b in backend.items():
            print(f"| {cfg} | {b['start_ms']:.1f} | {b['first_ms']:.1f} | "
                  f"{b['private_kb']:.0f} | {b['pss_kb']:.0f} |")


if __name__ == "__main__":
    main()
