// SPDX-License-Identifier: MIT
// tests/dict_data/adapt_test.cc: fitting a dictionary to a word list: what is
// removed, what is kept, what is added and with which values.
#include "dict_data/adapt.h"

#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace tavu_test {
namespace {

using tavu::dict_word;

dict_word entry(const std::string& w, float tf, const char* attr = "n") {
  dict_word d;
  d.word = w;
  d.tf = tf;
  d.idf = 2;
  tavu::dict_word_set_attr(&d, attr);
  return d;
}

std::string words_of(const std::vector<dict_word>& v) {
  std::string s;
  for (const dict_word& w : v) s += (s.empty() ? "" : " ") + w.word;
  return s;
}

// Characters: 国 有 企 业 不 会 大 (UTF-8).
const std::string G = "\xe5\x9b\xbd", Y = "\xe6\x9c\x89", Q = "\xe4\xbc\x81",
                  E = "\xe4\xb8\x9a", B = "\xe4\xb8\x8d", H = "\xe4\xbc\x9a",
                  D = "\xe5\xa4\xa7";

TEST(Adapt, RemovesWhatShorterListWordsMake) {
  struct Case {
    const char* why;
    std::vector<std::string> dict;
    std::vector<std::string> list;
    std::string want;  // the adapted words, kept then added
  };
  const Case kCases[] = {
      {"two list words make it",
       {G + Y + Q + E, G + Y, Q + E}, {G + Y, Q + E},
       G + Y + " " + Q + E},
      {"single characters of the list are parts too; the characters stay",
       {B + H, B, H}, {B, H}, B + " " + H},
      {"a list word is never removed, even when parts make it",
       {G + Y + Q + E}, {G + Y + Q + E, G + Y, Q + E},
       G + Y + Q + E + " " + G + Y + " " + Q + E},
      {"a part the list lacks keeps the entry",
       {G + Y + Q + E + D}, {G + Y, Q + E}, G + Y + Q + E + D + " " + G + Y +
                                                " " + Q + E},
      {"parts may overlap other readings: any walk of list words counts",
       {G + Y + Q}, {G, G + Y, Y + Q}, G + " " + G + Y + " " + Y + Q},
      {"a single character the list lacks is kept", {D}, {G}, D + " " + G},
      {"the whole word is no part of itself", {G + Y}, {B}, G + Y + " " + B},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    std::vector<dict_word> dict;
    for (const std::string& w : c.dict) dict.push_back(entry(w, 1));
    tavu::adapt_report r;
    EXPECT_EQ(c.want, words_of(tavu::adapt_dictionary(dict, c.list, {}, &r)));
    EXPECT_EQ(dict.size(), r.kept + r.removed);
  }
}

TEST(Adapt, KeepsWhatBoundSingleCharactersSpell) {
  // Counts: 不 and 会 are everywhere, 不会 is no more frequent than they
  // predict; 国 有 企 业 are rare and mostly seen together.
  auto counted = [](const std::string& w, double count) {
    return entry(w, static_cast<float>(tavu::tf_from_count(count)));
  };
  const std::vector<dict_word> chars = {counted(B, 1e6), counted(H, 1e6),
                                        counted(G, 100), counted(Y, 100),
                                        counted(Q, 100), counted(E, 100)};
  const std::vector<std::string> singles = {B, H, G, Y, Q, E, D};
  struct Case {
    const char* why;
    std::string word;
    double count;
    std::vector<std::string> extra_list;  // beside the single characters
    double min_cohesion;
    bool kept;
  };
  const Case kCases[] = {
      {"characters that hold together: kept", G + Y, 90, {}, 6, true},
      {"characters as frequent apart as together: removed", B + H, 1e4, {},
       6, false},
      {"four bound characters: kept", G + Y + Q + E, 50, {}, 6, true},
      {"a longer list word inside shows the cut: removed", G + Y + Q + E, 50,
       {G + Y}, 6, false},
      {"cohesion off: removed", G + Y, 90, {}, 0, false},
      {"cohesion just below the bar: removed", G + Y, 90, {}, 10, false},
      {"a character with no entry of its own: kept", D + H, 1e4, {}, 6, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    std::vector<dict_word> dict = chars;
    dict.push_back(counted(c.word, c.count));
    std::vector<std::string> list = singles;
    list.insert(list.end(), c.extra_list.begin(), c.extra_list.end());
    tavu::adapt_options o;
    o.min_cohesion = c.min_cohesion;
    tavu::adapt_report r;
    const std::string got = words_of(tavu::adapt_dictionary(dict, list, o, &r));
    EXPECT_EQ(c.kept, (" " + got + " ").find(" " + c.word + " ") !=
                          std::string::npos)
        << got;
    EXPECT_EQ(c.kept ? 1u : 0u, r.bound);
    EXPECT_EQ(c.kept ? 0u : 1u, r.removed);
  }
}

TEST(Adapt, AddedWordsTakeTheMedianOfTheirLength) {
  // Two-character entries with tf 1, 2, 9; one of three characters, 4.
  std::vector<dict_word> dict = {entry(G + Y, 1), entry(Q + E, 2),
                                 entry(B + H, 9), entry(G + Y + Q, 4),
                                 entry(D, 50)};
  dict[0].idf = 1;
  dict[1].idf = 5;
  tavu::adapt_options median;
  median.new_tf = 0;
  tavu::adapt_report r;
  std::vector<dict_word> got = tavu::adapt_dictionary(
      dict, {G + Y, D + G, D + G, Y + Q + E, D + G + Y + Q, "abc"}, median,
      &r);
  std::map<std::string, dict_word> m;
  for (const dict_word& w : got) m[w.word] = w;
  EXPECT_EQ(1.0f, m[G + Y].tf);        // known: the dictionary's own
  EXPECT_EQ(2.0f, m[D + G].tf);        // the median of 1, 2, 9
  EXPECT_EQ(4.0f, m[Y + Q + E].tf);    // the only three-character entry
  EXPECT_EQ(4.0f, m[D + G + Y + Q].tf);  // longer: the longest length's
  EXPECT_EQ(2.0f, m[D + G].idf);       // the median idf (1 2 2 2 5)
  EXPECT_STREQ("@", m[D + G].attr);
  EXPECT_EQ(0u, m.count("abc"));       // ASCII never reaches a dictionary
  EXPECT_EQ(3u, r.added);
  EXPECT_EQ(1u, r.ignored);

  tavu::adapt_options o;
  o.new_tf = 0.25;
  got = tavu::adapt_dictionary(dict, {D + G}, o, &r);
  EXPECT_EQ(0.25f, got.back().tf);
  got = tavu::adapt_dictionary(dict, {D + G}, {}, &r);
  EXPECT_EQ(1.0f, got.back().tf);  // the default: tf 1 whatever the length
}

TEST(Adapt, DoubleByteCharacters) {
  // GBK 国有 B9FA D3D0, 企业 C6F3 D2B5.
  const std::string gy = "\xb9\xfa\xd3\xd0", qy = "\xc6\xf3\xd2\xb5";
  const std::vector<dict_word> dict = {entry(gy + qy, 1)};
  tavu::adapt_options o;
  o.charset = tavu::text_charset::gbk;
  tavu::adapt_report r;
  EXPECT_EQ(gy + " " + qy,
            words_of(tavu::adapt_dictionary(dict, {gy, qy}, o, &r)));
  EXPECT_EQ(1u, r.removed);
  // Read as UTF-8 the list holds no valid word: nothing is removed.
  EXPECT_EQ(gy + qy, words_of(tavu::adapt_dictionary(dict, {gy, qy}, {}, &r)));
  EXPECT_EQ(2u, r.ignored);
}

// split_numbers: a number and its classifier or unit goes, unless the list
// has it; numbers alone, words that are no numeral and classifier, and
// entries with another tag stay.
TEST(Adapt, SplitNumbersRemovesNumberAndClassifierEntries) {
  struct Case {
    tavu::text_charset cs;
    std::vector<dict_word> dict;
    std::vector<std::string> list;
    const char* kept;
    size_t numbers;
  };
  const Case kCases[] = {
      {tavu::text_charset::utf8,
       {entry("一个", 9, "m"), entry("个", 9, "q"), entry("三天", 3, "m"),
        entry("天", 9, "q"), entry("一九九七年", 1, "m"), entry("年", 9, "m"),
        entry("3日", 1, "t"), entry("日", 9, "m"), entry("两個", 1, "m"),
        entry("個", 9, "q")},
       {},
       "个 天 年 日 個",
       5},
      // All numerals; 第 first; a verb, a direction or an adverb after the
      // numeral; another tag; a rest that is no entry; three characters
      // after the numeral.
      {tavu::text_charset::utf8,
       {entry("三百", 3, "m"), entry("第一", 3, "m"), entry("十分", 3, "m"),
        entry("分", 9, "v"), entry("一下", 3, "m"), entry("下", 9, "f"),
        entry("一样", 3, "r"), entry("样", 9, "n"), entry("五斤", 1, "m"),
        entry("一方面", 3, "mq"), entry("方面", 3, "n"),
        entry("三国演义", 3, "m"), entry("国演义", 3, "n")},
       {},
       "三百 第一 十分 分 一下 下 一样 样 五斤 方面 三国演义 国演义",
       1},
      // A list word stays.
      {tavu::text_charset::utf8,
       {entry("一个", 9, "m"), entry("个", 9, "q")},
       {"一个"},
       "一个 个",
       0},
      // GBK 一个 D2BB B8F6, 个 B8F6; Big5 一個 A440 ADD3, 個 ADD3.
      {tavu::text_charset::gbk,
       {entry("\xd2\xbb\xb8\xf6", 9, "m"), entry("\xb8\xf6", 9, "q")},
       {},
       "\xb8\xf6",
       1},
      {tavu::text_charset::big5,
       {entry("\xa4\x40\xad\xd3", 9, "m"), entry("\xad\xd3", 9, "q")},
       {},
       "\xad\xd3",
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dict[0].word);
    tavu::adapt_options o;
    o.charset = c.cs;
    o.split_numbers = true;
    tavu::adapt_report r;
    std::vector<dict_word> got = tavu::adapt_dictionary(c.dict, c.list, o, &r);
    // Added list words come last; only the dictionary's entries count here.
    std::string kept;
    for (const dict_word& w : got) {
      if (w.attr[0] != '@') kept += (kept.empty() ? "" : " ") + w.word;
    }
    EXPECT_EQ(c.kept, kept);
    EXPECT_EQ(c.numbers, r.numbers);
  }
}

}  // namespace
}  // namespace tavu_test
