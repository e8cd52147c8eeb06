// SPDX-License-Identifier: MIT
// tests/segment/fast_paths_test.cc: the engine's fast paths (the frozen
// index searched inline, the remembered character answers, the XDB memo)
// against their slow references on random word lists and texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "api/handle.h"
#include "dict/dict_stack.h"
#include "tests/fast_paths_check.h"
#include "tests/test_util.h"

namespace {

using tavu_test::scratch_dir;

// A few characters, so that words share beginnings and texts hold them:
// CJK (3 bytes), a 2-byte letter, a 4-byte character, ASCII letters.
const char* const kChars[] = {"中", "国", "人", "民", "大", "学",
                              "生", "活", "é",  "𠀀", "a",  "1"};

struct random_case {
  unsigned seed;
  int words;      // how many words in the list
  int max_chars;  // the longest word, in characters
  int text_chars;
};

const random_case kCases[] = {
    {1, 40, 3, 400},     // few short words: most keys absent
    {2, 400, 6, 2000},   // many words sharing beginnings
    {3, 2000, 8, 4000},  // enough for the memo's places to collide
    {4, 1, 1, 50},       // a lone one-character word
};

std::string random_string(std::mt19937* rng, int chars) {
  std::uniform_int_distribution<int> pick(0, 11);
  std::string s;
  for (int i = 0; i < chars; ++i) s += kChars[pick(*rng)];
  return s;
}

struct random_data {
  std::vector<std::string> words;
  std::string text;
};

random_data make_data(const random_case& c) {
  std::mt19937 rng(c.seed);
  std::uniform_int_distribution<int> len(1, c.max_chars);
  random_data d;
  for (int i = 0; i < c.words; ++i)
    d.words.push_back(random_string(&rng, len(rng)));
  // Words of the list often, random characters between them.
  std::uniform_int_distribution<int> coin(0, 2);
  std::uniform_int_distribution<size_t> which(0, d.words.size() - 1);
  while (static_cast<int>(d.text.size()) < c.text_chars) {
    d.text += coin(rng) == 0 ? random_string(&rng, 1) : d.words[which(rng)];
    if (coin(rng) == 0) d.text += ' ';
  }
  return d;
}

// A rule file of prefix, suffix and plain sections, the words dealt out
// among them (every third word to none), numbers on.
std::string rule_text(const std::vector<std::string>& words) {
  const char* const headers[] = {
      "[pre]\n:type = prefix\n:exclude = stop\n",
      "[suf]\n:type = suffix\n:include = pre, plain\n",
      "[stop]\n",
      "[plain]\n:numbers = on\n",
  };
  std::string text;
  for (int s = 0; s < 4; ++s) {
    text += headers[s];
    for (size_t i = s; i < words.size(); i += 6) text += words[i] + "\n";
  }
  return text;
}

class FastPaths : public ::testing::TestWithParam<random_case> {};

TEST_P(FastPaths, IndexAndStackAgreeWithTheTreeWalk) {
  const random_data d = make_data(GetParam());
  EXPECT_EQ("", tavu_test::check_index_lookup(
                    d.words, tavu_test::keys_of(d.text, d.words, 9)));
}

TEST_P(FastPaths, MemoAgreesWithTheTree) {
  const random_data d = make_data(GetParam());
  scratch_dir dir;
  EXPECT_EQ("", tavu_test::check_xdb_memo(
                    d.words, tavu_test::keys_of(d.text, d.words, 9),
                    dir.path() + "/words.xdb", 4));
}

TEST_P(FastPaths, CharacterAnswersAgreeWithLookups) {
  const random_data d = make_data(GetParam());
  scratch_dir dir;
  tavu_test::scoped_env tmp(tavu_test::kTempDirEnv, dir.path());
  const std::string list =
      dir.write("words.txt", tavu_test::word_list_text(d.words));
  tavu_test::handle_ptr h = tavu_test::make_handle("utf8");
  ASSERT_EQ(0, tavu_set_dict(h.get(), list.c_str(), DICT_TEXT));
  // Twice: the second pass answers from what the first remembered. The
  // CJK characters and the two-byte one have slots; the four-byte one
  // takes a place.
  int slots_used = 0;
  EXPECT_EQ("", tavu_test::check_char_answers(h.get(), d.text));
  EXPECT_EQ("", tavu_test::check_char_answers(h.get(), d.text, &slots_used));
  EXPECT_GT(slots_used, 0);
  // With rules whose words are some of the list's, of one character and
  // more: the answers are forgotten and made again with their sections.
  tavu_set_rule(h.get(), dir.write("rules.ini", rule_text(d.words)).c_str());
  ASSERT_NE(nullptr, h->rules);
  EXPECT_EQ("", tavu_test::check_char_answers(h.get(), d.text));
  EXPECT_EQ("", tavu_test::check_char_answers(h.get(), d.text));
}

// The same characters in GBK (the four-byte one, which GBK lacks, as the
// ideographic comma), so that every character has a slot of the two-byte
// range.
std::string to_gbk(const std::string& utf8) {
  const char* const gbk[] = {"\xD6\xD0", "\xB9\xFA", "\xC8\xCB", "\xC3\xF1",
                             "\xB4\xF3", "\xD1\xA7", "\xC9\xFA", "\xBB\xEE",
                             "\xA8\xA6", "\xA1\xA2", "a",        "1"};
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    bool matched = false;
    for (size_t k = 0; k < sizeof gbk / sizeof gbk[0] && !matched; ++k) {
      const std::string from = kChars[k];
      if (utf8.compare(i, from.size(), from) == 0) {
        out += gbk[k];
        i += from.size();
        matched = true;
      }
    }
    if (!matched) out += utf8[i++];  // the blanks between words
  }
  return out;
}

TEST_P(FastPaths, CharacterAnswersAgreeWithLookupsInGbk) {
  const random_data d = make_data(GetParam());
  std::vector<std::string> words;
  for (const std::string& w : d.words) words.push_back(to_gbk(w));
  const std::string text = to_gbk(d.text);
  scratch_dir dir;
  tavu_test::scoped_env tmp(tavu_test::kTempDirEnv, dir.path());
  const std::string list =
      dir.write("words.txt", tavu_test::word_list_text(words));
  tavu_test::handle_ptr h = tavu_test::make_handle("gbk");
  ASSERT_EQ(0, tavu_set_dict(h.get(), list.c_str(), DICT_TEXT));
  tavu_set_rule(h.get(), dir.write("rules.ini", rule_text(words)).c_str());
  ASSERT_NE(nullptr, h->rules);
  int slots_used = 0;
  EXPECT_EQ("", tavu_test::check_char_answers(h.get(), text));
  EXPECT_EQ("", tavu_test::check_char_answers(h.get(), text, &slots_used));
  EXPECT_GT(slots_used, 0);
}

// The engine searches a lone in-memory dictionary through its index
// inline; with a second (empty) layer on top it asks the merged stack. The
// token lists must be the same.
TEST_P(FastPaths, InlineIndexSegmentsAsTheStack) {
  const random_data d = make_data(GetParam());
  scratch_dir dir;
  tavu_test::scoped_env tmp(tavu_test::kTempDirEnv, dir.path());
  const std::string list =
      dir.write("words.txt", tavu_test::word_list_text(d.words));
  const std::string empty = dir.write("empty.txt", "");
  for (int multi : {0, SPLIT_SHORT | SPLIT_PAIRS}) {
    tavu_test::handle_ptr fast = tavu_test::make_handle("utf8");
    tavu_test::handle_ptr slow = tavu_test::make_handle("utf8");
    ASSERT_EQ(
        0, tavu_set_dict(fast.get(), list.c_str(), DICT_TEXT | DICT_IN_MEMORY));
    ASSERT_EQ(
        0, tavu_set_dict(slow.get(), list.c_str(), DICT_TEXT | DICT_IN_MEMORY));
    ASSERT_EQ(0, tavu_add_dict(slow.get(), empty.c_str(), DICT_TEXT));
    ASSERT_NE(nullptr, tavu::dict_stack_single_index(fast->dicts));
    ASSERT_EQ(nullptr, tavu::dict_stack_single_index(slow->dicts));
    tavu_set_multi(fast.get(), multi);
    tavu_set_multi(slow.get(), multi);
    EXPECT_EQ(tavu_test::all_lists_dump(slow.get(), d.text),
              tavu_test::all_lists_dump(fast.get(), d.text))
        << "multi " << multi;
  }
}

INSTANTIATE_TEST_SUITE_P(Random, FastPaths, ::testing::ValuesIn(kCases));

}  // namespace
