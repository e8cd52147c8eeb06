#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Builds libtavu's default text dictionaries and rule files in data/.

Sources (all shipped by Debian; no step needs the network):
  - python3-jieba: jieba/dict.txt (word, frequency, part-of-speech tag) and
    jieba/analyse/idf.txt (word, inverse document frequency); MIT licence.
  - opencc: the s2t, s2tw and s2hk conversions, merged, for the traditional
    forms (s2t alone writes 爲 and 臺灣 where Taiwan and Hong Kong write 為
    and 台灣), and its TSPhrases table read backwards (Taiwan's 計畫 for
    计划, which no conversion gives); Apache-2.0 licence.
  - data/rules-source.ini: our own rule file, UTF-8, simplified forms.

jieba's entries of four or more characters that shorter entries spell are
left out first (see COMPOUND_MIN_CHARS); every form of each kept word is
then a word of its own with the word's values.

Outputs:
  data/dict-utf8.txt.tar.xz  dict-utf8.txt: every form of every word (15 MB
                             as text, so it is kept packed; the build
                             unpacks it with cmake -E tar)
  data/dict-gbk.txt          the forms that the gbk codec encodes
  data/dict-big5.txt         the forms that the big5 codec encodes
  data/rules-utf8.ini, data/rules-gbk.ini, data/rules-big5.ini

Each dictionary line is "word tf idf attr":
  tf   = SCALE * max(freq, 1) ** POWER.  Raw jieba frequencies span six
         orders of magnitude (single characters in the hundreds of thousands,
         a typical word 3); a path's score is a product of tf values, so raw
         values let a frequent lone character outbid real words, while the
         compressed power keeps the ordering without that.  SCALE sets the
         cost of each extra piece of a path and was chosen by measurement
         (bench/accuracy.py).
  idf  = jieba's idf, or the median of its table for words it lacks.
  attr = the first two letters of jieba's tag.

Run with Debian's python, which has jieba:
  /usr/bin/python3 tools/make_default_dict.py
"""

import argparse
import hashlib
import io
import math
import os
import statistics
import subprocess
import sys
import tarfile
import tempfile

JIEBA_DIR = "/usr/lib/python3/dist-packages/jieba"
OPENCC = "/usr/bin/opencc"
OPENCC_DICT = "/usr/bin/opencc_dict"
OPENCC_DATA = "/usr/share/opencc"
TRAD_CONFIGS = ("s2t.json", "s2tw.json", "s2hk.json")

# Chosen with bench/accuracy.py on the MSR test set (see data/README.md):
# F1 is flat within 0.0002 for powers 0.8 to 0.9 and scales 0.002 to 0.01,
# and falls off outside (0.75 or a scale of 0.0005: -0.002; raw
# frequencies: -0.017; a constant tf: -0.015).
DEFAULT_POWER = 0.85
DEFAULT_SCALE = 0.005

# Dates written with ASCII digits: a one- or two-digit piece joins a run of
# Chinese characters as one cell, so "5月1日" can be looked up as the
# words 5月 and 1日.  They get the frequency of a typical word.
DATE_WORDS = ([("%d月" % m, 3, "t") for m in range(1, 13)] +
              [("%d日" % d, 3, "t") for d in range(1, 32)] +
              [("%d号" % d, 3, "t") for d in range(1, 32)])

# Compounds that shorter dictionary words spell (检察机关 = 检察 + 机关,
# 中国共产党 = 中国 + 共产党) are written apart by the common word
# standards, so a dictionary that holds them cuts text into longer pieces
# than the standards do.  An entry of COMPOUND_MIN_CHARS or more characters
# that two or more entries of two or more characters spell is left out,
# unless its tag is one of COMPOUND_KEEP_TAGS (idioms and set phrases,
# whose meaning is not their parts', and names), or its parts do not hold
# together on their own: its cohesion, ln(freq(w) * N^(k-1) /
# (freq(p1) ... freq(pk))) / (k-1) for the spelling by k parts that
# makes it least (N the sum of all frequencies), is at least
# COMPOUND_MIN_COHESION.  Chosen with bench/accuracy.py on the MSR test
# set (data/README.md lists each variant tried).
COMPOUND_MIN_CHARS = 4
COMPOUND_KEEP_TAGS = ("i",)
COMPOUND_MIN_COHESION = 5.0

# The text-dictionary reader takes lines of at most 1022 bytes.
MAX_LINE = 1022


def format_number(v, digits=4):
    """v with `digits` significant digits, plain decimal, no exponent."""
    if v == 0:
        return "0"
    decimals = max(0, digits - 1 - int(math.floor(math.log10(abs(v)))))
    s = "%.*f" % (decimals, v)
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s


def read_jieba(jieba_dir):
    """{word: (freq, tag)} from jieba's dict.txt, in file order."""
    words = {}
    with open(os.path.join(jieba_dir, "dict.txt"), encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            word = parts[0]
            try:
                freq = int(parts[1])
            except ValueError:
                continue
            tag = parts[2] if len(parts) > 2 else "n"
            # Runs of ASCII letters and digits never reach the dictionary
            # (the Latin-run segmenter cuts them), so pure ASCII words would
            # only add prefix entries.
            if all(ord(c) < 0x80 for c in word):
                continue
            if word in words:
                old = words[word]
                words[word] = (max(old[0], freq), old[1])
            else:
                words[word] = (freq, tag)
    for word, freq, tag in DATE_WORDS:
        words.setdefault(word, (freq, tag))
    return words


def spelled_by_parts(word, words, min_part):
    """The spellings of `word` by two or more entries of `words` of at least
    min_part characters: the one whose parts have the greatest product of
    frequencies (the least cohesive one), as (log of that product, number
    of parts), or None when no spelling exists."""
    n = len(word)
    # best[k]: (sum of log freq, parts) of the best spelling of word[:k].
    best = [None] * (n + 1)
    best[0] = (0.0, 0)
    for k in range(n):
        if best[k] is None:
            continue
        for j in range(k + min_part, n + 1):
            if k == 0 and j == n:
                continue
            part = words.get(word[k:j])
            if part is None:
                continue
            cand = (best[k][0] + math.log(max(part[0], 1)), best[k][1] + 1)
            if best[j] is None or cand[0] > best[j][0]:
                best[j] = cand
    return best[n]


def split_compounds(words, min_chars, keep_tags, min_cohesion):
    """The entries of `words` ({word: (freq, tag)}) without the compounds
    that shorter entries spell (see COMPOUND_MIN_CHARS); returns the kept
    words and the number left out."""
    log_total = math.log(sum(max(f, 1) for f, _ in words.values()))
    kept = {}
    removed = 0
    for word, (freq, tag) in words.items():
        if len(word) >= min_chars and tag not in keep_tags:
            spelling = spelled_by_parts(word, words, 2)
            if spelling is not None:
                log_parts, k = spelling
                cohesion = (math.log(max(freq, 1)) + (k - 1) * log_total -
                            log_parts) / (k - 1)
                if cohesion < min_cohesion:
                    removed += 1
                    continue
        kept[word] = (freq, tag)
    return kept, removed


def read_idf(jieba_dir):
    idf = {}
    path = os.path.join(jieba_dir, "analyse", "idf.txt")
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 2:
                continue
            try:
                idf[parts[0]] = float(parts[1])
            except ValueError:
                continue
    return idf


def opencc_convert(strings, config):
    """Converts each string (no line breaks) with one OpenCC config."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.txt")
        dst = os.path.join(tmp, "out.txt")
        with open(src, "w", encoding="utf-8") as f:
            for s in strings:
                f.write(s + "\n")
        subprocess.run([OPENCC, "-c", config, "-i", src, "-o", dst],
                       check=True)
        with open(dst, encoding="utf-8") as f:
            out = f.read().split("\n")
    if out and out[-1] == "":
        out.pop()
    if len(out) != len(strings):
        sys.exit("opencc %s: %d lines in, %d out" %
                 (config, len(strings), len(out)))
    return out


def traditional_forms(strings):
    """{string: [distinct traditional forms]} over the three conversions."""
    forms = {s: [] for s in strings}
    for config in TRAD_CONFIGS:
        for s, t in zip(strings, opencc_convert(strings, config)):
            if t and t not in forms[s]:
                forms[s].append(t)
    return forms


def opencc_phrase_table(name):
    """[(traditional phrase, [simplified phrases])] of one of OpenCC's
    phrase tables (TSPhrases: the traditional phrases whose simplified
    form the character table would get wrong), in the table's order."""
    with tempfile.TemporaryDirectory() as tmp:
        dst = os.path.join(tmp, name + ".txt")
        subprocess.run([OPENCC_DICT, "-i",
                        os.path.join(OPENCC_DATA, name + ".ocd2"),
                        "-o", dst, "-f", "ocd2", "-t", "text"], check=True)
        with open(dst, encoding="utf-8") as f:
            rows = []
            for line in f:
                key, _, values = line.rstrip("\n").partition("\t")
                if key and values:
                    rows.append((key, values.split(" ")))
    return rows


def word_forms(words):
    """{word: [its forms]}: the word itself, its conversions, and the
    traditional phrases OpenCC's TSPhrases table turns into it, which no
    conversion gives (Taiwan's 計畫 for 计划, beside 計劃)."""
    order = list(words)
    forms = traditional_forms(order)
    for t, simplified in opencc_phrase_table("TSPhrases"):
        for s in simplified:
            if s in forms and t not in forms[s]:
                forms[s].append(t)
    return {w: [w] + [t for t in forms[w] if t != w] for w in order}


def entry_values(freq, tag, idf, power, scale):
    tf = scale * max(freq, 1) ** power
    return tf, idf, tag[:2]


def encodes(word, codec):
    try:
        word.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


def word_order(word):
    return hashlib.md5(word.encode("utf-8")).digest()


def write_dict(path, entries, codec, header):
    """entries: {word: (tf, idf, attr)}; words the codec lacks are left out.
    A path ending in .tar.xz gets an archive holding the text file."""
    if path.endswith(".tar.xz"):
        f = io.BytesIO()
        kept = write_dict_lines(f, entries, codec, header)
        data = f.getvalue()
        # Fixed metadata, so that the same words give the same archive.
        info = tarfile.TarInfo(os.path.basename(path)[:-len(".tar.xz")])
        info.size = len(data)
        info.mode = 0o644
        info.mtime = 0
        with tarfile.open(path, "w:xz", format=tarfile.USTAR_FORMAT,
                          preset=9) as tar:
            tar.addfile(info, io.BytesIO(data))
        return kept
    with open(path, "wb") as f:
        return write_dict_lines(f, entries, codec, header)


def write_dict_lines(f, entries, codec, header):
    kept = 0
    for line in header:
        f.write(("# " + line + "\n").encode("ascii"))
    # The import puts words into binary trees in file order and balances
    # them only at the end, so sorted input would build each tree as one
    # long chain; a fixed pseudo-random order keeps the import fast and
    # the file stable from one run to the next.
    for word in sorted(entries, key=word_order):
        if not encodes(word, codec):
            continue
        tf, idf, attr = entries[word]
        line = "%s %s %s %s\n" % (word, format_number(tf),
                                  format_number(idf), attr)
        data = line.encode(codec)
        if len(data) > MAX_LINE:
            continue
        f.write(data)
        kept += 1
    return kept


def build_dicts(args):
    jieba_words = read_jieba(args.jieba_dir)
    if args.compound_min_chars > 0:
        jieba_words, removed = split_compounds(
            jieba_words, args.compound_min_chars,
            set(t for t in args.compound_keep_tags.split(",") if t),
            args.compound_min_cohesion)
        print("compounds left out: %d" % removed)
    idf_table = read_idf(args.jieba_dir)
    idf_default = statistics.median(idf_table.values())

    simplified = {}
    for word, (freq, tag) in jieba_words.items():
        simplified[word] = entry_values(freq, tag,
                                        idf_table.get(word, idf_default),
                                        args.power, args.scale)

    # Every form of a word (the word itself, its traditional forms) is a
    # word of its own with the word's values (idf included: jieba's corpus
    # is simplified, so its own idf of a traditional form is inflated), in
    # each charset that can write it: a Hong Kong or Taiwan text writes
    # 本周 and 了解 with characters simplified text shares, and GBK holds
    # traditional characters too.  When several words give one form, or
    # jieba lists the form itself (it has a few traditional words, with
    # small frequencies: 為 105 beside 为 295952), the entry with the
    # highest tf wins, and a word's own entry wins a tie.
    merged = dict(simplified)
    forms = word_forms(jieba_words)
    for word in jieba_words:
        for t in forms[word][1:]:
            cand = simplified[word]
            if t not in merged or cand[0] > merged[t][0]:
                merged[t] = cand

    header = [
        "libtavu default dictionary, generated by tools/make_default_dict.py;",
        "do not edit. Word list and idf: jieba (MIT, see LICENSE-jieba.txt);",
        "traditional forms: OpenCC s2t+s2tw+s2hk and TSPhrases (Apache-2.0,",
        "see LICENSE-opencc.txt); every form in each charset that writes it.",
        "Fields: word tf idf attr; tf = %g * freq^%g." % (args.scale,
                                                          args.power),
    ]
    out = args.out
    counts = {
        "utf8": write_dict(os.path.join(out, "dict-utf8.txt.tar.xz"), merged,
                           "utf-8", header + ["Charset: UTF-8."]),
        "gbk": write_dict(os.path.join(out, "dict-gbk.txt"), merged,
                          "gbk", header + ["Charset: GBK."]),
        "big5": write_dict(os.path.join(out, "dict-big5.txt"), merged,
                           "big5", header + ["Charset: Big5."]),
    }
    for name, n in counts.items():
        print("dict-%s.txt: %d words" % (name, n))


# The rule reader takes lines of at most 510 bytes; a one-word-per-character
# line is wrapped well below that in every charset.
RULE_CHARS_PER_LINE = 100

# Characters that keep their form in traditional text where they stand for
# themselves (the surnames 于, 余, 范), although OpenCC turns them into other
# words' characters (於, 餘, 範) when it sees them alone.
RULE_NO_CONVERT = set("于余范")


def parse_rule_source(lines):
    """Classifies each source line: ("keep", line) for headers, settings,
    comments, blank and pair lines; ("word", word) and ("chars", text) for
    the word lines of one-word-per-line and one-word-per-character mode."""
    out = []
    in_pairs = False
    per_char = False
    for line in lines:
        if line.startswith("["):
            name = line[1:line.find("]")] if "]" in line else ""
            in_pairs = name.lower() == "attrs"
            per_char = False
            out.append(("keep", line))
        elif line.startswith(";") or in_pairs or not line.strip():
            out.append(("keep", line))
        elif line.startswith(":"):
            key, _, value = line[1:].partition("=")
            if key.strip() == "line":
                per_char = value.strip()[:1] in ("n", "N")
            out.append(("keep", line))
        else:
            out.append(("chars" if per_char else "word", line.strip()))
    return out


def build_rules(args):
    """The UTF-8 rule file gets every word in its simplified and traditional
    forms, GBK the source's simplified forms, Big5 the traditional forms;
    words a charset cannot encode are left out of its copy."""
    with open(args.rules_source, encoding="utf-8") as f:
        parsed = parse_rule_source(f.read().split("\n"))
    if parsed and parsed[-1] == ("keep", ""):
        parsed.pop()
    # Characters are converted one by one: a phrase table would read a line
    # of neighbouring surnames as a phrase.
    strings = set()
    for kind, text in parsed:
        if kind == "chars":
            strings.update(text)
        elif kind == "word":
            strings.add(text)
    forms = traditional_forms(sorted(strings))
    for ch in RULE_NO_CONVERT:
        if ch in forms:
            forms[ch] = [ch]

    codecs = {"utf8": "utf-8", "gbk": "gbk", "big5": "big5"}
    outputs = {key: [] for key in codecs}
    for kind, text in parsed:
        if kind == "keep":
            for lines in outputs.values():
                lines.append(text)
            continue
        if kind == "word":
            simplified = [text]
            trad = forms[text]
        else:
            simplified = list(text)
            trad = [t for ch in text for t in forms[ch]]
        variants = {
            "utf8": list(dict.fromkeys(simplified + trad)),
            "gbk": [w for w in simplified if encodes(w, "gbk")],
            "big5": [w for w in dict.fromkeys(trad) if encodes(w, "big5")],
        }
        for key, words in variants.items():
            if kind == "word":
                outputs[key].extend(words)
            else:
                for i in range(0, len(words), RULE_CHARS_PER_LINE):
                    outputs[key].append(
                        "".join(words[i:i + RULE_CHARS_PER_LINE]))

    for key, lines in outputs.items():
        path = os.path.join(args.out, "rules-%s.ini" % key)
        with open(path, "wb") as f:
            f.write(("; libtavu default rules (%s), generated by "
                     "tools/make_default_dict.py\n; from "
                     "data/rules-source.ini: edit that file instead.\n"
                     % key).encode("ascii"))
            for line in lines:
                # Only comments can hold characters the charset lacks.
                f.write((line + "\n").encode(codecs[key], "replace"))
        print("rules-%s.ini: %d lines" % (key, len(lines)))


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--jieba-dir", default=JIEBA_DIR)
    p.add_argument("--out", default=os.path.join(top, "data"))
    p.add_argument("--rules-source",
                   default=os.path.join(top, "data", "rules-source.ini"))
    p.add_argument("--power", type=float, default=DEFAULT_POWER)
    p.add_argument("--scale", type=float, default=DEFAULT_SCALE)
    p.add_argument("--compound-min-chars", type=int,
                   default=COMPOUND_MIN_CHARS,
                   help="leave out compounds of this many characters or "
                        "more that shorter entries spell (0: keep all)")
    p.add_argument("--compound-keep-tags",
                   default=",".join(COMPOUND_KEEP_TAGS),
                   help="comma list of jieba tags whose compounds are kept")
    p.add_argument("--compound-min-cohesion", type=float,
                   default=COMPOUND_MIN_COHESION,
                   help="keep a compound whose cohesion is at least this")
    p.add_argument("--rules-only", action="store_true",
                   help="regenerate the rule files alone")
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if not args.rules_only:
        build_dicts(args)
    if os.path.exists(args.rules_source):
        build_rules(args)


if __name__ == "__main__":
    main()
