// SPDX-License-Identifier: MIT
#include "rules/rule_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/char_width.h"
#include "rules/rule_set.h"
#include "tests/test_util.h"

namespace {

using tavu::rule_section;
using tavu::rule_set;

struct rules_deleter {
  void operator()(rule_set* r) const { tavu::rule_set_release(r); }
};
using rules_ptr = std::unique_ptr<rule_set, rules_deleter>;

rules_ptr load(const std::string& text) {
  tavu_test::scratch_dir dir;
  std::string path = dir.write("rules.txt", text);
  rules_ptr r(tavu::rule_set_load(path.c_str(), &tavu::utf8_widths));
  EXPECT_NE(nullptr, r);
  return r;
}

const rule_section* section_of(const rule_set* r, const std::string& w) {
  return tavu::rule_section_of_word(r, w.data(), static_cast<int>(w.size()));
}

int in_class(const rule_set* r, const std::string& w, uint32_t mask) {
  return tavu::rule_word_in_class(r, w.data(), static_cast<int>(w.size()),
                                  mask);
}

int factor(const rule_set* r, const char* left, const char* right,
           int left_cells = 1, int right_cells = 1) {
  // Attributes are two bytes; a one-character one has a zero second byte.
  char l[2] = {left[0], left[0] != '\0' ? left[1] : '\0'};
  char rt[2] = {right[0], right[0] != '\0' ? right[1] : '\0'};
  unsigned char lengths[2] = {static_cast<unsigned char>(left_cells - 1),
                              static_cast<unsigned char>(right_cells - 1)};
  return tavu::rule_pair_factor(r, l, rt, lengths);
}

int allowed(const rule_set* r, const char* section, const std::string& w) {
  const rule_section* s = section_of(r, section);
  EXPECT_NE(nullptr, s) << section;
  if (s == nullptr) return -1;
  return tavu::rule_neighbour_allowed(r, s, w.data(),
                                      static_cast<int>(w.size()));
}

TEST(RuleQuery, WithoutRuleSet) {
  rules_ptr r = load("[s]\n:include=s\nw\n");
  const rule_section* s = section_of(r.get(), "w");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(nullptr, tavu::rule_section_of_word(nullptr, "w", 1));
  EXPECT_EQ(0, tavu::rule_word_in_class(nullptr, "w", 1, 0xFFFFFFFFu));
  EXPECT_EQ(1, factor(nullptr, "n", "v"));
  EXPECT_EQ(0, tavu::rule_neighbour_allowed(nullptr, s, "w", 1));
}

TEST(RuleQuery, SectionOfWordIsExactAndCaseSensitive) {
  rules_ptr r = load("[pre]\n:type=prefix\nAbc\n\xE8\x80\x81\n[suf]\nxyz\n");
  const rule_section* pre = section_of(r.get(), "Abc");
  ASSERT_NE(nullptr, pre);
  EXPECT_STREQ("pre", pre->name);
  EXPECT_EQ(pre, section_of(r.get(), "\xE8\x80\x81"));
  EXPECT_STREQ("suf", section_of(r.get(), "xyz")->name);
  const char* absent[] = {"abc", "ABC", "Ab", "Abcd", "\xE8\x80", ""};
  for (const char* w : absent) {
    SCOPED_TRACE(w);
    EXPECT_EQ(nullptr, section_of(r.get(), w));
  }
  // A byte range inside a longer text.
  EXPECT_EQ(pre, tavu::rule_section_of_word(r.get(), "Abcdef", 3));
  EXPECT_EQ(nullptr, tavu::rule_section_of_word(r.get(), "Abc", 0));
  EXPECT_EQ(nullptr, tavu::rule_section_of_word(r.get(), nullptr, 3));
}

// Many words of every length from 1 to 12 bytes in three sections, with
// near misses that share their last bytes: every listed word is found in
// its own section, every near miss is absent. (Lookups pass a filter on
// the last two bytes and the length before the search.)
TEST(RuleQuery, EveryWordIsFoundAmongMany) {
  std::string text;
  std::vector<std::pair<std::string, std::string>> listed;
  uint32_t seed = 99;
  for (const char* name : {"a", "b", "c"}) {
    text += std::string("[") + name + "]\n";
    for (int i = 0; i < 300; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int len = 1 + static_cast<int>((seed >> 16) % 12);
      std::string w;
      for (int j = 0; j < len; ++j) {
        seed = seed * 1103515245u + 12345u;
        w += static_cast<char>(0x80 + (seed >> 16) % 64);  // no line break
      }
      text += w + "\n";
      listed.emplace_back(w, name);
    }
  }
  rules_ptr r = load(text);
  std::map<std::string, std::string> first;  // a word listed twice keeps one
  for (const auto& [w, name] : listed) {
    const rule_section* s = section_of(r.get(), w);
    ASSERT_NE(nullptr, s) << w.size();
    first.emplace(w, s->name);
  }
  for (const auto& [w, name] : first) {
    for (const std::string& miss : {"\x81" + w, w.substr(1), w + w}) {
      if (miss.empty() || first.count(miss) != 0) continue;
      EXPECT_EQ(nullptr, section_of(r.get(), miss)) << miss.size();
    }
  }
}

TEST(RuleQuery, WordInClass) {
  rules_ptr r = load("[a]\naw\n[special]\nC++\n[b]\nbw\n[nostats]\nthe\n");
  // a: 1, b: 2.
  EXPECT_EQ(1, in_class(r.get(), "aw", 1));
  EXPECT_EQ(0, in_class(r.get(), "aw", 2));
  EXPECT_EQ(1, in_class(r.get(), "bw", 3));
  EXPECT_EQ(1, in_class(r.get(), "C++", tavu::CLASS_SPECIAL));
  EXPECT_EQ(0, in_class(r.get(), "C++", tavu::CLASS_NOSTATS));
  EXPECT_EQ(1, in_class(r.get(), "the", tavu::CLASS_NOSTATS | 1));
  EXPECT_EQ(0, in_class(r.get(), "the", 0));
  EXPECT_EQ(0, in_class(r.get(), "none", 0xFFFFFFFFu));
}

struct FactorCase {
  const char* left;
  const char* right;
  int left_cells, right_cells;
  int want;
};

TEST(RuleQuery, PairFactorFirstRuleWins) {
  rules_ptr first = load("[attrs]\nn+v=2\n*+v=5\n");
  rules_ptr swapped = load("[attrs]\n*+v=5\nn+v=2\n");
  EXPECT_EQ(2, factor(first.get(), "n", "v"));
  EXPECT_EQ(5, factor(first.get(), "a", "v"));
  EXPECT_EQ(5, factor(swapped.get(), "n", "v"));
  EXPECT_EQ(5, factor(swapped.get(), "a", "v"));
  EXPECT_EQ(1, factor(first.get(), "n", "a"));
}

TEST(RuleQuery, PairFactorPatterns) {
  rules_ptr r = load(
      "[attrs]\n"
      "n+a=2\n"     // one character: any second byte
      "vd+a=3\n"    // two characters: that second byte only
      "*r+b=4\n"    // any first byte, second r
      "m(2)+c=5\n"  // left word of two cells
      "m+c(3)=6\n"  // right word of three cells
      "m+c=7\n");
  const FactorCase cases[] = {
      {"n", "a", 1, 1, 2},   {"nr", "a", 1, 1, 2}, {"nz", "ax", 4, 9, 2},
      {"vd", "a", 1, 1, 3},  {"v", "a", 1, 1, 1},  {"vx", "a", 1, 1, 1},
      {"nr", "b", 1, 1, 4},  {"ar", "b", 1, 1, 4}, {"r", "b", 1, 1, 1},
      {"xr", "bq", 1, 1, 4}, {"m", "c", 2, 1, 5},  {"m", "c", 2, 3, 5},
      {"m", "c", 1, 3, 6},   {"m", "c", 1, 1, 7},  {"m", "c", 3, 2, 7},
      {"a", "n", 1, 1, 1},
  };
  for (const FactorCase& c : cases) {
    SCOPED_TRACE(std::string(c.left) + "(" + std::to_string(c.left_cells) +
                 ")+" + c.right + "(" + std::to_string(c.right_cells) + ")");
    EXPECT_EQ(c.want,
              factor(r.get(), c.left, c.right, c.left_cells, c.right_cells));
  }
}

TEST(RuleQuery, PairFactorWithoutRules) {
  rules_ptr r = load("[s]\nw\n");
  EXPECT_EQ(1, factor(r.get(), "n", "v"));
  EXPECT_EQ(1, tavu::rule_pair_factor(r.get(), nullptr, "v", nullptr));
}

TEST(RuleQuery, PairFactorLengthBytesAreConsecutive) {
  // The lengths come as two bytes of a path array: the first is the left
  // word's, the second the right word's.
  rules_ptr r = load("[attrs]\nn(2)+v(4)=9\n");
  const unsigned char path[] = {0, 1, 3, 0};
  EXPECT_EQ(1, tavu::rule_pair_factor(r.get(), "n", "v", path));
  EXPECT_EQ(9, tavu::rule_pair_factor(r.get(), "n", "v", path + 1));
  EXPECT_EQ(1, tavu::rule_pair_factor(r.get(), "n", "v", path + 2));
}

struct NeighbourCase {
  const char* section;
  const char* neighbour;
  int want;
};

TEST(RuleQuery, NeighbourAllowed) {
  rules_ptr r = load(
      "[a]\naw\n"
      "[b]\nbw\n"
      "[c]\ncw\n"
      "[free]\n:type=prefix\nfw\n"
      "[inc_ab]\n:include=a, b\nia\n"
      "[inc_none]\n:include=\nin\n"
      "[exc_a]\n:exclude=a\nea\n"
      "[both]\n:include=a,b\n:exclude=b\nbo\n"
      "[special]\nSP\n");
  const NeighbourCase cases[] = {
      {"fw", "aw", 1},       {"fw", "unlisted", 1}, {"fw", "fw", 1},
      {"ia", "aw", 1},       {"ia", "bw", 1},       {"ia", "cw", 0},
      {"ia", "unlisted", 0}, {"ia", "SP", 0},       {"in", "aw", 0},
      {"in", "unlisted", 0}, {"ea", "aw", 0},       {"ea", "bw", 1},
      {"ea", "unlisted", 1}, {"ea", "SP", 1},       {"bo", "aw", 1},
      {"bo", "bw", 0},       {"bo", "cw", 0},       {"bo", "unlisted", 0},
  };
  for (const NeighbourCase& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " next to " + c.neighbour);
    EXPECT_EQ(c.want, allowed(r.get(), c.section, c.neighbour));
    // The engine's form, with the neighbour's section known beforehand.
    EXPECT_EQ(c.want,
              tavu::rule_section_allows(section_of(r.get(), c.section),
                                        section_of(r.get(), c.neighbour)));
  }
}

// Whether a longer rule word may begin with a string: never a miss (a
// string that begins a word is always answered true), and for a set this
// small no string that begins none is answered true either.
struct BeginCase {
  const char* text;
  bool want;
};

TEST(RuleQuery, MayBeginWord) {
  rules_ptr r = load("[a]\n\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA\nC++\nx\n");
  rules_ptr numbers = load("[n]\n:numbers = on\n7\n");
  const BeginCase cases[] = {
      {"\xE4\xB8\xAD", true},  // the first character of a three-character one
      {"\xE4\xB8\xAD\xE5\x9B\xBD", true},
      // The word itself: it begins no longer one.
      {"\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA", false},
      {"\xE5\x9B\xBD", false},  // inside a word, not its beginning
      {"C", true},
      {"C+", true},
      {"C++", false},
      {"x", false},  // a one-byte word begins nothing longer
      {"", false},
  };
  for (const BeginCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want,
              tavu::rule_may_begin_word(r.get(), c.text,
                                        static_cast<int>(std::strlen(c.text))));
  }
  EXPECT_FALSE(tavu::rule_may_begin_word(nullptr, "C", 1));
  // With numbers on, "12" is the rule word of "1": any digit may begin one.
  ASSERT_NE(nullptr, section_of(numbers.get(), "78"));
  EXPECT_TRUE(tavu::rule_may_begin_word(numbers.get(), "7", 1));
  EXPECT_TRUE(tavu::rule_may_begin_word(numbers.get(), "1", 1));
  EXPECT_FALSE(tavu::rule_may_begin_word(r.get(), "1", 1));
}

TEST(RuleQuery, NeighbourFromTextRange) {
  rules_ptr r = load("[a]\naw\n[inc]\n:include=a\nx\n");
  const rule_section* inc = section_of(r.get(), "x");
  ASSERT_NE(nullptr, inc);
  EXPECT_EQ(1, tavu::rule_neighbour_allowed(r.get(), inc, "awful", 2));
  EXPECT_EQ(0, tavu::rule_neighbour_allowed(r.get(), inc, "awful", 3));
  EXPECT_EQ(0, tavu::rule_neighbour_allowed(r.get(), inc, "aw", 0));
}

}  // namespace
