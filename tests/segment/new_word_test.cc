// SPDX-License-Identifier: MIT
// Tests of the character model of new-word joining: how runs of lone
// characters are grouped, in the three charsets (the same words in each,
// so a table converted wrongly for one charset shows), and the characters
// the model does not know.
#include "segment/new_word.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/char_width.h"

namespace {

using tavu::web_charset;

// The groups of text's characters as "3 1": their lengths in characters.
std::string groups_of(const std::string& text, web_charset charset) {
  const tavu::char_width_table& widths =
      charset == tavu::WEB_UTF8 ? tavu::utf8_widths : tavu::dbcs_widths;
  std::vector<tavu::new_word_char> chars;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  for (int i = 0; i < static_cast<int>(text.size());) {
    const int w = widths.width[s[i]];
    chars.push_back({i, w});
    i += w;
  }
  std::vector<uint8_t> groups(chars.size() + 1);
  const int n = tavu::new_word_cut(charset, s, chars.data(),
                                   static_cast<int>(chars.size()),
                                   groups.data());
  std::string out;
  int covered = 0;
  for (int i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    out += std::to_string(groups[static_cast<size_t>(i)]);
    covered += groups[static_cast<size_t>(i)];
  }
  EXPECT_EQ(static_cast<int>(chars.size()), covered) << "characters lost";
  return out;
}

struct CutCase {
  web_charset charset;
  const char* text;
  const char* want;
};
const CutCase kCutCases[] = {
    // A brand, a place abbreviation, a given name, a full name: one word.
    {tavu::WEB_UTF8, "小红书", "3"},
    {tavu::WEB_UTF8, "杭研", "2"},
    {tavu::WEB_UTF8, "小明", "2"},
    {tavu::WEB_UTF8, "郑守仁说", "3 1"},
    // Function characters stay alone.
    {tavu::WEB_UTF8, "的了是", "1 1 1"},
    {tavu::WEB_UTF8, "在", "1"},
    // Characters outside the model (CJK extension B) never form a word.
    {tavu::WEB_UTF8, "\xF0\xA0\x80\x80\xF0\xA0\x80\x81", "1 1"},
    // The traditional forms take the entries of their simplified ones.
    {tavu::WEB_UTF8, "鄭守仁說", "3 1"},
    {tavu::WEB_GBK, "\xd0\xa1\xba\xec\xca\xe9", "3"},              // 小红书
    {tavu::WEB_GBK, "\xd6\xa3\xca\xd8\xc8\xca\xcb\xb5", "3 1"},    // 郑守仁说
    {tavu::WEB_GBK, "\xb5\xc4\xc1\xcb\xca\xc7", "1 1 1"},          // 的了是
    {tavu::WEB_BIG5, "\xa4\x70\xac\xf5\xae\xd1", "3"},             // 小紅書
    {tavu::WEB_BIG5, "\xbe\x47\xa6\x75\xa4\xaf\xbb\xa1", "3 1"},   // 鄭守仁說
};

TEST(NewWord, CutsRunsOfLoneCharacters) {
  for (const CutCase& c : kCutCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, groups_of(c.text, c.charset));
  }
}

TEST(NewWord, NoWordLongerThanTheBound) {
  // A long run of characters that each begin or continue words well: the
  // model may want one long word, but no group passes the bound.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "国家";
  const std::string groups = groups_of(text, tavu::WEB_UTF8);
  for (char c : groups) {
    if (c != ' ') {
      EXPECT_LE(c - '0', tavu::kNewWordMaxChars) << groups;
    }
  }
}

TEST(NewWord, UnknownBytesHaveNoScores) {
  const unsigned char ascii[] = "ab";
  EXPECT_EQ(nullptr, tavu::char_model_scores(tavu::WEB_UTF8, ascii, 1));
  EXPECT_EQ(nullptr, tavu::char_model_scores(tavu::WEB_UTF8, ascii, 5));
  const unsigned char zhong[] = "\xe4\xb8\xad";
  EXPECT_NE(nullptr, tavu::char_model_scores(tavu::WEB_UTF8, zhong, 3));
  EXPECT_EQ(0, tavu::new_word_cut(tavu::WEB_UTF8, zhong, nullptr, 0, nullptr));
}

}  // namespace
