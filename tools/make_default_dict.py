#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Builds libtavu's default text dictionaries and rule files in data/.

Sources (all shipped by Debian; no step needs the network):
  - python3-jieba: jieba/dict.txt (word, frequency, part-of-speech tag) and
    jieba/analyse/idf.txt (word, inverse document frequency); MIT licence.
  - opencc: the s2t, s2tw and s2hk conversions, merged, for the traditional
    forms (s2t alone writes 爲 and 臺灣 where Taiwan and Hong Kong write 為
    and 台灣); Apache-2.0 licence.
  - data/rules-source.ini: our own rule file, UTF-8, simplified forms.

Outputs:
  data/dict-utf8.txt.tar.xz  dict-utf8.txt: simplified and traditional forms
                             merged (16 MB as text, so it is kept packed;
                             the build unpacks it with cmake -E tar)
  data/dict-gbk.txt          simplified forms that the gbk codec encodes
  data/dict-big5.txt         traditional forms that the big5 codec encodes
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
    idf_table = read_idf(args.jieba_dir)
    idf_default = statistics.median(idf_table.values())

    simplified = {}
    for word, (freq, tag) in jieba_words.items():
        simplified[word] = entry_values(freq, tag,
                                        idf_table.get(word, idf_default),
                                        args.power, args.scale)

    # A traditional form takes the values (idf included: jieba's corpus is
    # simplified, so its own idf of a traditional form is inflated) of the
    # word it was converted from; when several words give one form, or jieba
    # lists the form itself (it has a few traditional words, with small
    # frequencies: 為 105 beside 为 295952), the entry with the highest tf
    # wins.
    traditional = {}
    order = list(jieba_words)
    forms = traditional_forms(order)
    for word in order:
        for t in forms[word]:
            cand = simplified[word]
            old = traditional.get(t)
            if old is None or cand[0] > old[0]:
                traditional[t] = cand
    for t in traditional:
        own = simplified.get(t)
        if own is not None and own[0] >= traditional[t][0]:
            traditional[t] = own

    merged = dict(simplified)
    for t, v in traditional.items():
        if t not in merged or v[0] > merged[t][0]:
            merged[t] = v

    header = [
        "libtavu default dictionary, generated by tools/make_default_dict.py;",
        "do not edit. Word list and idf: jieba (MIT, see LICENSE-jieba.txt);",
        "traditional forms: OpenCC s2t+s2tw+s2hk (Apache-2.0, see",
        "LICENSE-opencc.txt).",
        "Fields: word tf idf attr; tf = %g * freq^%g." % (args.scale,
                                                          args.power),
    ]
    out = args.out
    counts = {
        "utf8": write_dict(os.path.join(out, "dict-utf8.txt.tar.xz"), merged,
                           "utf-8", header + ["Charset: UTF-8."]),
        "gbk": write_dict(os.path.join(out, "dict-gbk.txt"), simplified,
                          "gbk", header + ["Charset: GBK."]),
        "big5": write_dict(os.path.join(out, "dict-big5.txt"), traditional,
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
