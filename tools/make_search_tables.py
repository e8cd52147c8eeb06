#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes data/search_tables.inc, the tables of the search filters.

- Folding: every character of the CJK blocks of the Basic Multilingual
  Plane (U+3400-U+4DBF, U+4E00-U+9FFF, U+F900-U+FAFF) converted alone with
  OpenCC's t2s (Debian `opencc`, Apache-2.0, data/LICENSE-opencc.txt); a
  character that becomes one other character is a pair (traditional,
  simplified).
- Pinyin: Unicode's Unihan readings (Debian `unicode-data`,
  /usr/share/unicode/Unihan_Readings.txt.bz2): the reading of kMandarin
  (the most common one) of every character of those blocks, toneless, with
  u-umlaut written "v"; a character whose other modern readings
  (kTGHZ2013, else kXHC1983) are common in text (kHanyuPinlu counts at
  least a twentieth of the main reading's) keeps up to two of them as
  well, the more frequent first.

Run with Debian's python:

  /usr/bin/python3 tools/make_search_tables.py

The output is deterministic (same inputs, same bytes).
"""

import bz2
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(TOP, "data", "search_tables.inc")
UNIHAN = "/usr/share/unicode/Unihan_Readings.txt.bz2"
BLOCKS = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF)]
MORE_READINGS = 2


def in_blocks(cp):
    return any(lo <= cp <= hi for lo, hi in BLOCKS)


def toneless(reading):
    s = unicodedata.normalize("NFD", reading.strip().lower())
    s = s.replace("u\u0308", "v").replace("\u00fc", "v")
    s = "".join(c for c in s if not unicodedata.combining(c))
    if not re.fullmatch(r"[a-z]+", s):
        sys.exit("make_search_tables: odd reading %r" % reading)
    return s


def fold_pairs():
    chars = [chr(cp) for lo, hi in BLOCKS for cp in range(lo, hi + 1)]
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.txt")
        dst = os.path.join(tmp, "out.txt")
        with open(src, "w", encoding="utf-8") as f:
            f.write("\n".join(chars) + "\n")
        subprocess.run(["opencc", "-c", "t2s.json", "-i", src, "-o", dst],
                       check=True)
        with open(dst, encoding="utf-8") as f:
            out = f.read().split("\n")
    if len(out) < len(chars):
        sys.exit("make_search_tables: opencc gave %d lines for %d" %
                 (len(out), len(chars)))
    pairs = []
    for c, s in zip(chars, out):
        if len(s) == 1 and s != c:
            pairs.append((ord(c), ord(s)))
    return pairs


def readings():
    fields = {}
    with bz2.open(UNIHAN, "rt", encoding="utf-8") as f:
        for line in f:
            if not line.startswith("U+"):
                continue
            code, key, value = line.rstrip("\n").split("\t", 2)
            cp = int(code[2:], 16)
            if in_blocks(cp) and key in ("kMandarin", "kTGHZ2013",
                                         "kXHC1983", "kHanyuPinlu"):
                fields.setdefault(cp, {})[key] = value
    table = {}
    for cp in sorted(fields):
        f = fields[cp]
        if "kMandarin" not in f:
            continue
        main = toneless(f["kMandarin"].split()[0])
        freq = {}
        for item in f.get("kHanyuPinlu", "").split():
            m = re.fullmatch(r"(.+)\((\d+)\)", item)
            if m:
                s = toneless(m.group(1))
                freq[s] = freq.get(s, 0) + int(m.group(2))
        modern = f.get("kTGHZ2013") or f.get("kXHC1983") or ""
        others = []
        for item in modern.split():
            for r in item.split(":", 1)[1].split(","):
                s = toneless(r)
                if s != main and s not in others:
                    others.append(s)
        least = max(1, freq.get(main, 0) / 20)
        others = [s for s in others if freq.get(s, 0) >= least]
        others.sort(key=lambda s: -freq.get(s, 0))  # stable: ties keep order
        table[cp] = [main] + others[:MORE_READINGS]
    return table


def main():
    pairs = fold_pairs()
    table = readings()
    syllables = sorted({s for rs in table.values() for s in rs})
    index = {s: i for i, s in enumerate(syllables)}
    if len(syllables) >= 1 << 10:
        sys.exit("make_search_tables: too many syllables")
    lines = [
        "// SPDX-License-Identifier: MIT",
        "// Written by tools/make_search_tables.py from OpenCC's t2s and",
        "// Unicode's Unihan readings; do not edit.",
        "",
        "// Traditional character, simplified character; sorted.",
        "const uint32_t kFoldPairs[][2] = {",
    ]
    row = []
    for a, b in pairs:
        row.append("{0x%X, 0x%X}," % (a, b))
        if len(row) == 6:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines += ["};", "", "// Toneless syllables; sorted.",
              "const char* const kSyllables[] = {"]
    row = []
    for s in syllables:
        row.append('"%s",' % s)
        if len(row) == 10:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines += ["};", "",
              "// A character's code point << 10 | its main syllable;"
              " sorted.",
              "const uint32_t kReadings[] = {"]
    row = []
    for cp, rs in table.items():
        row.append("0x%X," % (cp << 10 | index[rs[0]]))
        if len(row) == 10:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines += ["};", "",
              "// Further readings: code point << 10 | syllable, by code point,"
              " the more common first.",
              "const uint32_t kMoreReadings[] = {"]
    row = []
    for cp, rs in table.items():
        for s in rs[1:]:
            row.append("0x%X," % (cp << 10 | index[s]))
            if len(row) == 10:
                lines.append("    " + " ".join(row))
                row = []
    if row:
        lines.append("    " + " ".join(row))
    lines += ["};", ""]
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))
    print("%s: %d fold pairs, %d characters with readings, %d syllables" %
          (OUT, len(pairs), len(table), len(syllables)))


if __name__ == "__main__":
    main()
