// SPDX-License-Identifier: MIT
// tests/dict_data/train_test.cc: counting a segmented corpus into dictionary
// entries: tokens and tags, documents, the bounded table, the merge with a
// base dictionary; and the word-list pieces it stands on.
#include "dict_data/train.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/char_width.h"
#include "dict_data/word_list.h"
#include "gtest/gtest.h"
#include "store/hash_tree.h"
#include "store/word_entry.h"

namespace tavu_test {
namespace {

using tavu::dict_word;

struct trainer_ptr {
  explicit trainer_ptr(const tavu::train_options& o)
      : t(tavu::trainer_create(o)) {}
  ~trainer_ptr() { tavu::trainer_destroy(t); }
  tavu::trainer* t;
};

std::map<std::string, dict_word> by_word(const std::vector<dict_word>& v) {
  std::map<std::string, dict_word> m;
  for (const dict_word& w : v) m[w.word] = w;
  return m;
}

// Each line a document.
std::vector<dict_word> train(const std::vector<std::string>& lines,
                             tavu::text_charset cs = tavu::text_charset::utf8,
                             const std::vector<dict_word>* base = nullptr) {
  tavu::train_options o;
  o.charset = cs;
  trainer_ptr t(o);
  for (const std::string& l : lines) {
    tavu::trainer_add_line(t.t, l);
    tavu::trainer_end_document(t.t);
  }
  return tavu::trainer_result(t.t, base);
}

std::string words_of(const std::vector<dict_word>& v) {
  std::string s;
  for (const dict_word& w : v) s += (s.empty() ? "" : " ") + w.word;
  return s;
}

// 中国 人民 中国人 in UTF-8.
const std::string kZg = "\xe4\xb8\xad\xe5\x9b\xbd";
const std::string kRm = "\xe4\xba\xba\xe6\xb0\x91";
const std::string kZgr = kZg + "\xe4\xba\xba";

TEST(Train, TokensTagsAndDocuments) {
  // Four documents; 中国 in three of them, once tagged ns twice and n once.
  std::vector<dict_word> got = train({
      kZg + "/ns  " + kRm + "/n " + kZg + "/ns",
      "[" + kZg + "/n " + kRm + "/n]nt",
      kZg + "\t" + kZgr + " abc 123 x/y",
      kRm + "\xe3\x80\x80" + kZgr,  // an ideographic space separates
  });
  // Most frequent first; ties by bytes; ASCII-only tokens never counted.
  EXPECT_EQ(kZg + " " + kRm + " " + kZgr, words_of(got));
  auto m = by_word(got);
  // 中国: 4 of 9 counted words, scaled to the reference corpus.
  EXPECT_FLOAT_EQ(static_cast<float>(tavu::tf_from_count(
                      4 * tavu::REFERENCE_WORDS / 9)),
                  m[kZg].tf);
  EXPECT_FLOAT_EQ(static_cast<float>(std::log(4.0 / 3)), m[kZg].idf);
  EXPECT_STREQ("ns", m[kZg].attr);
  // The bracket of a compound is not part of the word; "]nt" ends a tag.
  EXPECT_STREQ("n", m[kRm].attr);
  EXPECT_FLOAT_EQ(static_cast<float>(std::log(4.0 / 3)), m[kRm].idf);
  // Never tagged: the format's default attribute.
  EXPECT_STREQ("@", m[kZgr].attr);
  EXPECT_FLOAT_EQ(static_cast<float>(std::log(2.0)), m[kZgr].idf);
}

TEST(Train, AnEmptyTagLeavesTheWordWithoutItsSlash) {
  // 生命/ (a tagger that gave no tag) is the word 生命, untagged; 中国/]nt
  // closes a bracket with an empty tag inside.
  const std::string sm = "\xe7\x94\x9f\xe5\x91\xbd";
  std::vector<dict_word> got = train({sm + "/ " + sm + "/n", "[" + kZg + "/]nt"});
  EXPECT_EQ(sm + " " + kZg, words_of(got));
  auto m = by_word(got);
  EXPECT_STREQ("n", m[sm].attr);
  EXPECT_STREQ("@", m[kZg].attr);
}

TEST(Train, ReportCountsWhatWasLeftOut) {
  tavu::train_options o;
  trainer_ptr t(o);
  const std::string broken = "\xe4\xb8";  // a cut character
  tavu::trainer_add_line(t.t, kZg + " abc " + broken + " " +
                                  std::string(241, 'x') + "\xe4\xb8\xad");
  const tavu::train_report& r = tavu::trainer_report(t.t);
  EXPECT_EQ(4u, r.tokens);
  EXPECT_EQ(1u, r.counted);
  EXPECT_EQ(1u, r.ascii);
  EXPECT_EQ(1u, r.invalid);
  EXPECT_EQ(1u, r.too_long);
}

TEST(Train, DoubleByteCharsets) {
  // GBK 中国 D6D0 B9FA; a trail byte 0x5C or 0x20-like values never split
  // a word, and A1A1 (the ideographic space) does.
  const std::string zg = "\xd6\xd0\xb9\xfa";
  const std::string with_5c = "\xb3\x5c\xb9\xfa";
  std::vector<dict_word> got =
      train({zg + "\xa1\xa1" + with_5c + " " + zg}, tavu::text_charset::gbk);
  EXPECT_EQ(zg + " " + with_5c, words_of(got));
  // Big5: A140 is its ideographic space; A4A4 A5C1 two characters.
  const std::string b5 = "\xa4\xa4\xa5\xc1";
  got = train({b5 + "\xa1\x40" + b5}, tavu::text_charset::big5);
  EXPECT_EQ(b5, words_of(got));
  // The same GBK bytes as UTF-8 are no valid characters.
  tavu::train_options o;
  trainer_ptr t(o);
  tavu::trainer_add_line(t.t, zg);
  EXPECT_EQ(1u, tavu::trainer_report(t.t).invalid);
}

TEST(Train, BoundedTableKeepsFrequentWords) {
  // Frequent words among a stream of words seen once: the table never
  // holds more than its bound, the frequent words survive with counts
  // short by no more than the reported bound.
  tavu::train_options o;
  o.max_entries = 64;
  trainer_ptr t(o);
  const std::string frequent[] = {kZg, kRm, kZgr};
  int n = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string line = frequent[i % 3] + " ";
    // A distinct two-character word: U+4E00 + i, then U+4E01.
    const unsigned cp = 0x4E00 + static_cast<unsigned>(i);
    line += static_cast<char>(0xE0 | (cp >> 12));
    line += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    line += static_cast<char>(0x80 | (cp & 0x3F));
    line += "\xe4\xb8\x81";
    tavu::trainer_add_line(t.t, line);
    ++n;
  }
  const tavu::train_report& r = tavu::trainer_report(t.t);
  EXPECT_LE(r.peak_entries, 64u);
  EXPECT_GT(r.prunes, 0u);
  EXPECT_GE(r.prune_bound, 1u);
  auto m = by_word(tavu::trainer_result(t.t, nullptr));
  for (const std::string& w : frequent) {
    ASSERT_EQ(1u, m.count(w));
    // tf grows with the count: at least 1000 - bound counts.
    const double least = tavu::tf_from_count(
        (1000.0 - r.prune_bound) * tavu::REFERENCE_WORDS / (2 * n));
    EXPECT_GE(m[w].tf, static_cast<float>(least) * 0.999f) << w;
  }
  EXPECT_LE(m.size(), 64u);
}

TEST(Train, BaseKeepsUnusedWordsOnOneScale) {
  auto entry = [](const std::string& w, double freq, const char* attr) {
    dict_word d;
    d.word = w;
    d.tf = static_cast<float>(tavu::tf_from_count(freq));
    d.idf = 7;
    tavu::dict_word_set_attr(&d, attr);
    return d;
  };
  // Base of 1000 words' worth: 中国 600, 人民 400.
  const std::vector<dict_word> base = {entry(kZg, 600, "ns"),
                                       entry(kRm, 400, "n")};
  // The corpus: 中国 3 times, 中国人 once (tagged nz).
  std::vector<dict_word> got =
      train({kZg + " " + kZg, kZg + " " + kZgr + "/nz"},
            tavu::text_charset::utf8, &base);
  EXPECT_EQ(kZg + " " + kZgr + " " + kRm, words_of(got));
  auto m = by_word(got);
  const double base_total =
      tavu::count_from_tf(base[0].tf) + tavu::count_from_tf(base[1].tf);
  // Corpus words: their share of the corpus times the base's size.
  EXPECT_NEAR(tavu::tf_from_count(0.75 * base_total), m[kZg].tf, 1e-4);
  EXPECT_NEAR(tavu::tf_from_count(0.25 * base_total), m[kZgr].tf, 1e-4);
  // Untagged in the corpus: the base's attribute; tagged: the tag.
  EXPECT_STREQ("ns", m[kZg].attr);
  EXPECT_STREQ("nz", m[kZgr].attr);
  // Unused: the base entry as it was.
  EXPECT_EQ(base[1].tf, m[kRm].tf);
  EXPECT_EQ(7.0f, m[kRm].idf);
  EXPECT_STREQ("n", m[kRm].attr);
}

// A watched base: the entries the corpus writes apart more often than
// whole (and at least min_splits times) are left out, as corpus words too.
TEST(Train, BaseEntriesTheCorpusSplitsAreLeftOut) {
  auto entry = [](const std::string& w) {
    dict_word d;
    d.word = w;
    d.tf = static_cast<float>(tavu::tf_from_count(100));
    d.idf = 7;
    tavu::dict_word_set_attr(&d, "n");
    return d;
  };
  const std::vector<dict_word> base = {
      entry("检察机关"), entry("信息技术"), entry("人民日报"),
      entry("中华人民共和国"), entry("北京"), entry("人")};
  struct Case {
    uint32_t min_splits;
    std::vector<std::string> lines;  // each a document
    const char* left_out;            // base entries missing from the result
    size_t removals;                 // trainer_split_removals
  };
  const Case kCases[] = {
      // Apart twice, whole once: out, as a corpus word too.
      {1, {"检察 机关 的 工作", "检察/n 机关/n", "检察机关"}, "检察机关", 1},
      // Whole as often as apart: kept.
      {1, {"信息 技术", "信息技术"}, "", 0},
      // Three parts; the run starts inside the line.
      {1, {"他 读 中华 人民 共和国 宪法"}, "中华人民共和国", 1},
      // The end of a line ends a run: no split.
      {1, {"人民", "日报"}, "", 0},
      // Seven pieces of one character (a run may have up to eight).
      {1, {"中 华 人 民 共 和 国"}, "中华人民共和国", 1},
      // Fewer splits than asked for: kept; 0 keeps everything.
      {2, {"检察 机关", "人民 日报", "人民 日报"}, "人民日报", 1},
      {0, {"检察 机关", "人民 日报", "北 京"}, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines[0]);
    tavu::train_options o;
    o.min_splits = c.min_splits;
    trainer_ptr t(o);
    tavu::trainer_watch_splits(t.t, base);
    for (const std::string& l : c.lines) {
      tavu::trainer_add_line(t.t, l);
      tavu::trainer_end_document(t.t);
    }
    EXPECT_EQ(c.removals, tavu::trainer_split_removals(t.t));
    auto m = by_word(tavu::trainer_result(t.t, &base));
    std::string missing;
    for (const dict_word& b : base) {
      if (m.count(b.word) == 0) {
        missing += (missing.empty() ? "" : " ") + b.word;
      }
    }
    EXPECT_EQ(c.left_out, missing);
  }
}

TEST(WordList, CharsetCharacters) {
  struct Case {
    tavu::text_charset cs;
    const char* bytes;
    int len;  // of the first character, 0 for invalid
    bool ideograph;
  };
  const Case kCases[] = {
      {tavu::text_charset::utf8, "\xe4\xb8\xad", 3, true},
      {tavu::text_charset::utf8, "\xef\xbc\x91", 3, false},  // full-width 1
      {tavu::text_charset::utf8, "\xe3\x80\x82", 3, false},  // 。
      {tavu::text_charset::utf8, "\xf0\xa0\x80\x80", 4, true},
      {tavu::text_charset::utf8, "\xc0\xaf", 0, false},      // overlong
      {tavu::text_charset::utf8, "\xed\xa0\x80", 0, false},  // surrogate
      {tavu::text_charset::utf8, "\xe4\xb8", 0, false},      // cut
      {tavu::text_charset::utf8, "\x80", 0, false},
      {tavu::text_charset::gbk, "\xd6\xd0", 2, true},
      {tavu::text_charset::gbk, "\xa1\xa3", 2, false},  // 。
      {tavu::text_charset::gbk, "\xa3\xb1", 2, false},  // full-width 1
      {tavu::text_charset::gbk, "\x81\x7f", 0, false},
      {tavu::text_charset::gbk, "\xd6", 0, false},
      {tavu::text_charset::big5, "\xa4\xa4", 2, true},
      {tavu::text_charset::big5, "\xa1\x43", 2, false},  // 。
      {tavu::text_charset::big5, "\xa4\x80", 0, false},
      {tavu::text_charset::big5, "a", 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    const auto* s = reinterpret_cast<const unsigned char*>(c.bytes);
    const size_t n = std::char_traits<char>::length(c.bytes);
    const int len = tavu::charset_char_len(c.cs, s, n);
    EXPECT_EQ(c.len, len);
    if (len > 0) {
      EXPECT_EQ(c.ideograph, tavu::charset_is_ideograph(c.cs, s, len));
    }
  }
}

TEST(WordList, TfMappingRoundTrips) {
  for (double f : {1.0, 3.0, 250.0, 1e6}) {
    EXPECT_NEAR(f, tavu::count_from_tf(tavu::tf_from_count(f)), f * 1e-9);
  }
  EXPECT_DOUBLE_EQ(0.005, tavu::tf_from_count(0.2));  // max(freq, 1)
  EXPECT_EQ(0.0, tavu::count_from_tf(0));
}

void collect_line(void* ctx, std::string_view line) {
  static_cast<std::vector<std::string>*>(ctx)->emplace_back(line);
}

TEST(WordList, LinesOfAnyLength) {
  const std::string long_line(200000, 'x');  // spans several read blocks
  const std::string text = "a\r\n\nb\n" + long_line + "\nlast\r";
  std::FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  std::vector<std::string> lines;
  ASSERT_TRUE(tavu::for_each_line(f, &collect_line, &lines));
  std::fclose(f);
  EXPECT_EQ((std::vector<std::string>{"a", "", "b", long_line, "last"}),
            lines);
}

void collect_piece(void* ctx, std::string_view text, bool line_end) {
  static_cast<std::vector<std::pair<std::string, bool>>*>(ctx)->emplace_back(
      text, line_end);
}

TEST(WordList, LongLinesComeInPartsOfBoundedSize) {
  // 3 MB of words with blanks, then 1.5 MB of GBK characters without one:
  // parts end after a blank, or between two characters, and join into the
  // lines; no part is much longer than the bound.
  std::string words;
  while (words.size() < 3000000) words += "\xe4\xb8\xad\xe5\x9b\xbd abc ";
  std::string gbk;
  while (gbk.size() < 1500000) gbk += "\xd6\xd0" "a" "\xb9\xfa";
  const std::string text = words + "\nshort\n" + gbk + "\n";
  std::FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  std::fwrite(text.data(), 1, text.size(), f);
  for (tavu::text_charset cs :
       {tavu::text_charset::utf8, tavu::text_charset::gbk}) {
    std::rewind(f);
    std::vector<std::pair<std::string, bool>> parts;
    constexpr size_t kMax = 1 << 20;
    ASSERT_TRUE(tavu::for_each_line_piece(f, cs, kMax, &collect_piece, &parts));
    std::vector<std::string> lines(1);
    for (const auto& [piece, line_end] : parts) {
      EXPECT_LE(piece.size(), kMax + (1 << 16));
      lines.back() += piece;
      if (!line_end) {
        // A part ends after a blank, or (no blank) between characters.
        if (lines.size() == 1) {
          EXPECT_EQ(' ', piece.back());
        }
        if (lines.size() == 3 && cs == tavu::text_charset::gbk) {
          // D6 D0 | a | B9 FA: boundaries 0, 2 and 3 of each five bytes.
          const size_t r = lines.back().size() % 5;
          EXPECT_TRUE(r == 0 || r == 2 || r == 3) << r;
        }
      }
      if (line_end) lines.emplace_back();
    }
    lines.pop_back();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(words.size(), lines[0].size());
    EXPECT_EQ("short", lines[1]);
    EXPECT_EQ(gbk.size(), lines[2].size());
    EXPECT_TRUE(words == lines[0] && gbk == lines[2]);
    EXPECT_GT(parts.size(), 5u);
  }
  std::fclose(f);
}

}  // namespace
}  // namespace tavu_test
