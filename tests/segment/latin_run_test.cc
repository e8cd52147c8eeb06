// SPDX-License-Identifier: MIT
// Tests of Latin runs: words, numbers, dotted numbers, percent signs,
// hyphen/underscore/apostrophe joining, the 33-byte cut, dotted
// abbreviations, special terms of the rule set and letter/digit pieces.
#include "segment/latin_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/handle.h"
#include "segment/token_sink.h"
#include "tests/test_util.h"

namespace {

using tavu_test::all_lists;
using tavu_test::all_words;
using tavu_test::all_words_attr;
using tavu_test::handle_ptr;
using tavu_test::make_handle;
using tavu_test::scratch_dir;
using tavu_test::token_view;

float weight_of(int n) {
  return static_cast<float>(std::log(static_cast<double>(n)) * 2.5);
}

struct LatinCase {
  const char* text;
  uint32_t mode;
  const char* want;  // token bytes, space-joined
};
const LatinCase kLatinCases[] = {
    {"1.2.3", 0, "1 . 2 . 3"},
    {"v1.2", 0, "v 1.2"},
    {"3.14", 0, "3.14"},
    {"192.168.0.1", 0, "192 . 168 . 0 . 1"},
    // The dotted-number state holds until a byte other than a digit or a
    // full stop, then decimal numbers are whole again.
    {"1.2.3,4.5", 0, "1 . 2 . 3 , 4.5"},
    {"1.2.3a", 0, "1 . 2 . 3 a"},
    {"3.", 0, "3 ."},
    {".5", 0, ". 5"},
    {"3.x", 0, "3 . x"},
    {"50%", 0, "50%"},
    {"50%5", 0, "50 % 5"},
    {"50%a", 0, "50% a"},
    {"5%%", 0, "5% %"},
    {"rock'n'roll", 0, "rock'n ' roll"},
    {"don't", 0, "don't"},
    {"'abc'", 0, "' abc '"},
    {"e-mail", 0, "e-mail"},
    {"foo_bar", 0, "foo_bar"},
    {"foo_1", 0, "foo _ 1"},
    {"a--b", 0, "a - - b"},
    {"a-b'c", 0, "a-b ' c"},
    {"abc-", 0, "abc -"},
    {"abc-5", 0, "abc - 5"},
    {"-5", 0, "- 5"},
    {"a1-b", 0, "a 1 - b"},
    {"x-a-y", 0, "x-a-y"},
    {"TCP/IP", 0, "TCP / IP"},
    // With punctuation dropped, words and numbers stay as they are.
    {"1.2.3", MODE_IGNORE, "1 2 3"},
    {"50%5", MODE_IGNORE, "50 5"},
    {"rock'n'roll", MODE_IGNORE, "rock'n roll"},
    {"-5", MODE_IGNORE, "5"},
    {"a,b;c", MODE_IGNORE, "a b c"},
    // Joined tokens come with their pieces under SPLIT_PAIRS.
    {"don't", SPLIT_PAIRS, "don't don"},
    {"e-mail", SPLIT_PAIRS, "e-mail e mail"},
    {"3.14", SPLIT_PAIRS, "3.14 3 14"},
    {"x-a-y", SPLIT_PAIRS, "x-a-y x a"},
    {"v1.2", SPLIT_PAIRS, "v 1.2 1"},
    {"ab-cd", SPLIT_PAIRS, "ab-cd ab cd"},
    // Tokens that are not joined are not split.
    {"abc,de1", SPLIT_PAIRS, "abc , de 1"},
    {"50%", SPLIT_PAIRS, "50%"},
};

TEST(LatinRun, CutsWordsNumbersAndPunctuation) {
  for (const LatinCase& c : kLatinCases) {
    SCOPED_TRACE(c.text);
    handle_ptr h = make_handle();
    h->mode = c.mode;
    EXPECT_EQ(all_words(h.get(), c.text), c.want);
  }
}

TEST(LatinRun, AttributesOfWordsAndPunctuation) {
  handle_ptr h = make_handle();
  EXPECT_EQ(all_words_attr(h.get(), "50%5"), "50/en %/un 5/en");
  EXPECT_EQ(all_words_attr(h.get(), "U.S.A."), "U.S.A./nz");
}

struct AbbreviationCase {
  const char* text;
  const char* want;
};
const AbbreviationCase kAbbreviations[] = {
    {"U.S.A.", "U.S.A./nz"},
    {"U.S.A", "U.S.A/nz"},
    {"e.g.", "e.g./nz"},
    {"e.g", "e.g/nz"},
    {"A.", "A./nz"},
    {"A.BC", "A/en ./un BC/en"},
    {"A..B", "A/en ./un ./un B/en"},
    {"AB.C", "AB/en ./un C/en"},
    {"A.1", "A/en ./un 1/en"},
    {"U.S.A..", "U/en ./un S/en ./un A/en ./un ./un"},
    {".", "./un"},
};

TEST(LatinRun, DottedAbbreviationsAreOneToken) {
  for (const AbbreviationCase& c : kAbbreviations) {
    SCOPED_TRACE(c.text);
    handle_ptr h = make_handle();
    EXPECT_EQ(all_words_attr(h.get(), c.text), c.want);
  }
  handle_ptr h = make_handle();
  std::vector<std::vector<token_view>> lists = all_lists(h.get(), "U.S.A.");
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(lists[0][0].len, 6);
  EXPECT_EQ(lists[0][0].idf, 7.5f);
}

TEST(LatinRun, WordsAndNumbersEndAt33Bytes) {
  handle_ptr h = make_handle();
  std::vector<std::vector<token_view>> lists =
      all_lists(h.get(), std::string(40, 'a'));
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 2u);
  EXPECT_EQ(lists[0][0].len, 33);
  EXPECT_EQ(lists[0][0].idf, weight_of(33));
  EXPECT_NEAR(lists[0][0].idf, 8.741269, 1e-6);
  EXPECT_EQ(lists[0][1].pos, 33);
  EXPECT_EQ(lists[0][1].len, 7);
  EXPECT_EQ(lists[0][1].idf, weight_of(7));
  EXPECT_NEAR(lists[0][1].idf, 4.864775, 1e-6);

  // Numbers, and words that hold joining characters, are cut the same way.
  const std::string digits(40, '7');
  EXPECT_EQ(all_words(h.get(), digits),
            digits.substr(0, 33) + " " + digits.substr(33));
  const std::string hyphenated =
      std::string(20, 'a') + "-" + std::string(20, 'b');
  EXPECT_EQ(all_words(h.get(), hyphenated),
            hyphenated.substr(0, 33) + " " + hyphenated.substr(33));
}

TEST(LatinRun, WeightsFollowTheTokenLength) {
  handle_ptr h = make_handle();
  std::vector<std::vector<token_view>> lists = all_lists(h.get(), "3.14,x");
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 3u);
  EXPECT_EQ(lists[0][0].idf, weight_of(4));
  EXPECT_EQ(lists[0][1].idf, 0.0f);  // the comma
  EXPECT_EQ(lists[0][2].idf, 0.0f);  // one byte: ln(1) = 0
}

// Letter/digit pieces, shown as bytes@pos:weight after the whole token.
std::string pieces(const std::string& text) {
  handle_ptr h = make_handle();
  tavu_set_multi(h.get(), SPLIT_PAIRS);
  std::string out;
  for (const auto& list : all_lists(h.get(), text)) {
    for (const token_view& t : list) {
      if (!out.empty()) out += ' ';
      char w[32];
      std::snprintf(w, sizeof w, "%.6f", t.idf);
      out += t.text + "@" + std::to_string(t.pos) + ":" + w;
      EXPECT_EQ(t.attr, "en") << t.text;
    }
  }
  return out;
}

struct PieceCase {
  const char* text;
  const char* want;
};
const PieceCase kPieceCases[] = {
    {"model4x",
     "model4x@0:4.864775 model@0:4.023595 model4@0:4.479399 4x@5:1.732868"},
    {"mp3", "mp3@0:2.746531 mp@0:1.732868"},
    {"a1b", "a1b@0:2.746531 a1@0:1.732868 1b@1:1.732868"},
    // Letters and digits both in groups: the pieces only, no whole token.
    {"ab1c22",
     "ab@0:1.732868 ab1@0:2.746531 1c@2:1.732868 c22@3:2.746531 "
     "22@4:1.732868"},
    {"e-mail", "e-mail@0:4.479399 e@0:0.000000 mail@2:3.465736"},
    {"3.14", "3.14@0:3.465736 3@0:0.000000 14@2:1.732868"},
    {"x-a-y", "x-a-y@0:4.023595 x@0:0.000000 a@2:0.000000"},
};

TEST(LatinRun, SplitsTokensIntoLetterAndDigitPieces) {
  for (const PieceCase& c : kPieceCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pieces(c.text), c.want);
  }
}

TEST(LatinRun, SplitOfAPieceBehindPunctuation) {
  // Called directly: "--x" has the pieces "--" and "x"; the lone x after a
  // piece of two bytes that are not letters stands alone with weight 0.
  handle_ptr h = make_handle();
  const std::string text = "ab--x";
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  tavu::token_sink sink{nullptr, nullptr, &h->tokens};
  const tavu::segment_input in = tavu::handle_input(h.get());
  ASSERT_TRUE(tavu::split_alnum_pieces({in, &h->state, &sink}, 0, 5));
  std::string out;
  for (tavu_token* t = sink.head; t != nullptr; t = t->next) {
    if (!out.empty()) out += ' ';
    out += text.substr(t->byte_pos, t->byte_len) + ":" +
           std::to_string(t->idf).substr(0, 4);
  }
  tavu::token_list_free(sink.head);
  EXPECT_EQ(out, "ab:1.73 x:0.00");
}

class SpecialTerms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    rules_ = dir_.write("rules.ini", "[special]\nTCP/IP\nC++\n/\nA.B.\n" +
                                         std::string(33, 'Q') + "\n");
  }
  handle_ptr with_rules() {
    handle_ptr h = make_handle();
    tavu_set_rule(h.get(), rules_.c_str());
    return h;
  }
  scratch_dir dir_;
  std::string rules_;
};

TEST_F(SpecialTerms, WholeRunsOfTheSpecialSectionAreOneToken) {
  handle_ptr h = with_rules();
  ASSERT_NE(h->rules, nullptr);
  std::vector<std::vector<token_view>> lists = all_lists(h.get(), "TCP/IP");
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(lists[0][0].len, 6);
  EXPECT_EQ(lists[0][0].attr, "nz");
  EXPECT_EQ(lists[0][0].idf, 9.5f);

  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      // Matched against the upper-case form of the run.
      {"tcp/ip", "tcp/ip/nz"},
      {"Tcp/Ip", "Tcp/Ip/nz"},
      {"c++", "c++/nz"},
      // Only whole runs match.
      {"TCP/IP/", "TCP/en //un IP/en //un"},
      {"(TCP/IP)", "(/un TCP/IP/nz )/un"},
      // A run of one byte is never a special term.
      {"/", "//un"},
      // The special check comes before the abbreviation rule.
      {"a.b.", "a.b./nz"},
      // Runs of up to 32 letters never reach the Latin segmenter; longer
      // ones do.
      {"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq",
       "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq/nz"},
      {"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq",
       "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq/en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(all_words_attr(h.get(), c.text), c.want);
  }
  lists = all_lists(h.get(), "a.b.");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0][0].idf, 9.5f);
}

TEST_F(SpecialTerms, WithoutTheSectionTheRunIsCut) {
  handle_ptr h = make_handle();
  EXPECT_EQ(all_words_attr(h.get(), "TCP/IP"), "TCP/en //un IP/en");
  EXPECT_EQ(all_words_attr(h.get(), "c++"), "c/en +/un +/un");
}

}  // namespace
