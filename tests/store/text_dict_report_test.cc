// SPDX-License-Identifier: MIT
// Tests of the reporting read of text word lists: for a table of lists,
// what it says of each line (the word taken, or why the line is skipped,
// and what is read otherwise than written), and that what it says is what
// the parse of a load holds: exactly the words reported as taken, last
// line winning, with the values reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/char_width.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "tests/test_util.h"

namespace {

using tavu::hash_tree;
using tavu::list_line_report;

using tree_ptr = std::unique_ptr<hash_tree, void (*)(hash_tree*)>;

std::string problem_name(tavu::list_line_problem p) {
  switch (p) {
    case tavu::LIST_LINE_CONTINUED:
      return "continued";
    case tavu::LIST_LINE_ZERO_BYTE:
      return "zero-byte";
    case tavu::LIST_LINE_NOT_FINITE:
      return "not-finite";
    case tavu::LIST_LINE_NOT_NUMBER:
      return "not-number";
    case tavu::LIST_LINE_ATTR_CUT:
      return "attr-cut";
    case tavu::LIST_LINE_EXTRA_FIELDS:
      return "extra";
  }
  return "?";
}

// Not-finite values are spelled here, not by printf: C libraries differ
// in how they print a NaN's sign.
std::string number(float v) {
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// Words longer than 12 bytes are shown by their length.
std::string word_text(const char* w, int n) {
  if (n > 12) return "<" + std::to_string(n) + " bytes>";
  return std::string(w, static_cast<size_t>(n));
}

struct value {
  float tf;
  float idf;
  std::string attr;
  bool operator==(const value& o) const {
    return tf == o.tf && idf == o.idf && attr == o.attr;
  }
};

// What the reports said: one line of text per part, and the words they
// say are taken, in the order taken.
struct heard {
  std::string parts;
  std::map<std::string, value> words;  // last line wins
};

void on_part(void* ctx, const list_line_report& part) {
  heard* h = static_cast<heard*>(ctx);
  std::string s = std::to_string(part.line_no) + ":";
  if (part.word != nullptr) {
    const std::string w(part.word->word,
                        static_cast<size_t>(part.word->word_len));
    s += " " + word_text(w.data(), part.word->word_len) + " " +
         number(part.word->tf) + " " + number(part.word->idf) + " " +
         part.word->attr;
    h->words[w] = {part.word->tf, part.word->idf, part.word->attr};
  } else {
    s += " -";
  }
  for (int i = 0; i < part.note_count; ++i) {
    const tavu::list_line_note& n = part.notes[i];
    s += " " + problem_name(n.problem);
    if (n.field != 0) {
      s += "(" + std::to_string(n.field) + " '" + n.text + "'";
      if (n.problem != tavu::LIST_LINE_ATTR_CUT) s += " " + number(n.value);
      s += ")";
    }
  }
  h->parts += s + "\n";
}

// The words (entries marked as words) of a tree with their values.
std::map<std::string, value> tree_words(const hash_tree* tree) {
  std::map<std::string, value> out;
  tavu::hash_tree_walk(
      tree,
      [](void* ctx, const char* key, int key_len, void* v, int len) {
        if (v == nullptr || len != tavu::WORD_ENTRY_SIZE) return;
        const tavu::word_entry e =
            tavu::word_entry_decode(static_cast<const unsigned char*>(v));
        if (!(e.flags & tavu::ENTRY_IS_WORD)) return;
        (*static_cast<std::map<std::string, value>*>(
            ctx))[std::string(key, static_cast<size_t>(key_len))] = {
            e.tf, e.idf, std::string(e.attr, strnlen(e.attr, 3))};
      },
      &out);
  return out;
}

struct ReportCase {
  const char* name;
  std::string list;
  std::string want;  // one line per reported part
};

TEST(TextDictReport, SaysWhatTheLoaderTakesAndPassesOver) {
  const std::string x1022(1022, 'x');
  const ReportCase cases[] = {
      {"plain", "ab 2.5 3 nr\nabc\n", "1: ab 2.5 3 nr\n2: abc 1 1 @\n"},
      // Comments and blank lines are not reported; a mark after a blank
      // makes no comment.
      {"comments", "# c\n; c\n\n \t \r\n ;x 1\n", "5: ;x 1 1 @\n"},
      {"not numbers", "ab 2x\ncd x 2\nef 1 1.5.5 n\n",
       "1: ab 2 1 @ not-number(1 '2x' 2)\n"
       "2: cd 0 2 @ not-number(1 'x' 0)\n"
       "3: ef 1 1.5 n not-number(2 '1.5.5' 1.5)\n"},
      // A line skipped for a value that is not finite says only that, for
      // each such field; jieba-shaped or not.
      {"not finite",
       "ab nan 1\ncd 1 1e39\nef 1e400 nz\ngh 10 infx\nij inf -nan abc more\n",
       "1: - not-finite(1 'nan' nan)\n"
       "2: - not-finite(2 '1e39' inf)\n"
       "3: - not-finite(1 '1e400' inf)\n"
       "4: - not-finite(2 'infx' inf)\n"
       "5: - not-finite(1 'inf' inf) not-finite(2 '-nan' -nan)\n"},
      {"attr and extra fields", "ab 1 1 nrx more fields\ncd 1 1 v\n",
       "1: ab 1 1 nr attr-cut(3 'nrx') extra\n2: cd 1 1 v\n"},
      // A line of exactly one piece, with LF or CR LF, is read as written.
      {"one piece", x1022 + "\n" + std::string(1021, 'y') + "\r\nz 2\n",
       "1: <1022 bytes> 1 1 @\n2: <1021 bytes> 1 1 @\n3: z 2 1 @\n"},
      {"long line", x1022 + "w 7\nz 2\n",
       "1: <1022 bytes> 1 1 @\n1: w 7 1 @ continued\n2: z 2 1 @\n"},
      // The rest of a long comment is not a comment.
      {"long comment", "#" + std::string(1030, 'c') + "\n",
       "1: ccccccccc 1 1 @ continued\n"},
      {"zero bytes",
       std::string("ab 1 1\0 zz\n", 11) + std::string("\0cd 1\n", 6) + "ef 3\n",
       "1: ab 1 1 @ zero-byte\n2: - zero-byte\n3: ef 3 1 @\n"},
      {"no last line end", "ab 1\ncd 2", "1: ab 1 1 @\n2: cd 2 1 @\n"},
      {"given again", "ab 1\nab 2 3 v\nab nan\n",
       "1: ab 1 1 @\n2: ab 2 3 v\n3: - not-finite(1 'nan' nan)\n"},
  };
  tavu_test::scratch_dir dir;
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("list.txt", c.list);
    heard h;
    ASSERT_TRUE(tavu::text_dict_read_reporting(path.c_str(), &on_part, &h));
    EXPECT_EQ(c.want, h.parts);
    tree_ptr loaded(tavu::text_dict_parse(path.c_str(), &tavu::utf8_widths),
                    &tavu::hash_tree_destroy);
    ASSERT_NE(nullptr, loaded);
    EXPECT_TRUE(h.words == tree_words(loaded.get()));
  }
}

TEST(TextDictReport, FailsAsTheParseFails) {
  tavu_test::scratch_dir dir;
  heard h;
  EXPECT_FALSE(tavu::text_dict_read_reporting((dir.path() + "/missing").c_str(),
                                              &on_part, &h));
  EXPECT_FALSE(
      tavu::text_dict_read_reporting(dir.path().c_str(), &on_part, &h));
  EXPECT_EQ("", h.parts);
}

}  // namespace
