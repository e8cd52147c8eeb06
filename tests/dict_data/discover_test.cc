// SPDX-License-Identifier: MIT
// tests/dict_data/discover_test.cc: new-word candidates from raw text: a word
// used in varied contexts is found, its fragments and chance neighbours are
// not, known words are left out, and the bounded table still finds it.
#include "dict_data/discover.h"

#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace tavu_test {
namespace {

// 小红书 and ten context characters, UTF-8.
const std::string kWord = "\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6";
const std::string kFragment = "\xe5\xb0\x8f\xe7\xba\xa2";  // 小红
const char* const kContext[] = {
    "\xe6\x88\x91", "\xe4\xbd\xa0", "\xe4\xbb\x96", "\xe5\xa5\xb9",
    "\xe7\x9c\x8b", "\xe7\x94\xa8", "\xe5\x9c\xa8", "\xe6\x9d\xa5",
    "\xe5\x8e\xbb", "\xe5\x90\x83"};

// Lines "X 小红书 Y" (X, Y context characters), a comma apart from other
// pairs of context characters.
std::vector<std::string> corpus() {
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) {
    lines.push_back(std::string(kContext[i % 10]) + kWord +
                    kContext[(i * 7 + 3) % 10] + "\xef\xbc\x8c" +
                    kContext[(i * 3) % 10] + kContext[(i + 5) % 10]);
  }
  return lines;
}

std::vector<tavu::discover_candidate> run(
    const tavu::discover_options& o, const std::vector<std::string>& lines,
    const std::unordered_set<std::string_view>& known = {}) {
  tavu::discoverer* d = tavu::discoverer_create(o);
  for (const std::string& l : lines) tavu::discoverer_add_line(d, l);
  std::vector<tavu::discover_candidate> out = tavu::discoverer_result(d, known);
  tavu::discoverer_destroy(d);
  return out;
}

TEST(Discover, FindsAWordInVariedContexts) {
  std::vector<tavu::discover_candidate> got = run({}, corpus());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(kWord, got[0].word);
  EXPECT_EQ(40u, got[0].count);
  EXPECT_GT(got[0].left_entropy, 2.0);  // ten neighbours, evenly
  for (const auto& c : got) {
    // 小红 is always followed by 书: no right entropy, never a candidate;
    // nor is a word and one neighbour, whose edge has one character.
    EXPECT_NE(kFragment, c.word);
    EXPECT_NE(std::string(kContext[0]) + kWord, c.word);
  }
}

TEST(Discover, KnownWordsAndBoundsLeaveOut) {
  EXPECT_TRUE(run({}, corpus(), {kWord})[0].word != kWord);
  tavu::discover_options o;
  o.min_count = 41;
  EXPECT_TRUE(run(o, corpus()).empty());
  o = {};
  o.max_chars = 2;
  for (const auto& c : run(o, corpus())) EXPECT_EQ(6u, c.word.size());
}

TEST(Discover, BoundedTableStillFindsTheWord) {
  // Many strings seen once or twice between the uses of the word (drawn
  // from 31 characters, so the characters themselves stay few) push the
  // table over its bound again and again.
  std::vector<std::string> lines = corpus();
  for (int i = 0; i < 400; ++i) {
    std::string noise;
    for (int k = 0; k < 6; ++k) {
      const unsigned cp = 0x5000 + static_cast<unsigned>((i * 7 + k * k * 13 + i / 31) % 31);
      noise += static_cast<char>(0xE0 | (cp >> 12));
      noise += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      noise += static_cast<char>(0x80 | (cp & 0x3F));
    }
    lines.insert(lines.begin() + (i % 40), noise);
  }
  tavu::discover_options o;
  o.max_entries = 512;
  tavu::discoverer* d = tavu::discoverer_create(o);
  for (const std::string& l : lines) tavu::discoverer_add_line(d, l);
  const tavu::discover_report& r = tavu::discoverer_report(d);
  EXPECT_GT(r.prunes, 0u);
  EXPECT_LE(r.peak_entries, 512u);
  std::vector<tavu::discover_candidate> got = tavu::discoverer_result(d, {});
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(kWord, got[0].word);
  EXPECT_GE(got[0].count + r.prune_bound, 40u);
  tavu::discoverer_destroy(d);
}

TEST(Discover, EntriesScaleTheCount) {
  tavu::discover_report r;
  r.chars = 150;  // 100 words
  r.lines = 80;
  tavu::discover_candidate c;
  c.word = kWord;
  c.count = 40;
  std::vector<tavu::dict_word> e = tavu::discover_entries({c}, r);
  ASSERT_EQ(1u, e.size());
  EXPECT_FLOAT_EQ(static_cast<float>(tavu::tf_from_count(
                      40 * tavu::REFERENCE_WORDS / 100)),
                  e[0].tf);
  EXPECT_FLOAT_EQ(static_cast<float>(std::log(2.0)), e[0].idf);
  EXPECT_STREQ("nz", e[0].attr);
}

}  // namespace
}  // namespace tavu_test
