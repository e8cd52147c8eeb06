#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The shared table of binding cases, checked against the C library.

tests/data/bindings/cases.json holds texts with their options and the
tokens the library gives for them over the word list
tests/data/bindings/dict.txt with no rule file. The Node, Go and
WebAssembly tests read the same file and must give the same tokens byte
for byte; this script checks that the file is what the library gives now.

    tests/binding_cases.py [--update] [CASES.json]

The library is the one TAVU_LIBRARY names (ctest passes the build's), used
through the Python package of python/. --update rewrites the expected
tokens from the library (after a change that is meant to change them).

A case's options, applied in this order to a fresh handle holding the word
list: "ignore" (tavu_set_ignore), "web" and "new_words" (tavu_set_web and
tavu_set_new_words, left alone when absent), "words" (tavu_add_word with
tf, idf and attr, or tavu_del_word, in order); "index" takes the tokens of
index mode (tavu_get_index_tokens). "tokens" lists [byte offset, word,
attribute]; "tops" the words of tavu_get_tops(h, 3, NULL) in order.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

import tavu  # noqa: E402

DEFAULT_CASES = os.path.join(HERE, "data", "bindings", "cases.json")


def run_case(dict_path, case):
    opts = case.get("options", {})
    seg = tavu.Segmenter(dicts=[dict_path], rules=False)
    try:
        if "ignore" in opts:
            seg.ignore = opts["ignore"]
        if "web" in opts:
            seg.web = opts["web"]
        if "new_words" in opts:
            seg.new_words = opts["new_words"]
        for change in opts.get("words", []):
            if "add" in change:
                seg.add_word(change["add"], tag=change["attr"],
                             tf=change["tf"], idf=change["idf"])
            else:
                seg.del_word(change["del"])
        data = case["text"].encode("utf-8")
        tokens = [[t.start, t.word.decode("utf-8"), t.attr]
                  for t in seg.tokenize(data, index=bool(opts.get("index")))]
        tops = [s.word.decode("utf-8") for s in seg.tops(data, 3)]
    finally:
        seg.close()
    return tokens, tops


def dump(doc):
    """The file's layout: one token a line, so a change reads as a diff."""
    lines = ["{"]
    lines.append(f' "about": {json.dumps(doc["about"], ensure_ascii=False)},')
    lines.append(f' "dict": {json.dumps(doc["dict"])},')
    lines.append(' "cases": [')
    for i, case in enumerate(doc["cases"]):
        head = {k: case[k] for k in ("name", "text", "options")}
        body = json.dumps(head, ensure_ascii=False)[:-1]
        toks = ",\n".join("   " + json.dumps(t, ensure_ascii=False)
                          for t in case["tokens"])
        body += ', "tokens": [\n' + toks + "\n  ]" if toks else \
            ', "tokens": []'
        body += ', "tops": ' + json.dumps(case["tops"], ensure_ascii=False)
        body += "}" + ("," if i + 1 < len(doc["cases"]) else "")
        lines.append("  " + body)
    lines.append(" ]")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main(argv):
    update = "--update" in argv
    rest = [a for a in argv[1:] if a != "--update"]
    path = rest[0] if rest else DEFAULT_CASES
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    dict_path = os.path.join(os.path.dirname(path), doc["dict"])
    failed = 0
    names = set()
    for case in doc["cases"]:
        if case["name"] in names:
            print(f"{case['name']}: the name is used twice", file=sys.stderr)
            failed += 1
        names.add(case["name"])
        tokens, tops = run_case(dict_path, case)
        if update:
            case["tokens"], case["tops"] = tokens, tops
            continue
        for key, got in (("tokens", tokens), ("tops", tops)):
            want = case.get(key)
            if want != got:
                failed += 1
                print(f"{case['name']}: {key} differ\n  file:    "
                      f"{json.dumps(want, ensure_ascii=False)}\n  library: "
                      f"{json.dumps(got, ensure_ascii=False)}",
                      file=sys.stderr)
    if update:
        with open(path, "w", encoding="utf-8") as f:
            f.write(dump(doc))
        print(f"{path}: {len(doc['cases'])} cases written")
        return 0
    if failed:
        print(f"{failed} differences; if the library is right, run "
              f"tests/binding_cases.py --update", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
