#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Word-segmentation accuracy of libtavu on the SIGHAN 2005 MSR test set.

Segments the MSR test text with the default dictionary and rules (UTF-8 and
the GBK copy of the file, and a traditional version made at run time with
OpenCC's s2t, in UTF-8 and in Big5), segments the same text with jieba (HMM
on and off) for comparison, and prints word-level precision, recall and F1
over character spans, with the recall of out-of-vocabulary words (gold words
missing from the training word list) and of in-vocabulary words.

Run with Debian's python, which has jieba:
  /usr/bin/python3 bench/accuracy.py [--build build] [--systems ...]

The traditional text is made with OpenCC: s2t for the UTF-8 run, s2tw for
the Big5 run (Big5 lacks some of s2t's forms); both keep every character in
place, so the simplified gold's spans are the traditional gold's spans.

--before DIR also scores the data of an earlier build (its dictionaries and
rules, made with tools/make_default_dict.py --out DIR) and prints the gain
in F1; --index-recall measures the search recall of index mode;
--new-word-report says what new-word joining guesses and how often it is
wrong.

libtavu is driven through the `tavu` command of the build tree when it is
there, otherwise through libtavu.so with ctypes.  The data directory comes
from --data or TAVU_EVAL_DATA, default ../shared/data/sighan beside the
repository; the script exits with status 77 (skipped) when it is missing.
"""

import argparse
import ctypes
import os
import subprocess
import sys
import tarfile
import tempfile
import time
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OPENCC = "/usr/bin/opencc"
JIEBA_DIR = "/usr/lib/python3/dist-packages/jieba"
CODECS = {"utf8": "utf-8", "gbk": "gbk", "big5": "big5"}


def eval_data_dir():
    """The SIGHAN data: $TAVU_EVAL_DATA, else ../shared/data/sighan beside
    the repository."""
    return os.environ.get(
        "TAVU_EVAL_DATA",
        os.path.join(os.path.dirname(TOP), "shared", "data", "sighan"))
# Big5 lacks a few characters of the converted text; each becomes this one
# character, so character spans stay aligned with the gold file.
BIG5_STAND_IN = "\uff1f"


# ---------------------------------------------------------------- scoring

def nonblank(text):
    return "".join(c for c in text if not c.isspace() and c != "\ufeff")


def gold_words(path):
    words = []
    with open(path, encoding="utf-8-sig") as f:
        for line in f:
            words.extend(line.split())
    return words


def spans_of(words, stream):
    """Character spans of `words` laid end to end over `stream`.

    A word that does not continue the stream where the previous one ended
    (the segmenter lost or changed characters) is counted as a mismatch and
    the walk resynchronises at its next occurrence nearby."""
    spans = []
    pos = 0
    mismatches = 0
    for w in words:
        w = nonblank(w)
        if not w:
            continue
        if stream.startswith(w, pos):
            spans.append((pos, pos + len(w)))
            pos += len(w)
            continue
        mismatches += 1
        found = stream.find(w, pos, pos + 64 + len(w))
        if found >= 0:
            spans.append((found, found + len(w)))
            pos = found + len(w)
    if pos != len(stream):
        mismatches += 1
    return spans, mismatches


def score(sys_words, gold, gold_spans, stream, vocab):
    """Scores words laid over `stream`, the system's own character stream
    (a converted text has other characters at the gold's positions)."""
    spans, mismatches = spans_of(sys_words, stream)
    sys_set = set(spans)
    hits = 0
    oov_total = oov_hits = iv_total = iv_hits = 0
    for w, sp in zip(gold, gold_spans):
        hit = sp in sys_set
        hits += hit
        if w in vocab:
            iv_total += 1
            iv_hits += hit
        else:
            oov_total += 1
            oov_hits += hit
    p = hits / len(spans) if spans else 0.0
    r = hits / len(gold_spans) if gold_spans else 0.0
    f = 2 * p * r / (p + r) if p + r else 0.0
    return {
        "P": p, "R": r, "F1": f,
        "OOV-R": oov_hits / oov_total if oov_total else 0.0,
        "IV-R": iv_hits / iv_total if iv_total else 0.0,
        "mismatches": mismatches,
    }


# ---------------------------------------------------------------- drivers

def load_library(lib_path):
    """libtavu from lib_path, through the Python package's loader (its
    checks and C declarations)."""
    os.environ["TAVU_LIBRARY"] = lib_path
    sys.path.insert(0, os.path.join(TOP, "python"))
    from tavu import _lib
    return _lib.load(), _lib


# Extra switches of a libtavu run: None (as the rule file says), 1 or 0 for
# web text and new-word joining.
SWITCHES = {"web": None, "new_words": None}


def tavu_ctypes(lib_path, data, charset, dict_path, rules_path):
    """Token texts of `data` (bytes), decoded, through libtavu.so."""
    lib, names = load_library(lib_path)
    h = lib.tavu_new()
    lib.tavu_set_charset(h, charset.encode())
    if dict_path:
        flags = (names.DICT_TEXT if dict_path.endswith(".txt")
                 else names.DICT_IN_MEMORY)
        if lib.tavu_add_dict(h, dict_path.encode(), flags) != 0:
            sys.exit("tavu_add_dict failed: " + dict_path)
    if rules_path:
        lib.tavu_set_rule(h, rules_path.encode())
    for name, value in SWITCHES.items():
        if value is not None:
            getattr(lib, "tavu_set_" + name)(ctypes.c_void_p(h), value)
    buf = ctypes.create_string_buffer(data, len(data))
    lib.tavu_send_text(h, buf, len(data))
    codec = CODECS[charset]
    words = []
    while True:
        head = lib.tavu_get_result(h)
        if not head:
            break
        node = head
        while node:
            t = node.contents
            words.append(data[t.byte_pos:t.byte_pos + t.byte_len]
                         .decode(codec, "replace"))
            node = t.next
        lib.tavu_free_result(head)
    lib.tavu_free(h)
    return words


def tavu_index_lists(lib_path, lines, dict_path, rules_path, index):
    """For each UTF-8 line, the set of token texts of libtavu.so: index mode
    (tokens and their dictionary sub-words) when index is true, the plain
    tokens otherwise."""
    lib, names = load_library(lib_path)
    get = lib.tavu_get_index_result if index else lib.tavu_get_result
    h = lib.tavu_new()
    lib.tavu_set_charset(h, b"utf8")
    flags = (names.DICT_TEXT if dict_path.endswith(".txt")
             else names.DICT_IN_MEMORY)
    if lib.tavu_add_dict(h, dict_path.encode(), flags) != 0:
        sys.exit("tavu_add_dict failed: " + dict_path)
    if rules_path:
        lib.tavu_set_rule(h, rules_path.encode())
    out = []
    for line in lines:
        data = line.encode("utf-8")
        buf = ctypes.create_string_buffer(data, len(data))
        lib.tavu_send_text(h, buf, len(data))
        words = []
        while True:
            head = get(h)
            if not head:
                break
            node = head
            while node:
                t = node.contents
                words.append(data[t.byte_pos:t.byte_pos + t.byte_len]
                             .decode("utf-8", "replace"))
                node = t.next
            lib.tavu_free_result(head)
        out.append(words)
    lib.tavu_free(h)
    return out


def index_recall(lib_path, lines, dict_path, rules_path, seed=17):
    """Search recall of index mode over the test lines as documents: query
    words are a fixed sample of jieba's own words (so the same for every
    dictionary) found in the text, 100 of two characters, 60 of three and
    140 of four or more (the compounds a dictionary may leave out). A query
    is cut in the plain mode; a document is found when its index list
    holds every piece. Returns (mean recall per query, micro recall, the
    number of queries, the queries found in no document)."""
    import random
    text = "\n".join(lines)
    by_len = {2: [], 3: [], 4: []}
    with open(os.path.join(JIEBA_DIR, "dict.txt"), encoding="utf-8") as f:
        for line in f:
            w = line.split(" ")[0]
            if all("\u4e00" <= c <= "\u9fff" for c in w) and w in text:
                by_len[min(len(w), 4)].append(w) if len(w) >= 2 else None
    rng = random.Random(seed)
    queries = []
    for n, k in ((2, 100), (3, 60), (4, 140)):
        queries += rng.sample(sorted(set(by_len[n])), k)
    docs = [set(ws) for ws in tavu_index_lists(lib_path, lines, dict_path,
                                                rules_path, True)]
    pieces = tavu_index_lists(lib_path, queries, dict_path, rules_path,
                              False)
    recalls, hit, want, missed = [], 0, 0, []
    for q, qp in zip(queries, pieces):
        truth = [i for i, line in enumerate(lines) if q in line]
        found = sum(1 for i in truth if all(p in docs[i] for p in qp))
        recalls.append(found / len(truth))
        hit += found
        want += len(truth)
        if found < len(truth):
            missed.append(q)
    return (sum(recalls) / len(recalls), hit / want, len(queries), missed)


def new_word_report(cli, path, charset, dict_path, rules_path, gold_spans,
                    examples=12):
    """What new-word joining guesses on the text at path: for the "nw"
    (lone characters joined) and "mq" (number and classifier) tokens of
    tavu --new-words, how many are gold words, and of the others how many
    lie inside one gold word (too short), hold several whole gold words
    (too long) or cross a gold word's edge. Returns {attr: (counts,
    [wrong examples])}."""
    cmd = [cli, "-c", charset, "-f", "tsv", "--new-words", "--quiet"]
    cmd += ["-d", dict_path] if dict_path else ["--no-dict"]
    cmd += ["-r", rules_path] if rules_path else ["--no-rules"]
    out = subprocess.run(cmd + [path], check=True,
                         stdout=subprocess.PIPE).stdout
    with open(path, "rb") as f:
        data = f.read()
    codec = CODECS[charset]
    # The non-blank character index of each byte offset of the text.
    char_at = {}
    n = 0
    i = 0
    text = data.decode(codec, "replace")
    for ch in text:
        width = len(ch.encode(codec, "replace"))
        char_at[i] = n
        if not ch.isspace() and ch != "\ufeff":
            n += 1
        i += width
    char_at[i] = n
    gold_set = set(gold_spans)
    starts = set(a for a, _ in gold_spans)
    ends = set(b for _, b in gold_spans)
    report = {}
    for line in out.split(b"\n"):
        fields = line.split(b"\t")
        if len(fields) < 5 or fields[3] not in (b"nw", b"mq"):
            continue
        attr = fields[3].decode()
        pos, length = int(fields[0]), int(fields[1])
        if pos not in char_at or pos + length not in char_at:
            continue
        span = (char_at[pos], char_at[pos + length])
        counts, wrong = report.setdefault(
            attr, ({"tokens": 0, "gold": 0, "inside": 0, "several": 0,
                    "crossing": 0}, []))
        counts["tokens"] += 1
        if span in gold_set:
            counts["gold"] += 1
            continue
        inner_edges = any(k in starts for k in range(span[0] + 1, span[1]))
        if span[0] in starts and span[1] in ends and inner_edges:
            counts["several"] += 1
        elif not inner_edges and span[0] not in starts or \
                not inner_edges and span[1] not in ends:
            counts["inside"] += 1
        else:
            counts["crossing"] += 1
        if len(wrong) < examples:
            wrong.append(data[pos:pos + length].decode(codec, "replace"))
    return report


def tavu_cli(cli, path, charset, dict_path, rules_path):
    cmd = [cli, "-c", charset, "-f", "words"]
    if SWITCHES["web"] is not None:
        cmd.append("--web" if SWITCHES["web"] else "--no-web")
    if SWITCHES["new_words"]:
        cmd.append("--new-words")
    cmd += ["-d", dict_path] if dict_path else ["--no-dict"]
    cmd += ["-r", rules_path] if rules_path else ["--no-rules"]
    out = subprocess.run(cmd + [path], check=True,
                         stdout=subprocess.PIPE).stdout
    return out.decode(CODECS[charset], "replace").split()


def jieba_version():
    try:
        import jieba
        return jieba.__version__
    except ImportError:
        return "?"


def jieba_words(lines, hmm):
    import jieba
    jieba.setLogLevel(60)
    jieba.initialize()
    words = []
    for line in lines:
        words.extend(w for w in jieba.cut(line.strip("\r\n"), HMM=hmm)
                     if w.strip())
    return words


# ---------------------------------------------------------------- main

def dict_path(dict_dir, charset, build):
    """dict-CHARSET.txt of dict_dir, or its packed copy unpacked into the
    build tree (a stable path, so the library's cache of it is reused)."""
    name = "dict-%s.txt" % charset
    plain = os.path.join(dict_dir, name)
    packed = plain + ".tar.xz"
    if os.path.exists(plain) or not os.path.exists(packed):
        return plain
    out_dir = os.path.join(build, "accuracy", "dict-%08x" %
                           (zlib.crc32(os.path.abspath(packed).encode())))
    out = os.path.join(out_dir, name)
    if (not os.path.exists(out) or
            os.path.getmtime(out) < os.path.getmtime(packed)):
        os.makedirs(out_dir, exist_ok=True)
        with tarfile.open(packed) as tar:
            data = tar.extractfile(tar.getmember(name)).read()
        with open(out + ".tmp", "wb") as f:
            f.write(data)
        os.replace(out + ".tmp", out)
    return out


def read_lines(path):
    with open(path, encoding="utf-8-sig") as f:
        return f.readlines()


def opencc_file(src, dst, config="s2t.json"):
    subprocess.run([OPENCC, "-c", config, "-i", src, "-o", dst], check=True)


def main():
    default_data = eval_data_dir()
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--data", default=default_data)
    p.add_argument("--build", default=os.path.join(TOP, "build"),
                   help="build tree holding libtavu.so and tools/tavu")
    p.add_argument("--driver", choices=("auto", "cli", "ctypes"),
                   default="auto")
    p.add_argument("--dict-dir", default=os.path.join(TOP, "data"),
                   help="directory of dict-CHARSET.txt")
    p.add_argument("--dict", default=None,
                   help="this dictionary (.txt word list or XDB) instead "
                        "of dict-CHARSET.txt, for the UTF-8 systems")
    p.add_argument("--rules-dir", default=os.path.join(TOP, "data"),
                   help="directory of rules-CHARSET.ini")
    p.add_argument("--no-rules", action="store_true")
    p.add_argument("--ascii-digits", action="store_true",
                   help="score a copy of the test text and gold with the "
                        "full-width digits written as ASCII digits (UTF-8 "
                        "systems only)")
    p.add_argument("--web", choices=("on", "off"), default=None,
                   help="web text on or off whatever the rules say")
    p.add_argument("--new-words", action="store_true",
                   help="join new words (lone characters the character "
                        "model takes for a word, numbers with classifiers)")
    p.add_argument("--before", metavar="DIR", default=None,
                   help="also score the libtavu systems with the "
                        "dictionaries and rules of DIR (an earlier "
                        "tools/make_default_dict.py --out DIR), each row "
                        "followed by that one and the change in F1")
    p.add_argument("--new-word-report", action="store_true",
                   help="also say how many of the words new-word joining "
                        "makes are gold words, and what the others are "
                        "(UTF-8 and traditional UTF-8, through the tavu "
                        "command)")
    p.add_argument("--index-recall", action="store_true",
                   help="also measure the search recall of index mode "
                        "(UTF-8, through libtavu.so)")
    p.add_argument("--systems", default="all",
                   help="comma list of: jieba, jieba-nohmm, jieba-trad, "
                        "utf8, gbk, trad-utf8, trad-big5 (default all)")
    args = p.parse_args()
    if args.web is not None:
        SWITCHES["web"] = 1 if args.web == "on" else 0
    if args.new_words:
        SWITCHES["new_words"] = 1

    test_utf8 = os.path.join(args.data, "msr_test.utf8")
    test_gbk = os.path.join(args.data, "msr_test.txt")
    gold_path = os.path.join(args.data, "msr_test_gold.utf8")
    vocab_path = os.path.join(args.data, "msr_training_words.utf8")
    if not all(os.path.exists(x) for x in (test_utf8, gold_path, vocab_path)):
        print("accuracy: MSR data not found in %s, skipped" % args.data)
        sys.exit(77)

    systems = ["jieba", "jieba-nohmm", "jieba-trad", "utf8", "gbk",
               "trad-utf8", "trad-big5"]
    if args.systems != "all":
        systems = [s for s in args.systems.split(",") if s]

    tmp = tempfile.TemporaryDirectory()
    digits = str.maketrans("０１２３４５６７８９", "0123456789")
    if args.ascii_digits:
        with open(test_utf8, encoding="utf-8-sig") as f:
            text = f.read().translate(digits)
        test_utf8 = os.path.join(tmp.name, "msr_test_ascii_digits.utf8")
        with open(test_utf8, "w", encoding="utf-8") as f:
            f.write(text)
        systems = [s for s in systems if s in ("utf8", "jieba", "jieba-nohmm")]
    with open(test_utf8, encoding="utf-8-sig") as f:
        test_lines = f.readlines()
    stream = nonblank("".join(test_lines))
    gold = gold_words(gold_path)
    if args.ascii_digits:
        gold = [w.translate(digits) for w in gold]
    gold_spans, gold_bad = spans_of(gold, stream)
    if gold_bad:
        sys.exit("gold file does not cover the test text")
    with open(vocab_path, encoding="utf-8-sig") as f:
        vocab = set(line.strip() for line in f if line.strip())

    lib = os.path.join(args.build, "libtavu.so")
    cli = os.path.join(args.build, "tools", "tavu")
    driver = args.driver
    if driver == "auto":
        driver = "cli" if os.access(cli, os.X_OK) else "ctypes"

    # The traditional versions: s2t for UTF-8, s2tw for Big5 (s2t writes
    # forms such as 爲 and 着 that Big5 lacks; Taiwan's Big5 text has 為
    # and 著).  Both keep every character in place, so the gold spans hold.
    trad_utf8 = os.path.join(tmp.name, "msr_test_trad.utf8")
    trad_big5 = os.path.join(tmp.name, "msr_test_trad.big5")
    streams = {"utf8": stream, "gbk": stream}
    stand_ins = 0
    if "trad-utf8" in systems or "jieba-trad" in systems:
        opencc_file(test_utf8, trad_utf8, "s2t.json")
        with open(trad_utf8, encoding="utf-8") as f:
            streams["trad-utf8"] = nonblank(f.read())
        streams["jieba-trad"] = streams["trad-utf8"]
    if "trad-big5" in systems:
        tw = os.path.join(tmp.name, "msr_test_tw.utf8")
        opencc_file(test_utf8, tw, "s2tw.json")
        with open(tw, encoding="utf-8") as f:
            tw_text = f.read()
        out = bytearray()
        for c in tw_text:
            try:
                out += c.encode("big5")
            except UnicodeEncodeError:
                out += BIG5_STAND_IN.encode("big5")
                stand_ins += 1
        with open(trad_big5, "wb") as f:
            f.write(bytes(out))
        streams["trad-big5"] = nonblank(bytes(out).decode("big5"))
    for name, st in streams.items():
        if len(st) != len(stream):
            sys.exit("%s: the conversion changed the number of characters"
                     % name)

    def run_tavu(path, charset, data_dir=None):
        d = dict_path(data_dir or args.dict_dir, charset, args.build)
        if args.dict and charset == "utf8" and data_dir is None:
            d = args.dict
        r = None if args.no_rules else os.path.join(
            data_dir or args.rules_dir, "rules-%s.ini" % charset)
        if r and not os.path.exists(r):
            r = None
        if driver == "cli":
            return tavu_cli(cli, path, charset, d, r)
        with open(path, "rb") as f:
            data = f.read()
        return tavu_ctypes(lib, data, charset, d, r)

    runs = {
        "jieba": ("jieba %s, HMM on" % jieba_version(),
                  lambda: jieba_words(test_lines, True)),
        "jieba-nohmm": ("jieba, HMM off",
                        lambda: jieba_words(test_lines, False)),
        "jieba-trad": ("jieba traditional, HMM off",
                       lambda: jieba_words(read_lines(trad_utf8), False)),
        "utf8": ("libtavu UTF-8", lambda: run_tavu(test_utf8, "utf8")),
        "gbk": ("libtavu GBK", lambda: run_tavu(test_gbk, "gbk")),
        "trad-utf8": ("libtavu traditional UTF-8",
                      lambda: run_tavu(trad_utf8, "utf8")),
        "trad-big5": ("libtavu traditional Big5 (tw)",
                      lambda: run_tavu(trad_big5, "big5")),
    }
    if args.before:
        paths = {"utf8": (test_utf8, "utf8"), "gbk": (test_gbk, "gbk"),
                 "trad-utf8": (trad_utf8, "utf8"),
                 "trad-big5": (trad_big5, "big5")}
        for name in [n for n in systems if n in paths]:
            path, cs = paths[name]
            runs[name + "-before"] = (
                runs[name][0] + " (before)",
                lambda path=path, cs=cs: run_tavu(path, cs, args.before))
            streams[name + "-before"] = streams.get(name, stream)
        systems = [x for n in systems
                   for x in ([n, n + "-before"] if n in paths else [n])]
    rows = []
    for name in systems:
        label, fn = runs[name]
        t0 = time.time()
        words = fn()
        secs = time.time() - t0
        res = score(words, gold, gold_spans, streams.get(name, stream),
                    vocab)
        if name.endswith("-before"):
            res["gain"] = rows[-1][1]["F1"] - res["F1"]
        rows.append((label, res, secs))

    print("MSR test set: %d gold words, %d characters; driver %s" %
          (len(gold), len(stream), driver))
    width = max([30] + [len(label) for label, _, _ in rows])
    print("%-*s %6s %6s %6s %6s %6s %7s%s" %
          (width, "system", "P", "R", "F1", "OOV-R", "IV-R", "seconds",
           "  F1 gain" if args.before else ""))
    for label, res, secs in rows:
        print("%-*s %6.4f %6.4f %6.4f %6.4f %6.4f %7.1f%s" %
              (width, label, res["P"], res["R"], res["F1"], res["OOV-R"],
               res["IV-R"], secs,
               "  %+.4f" % res["gain"] if "gain" in res else ""))
        if res["mismatches"]:
            print("  warning: %d tokens did not line up with the text" %
                  res["mismatches"])
    if args.new_word_report:
        texts = [("UTF-8", test_utf8, stream)]
        if "trad-utf8" in streams:
            texts.append(("traditional UTF-8", trad_utf8, streams["trad-utf8"]))
        for label, path, _ in texts:
            d = args.dict or dict_path(args.dict_dir, "utf8", args.build)
            r = None if args.no_rules else os.path.join(args.rules_dir,
                                                        "rules-utf8.ini")
            rep = new_word_report(cli, path, "utf8", d, r, gold_spans)
            for attr, (c, wrong) in sorted(rep.items()):
                print("new words, %s, %s: %d tokens, %d gold words (%.1f%%); "
                      "wrong: %d inside a gold word, %d several gold words, "
                      "%d across a gold word's edge; e.g. %s" %
                      (label, attr, c["tokens"], c["gold"],
                       100.0 * c["gold"] / max(c["tokens"], 1), c["inside"],
                       c["several"], c["crossing"], " ".join(wrong)))
    if args.index_recall:
        d = args.dict or dict_path(args.dict_dir, "utf8", args.build)
        r = None if args.no_rules else os.path.join(args.rules_dir,
                                                    "rules-utf8.ini")
        lines = [l.strip() for l in test_lines if l.strip()]
        mean, micro, n, missed = index_recall(lib, lines, d, r)
        print("index mode, UTF-8: %d query words, search recall mean %.4f, "
              "over all documents %.4f; not always found: %s" %
              (n, mean, micro, " ".join(missed) or "none"))
    if stand_ins:
        print("note: %d characters without a Big5 code were replaced by %s" %
              (stand_ins, BIG5_STAND_IN))


if __name__ == "__main__":
    main()
