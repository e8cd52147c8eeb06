# SPDX-License-Identifier: MIT
"""Checks of the default data the build installs (build/data), made by
tools/make_default_dict.py from data/.

  default_data_test.py TAVU_BINARY BUILD_DATA_DIR SOURCE_DIR

- The surname rule of each charset's rule file never takes a closing mark
  into a name: "王龙」" is the name and the mark, not one token.
- Every word has its forms in each charset that can write it: each word of
  the UTF-8 dictionary that GBK or Big5 encodes is in that charset's
  dictionary with the same values, and each of theirs is in the UTF-8 one;
  and, for a fixed sample of jieba's words that the UTF-8 dictionary holds,
  each form the data build gives it (make_default_dict.word_forms, through
  OpenCC) is in the dictionary of each charset that encodes it.
"""

import os
import subprocess
import sys
import tarfile

CHARSETS = {"utf8": "utf-8", "gbk": "gbk", "big5": "big5"}

# Marks that close a quotation or a bracket, or end a clause, in simplified
# and traditional text; a name before them stays a name of its own.
CLOSING_MARKS = "」』〕〉】﹕﹐﹔﹖﹗．，。、；：？！”’）》"

# A surname and a given name: simplified for GBK, traditional for Big5,
# both for UTF-8.
NAMES = {"utf8": ["王龙", "杨森", "王龍", "楊森"], "gbk": ["王龙", "杨森"],
         "big5": ["王龍", "楊森"]}

failures = []


def fail(msg):
    failures.append(msg)


def segment_lines(tavu, charset, rules, lines):
    """The words of each line, from one run of tavu with no dictionary."""
    codec = CHARSETS[charset]
    text = "".join(line + "\n" for line in lines)
    out = subprocess.run(
        [tavu, "-c", charset, "--no-dict", "-r", rules, "-f", "words",
         "--quiet"],
        input=text.encode(codec), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE)
    if out.returncode != 0:
        fail("%s: tavu exited with %d: %s" %
             (charset, out.returncode, out.stderr.decode(errors="replace")))
        return [[] for _ in lines]
    got = [l.split() for l in out.stdout.decode(codec).split("\n")]
    return (got + [[] for _ in lines])[:len(lines)]


def check_names_stop_at_marks(tavu, data):
    for charset, codec in CHARSETS.items():
        rules = os.path.join(data, "rules-%s.ini" % charset)
        cases = []
        for name in NAMES[charset]:
            for mark in CLOSING_MARKS:
                try:
                    mark.encode(codec)
                except UnicodeEncodeError:
                    continue
                cases.append((name, mark, "他在" + name + mark + "好"))
        got = segment_lines(tavu, charset, rules, [c[2] for c in cases])
        for (name, mark, text), words in zip(cases, got):
            if name not in words or mark not in words:
                fail("%s: %s: %s" % (charset, text, " ".join(words)))


def read_dict(path, codec):
    """{word: "tf idf attr"} of a text dictionary (a .tar.xz holding one)."""
    if path.endswith(".tar.xz"):
        with tarfile.open(path) as tar:
            member = tar.getmembers()[0]
            data = tar.extractfile(member).read()
    else:
        with open(path, "rb") as f:
            data = f.read()
    entries = {}
    for line in data.decode(codec).split("\n"):
        if not line or line.startswith("#"):
            continue
        word, _, values = line.partition(" ")
        entries[word] = values
    return entries


def encodes(word, codec):
    try:
        word.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


def check_forms_in_each_charset(src):
    dicts = {
        "utf8": read_dict(os.path.join(src, "data", "dict-utf8.txt.tar.xz"),
                          "utf-8"),
        "gbk": read_dict(os.path.join(src, "data", "dict-gbk.txt"), "gbk"),
        "big5": read_dict(os.path.join(src, "data", "dict-big5.txt"),
                          "big5"),
    }
    utf8 = dicts["utf8"]
    for charset in ("gbk", "big5"):
        codec = CHARSETS[charset]
        other = dicts[charset]
        for word, values in utf8.items():
            if encodes(word, codec) and other.get(word) != values:
                fail("%s: %s %s: %s" % (charset, word, values,
                                        other.get(word, "missing")))
        for word, values in other.items():
            if utf8.get(word) != values:
                fail("utf8: %s %s (from %s): %s" %
                     (word, values, charset, utf8.get(word, "missing")))

    # The forms the data build gives: needs jieba's word list and OpenCC.
    sys.path.insert(0, os.path.join(src, "tools"))
    import make_default_dict as build
    jieba_dict = os.path.join(build.JIEBA_DIR, "dict.txt")
    if not (os.path.exists(jieba_dict) and os.access(build.OPENCC, os.X_OK)
            and os.access(build.OPENCC_DICT, os.X_OK)):
        print("jieba or OpenCC missing: the forms of jieba's words not "
              "checked")
        return
    with open(jieba_dict, encoding="utf-8") as f:
        words = [line.split(" ")[0] for line in f]
    sample = [w for w in words[::53] if w in utf8]
    for word, forms in build.word_forms(sample).items():
        for form in forms:
            for charset, codec in CHARSETS.items():
                if encodes(form, codec) and form not in dicts[charset]:
                    fail("%s: %s, a form of %s, missing" %
                         (charset, form, word))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: default_data_test.py TAVU_BINARY BUILD_DATA_DIR "
                 "SOURCE_DIR")
    tavu, data, src = sys.argv[1:4]
    check_names_stop_at_marks(tavu, data)
    check_forms_in_each_charset(src)
    for msg in failures[:50]:
        print(msg)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
