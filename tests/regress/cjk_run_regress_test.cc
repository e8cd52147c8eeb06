// SPDX-License-Identifier: MIT
// Faults of the CJK engine found by fuzzing (fuzz/text_dict_fuzz.cc).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tavu.h"
#include "tests/test_util.h"

namespace {

// A text list imported into memory keeps words of any length, but a token
// records at most 255 bytes: a longer dictionary word came back as one
// token whose length had lost its high bits (300 bytes as 44), and the rest
// of the word was never returned. Whatever the engine does with such a
// word, the tokens of the text must cover it end to end.
struct LongWordCase {
  int chars;               // three-byte characters in the word and in the text
  const char* want_first;  // the first token as pos+len/attr
};
const LongWordCase kLongWordCases[] = {
    {85, "0+255/n"},  // 255 bytes still fit in one token
    {86, nullptr},    // 258 bytes do not
    {100, nullptr},
};

TEST(CjkRunRegress, DictionaryWordsLongerThanATokenAreNotCutShort) {
  tavu_test::scratch_dir dir;
  ASSERT_FALSE(dir.path().empty());
  // The cache stays in dir.
  tavu_test::scoped_env tmpdir(tavu_test::kTempDirEnv, dir.path());
  for (const LongWordCase& c : kLongWordCases) {
    SCOPED_TRACE(c.chars);
    std::string word;
    for (int i = 0; i < c.chars; ++i) word += "\xe4\xb8\xad";  // 中
    const std::string list = dir.write(
        "long-" + std::to_string(c.chars) + ".txt", word + " 5 5 n\n");
    tavu_test::handle_ptr h = tavu_test::make_handle("utf8");
    ASSERT_EQ(0, tavu_add_dict(h.get(), list.c_str(), DICT_TEXT));
    int covered_to = 0;
    std::string first;
    for (const auto& l : tavu_test::all_lists(h.get(), word)) {
      for (const tavu_test::token_view& t : l) {
        if (first.empty()) {
          first = std::to_string(t.pos) + "+" + std::to_string(t.len) + "/" +
                  t.attr;
        }
        EXPECT_EQ(covered_to, t.pos) << "tokens follow one another";
        covered_to = t.pos + t.len;
      }
    }
    EXPECT_EQ(static_cast<int>(word.size()), covered_to) << first;
    if (c.want_first != nullptr) {
      EXPECT_EQ(c.want_first, first);
    }
  }
}

}  // namespace
