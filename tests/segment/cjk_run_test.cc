// SPDX-License-Identifier: MIT
// Tests of whole CJK runs: cells and their own entries, dictionary words,
// the four rule cases with their reach, stretches, duality across runs, the
// byte positions of tokens in UTF-8, GBK and Big5 texts, and runs that meet
// exhausted memory. Dictionaries and rule files are tiny text files written
// by each test.
#include "segment/cjk_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/handle.h"
#include "segment/token_sink.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "tests/alloc_failure.h"
#include "tests/test_util.h"

namespace {

using tavu_test::all_words;
using tavu_test::all_words_attr;
using tavu_test::handle_ptr;
using tavu_test::make_handle;
using tavu_test::scratch_dir;

// Tokens as pos+len/attr, so that texts in any encoding read alike.
std::string dump_positions(tavu_handle* h, const std::string& text) {
  std::string out;
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  while (tavu_token* list = tavu_get_result(h)) {
    for (tavu_token* t = list; t != nullptr; t = t->next) {
      if (!out.empty()) out += ' ';
      out += std::to_string(t->byte_pos) + "+" + std::to_string(t->byte_len) +
             "/" + t->attr;
    }
    tavu_free_result(list);
  }
  return out;
}

// Tokens as word/attr:idf.
std::string dump_weights(tavu_handle* h, const std::string& text) {
  std::string out;
  for (const auto& list : tavu_test::all_lists(h, text)) {
    for (const tavu_test::token_view& t : list) {
      char idf[32];
      std::snprintf(idf, sizeof idf, ":%g", t.idf);
      if (!out.empty()) out += ' ';
      out += t.text + "/" + t.attr + idf;
    }
  }
  return out;
}

// Each test gets a scratch directory for its dictionaries and rules, and
// for the dictionary caches (TMPDIR), so nothing lands in the shared /tmp.
class CjkRun : public testing::Test {
 protected:
  // A handle with the charset, the dictionary lines (none when empty) and
  // the rule file text (none when empty).
  handle_ptr make(const char* charset, const std::string& dict,
                  const std::string& rules = "") {
    handle_ptr h = make_handle(charset);
    const std::string n = std::to_string(files_++);
    if (!dict.empty()) {
      const std::string path = dir_.write("dict" + n + ".txt", dict);
      EXPECT_EQ(0, tavu_add_dict(h.get(), path.c_str(), DICT_TEXT));
    }
    if (!rules.empty()) {
      const std::string path = dir_.write("rules" + n + ".ini", rules);
      tavu_set_rule(h.get(), path.c_str());
      EXPECT_NE(nullptr, h->rules);
    }
    return h;
  }

  scratch_dir dir_;
  int files_ = 0;
  tavu_test::scoped_env tmpdir_{tavu_test::kTempDirEnv, dir_.path()};
};

TEST_F(CjkRun, WithoutDictionaryEveryCharacterStandsAlone) {
  handle_ptr h = make("utf8", "");
  EXPECT_EQ("中/un 文/un 分/un 词/un", all_words_attr(h.get(), "中文分词"));
  EXPECT_EQ("0+3/un 3+3/un 6+3/un 9+3/un", dump_positions(h.get(), "中文分词"));
  tavu_send_text(h.get(), "中文", 6);
  tavu_token* list = tavu_get_result(h.get());
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0.0f, list->idf);
  tavu_free_result(list);
}

struct SingleByteCase {
  const char* dict;
  uint32_t mode;
  const char* text;
  const char* want;
};
const SingleByteCase kSingleByteCases[] = {
    {"", 0, "ab中", "ab/en 中/un"},
    {"", 0, "a1中", "a1/un 中/un"},
    {"", 0, "1a中", "1a/en 中/un"},
    {"", 0, "中ab文", "中/un ab/en 文/un"},
    // Under MODE_IGNORE the single-byte cell stays, even as "un".
    {"", MODE_IGNORE, "a1中", "a1/un"},
    {"", MODE_IGNORE, "中ab文", "ab/en"},
    // A word through the single-byte cell is found like any other.
    {"ab中 2 3 nz\n", 0, "ab中文", "ab中/nz 文/un"},
    {"中a 2 3 nz\n", 0, "中a文", "中a/nz 文/un"},
};

TEST_F(CjkRun, SingleByteStretchesAreCells) {
  for (const SingleByteCase& c : kSingleByteCases) {
    SCOPED_TRACE(c.text);
    handle_ptr h = make("utf8", c.dict);
    h->mode = c.mode;
    EXPECT_EQ(c.want, all_words_attr(h.get(), c.text));
  }
}

TEST_F(CjkRun, SingleByteCellWeighsNothing) {
  handle_ptr h = make("utf8", "");
  const std::string text = "ab中";
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  tavu_token* list = tavu_get_result(h.get());
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0.0f, list->idf);
  EXPECT_EQ(2, list->byte_len);
  tavu_free_result(list);
}

TEST_F(CjkRun, CharactersTakeTheirDictionaryEntries) {
  // A known character gets its weight and attribute; one marked "#" too.
  handle_ptr h = make("utf8", "中 2 4.5 nz\n文 1 1 #x\n");
  EXPECT_EQ("中/nz 文/#x 字/un", all_words_attr(h.get(), "中文字"));
  tavu_send_text(h.get(), "中", 3);
  tavu_token* list = tavu_get_result(h.get());
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(4.5f, list->idf);
  tavu_free_result(list);
}

struct BangCase {
  const char* dict;
  const char* text;
  const char* want;
};
const BangCase kBangCases[] = {
    // "!" keeps a word out of the matrix, not the longer words through it.
    {"研究 1 1 !\n研究生 1 1 n\n", "研究生", "研究生/n"},
    {"研究 1 1 !\n研究生 1 1 n\n", "研究所", "研/un 究/un 所/un"},
    {"研究 1 1 !x\n研究生 1 1 n\n", "研究所", "研究/!x 所/un"},
    {"研究 1 1 !\n", "研究", "研/un 究/un"},
};

TEST_F(CjkRun, BangAttributeKeepsAWordOut) {
  for (const BangCase& c : kBangCases) {
    SCOPED_TRACE(std::string(c.dict) + c.text);
    handle_ptr h = make("utf8", c.dict);
    EXPECT_EQ(c.want, all_words_attr(h.get(), c.text));
  }
}

TEST_F(CjkRun, StretchesAndLoneCellsComeInTextOrder) {
  handle_ptr h = make("utf8",
                      "北京 5 3 ns\n天安门 4 4 ns\n天安 1 1 n\n"
                      "我 2 1 r\n爱 2 1 v\n");
  EXPECT_EQ("我/r 爱/v 北京/ns 天安门/ns 猫/un",
            all_words_attr(h.get(), "我爱北京天安门猫"));
}

TEST_F(CjkRun, StretchWithoutAnyFrequencyIsStillCovered) {
  // Every path scores 0: the path of the first candidate is returned.
  handle_ptr h = make("utf8", "甲乙 0 1 n\n乙丙 0 1 n\n甲 0\n乙 0\n丙 0\n");
  EXPECT_EQ("甲乙 丙", all_words(h.get(), "甲乙丙"));
}

TEST_F(CjkRun, SplittingModesOnADictionaryWord) {
  const char* dict =
      "中华人民共和国 1 1 ns\n中华 1 1 nz\n人民 1 1 n\n"
      "共和国 1 1 n\n共和 1 1 n\n";
  struct Case {
    int multi;
    const char* want;
  };
  const Case cases[] = {
      {SPLIT_SHORT, "中华人民共和国 中华 人民 共和国"},
      {SPLIT_PAIRS, "中华人民共和国 中华 华人 人民 民共 共和 和国"},
      {SPLIT_SHORT | SPLIT_PAIRS, "中华人民共和国 中华 人民 共和国"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.multi);
    handle_ptr h = make("utf8", dict);
    tavu_set_multi(h.get(), c.multi);
    EXPECT_EQ(c.want, all_words(h.get(), "中华人民共和国"));
  }
}

TEST_F(CjkRun, WordEndCellOutlivesRunsAndTexts) {
  // 北京 ends at cell 1 of its run, so word_end_cell is 2. In the next
  // text, 我 is cell 2 of its run and goes out alone besides its pair.
  const char* dict = "北京 1 1 ns\n我 1 1 r\n爱 1 1 v\n";
  handle_ptr fresh = make("utf8", dict);
  tavu_set_duality(fresh.get(), 1);
  EXPECT_EQ("猫 狗 我爱", all_words(fresh.get(), "猫狗我爱"));

  handle_ptr h = make("utf8", dict);
  tavu_set_duality(h.get(), 1);
  EXPECT_EQ("北京", all_words(h.get(), "北京"));
  EXPECT_EQ(2, h->state.word_end_cell);
  EXPECT_EQ("猫 狗 我 我爱", all_words(h.get(), "猫狗我爱"));
  // Within one text too, across a blank.
  handle_ptr h2 = make("utf8", dict);
  tavu_set_duality(h2.get(), 1);
  EXPECT_EQ("北京 猫 狗 我 我爱", all_words(h2.get(), "北京 猫狗我爱"));
}

TEST_F(CjkRun, DualityRestartsInEveryRun) {
  // A character waiting at the end of a run goes out there; the next run
  // does not pair it.
  handle_ptr h = make("utf8", "我 1 1 r\n爱 1 1 v\n你 1 1 r\n");
  tavu_set_duality(h.get(), 1);
  EXPECT_EQ("我爱 爱你 我", all_words(h.get(), "我爱你 我"));
}

struct RuleCase {
  const char* name;
  const char* rules;
  const char* dict;
  const char* text;
  const char* want;
};

const char kPrefixNoZnum[] = "[pre]\n:type = prefix\n:attr = rp\n老\n";
const char kPrefixZnum1[] =
    "[pre]\n:type = prefix\n:znum = 1\n:attr = rp\n老\n";
const char kPrefixZnum2[] =
    "[pre]\n:type = prefix\n:znum = 2\n:attr = rp\n老\n";
const char kPrefixZnum3[] =
    "[pre]\n:type = prefix\n:znum = 3\n:attr = rp\n老\n";
const char kPrefixZnum13[] =
    "[pre]\n:type = prefix\n:znum = 1,3\n:attr = rp\n老\n";
// Counts keep their low 8 bits as a signed number: 200 is -56.
const char kPrefixZnum200[] =
    "[pre]\n:type = prefix\n:znum = 200\n:attr = rp\n老\n";
const char kPrefixZnum1_200[] =
    "[pre]\n:type = prefix\n:znum = 1,200\n:attr = rp\n老\n";
const char kPrefixZnum0_2[] =
    "[pre]\n:type = prefix\n:znum = 0,2\n:attr = rp\n老\n";
const char kPrefixZnum3_1[] =
    "[pre]\n:type = prefix\n:znum = 3,1\n:attr = rp\n老\n";
const char kPrefixZnum0[] =
    "[pre]\n:type = prefix\n:znum = 0\n:attr = rp\n老\n";
const char kSuffixNoZnum[] = "[suf]\n:type = suffix\n:attr = rs\n者\n";
const char kSuffixZnum1[] =
    "[suf]\n:type = suffix\n:znum = 1\n:attr = rs\n者\n";

// Characters outside the dictionary are "un" and may be joined.
const RuleCase kRuleCases[] = {
    // Reach of a one-cell prefix.
    {"znum 2", kPrefixZnum2, "", "老王五六七", "老王五/rp 六/un 七/un"},
    {"znum 1,3", kPrefixZnum13, "", "老王五六七", "老王五六/rp 七/un"},
    {"znum 1,3 short", kPrefixZnum13, "", "老王五", "老王五/rp"},
    {"no znum", kPrefixNoZnum, "", "老王五六七", "老王五六七/rp"},
    {"znum 3", kPrefixZnum3, "", "老王五六七", "老王五六/rp 七/un"},
    {"znum 3 missing", kPrefixZnum3, "", "老王五", "老/un 王/un 五/un"},
    {"at run end", kPrefixNoZnum, "", "王老", "王/un 老/un"},
    // A lower count of zero or below requires one cell; growth needs an
    // upper count above the joined cells, or no count at all.
    {"znum 200", kPrefixZnum200, "", "老王五六七", "老王/rp 五/un 六/un 七/un"},
    {"znum 1,200", kPrefixZnum1_200, "", "老王五六七",
     "老王/rp 五/un 六/un 七/un"},
    {"znum 0,2", kPrefixZnum0_2, "", "老王五六七", "老王五/rp 六/un 七/un"},
    {"znum 3,1", kPrefixZnum3_1, "", "老王五六七", "老王五六/rp 七/un"},
    {"znum 0", kPrefixZnum0, "", "老王五六七", "老王五六七/rp"},
    // What may be joined.
    {"single bytes", kPrefixNoZnum, "", "老王ab", "老王/rp ab/en"},
    {"hash attr", kPrefixNoZnum, "王 1 1 #x\n", "老王五", "老/un 王/#x 五/un"},
    {"word start", kPrefixNoZnum, "王五 1 1 n\n", "老王五", "老/un 王五/n"},
    {"include",
     "[pre]\n:type = prefix\n:include = names\n:attr = rp\n老\n"
     "[names]\n王\n五\n",
     "", "老王五六", "老王五/rp 六/un"},
    // A trigger that begins a two-cell "nr" word.
    {"nr joins two", kPrefixNoZnum, "老王 1 1 nr\n", "老王五", "老王五/rp"},
    {"nr joins one", kPrefixZnum1, "老王 1 1 nr\n", "老王五", "老王/nr 五/un"},
    // The rule word beginning inside the stretch is no candidate: 张, 老王五
    // would score far above 张老, 王, 五.
    {"prefix not first", kPrefixNoZnum, "张老 2 1 n\n", "张老王五",
     "张老/n 王/un 五/un"},
    // A trigger covered by an earlier word hands on to the next cell, which
    // may trigger the rule again.
    {"prefix inside a word", kPrefixZnum1, "张老 2 1 n\n", "张老老王",
     "张老/n 老王/rp"},
    // One-cell suffix.
    {"suffix", kSuffixNoZnum, "", "王五者", "王五者/rs"},
    {"suffix znum 1", kSuffixZnum1, "", "王五者", "王/un 五者/rs"},
    {"suffix at run start", kSuffixNoZnum, "", "者王", "者/un 王/un"},
    {"suffix exists", kSuffixZnum1, "五者 1 1 nr\n", "王五者", "王/un 五者/nr"},
    // The name 王五 is marked as having a longer word, so the rule word
    // is the longest of its row.
    {"suffix over nr", kSuffixNoZnum, "王五 1 1 nr\n", "王五者", "王五者/rs"},
    // Two-cell prefix and suffix.
    {"two-cell prefix", "[pre]\n:type = prefix\n:znum = 1\n:attr = rp\n老师\n",
     "老师 1 1 n\n", "老师王五", "老师王/rp 五/un"},
    // The dictionary knows 老师傅, the run does not: 老师 is still the
    // longest word of its row.
    {"two-cell prefix, longer elsewhere",
     "[pre]\n:type = prefix\n:znum = 1\n:attr = rp\n老师\n",
     "老师 1 1 n\n老师傅 1 1 n\n", "老师王五", "老师王/rp 五/un"},
    {"two-cell prefix, longer here",
     "[pre]\n:type = prefix\n:znum = 1\n:attr = rp\n老师\n",
     "老师 1 1 n\n老师王 1 1 n\n", "老师王五", "老师王/n 五/un"},
    {"two-cell suffix", "[suf]\n:type = suffix\n:attr = rs\n先生\n",
     "先生 1 1 n\n", "王五先生", "王五先生/rs"},
    {"two-cell suffix znum 1",
     "[suf]\n:type = suffix\n:znum = 1\n:attr = rs\n先生\n", "先生 1 1 n\n",
     "王五先生", "王/un 五先生/rs"},
};

TEST_F(CjkRun, RuleWordsJoinTheirNeighbours) {
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.name);
    handle_ptr h = make("utf8", c.dict, c.rules);
    EXPECT_EQ(c.want, all_words_attr(h.get(), c.text));
  }
}

// ASCII digits under the numbers switch: a group of them is the rule word
// of its first digit, and one before a character its section joins goes
// into that character's run, so "1998年" is one word as "１９９８年" is.
// Without the switch the same rules leave ASCII groups alone.
const char kNumberRules[] =
    "[num]\n:type = prefix\n:include = num, mark\n:attr = en\n:line = n\n"
    "{switch}0123456789\n０１２３４５６７８９\n[mark]\n:line = n\n年月日时％\n";

struct NumberCase {
  const char* text;
  const char* with;     // the switch on
  const char* without;  // the same rules without it
};
const NumberCase kNumberCases[] = {
    {"1998年", "1998年/en", "1998/en 年/un"},
    {"１９９８年", "１９９８年/en", "１９９８年/en"},
    {"在1998年7月1日", "在/un 1998年7月1日/en", "在/un 1998/en 年/un 7/un 月/un 1/un 日/un"},
    {"8时", "8时/en", "8/un 时/un"},
    {"150％", "150％/en", "150/en ％/un"},
    // A group before a character the section does not join stays Latin;
    // letters never count as numbers.
    {"1998个", "1998/en 个/un", "1998/en 个/un"},
    {"ab年", "ab/en 年/un", "ab/en 年/un"},
    {"abc年", "abc/en 年/un", "abc/en 年/un"},
};

TEST_F(CjkRun, AsciiDigitsJoinAsNumbers) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.text);
    std::string on = kNumberRules;
    on.replace(on.find("{switch}"), 8, ":numbers = on\n");
    std::string off = kNumberRules;
    off.replace(off.find("{switch}"), 8, "");
    EXPECT_EQ(c.with, all_words_attr(make("utf8", "", on).get(), c.text));
    EXPECT_EQ(c.without, all_words_attr(make("utf8", "", off).get(), c.text));
  }
}

TEST_F(CjkRun, RuleWordTakesTheSectionsWeight) {
  handle_ptr h =
      make("utf8", "", "[pre]\n:type = prefix\n:idf = 4.5\n:attr = rp\n老\n");
  const std::string text = "老王";
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  tavu_token* list = tavu_get_result(h.get());
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(4.5f, list->idf);
  EXPECT_EQ(6, list->byte_len);
  EXPECT_EQ(nullptr, list->next);
  tavu_free_result(list);
}

TEST_F(CjkRun, RuleWordStopsGrowingAt255Bytes) {
  // 老 and 100 more characters of three bytes: the rule word takes 84 of
  // them (255 bytes), the other 16 stand alone.
  handle_ptr h = make("utf8", "", kPrefixNoZnum);
  std::string text = "老";
  for (int i = 0; i < 100; ++i) text += "人";
  std::string want = "0+255/rp";
  for (int i = 85; i <= 100; ++i) want += " " + std::to_string(3 * i) + "+3/un";
  EXPECT_EQ(want, dump_positions(h.get(), text));
}

TEST_F(CjkRun, SuffixRuleWordStopsGrowingAt255Bytes) {
  // 100 characters and 者: the rule word reaches back over 84 of them, the
  // first 16 stand alone. A two-character suffix 先生 likewise takes 83.
  struct Case {
    const char* rules;
    const char* dict;
    const char* suffix;
    int alone;
  };
  const Case cases[] = {
      {kSuffixNoZnum, "", "者", 16},
      {"[suf]\n:type = suffix\n:attr = rs\n先生\n", "先生 1 1 n\n", "先生", 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    handle_ptr h = make("utf8", c.dict, c.rules);
    std::string text;
    for (int i = 0; i < 100; ++i) text += "人";
    text += c.suffix;
    std::string want;
    for (int i = 0; i < c.alone; ++i) {
      want += std::to_string(3 * i) + "+3/un ";
    }
    want += std::to_string(3 * c.alone) + "+255/rs";
    EXPECT_EQ(want, dump_positions(h.get(), text));
  }
}

// 研究生命起源 against 研究, 研究生, 生命 and 起源: 研究, 生命 (1) beats
// 研究生, 命 (16 / 2^5), with "ab" as a cell of its own before 起源.
struct EncodingCase {
  const char* charset;
  std::string dict;
  std::string text;
  const char* want;
};

TEST_F(CjkRun, PositionsPointIntoTheCallersText) {
  const EncodingCase cases[] = {
      {"utf8", "研究 1 2.5 vn\n研究生 1 1 n\n生命 1 1 n\n起源 1 1 n\n",
       "x 研究生命ab起源", "0+1/en 2+6/vn 8+6/n 14+2/en 16+6/n"},
      {"gbk",
       "\xd1\xd0\xbe\xbf 1 2.5 vn\n\xd1\xd0\xbe\xbf\xc9\xfa 1 1 n\n"
       "\xc9\xfa\xc3\xfc 1 1 n\n\xc6\xf0\xd4\xb4 1 1 n\n",
       "x \xd1\xd0\xbe\xbf\xc9\xfa\xc3\xfc"
       "ab\xc6\xf0\xd4\xb4",
       "0+1/en 2+4/vn 6+4/n 10+2/en 12+4/n"},
      // Big5 second bytes look like ASCII ("s", "R", "_"); they belong to
      // their characters.
      {"big5",
       "\xac\xe3\xa8\x73 1 2.5 vn\n\xac\xe3\xa8\x73\xa5\xcd 1 1 n\n"
       "\xa5\xcd\xa9\x52 1 1 n\n\xb0\x5f\xb7\xbd 1 1 n\n",
       "x \xac\xe3\xa8\x73\xa5\xcd\xa9\x52"
       "ab\xb0\x5f\xb7\xbd",
       "0+1/en 2+4/vn 6+4/n 10+2/en 12+4/n"},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.charset);
    handle_ptr h = make(c.charset, c.dict);
    EXPECT_EQ(c.want, dump_positions(h.get(), c.text));
    tavu_send_text(h.get(), c.text.data(), static_cast<int>(c.text.size()));
    tavu_token* first = tavu_get_result(h.get());  // "x"
    tavu_token* run = tavu_get_result(h.get());
    ASSERT_NE(nullptr, run);
    EXPECT_EQ(2.5f, run->idf);
    tavu_free_result(first);
    tavu_free_result(run);
  }
}

// A small dictionary of overlapping words and a rule file with a surname
// prefix (one or two following characters, never a numeral), a measure word
// suffix (any number of numerals before it) and a two-character title
// suffix. Characters missing from the dictionary have tf 0.5.
const char kTextDict[] =
    "研究 2 3 vn\n研究生 3 4 n\n生命 4 5 n\n命 1 2 n\n的 5 0.5 uj\n"
    "起源 2 6 n\n说 2 1 v\n个 1 1 q\n人 2 3 n\n人生 3 2 n\n先生 3 2 n\n"
    "王明 3 2 nr\n";
const char kTextRules[] =
    "[num]\n:line = n\n一二三四五六七八九十\n"
    "[surname]\n:type = prefix\n:znum = 1,2\n:tf = 6\n:idf = 7\n:attr = nr\n"
    ":exclude = num\n王\n张\n"
    "[measure]\n:type = suffix\n:include = num\n:tf = 4\n:idf = 2\n"
    ":attr = mq\n个\n"
    "[title]\n:type = suffix\n:znum = 1,2\n:tf = 8\n:idf = 9\n:attr = nr\n"
    "先生\n";
// Raises a three-cell n word followed by an n word eightfold.
const char kTextPairRule[] = "[attrs]\nn(3) + n = 8\n";

struct TextCase {
  const char* text;
  bool pair_rule;
  uint32_t mode;
  const char* want;
};
const TextCase kTextCases[] = {
    // Stretch 研究生命: 研究生, 命 scores 16 * 3 * 1 / 2^5 = 1.5 and
    // 研究, 生命 1 * 2 * 4 / 1^5 = 8; the pair rule lifts the first to 12.
    {"研究生命的起源", false, 0, "研究/vn:3 生命/n:5 的/uj:0.5 起源/n:6"},
    {"研究生命的起源", true, 0, "研究生/n:4 命/n:2 的/uj:0.5 起源/n:6"},
    // 研究 inside 研究生, then the pair from where the sub-words end; the
    // pair takes its left character (究, unknown).
    {"研究生命的起源", true, SPLIT_SHORT | SPLIT_PAIRS,
     "研究生/n:4 研究/vn:3 究生/un:0 命/n:2 的/uj:0.5 起源/n:6"},
    // 命 follows the long word (word_end_cell 3), so it comes alone and in
    // its pair; 的, already the pair's right half, comes alone again before
    // the next long word.
    {"研究生命的起源", true, MODE_DUALITY,
     "研究生/n:4 命/n:2 命的/uj:0.5 的/uj:0.5 起源/n:6"},
    // The surname joins two characters; a numeral may not be joined.
    {"王小明说", false, 0, "王小明/nr:7 说/v:1"},
    {"王五说", false, 0, "王/un:0 五/un:0 说/v:1"},
    // 王明 is a two-cell name, so 王 may still trigger; the rule word
    // reaches past the name and replaces it as the longest word.
    {"王明说", false, 0, "王明说/nr:7"},
    // Every numeral before the measure word is joined.
    {"三十个人", false, 0, "三十个/mq:2 人/n:3"},
    // 先生 grows backwards by the one cell before it; 张 cannot join 先,
    // which begins a dictionary word.
    {"张先生说", false, 0, "张先生/nr:9 说/v:1"},
    // Stretch 人生命: 人生, 命 scores 1 * 3 * 1 / 2^5 = 0.09375; 人, 生命
    // 1 * 4 * 2 / 2^5 = 0.25.
    {"三个人生命", false, 0, "三个/mq:2 人/n:3 生命/n:5"},
};

TEST_F(CjkRun, TextAgainstOverlappingWordsAndRules) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(testing::Message() << c.text << " pair rule " << c.pair_rule
                                    << " mode " << c.mode);
    handle_ptr h =
        make("utf8", kTextDict,
             std::string(kTextRules) + (c.pair_rule ? kTextPairRule : ""));
    h->mode = c.mode;
    EXPECT_EQ(c.want, dump_weights(h.get(), c.text));
  }
}

// An entry written into an XDB file as its stored bytes, the first
// `bytes` of them (fewer than 12 make a value shorter than an entry).
struct StoredEntry {
  const char* key;
  float tf, idf;
  unsigned char flags;
  const char* attr;
  int bytes = 12;
};

// A new XDB file at path holding the entries; false when it cannot be
// made.
template <size_t N>
bool write_xdb(const std::string& path, const StoredEntry (&stored)[N]) {
  tavu::xdb_handle* x = tavu::xdb_create_file(path.c_str(), 0, 31);
  if (x == nullptr) return false;
  for (const StoredEntry& s : stored) {
    tavu::word_entry e = {s.tf, s.idf, s.flags, {0, 0, 0}};
    std::strncpy(e.attr, s.attr, 2);
    unsigned char bytes[12];
    tavu::word_entry_encode(e, bytes);
    tavu::xdb_store(x, reinterpret_cast<const char*>(bytes), s.bytes, s.key,
                    static_cast<int>(std::strlen(s.key)));
  }
  tavu::xdb_close_file(x);
  return true;
}

// A character's own entry takes the stored tf, idf and attribute, but its
// flag byte is exactly ENTRY_IS_WORD: stored bits that read as the engine's
// own (in word, starts a word, single bytes, "#" attribute) and the owned
// copy mark of a file layer change nothing. 乙 is stored only as the
// beginning of longer words.
TEST_F(CjkRun, CharactersKeepNoStoredFlags) {
  const StoredEntry stored[] = {
      {"甲", 2, 1.5f, 0x72, "n"}, {"乙", 0, 0, tavu::ENTRY_HAS_LONGER, ""},
      {"丙", 1, 1, 0x41, "un"},   {"老", 1, 1, 0x81, "n"},
      {"王", 1, 1, 0x01, "n"},
  };
  const std::string path = dir_.path() + "/chars.xdb";
  ASSERT_TRUE(write_xdb(path, stored));

  struct Case {
    int dict_flags;
    uint32_t mode;
    const char* want;
  };
  const Case cases[] = {
      {0, 0, "甲/n:1.5 乙/:0 丙/un:1 老王/rp:3.5"},
      {DICT_IN_MEMORY, 0, "甲/n:1.5 乙/:0 丙/un:1 老王/rp:3.5"},
      {0, MODE_IGNORE, "甲/n:1.5 乙/:0 老王/rp:3.5"},
      {DICT_IN_MEMORY, MODE_IGNORE, "甲/n:1.5 乙/:0 老王/rp:3.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dict_flags << " " << c.mode);
    handle_ptr h = make("utf8", "", kPrefixZnum1);
    ASSERT_EQ(0, tavu_add_dict(h.get(), path.c_str(), c.dict_flags));
    h->mode = c.mode;
    EXPECT_EQ(c.want, dump_weights(h.get(), "甲乙丙老王"));
  }
}

// Words of a dictionary in memory, which the scan searches inline, come
// out as the same file searched in place gives them: a stored flag bit
// that means nothing to a reader (0x80) changes nothing, and a value
// shorter than an entry reads as one with zeros after it.
TEST_F(CjkRun, WordsInMemoryReadAsInPlace) {
  const unsigned char word = tavu::ENTRY_IS_WORD;
  const unsigned char prefix = tavu::ENTRY_IS_WORD | tavu::ENTRY_HAS_LONGER;
  const StoredEntry stored[] = {
      {"甲", 1, 1, prefix, "n", 12},
      {"乙", 1, 1, word, "n", 12},
      {"丙", 1, 1, prefix, "n", 12},
      {"丁", 1, 1, word, "n", 12},
      {"甲乙", 3, 2, word | 0x80, "v", 12},
      {"丙丁", 2, 4, word, "", 9},
  };
  const std::string path = dir_.path() + "/words.xdb";
  ASSERT_TRUE(write_xdb(path, stored));
  for (int flags : {0, static_cast<int>(DICT_IN_MEMORY)}) {
    SCOPED_TRACE(flags);
    handle_ptr h = make("utf8", "");
    ASSERT_EQ(0, tavu_add_dict(h.get(), path.c_str(), flags));
    EXPECT_EQ("甲乙/v:2 丙丁/:4", dump_weights(h.get(), "甲乙丙丁"));
  }
}

// A word's entry goes into the matrix with its flag byte as the
// dictionary gives it, the same from a file searched in place and from
// memory: a stored 0x08 (read as a prefix rule's word) changes the cut, a
// stored 0x80 changes nothing.
TEST_F(CjkRun, WordsKeepTheirStoredFlagByte) {
  const unsigned char word = tavu::ENTRY_IS_WORD;
  const unsigned char head = tavu::ENTRY_IS_WORD | tavu::ENTRY_HAS_LONGER;
  struct Case {
    unsigned char extra;
    const char* want;
  };
  const Case cases[] = {
      {0x00, "甲/n:1 乙丙丁/n:3"},
      {0x08, "甲乙/v:1 丙/n:1 丁/n:1"},
      {0x80, "甲/n:1 乙丙丁/n:3"},
  };
  for (const Case& c : cases) {
    const StoredEntry stored[] = {
        {"甲", 1, 1, head, "n"},
        {"甲乙", 2, 1, static_cast<unsigned char>(word | c.extra), "v"},
        {"乙", 1, 1, head, "n"},
        {"乙丙", 0, 0, tavu::ENTRY_HAS_LONGER, ""},
        {"乙丙丁", 9, 3, static_cast<unsigned char>(word | c.extra), "n"},
        {"丙", 1, 1, word, "n"},
        {"丁", 1, 1, word, "n"},
    };
    const std::string path =
        dir_.path() + "/bits" + std::to_string(c.extra) + ".xdb";
    ASSERT_TRUE(write_xdb(path, stored));
    for (int flags : {0, static_cast<int>(DICT_IN_MEMORY)}) {
      SCOPED_TRACE(testing::Message() << "bit " << int{c.extra} << " load "
                                      << flags);
      handle_ptr h = make("utf8", "");
      ASSERT_EQ(0, tavu_add_dict(h.get(), path.c_str(), flags));
      EXPECT_EQ(c.want, dump_weights(h.get(), "甲乙丙丁"));
    }
  }
}

TEST_F(CjkRun, CountBoundLimitsTheCells) {
  // The driver's bound is never below the number of cells; should it be,
  // no cell is made past it and nothing is written past the tables.
  handle_ptr h = make("utf8", "");
  const std::string text = "中文分词";
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  const tavu::segment_input in = tavu::handle_input(h.get());
  tavu::token_sink out{nullptr, nullptr, &h->tokens};
  const tavu::run_context ctx{in, &h->state, &out};
  ASSERT_TRUE(tavu::segment_cjk_run(ctx, 0, in.text_len, 2));
  std::vector<int> starts;
  for (tavu_token* t = out.head; t != nullptr; t = t->next) {
    starts.push_back(t->byte_pos);
  }
  EXPECT_EQ((std::vector<int>{0, 3}), starts);
  tavu::drop_tokens_after(&out, nullptr);
  ASSERT_TRUE(tavu::segment_cjk_run(ctx, 0, in.text_len, 0));
  EXPECT_EQ(nullptr, out.head);
}

#ifdef TAVU_TEST_ALLOC_HOOK
TEST_F(CjkRun, ExhaustedMemoryAbandonsTheRunWithoutTokens) {
  // Every allocation of the run fails in turn, once: the run then gives
  // either all of its tokens or none, and nothing crashes.
  handle_ptr h = make("utf8",
                      "研究 1 2.5 vn\n研究生 1 1 n\n生命 1 1 n\n"
                      "起源 1 1 n\n起 1 1 v\n");
  tavu_set_multi(h.get(), SPLIT_SHORT | SPLIT_ALL_CHARS);
  tavu_set_duality(h.get(), 1);
  const std::string text = "研究生命起源";
  const std::string whole = dump_positions(h.get(), text);
  ASSERT_FALSE(whole.empty());
  int failures = 0;
  for (int k = 0; k < 200; ++k) {
    SCOPED_TRACE(k);
    // A fork starts without the run scratch and token blocks a warm handle
    // keeps, so the run allocates them.
    handle_ptr f(tavu_fork(h.get()));
    ASSERT_NE(nullptr, f);
    const int word_end = f->state.word_end_cell;
    tavu_send_text(f.get(), text.data(), static_cast<int>(text.size()));
    g_failed_an_allocation = false;
    g_allocs_before_failure = k;
    tavu_token* list = tavu_get_result(f.get());
    g_allocs_before_failure = -1;
    std::string got;
    for (tavu_token* t = list; t != nullptr; t = t->next) {
      if (!got.empty()) got += ' ';
      got += std::to_string(t->byte_pos) + "+" + std::to_string(t->byte_len) +
             "/" + t->attr;
    }
    tavu_free_result(list);
    if (!g_failed_an_allocation) {
      EXPECT_EQ(whole, got);
      break;
    }
    ++failures;
    EXPECT_EQ("", got);
    EXPECT_EQ(word_end, f->state.word_end_cell);
    EXPECT_EQ(nullptr, tavu_get_result(f.get()));
  }
  EXPECT_GT(failures, 5);
}
#endif

}  // namespace
