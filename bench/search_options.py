# SPDX-License-Identifier: MIT
"""Search options benchmark: recall, precision, index size and build time of
the SQLite tokenizer with each search option, against the built-in
tokenizers and ICU, in one run.

    /usr/bin/python3 bench/search_options.py [--build build] [--rounds 2]
        [--msr ../shared/data/sighan/msr_test.utf8]
        [--gold ../shared/data/sighan/msr_test_gold.utf8]

Documents: the lines of the MSR test text (3,985), once (no repetition).
Query words: 300 distinct words sampled (seed 17) from the gold
segmentation of the same text (msr_test_gold.utf8), not from our
dictionary, leaving out pure punctuation; and the 100 most frequent single
characters of the text. Relevant: the line holds the word (a substring
scan). Each query is an FTS5 phrase of the word.

Traditional and simplified: the documents converted to traditional
characters with OpenCC's s2t (Debian's `opencc`), searched with the
simplified words, and the simplified documents searched with the words
converted to traditional; the relevant lines are those of the simplified
text. Pinyin: each 2- to 4-character word of the sample that our pinyin
table reads is searched by its toneless pinyin and by its initials; the
relevant lines are those holding a word of that reading, so the figure is
recall alone.

Build time is the INSERT of all documents plus an optimize, the best of
--rounds rounds run interleaved (system after system, then again), so each
system meets the machine's load alike. With --speed-text (the four test
texts of bench/make_corpus.py, sighan4.utf8: 1.9 MB, simplified and
traditional, no line repeated) the same builds are timed over its lines
and reported in MB/s, ICU's cut included in its row. Needs python3-icu.
"""

import argparse
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))

PUNCT = set("，。、；：？！“”‘’（）《》—…·「」『』〈〉【】,.;:?!\"'()-")


def load_lines(path):
    return [line.strip() for line in
            Path(path).read_text("utf-8").splitlines() if line.strip()]


def has_cjk(s):
    return any("\u3400" <= ch <= "\u9fff" for ch in s)


def gold_words(gold, n=300, seed=17):
    words = set()
    for line in load_lines(gold):
        for w in line.split():
            if all(ch in PUNCT for ch in w):
                continue
            words.add(w)
    return random.Random(seed).sample(sorted(words), n)


def single_chars(lines, n=100):
    counts = {}
    for line in lines:
        for ch in line:
            if has_cjk(ch):
                counts[ch] = counts.get(ch, 0) + 1
    return [c for c, _ in sorted(counts.items(), key=lambda kv: (-kv[1],
                                                              kv[0]))[:n]]


def opencc(strings, config):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = Path(tmp) / "in.txt", Path(tmp) / "out.txt"
        src.write_text("\n".join(strings) + "\n", "utf-8")
        subprocess.run(["opencc", "-c", config, "-i", str(src), "-o",
                        str(dst)], check=True)
        out = dst.read_text("utf-8").split("\n")
    return out[:len(strings)]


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


class Table:
    def __init__(self, name, tokenize, docs, ext, tmp, pre=None):
        self.name, self.tokenize, self.docs = name, tokenize, docs
        self.ext, self.tmp, self.pre = ext, tmp, pre
        self.builds = []
        self.con = None

    def build(self):
        path = Path(self.tmp) / (str(abs(hash(self.name))) + ".db")
        if self.con is not None:
            self.con.close()
        if path.exists():
            path.unlink()
        con = sqlite3.connect(path)
        con.enable_load_extension(True)
        con.load_extension(self.ext)
        con.enable_load_extension(False)
        tok = self.tokenize.replace('"', '""')
        con.execute(f'CREATE VIRTUAL TABLE t USING fts5(body, '
                    f'tokenize = "{tok}", content = \'\')')
        con.commit()
        t0 = time.perf_counter()
        body = self.pre(self.docs) if self.pre else self.docs
        with con:
            con.executemany("INSERT INTO t(rowid, body) VALUES (?, ?)",
                            ((i, b) for i, b in enumerate(body)))
            con.execute("INSERT INTO t(t) VALUES ('optimize')")
        self.builds.append(time.perf_counter() - t0)
        con.execute("VACUUM")
        self.size = path.stat().st_size
        self.con = con

    def find(self, word):
        q = '"' + word.replace('"', '""') + '"'
        try:
            return {r[0] for r in self.con.execute(
                "SELECT rowid FROM t WHERE t MATCH ?", (q,))}
        except sqlite3.OperationalError:
            return set()  # a query that holds no token


def score(table, words, truth, pre=None):
    hit = want = got = 0
    recalls = []
    for w in words:
        q = pre(w) if pre else w
        found = table.find(q)
        t = truth[w]
        ok = len(found & t)
        recalls.append(ok / len(t) if t else 1.0)
        hit, want, got = hit + ok, want + len(t), got + len(found)
    return (hit / want if want else 1.0, statistics.mean(recalls),
            hit / got if got else 1.0)


def library_speed(tavu, data, docs, options, rounds):
    import ctypes
    from tavu import _lib
    lib = _lib.load()
    encoded = [d.encode() for d in docs]
    cap = 4096
    batch = _lib.TokenBatch()
    batch.cap = cap
    positions = (ctypes.c_int32 * cap)()
    handles = []
    for name, opt in options:
        seg = tavu.Segmenter(dicts=[str(data / "dict-utf8.xdb")],
                             rules=str(data / "rules-utf8.ini"))
        seg.search = opt.replace("all", ",".join(_lib.SEARCH_OPTIONS)) \
            if opt else 0
        handles.append((name, seg))
    best = {}
    counts = {}
    for _ in range(rounds):
        for name, seg in handles:
            h = seg._handle()
            n = 0
            t0 = time.perf_counter()
            for d in encoded:
                lib.tavu_send_text(h, d, len(d))
                while True:
                    k = lib.tavu_get_search_tokens(h, 0, ctypes.byref(batch),
                                                   positions)
                    if k <= 0:
                        break
                    n += k
            secs = time.perf_counter() - t0
            lib.tavu_send_text(h, None, 0)
            best[name] = min(best.get(name, secs), secs)
            counts[name] = n
    return [(name, counts[name], best[name]) for name, _ in handles]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--rounds", type=int, default=2)
    data_dir = ROOT.parent / "shared" / "data" / "sighan"
    ap.add_argument("--msr", default=str(data_dir / "msr_test.utf8"))
    ap.add_argument("--gold", default=str(data_dir / "msr_test_gold.utf8"))
    ap.add_argument("--speed-text", default=None)
    args = ap.parse_args()
    build = Path(args.build)
    os.environ.setdefault("TAVU_LIBRARY", str(build / "libtavu.so"))
    import tavu

    data = build / "data"
    ext = str(build / "tavu_sqlite")
    docs = load_lines(args.msr)
    words = gold_words(args.gold)
    chars = single_chars(docs)
    truth = {w: {i for i, d in enumerate(docs) if w in d}
             for w in set(words) | set(chars)}
    trad_docs = opencc(docs, "s2t.json")
    trad_of = dict(zip(words, opencc(words, "s2t.json")))
    changed = [w for w in words if trad_of[w] != w]
    # Pinyin queries: the sample's CJK words of 2-4 characters; relevant,
    # the lines holding any word of the same reading.
    readings = {}
    for w in words:
        if 2 <= len(w) <= 4 and all(has_cjk(c) for c in w):
            readings[w] = (tavu.pinyin(w), tavu.pinyin(w, initials=True))
    print(f"{len(docs)} documents, {len(words)} gold words "
          f"({sum(1 for w in words if len(w) == 1)} of one character), "
          f"{len(chars)} single characters, {len(changed)} words that "
          f"s2t changes, {len(readings)} pinyin queries", file=sys.stderr)

    base = (f"tavu dict '{data / 'dict-utf8.xdb'}' "
            f"rules '{data / 'rules-utf8.ini'}' memory 1")
    options = [("tavu index (no option)", ""),
               ("tavu parts", "parts"),
               ("tavu parts,query_units", "parts,query_units"),
               ("tavu chars", "chars"),
               ("tavu fold", "fold"),
               ("tavu pinyin,initials", "pinyin,initials"),
               ("tavu all", "all")]
    with tempfile.TemporaryDirectory() as tmp:
        tables = [Table(name, base + (f" search '{opt}'" if opt else ""),
                        docs, ext, tmp) for name, opt in options]
        tables += [Table("unicode61", "unicode61", docs, ext, tmp),
                   Table("trigram", "trigram", docs, ext, tmp),
                   Table("ICU words + unicode61", "unicode61", docs, ext,
                         tmp, icu_cut)]
        trad = [Table("tavu fold, traditional documents",
                      base + " search 'fold'", trad_docs, ext, tmp),
                Table("tavu all, traditional documents",
                      base + " search 'all'", trad_docs, ext, tmp),
                Table("tavu index, traditional documents", base, trad_docs,
                      ext, tmp)]
        for _ in range(args.rounds):
            for t in tables + trad:
                print("build", t.name, file=sys.stderr)
                t.build()
        none_size = tables[0].size
        print("| system | recall (all hits) | recall (mean) | precision | "
              "one-character words recall | single characters recall | "
              "index KB | x no option | build s (best) |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        ones = [w for w in words if len(w) == 1]
        for t in tables:
            r, mean_r, p = score(t, words, truth)
            r1, _, _ = score(t, ones, truth)
            rc, _, _ = score(t, chars, truth)
            print(f"| {t.name} | {r:.3f} | {mean_r:.3f} | {p:.3f} | "
                  f"{r1:.3f} | {rc:.3f} | {t.size / 1024:.0f} | "
                  f"{t.size / none_size:.2f} | {min(t.builds):.2f} |")
        print()
        print("| traditional and simplified | recall (all hits) | "
              "precision |")
        print("|---|---:|---:|")
        for t in trad:
            r, _, p = score(t, words, truth)
            print(f"| {t.name}, simplified queries | {r:.3f} | {p:.3f} |")
        for t in (tables[4], tables[6], tables[0]):
            r, _, p = score(t, changed, truth, pre=trad_of.get)
            print(f"| {t.name}, simplified documents, traditional queries "
                  f"({len(changed)} words s2t changes) | {r:.3f} | {p:.3f} |")
        if args.speed_text:
            speed_docs = load_lines(args.speed_text)
            mb = sum(len(d.encode()) for d in speed_docs) / 1e6
            speed = [Table(t.name, t.tokenize, speed_docs, ext, tmp, t.pre)
                     for t in tables]
            for _ in range(args.rounds):
                for t in speed:
                    print("speed", t.name, file=sys.stderr)
                    t.build()
            print()
            print(f"| build speed over {Path(args.speed_text).name} "
                  f"({mb:.2f} MB, best of {args.rounds}) | s | MB/s | "
                  f"x no option | index KB |")
            print("|---|---:|---:|---:|---:|")
            base_t = min(speed[0].builds)
            for t in speed:
                b = min(t.builds)
                print(f"| {t.name} | {b:.2f} | {mb / b:.2f} | "
                      f"{b / base_t:.2f} | {t.size / 1024:.0f} |")
            # The library alone: tavu_get_search_tokens over every line,
            # 4096 tokens a call, no index behind it.
            lib_rows = library_speed(tavu, data, speed_docs, options,
                                     args.rounds)
            print()
            print(f"| library alone over {Path(args.speed_text).name} "
                  f"(best of {args.rounds}) | tokens | s | MB/s | "
                  f"x no option |")
            print("|---|---:|---:|---:|---:|")
            for name, count, secs in lib_rows:
                print(f"| {name} | {count} | {secs:.2f} | {mb / secs:.2f} | "
                      f"{secs / lib_rows[0][2]:.2f} |")
        print()
        print("| pinyin queries | recall, toneless | recall, initials |")
        print("|---|---:|---:|")
        for t in (tables[5], tables[6], tables[0]):
            rs = {0: [0, 0], 1: [0, 0]}
            for w, pair in readings.items():
                for k in (0, 1):
                    found = t.find(pair[k])
                    rs[k][0] += len(found & truth[w])
                    rs[k][1] += len(truth[w])
            print(f"| {t.name} | {rs[0][0] / max(1, rs[0][1]):.3f} | "
                  f"{rs[1][0] / max(1, rs[1][1]):.3f} |")


if __name__ == "__main__":
    main()
