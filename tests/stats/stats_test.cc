// SPDX-License-Identifier: MIT
// Tests of the keyword statistics: top words, word lists, the has-word
// test, attribute filters, the weight threshold, the '#' and nostats
// exclusions, and the text's whole state (offset and duality) around every
// pass.
#include "stats/stats.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/handle.h"
#include "tavu_ext.h"
#include "tests/test_util.h"

namespace {

using tavu_test::handle_ptr;
using tavu_test::make_handle;
using tavu_test::scratch_dir;

static_assert(sizeof(static_cast<tavu_word_stat*>(nullptr)->attr) == 2,
              "attr holds exactly two bytes");
static_assert(offsetof(tavu_word_stat, attr) ==
                  offsetof(tavu_word_stat, occurrences) + 2,
              "attr directly follows occurrences");

float weight_of(int n) {
  return static_cast<float>(std::log(static_cast<double>(n)) * 2.5);
}

struct list_deleter {
  void operator()(tavu_word_stat* l) const { tavu_free_tops(l); }
};
using stat_list = std::unique_ptr<tavu_word_stat, list_deleter>;

// "word/attr*occurrences" for each element, space-joined. attr is read as
// its two bytes; a zero second byte is left out.
std::string dump(const tavu_word_stat* list) {
  std::string out;
  for (const tavu_word_stat* e = list; e != nullptr; e = e->next_stat) {
    if (!out.empty()) out += ' ';
    out += std::string(e->word_text) + "/" + e->attr[0];
    if (e->attr[1] != '\0') out += e->attr[1];
    out += "*" + std::to_string(e->occurrences);
  }
  return out;
}

// A handle holding text, which is not copied and must outlive the handle.
handle_ptr handle_with(const std::string& text, const char* charset = nullptr) {
  handle_ptr h = make_handle(charset);
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  return h;
}

handle_ptr handle_with(std::string&& text,
                       const char* charset = nullptr) = delete;

std::string tops(tavu_handle* h, int limit, const char* filter) {
  stat_list l(tavu_get_tops(h, limit, filter));
  return dump(l.get());
}

std::string words(tavu_handle* h, const char* filter) {
  stat_list l(tavu_get_words(h, filter));
  return dump(l.get());
}

// bb weighs 3 x 1.732868, aaa 2 x 2.746531, cc 1.732868; x weighs 0.
const std::string kRanked = "bb aaa bb cc aaa bb x";

TEST(Stats, NoTextGivesNothing) {
  handle_ptr h = make_handle();
  EXPECT_EQ(tavu_get_tops(h.get(), 0, nullptr), nullptr);
  EXPECT_EQ(tavu_get_words(h.get(), nullptr), nullptr);
  EXPECT_EQ(tavu_has_word(h.get(), "en"), 0);
  const std::string empty;
  tavu_send_text(h.get(), empty.data(), 0);
  EXPECT_EQ(tavu_get_tops(h.get(), 0, nullptr), nullptr);
  EXPECT_EQ(tavu_get_words(h.get(), nullptr), nullptr);
  EXPECT_EQ(tavu_has_word(h.get(), "en"), 0);
  EXPECT_EQ(tavu_get_tops(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(tavu_get_words(nullptr, "en"), nullptr);
  EXPECT_EQ(tavu_has_word(nullptr, "en"), 0);
  tavu_free_tops(nullptr);
}

TEST(Stats, TopsAreInDescendingSummedWeight) {
  handle_ptr h = handle_with(kRanked);
  stat_list l(tavu_get_tops(h.get(), 0, nullptr));
  EXPECT_EQ(dump(l.get()), "aaa/en*2 bb/en*3 cc/en*1");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->weight_sum, weight_of(3) + weight_of(3));
  const float w2 = weight_of(2);
  EXPECT_EQ(l->next_stat->weight_sum, w2 + w2 + w2);
  EXPECT_EQ(l->next_stat->next_stat->weight_sum, w2);
  EXPECT_EQ(l->next_stat->next_stat->next_stat, nullptr);
}

struct LimitCase {
  int limit;
  const char* want;
};
const LimitCase kLimits[] = {
    {0, "aaa/en*2 bb/en*3 cc/en*1"},
    {1, "aaa/en*2"},
    {2, "aaa/en*2 bb/en*3"},
    {3, "aaa/en*2 bb/en*3 cc/en*1"},
    {4, "aaa/en*2 bb/en*3 cc/en*1"},
    {1000, "aaa/en*2 bb/en*3 cc/en*1"},
    {-1, "aaa/en*2"},
    {-50, "aaa/en*2"},
};

TEST(Stats, LimitOfTops) {
  handle_ptr h = handle_with(kRanked);
  for (const LimitCase& c : kLimits) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(tops(h.get(), c.limit, nullptr), c.want);
  }
}

TEST(Stats, EqualSumsKeepTheOrderOfFirstAppearance) {
  // In the single-bucket tree mm is the root with aa left and zz right, so
  // a walk alone would give mm aa zz.
  const std::string text = "mm zz aa zz mm aa qq";
  handle_ptr h = handle_with(text);
  EXPECT_EQ(tops(h.get(), 0, nullptr), "mm/en*2 zz/en*2 aa/en*2 qq/en*1");
  EXPECT_EQ(tops(h.get(), 2, nullptr), "mm/en*2 zz/en*2");
}

TEST(Stats, TopsDropLightTokensWordsKeepThem) {
  const std::string text = "x , bb x (";
  handle_ptr h = handle_with(text);
  EXPECT_EQ(tops(h.get(), 0, nullptr), "bb/en*1");
  EXPECT_EQ(words(h.get(), nullptr), "x/en*2 ,/un*1 bb/en*1 (/un*1");
  stat_list l(tavu_get_words(h.get(), nullptr));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->weight_sum, 0.0f);
}

struct FilterCase {
  const char* filter;
  const char* tops;
  const char* words;
  int has;
};
// "U.S.A." is nz (7.5), abc and de en, "," un (weight 0).
const std::string kFiltered = "abc , U.S.A. de abc";
const FilterCase kFilters[] = {
    {nullptr, "U.S.A./nz*1 abc/en*2 de/en*1",
     "abc/en*2 ,/un*1 U.S.A./nz*1 de/en*1", 0},
    {"", "U.S.A./nz*1 abc/en*2 de/en*1", "abc/en*2 ,/un*1 U.S.A./nz*1 de/en*1",
     0},
    {"en", "abc/en*2 de/en*1", "abc/en*2 de/en*1", 1},
    {"~en", "U.S.A./nz*1", ",/un*1 U.S.A./nz*1", 1},
    {"un", "", ",/un*1", 1},
    {"~un,en", "U.S.A./nz*1", "U.S.A./nz*1", 1},
    {"un,nz", "U.S.A./nz*1", ",/un*1 U.S.A./nz*1", 1},
    // A lone '~' is no filter at all.
    {"~", "U.S.A./nz*1 abc/en*2 de/en*1", "abc/en*2 ,/un*1 U.S.A./nz*1 de/en*1",
     0},
    // Items keep their first two bytes.
    {"enx", "abc/en*2 de/en*1", "abc/en*2 de/en*1", 1},
    {"nzzz,unq", "U.S.A./nz*1", ",/un*1 U.S.A./nz*1", 1},
    // A one-letter item matches only a one-letter attribute.
    {"e", "", "", 0},
    {"e,n", "", "", 0},
    // Letter case matters.
    {"EN", "", "", 0},
    {"~EN", "U.S.A./nz*1 abc/en*2 de/en*1",
     "abc/en*2 ,/un*1 U.S.A./nz*1 de/en*1", 1},
    // Empty items are skipped.
    {",nz", "U.S.A./nz*1", "U.S.A./nz*1", 1},
    {"nz,,en", "U.S.A./nz*1 abc/en*2 de/en*1", "abc/en*2 U.S.A./nz*1 de/en*1",
     1},
    {"nz,", "U.S.A./nz*1", "U.S.A./nz*1", 1},
    // Only empty items: a filter without entries, which matches everything.
    {",", "U.S.A./nz*1 abc/en*2 de/en*1", "abc/en*2 ,/un*1 U.S.A./nz*1 de/en*1",
     1},
    {"~,", "", "", 0},
    {"x~", "", "", 0},
};

TEST(Stats, AttributeFilters) {
  handle_ptr h = handle_with(kFiltered);
  for (const FilterCase& c : kFilters) {
    SCOPED_TRACE(c.filter == nullptr ? "(null)" : c.filter);
    EXPECT_EQ(tops(h.get(), 0, c.filter), c.tops);
    EXPECT_EQ(words(h.get(), c.filter), c.words);
    EXPECT_EQ(tavu_has_word(h.get(), c.filter), c.has);
  }
}

TEST(Stats, LatinWordsOfMixedChineseText) {
  // iPhone15 gives its groups only; 3.5% and 2026 end before the character
  // that follows them. 15 (twice 1.732868) ties with 3.5% and 2026 (each
  // ln 4 x 2.5) and came first; USB and 3.0 tie at ln 3 x 2.5.
  const std::string text =
      "iPhone15\xE6\x89\x8B\xE6\x9C\xBA 3.5%\xE7\x9A\x84 2026\xE5\xB9\xB4 "
      "iPhone15 USB3.0\xE6\x8E\xA5\xE5\x8F\xA3";
  handle_ptr h = handle_with(text, "utf8");
  EXPECT_EQ(tops(h.get(), 0, "en"),
            "iPhone/en*2 15/en*2 3.5%/en*1 2026/en*1 USB/en*1 3.0/en*1");
  EXPECT_EQ(tops(h.get(), 3, "en"), "iPhone/en*2 15/en*2 3.5%/en*1");
  EXPECT_EQ(words(h.get(), "en"),
            "iPhone/en*2 15/en*2 3.5%/en*1 2026/en*1 USB/en*1 3.0/en*1");
  stat_list l(tavu_get_tops(h.get(), 2, "en"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->weight_sum, weight_of(6) + weight_of(6));
  ASSERT_NE(l->next_stat, nullptr);
  EXPECT_EQ(l->next_stat->weight_sum, weight_of(2) + weight_of(2));
  EXPECT_EQ(l->next_stat->next_stat, nullptr);
  EXPECT_EQ(tavu_has_word(h.get(), "en"), 1);
  EXPECT_EQ(tavu_has_word(h.get(), "nz"), 0);
}

TEST(Stats, HasWordWithoutFilterIsAlwaysZero) {
  const std::string text = "abc def";
  handle_ptr h = handle_with(text);
  EXPECT_EQ(tavu_has_word(h.get(), nullptr), 0);
  EXPECT_EQ(tavu_has_word(h.get(), ""), 0);
  EXPECT_EQ(tavu_has_word(h.get(), "~"), 0);
  EXPECT_EQ(tavu_has_word(h.get(), "~en"), 0);
  EXPECT_EQ(tavu_has_word(h.get(), "~nz"), 1);
}

TEST(Stats, OffsetIsRestoredAfterEveryPass) {
  const std::string text = "aa bb cc";
  handle_ptr h = handle_with(text);
  tavu_free_result(tavu_get_result(h.get()));
  ASSERT_EQ(h->state.offset, 2);
  stat_list t(tavu_get_tops(h.get(), 0, nullptr));
  EXPECT_EQ(h->state.offset, 2);
  stat_list w(tavu_get_words(h.get(), "en"));
  EXPECT_EQ(h->state.offset, 2);
  EXPECT_EQ(tavu_has_word(h.get(), "en"), 1);  // stops at the first token
  EXPECT_EQ(h->state.offset, 2);
  EXPECT_EQ(tavu_has_word(h.get(), nullptr), 0);
  EXPECT_EQ(h->state.offset, 2);
  EXPECT_EQ(tavu_has_word(h.get(), "xy"), 0);
  EXPECT_EQ(h->state.offset, 2);

  tavu_token* next = tavu_get_result(h.get());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->byte_pos, 3);
  tavu_free_result(next);

  // At the end of the text as well.
  tavu_free_result(tavu_get_result(h.get()));
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
  EXPECT_EQ(tops(h.get(), 0, nullptr), "aa/en*1 bb/en*1 cc/en*1");
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
}

// The statistics leave the text's whole state as they found it: under every
// mode, a statistics call before the first pull or between pulls changes
// none of the lists that tavu_get_result returns. Duality keeps state from
// run to run (the cell after the last long word), which a whole-text pass
// moves on: the first text's last run ends with the long word 北京, and
// "的了" right after two cells of its first run pair up; without the state
// put back, 的 would also come out alone.
class StatsAndModes : public ::testing::Test {
 protected:
  void SetUp() override {
    dict_ = dir_.write("d.txt",
                       "的 1 2 uj\n了 1 2 ul\n北京 1 5 ns\n研究 1 3 vn\n"
                       "研究生 1 4 n\n生命 1 4 n\n起源 1 4 n\n");
  }

  handle_ptr make(uint32_t mode) {
    handle_ptr h = make_handle("utf8");
    EXPECT_EQ(0, tavu_set_dict(h.get(), dict_.c_str(), DICT_TEXT));
    tavu_set_ignore(h.get(), (mode & MODE_IGNORE) ? 1 : 0);
    tavu_set_duality(h.get(), (mode & MODE_DUALITY) ? 1 : 0);
    tavu_set_multi(h.get(), static_cast<int>(mode & SPLIT_MASK));
    return h;
  }

  scratch_dir dir_;
  std::string dict_;
};

enum stats_call { CALL_NONE, CALL_TOPS, CALL_WORDS, CALL_HAS };

void call_stats(tavu_handle* h, stats_call call) {
  switch (call) {
    case CALL_NONE:
      break;
    case CALL_TOPS:
      tavu_free_tops(tavu_get_tops(h, 0, nullptr));
      break;
    case CALL_WORDS:
      tavu_free_tops(tavu_get_words(h, "~"));
      break;
    case CALL_HAS:
      tavu_has_word(h, "ns");
      break;
  }
}

// Every list of text as pos+len/attr, lists split by " | "; the statistics
// call comes before the first pull and again after every pull.
std::string lists_with(tavu_handle* h, const std::string& text,
                       stats_call call) {
  std::string out;
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  call_stats(h, call);
  while (tavu_token* list = tavu_get_result(h)) {
    if (!out.empty()) out += " | ";
    for (tavu_token* t = list; t != nullptr; t = t->next) {
      if (t != list) out += ' ';
      out += std::to_string(t->byte_pos) + "+" + std::to_string(t->byte_len) +
             "/" + t->attr;
    }
    tavu_free_result(list);
    call_stats(h, call);
  }
  return out;
}

TEST_F(StatsAndModes, StatisticsNeverChangeTheResults) {
  const std::string texts[] = {
      "ab\xEE\x80\x80\xE7\x9A\x84\xE4\xBA\x86 \xE5\x8C\x97\xE4\xBA\xAC",
      "北京的了 的了北京 研究生命起源。的",
      "x 的 了,北京 (研究) 的了的了",
  };
  const uint32_t splits[] = {SPLIT_SHORT, SPLIT_PAIRS, SPLIT_MAIN_CHARS,
                             SPLIT_ALL_CHARS};
  for (uint32_t combo = 0; combo < 64; ++combo) {
    uint32_t mode = 0;
    if (combo & 1) mode |= MODE_IGNORE;
    if (combo & 2) mode |= MODE_DUALITY;
    for (int b = 0; b < 4; ++b) {
      if (combo & (4u << b)) mode |= splits[b];
    }
    SCOPED_TRACE(mode);
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      handle_ptr plain = make(mode);
      const std::string want = lists_with(plain.get(), text, CALL_NONE);
      ASSERT_FALSE(want.empty());
      // The text again on the same handle starts from the duality state
      // the first pass left, with or without statistics in between.
      const std::string second = lists_with(plain.get(), text, CALL_NONE);
      handle_ptr twice = make(mode);
      lists_with(twice.get(), text, CALL_NONE);
      EXPECT_EQ(second, lists_with(twice.get(), text, CALL_TOPS));
      for (stats_call call : {CALL_TOPS, CALL_WORDS, CALL_HAS}) {
        SCOPED_TRACE(call);
        handle_ptr h = make(mode);
        EXPECT_EQ(want, lists_with(h.get(), text, call));
      }
    }
  }
}

TEST_F(StatsAndModes, DualityProbeKeepsItsPlainResult) {
  // The case from the first text above, as words.
  const std::string text =
      "ab\xEE\x80\x80\xE7\x9A\x84\xE4\xBA\x86 \xE5\x8C\x97\xE4\xBA\xAC";
  handle_ptr plain = make(MODE_DUALITY);
  handle_ptr probed = make(MODE_DUALITY);
  tavu_send_text(probed.get(), text.data(), static_cast<int>(text.size()));
  tavu_free_tops(tavu_get_tops(probed.get(), 0, nullptr));
  const std::string want = tavu_test::all_words(plain.get(), text);
  EXPECT_EQ(want, "ab \xEE\x80\x80 的了 北京");
  std::string got;
  while (tavu_token* list = tavu_get_result(probed.get())) {
    for (tavu_token* t = list; t != nullptr; t = t->next) {
      if (!got.empty()) got += ' ';
      got += text.substr(t->byte_pos, t->byte_len);
    }
    tavu_free_result(list);
  }
  EXPECT_EQ(got, want);
}

TEST(Stats, AttrIsExactlyTwoBytes) {
  const std::string text = "abc";
  handle_ptr h = handle_with(text);
  stat_list l(tavu_get_tops(h.get(), 0, nullptr));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(std::memcmp(l->attr, "en", 2), 0);
  EXPECT_STREQ(l->word_text, "abc");
}

TEST(Stats, OccurrencesSaturate) {
  std::string text;
  for (int i = 0; i < 65540; ++i) text += "ab ";
  handle_ptr h = handle_with(text);
  stat_list t(tavu_get_tops(h.get(), 0, nullptr));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->occurrences, 65535);
  stat_list w(tavu_get_words(h.get(), nullptr));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->occurrences, 65535);
  // The sum goes on counting, in 32-bit steps.
  float sum = 0;
  for (int i = 0; i < 65540; ++i) sum = sum + weight_of(2);
  EXPECT_EQ(t->weight_sum, sum);
}

class NostatsRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    rules_ = dir_.write("rules.ini",
                        "[nostats]\nbecause\nsimple\nu.s.a.b.\nSHOUTED\n");
  }
  scratch_dir dir_;
  std::string rules_;
};

TEST_F(NostatsRules, LongLatinWordsOfTheSectionAreNotRanked) {
  const std::string text =
      "BECAUSE because Because simple U.S.A.B. shouted SHOUTED abc";
  handle_ptr h = handle_with(text);
  tavu_set_rule(h.get(), rules_.c_str());
  ASSERT_NE(h->rules, nullptr);
  // because is listed and 7 bytes long, in any case of the text; simple is
  // listed but 6 bytes; U.S.A.B. is nz, never tested; the section holds
  // SHOUTED in capitals, which the lower-cased text never matches.
  EXPECT_EQ(tops(h.get(), 0, nullptr),
            "U.S.A.B./nz*1 shouted/en*1 SHOUTED/en*1 simple/en*1 abc/en*1");
  EXPECT_EQ(words(h.get(), "en"),
            "BECAUSE/en*1 because/en*1 Because/en*1 simple/en*1 shouted/en*1 "
            "SHOUTED/en*1 abc/en*1");
  EXPECT_EQ(tavu_has_word(h.get(), "en"), 1);
}

// Statistics over dictionary words, through the CJK engine: a text
// dictionary in UTF-8 written to a scratch directory, which is also the
// temporary directory for the dictionary's cache.
class DictionaryWords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    dict_ = dir_.write("words.txt",
                       "\xE4\xB8\xAD\xE5\x9B\xBD 1 0.2 n\n"   // zhongguo
                       "\xE4\xBA\xBA\xE6\xB0\x91 1 0.19 n\n"  // renmin
                       "\xE5\x8C\x97\xE4\xBA\xAC 1 3 ns\n"    // beijing
                       "\xE6\x9D\x8E\xE6\x98\x8E 1 4 nr\n"    // liming
                       "\xE6\xB5\x8B\xE8\xAF\x95 1 5 #x\n");  // ceshi
  }
  handle_ptr handle_for(const std::string& text) {
    handle_ptr h = handle_with(text, "utf8");
    EXPECT_EQ(tavu_add_dict(h.get(), dict_.c_str(), DICT_TEXT), 0);
    return h;
  }

  const std::string zhongguo = "\xE4\xB8\xAD\xE5\x9B\xBD";
  const std::string renmin = "\xE4\xBA\xBA\xE6\xB0\x91";
  const std::string beijing = "\xE5\x8C\x97\xE4\xBA\xAC";
  const std::string liming = "\xE6\x9D\x8E\xE6\x98\x8E";
  const std::string ceshi = "\xE6\xB5\x8B\xE8\xAF\x95";
  scratch_dir dir_;
  std::string dict_;
  tavu_test::scoped_env tmpdir_{tavu_test::kTempDirEnv, dir_.path()};
};

TEST_F(DictionaryWords, ThresholdHashAttributesAndOneLetterFilters) {
  const std::string text = zhongguo + " " + renmin + " " + beijing + " " +
                           liming + " " + ceshi + " " + zhongguo;
  handle_ptr h = handle_for(text);
  // 0.2 stored as a float is a little above the double 0.2 and counts;
  // 0.19 does not; an attribute starting with '#' never counts in tops.
  EXPECT_EQ(tops(h.get(), 0, nullptr),
            liming + "/nr*1 " + beijing + "/ns*1 " + zhongguo + "/n*2");
  stat_list l(tavu_get_tops(h.get(), -1, "n"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->word_text, zhongguo);
  EXPECT_EQ(l->weight_sum, 0.2f + 0.2f);
  EXPECT_EQ(l->attr[0], 'n');
  EXPECT_EQ(l->attr[1], '\0');
  // n matches n only, never nr or ns.
  EXPECT_EQ(tops(h.get(), 0, "n"), zhongguo + "/n*2");
  EXPECT_EQ(tops(h.get(), 0, "nr"), liming + "/nr*1");
  EXPECT_EQ(tops(h.get(), 0, "n,x"), zhongguo + "/n*2");
  EXPECT_EQ(tops(h.get(), 0, "x,n,nr"), liming + "/nr*1 " + zhongguo + "/n*2");
  EXPECT_EQ(tops(h.get(), 0, "~n"), liming + "/nr*1 " + beijing + "/ns*1");
  // Word lists and the has-word test know no threshold and no '#' rule.
  EXPECT_EQ(words(h.get(), "n"), zhongguo + "/n*2 " + renmin + "/n*1");
  EXPECT_EQ(words(h.get(), "#x"), ceshi + "/#x*1");
  EXPECT_EQ(tavu_has_word(h.get(), "#x"), 1);
  EXPECT_EQ(tavu_has_word(h.get(), "nz"), 0);
}

TEST_F(DictionaryWords, AWordKeepsTheAttributeOfItsFirstCountedOccurrence) {
  // "12" alone is an en word; inside the multi-byte run it is a
  // single-byte cell with the attribute un and weight 0.
  const std::string text = "12 " + zhongguo + "12";
  handle_ptr h = handle_for(text);
  EXPECT_EQ(words(h.get(), nullptr), "12/en*2 " + zhongguo + "/n*1");
  const std::string reversed = zhongguo + "12 12";
  handle_ptr r = handle_for(reversed);
  EXPECT_EQ(words(r.get(), nullptr), zhongguo + "/n*1 12/un*2");
  // tops does not count the weightless un occurrence: en is its first
  // counted attribute.
  stat_list l(tavu_get_tops(r.get(), 0, "~n"));
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->word_text, "12");
  EXPECT_EQ(l->occurrences, 1);
  EXPECT_EQ(std::memcmp(l->attr, "en", 2), 0);
  EXPECT_EQ(l->weight_sum, weight_of(2));
}

}  // namespace

// Under web text, tavu_get_tops leaves web tokens out unless the filter
// names their attribute; an inverted filter names none. tavu_get_words and
// tavu_has_word see them as any other token, and without the setting the
// same text counts as before.
struct WebTopsCase {
  int web;  // tavu_set_web
  const char* filter;
  const char* want;
};
const WebTopsCase kWebTopsCases[] = {
    {1, nullptr, "hello/en*1"},
    {1, "ur", "https://a.cn/x/ur*2"},
    {1, "ur,al", "https://a.cn/x/ur*2 Win10/al*1"},
    {1, "~un", "hello/en*1"},
    {1, "en", "hello/en*1"},
    {0, "en", "https/en*2 hello/en*1 cn/en*2 Win/en*1 10/en*1"},
};

TEST(Stats, WebTokensOnlyWhenTheFilterNamesThem) {
  const std::string text = "https://a.cn/x hello https://a.cn/x Win10 !!!";
  for (const WebTopsCase& c : kWebTopsCases) {
    SCOPED_TRACE(c.filter != nullptr ? c.filter : "(none)");
    handle_ptr h = handle_with(text);
    tavu_set_web(h.get(), c.web);
    EXPECT_EQ(c.want, tops(h.get(), 0, c.filter));
  }
  handle_ptr h = handle_with(text);
  tavu_set_web(h.get(), 1);
  EXPECT_EQ("https://a.cn/x/ur*2 Win10/al*1", words(h.get(), "ur,al"));
  EXPECT_EQ(1, tavu_has_word(h.get(), "pu"));
}
