// SPDX-License-Identifier: MIT
// Tests of the handle: creation, settings, charsets, forks and their shared
// dictionaries and rules, and text hand-over.
#include "api/handle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/char_width.h"
#include "dict/dict_stack.h"
#include "rules/rule_set.h"
#include "store/word_entry.h"
#include "tavu_ext.h"
#include "tests/test_util.h"

namespace {

using tavu_test::all_lists_dump;
using tavu_test::all_words;
using tavu_test::handle_ptr;
using tavu_test::make_handle;
using tavu_test::scratch_dir;

TEST(Handle, NewHandleHasDefaults) {
  handle_ptr h = make_handle();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->dicts, nullptr);
  EXPECT_EQ(h->rules, nullptr);
  EXPECT_EQ(h->char_widths, &tavu::dbcs_widths);
  EXPECT_EQ(h->mode, 0u);
  EXPECT_EQ(h->text, nullptr);
  EXPECT_EQ(h->text_len, 0);
  EXPECT_EQ(h->state.offset, 0);
  EXPECT_EQ(h->state.word_end_cell, -1);
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
}

struct CharsetCase {
  const char* name;
  bool utf8;
};
const CharsetCase kCharsetCases[] = {
    {"utf8", true},    {"UTF8", true},    {"Utf-8", true},   {"uTF-8", true},
    {"GB2312", false}, {"GbK", false},    {"BIG5", false},   {"Big-5", false},
    {nullptr, false},  {"", false},       {"utf", false},    {"utf8 ", false},
    {"utf_8", false},  {"latin1", false}, {"utf-88", false},
};

TEST(Handle, CharsetByNameIgnoresAsciiCase) {
  for (const CharsetCase& c : kCharsetCases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    const tavu::char_width_table* want =
        c.utf8 ? &tavu::utf8_widths : &tavu::dbcs_widths;
    EXPECT_EQ(tavu::width_table_by_name(c.name), want);
    // Start from the other table so a setter that changes nothing fails.
    handle_ptr h = make_handle(c.utf8 ? "gbk" : "utf8");
    tavu_set_charset(h.get(), c.name);
    EXPECT_EQ(h->char_widths, want);
  }
}

TEST(Handle, CharsetDecidesHowRunsAreCut) {
  // 0xE4 0xB8 0xAD is one character in UTF-8, so the blank after it ends
  // the run and x stands alone. In the double-byte table 0xE4 0xB8 is a
  // character of two bytes and 0xAD would start another, but a blank cannot
  // continue it: 0xAD stands alone, and so does x.
  const std::string text = "\xE4\xB8\xAD x";
  handle_ptr utf8 = make_handle("utf-8");
  std::vector<tavu_test::list_trace> lists =
      tavu_test::trace_lists(utf8.get(), text);
  ASSERT_FALSE(lists.empty());
  ASSERT_LE(lists.size(), 2u);
  EXPECT_EQ(lists.back().dump, "x/en@4");
  if (lists.size() == 2) {
    EXPECT_EQ(lists[0].offset_after, 3);
  }

  handle_ptr dbcs = make_handle();
  lists = tavu_test::trace_lists(dbcs.get(), text);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].offset_after, 2);
  EXPECT_EQ(lists[1].dump, "\xAD/un@2");
  EXPECT_EQ(lists[2].dump, "x/en@4");
}

struct SetterCase {
  void (*set)(tavu_handle*, int);
  uint32_t bit;
  const char* name;
};
const SetterCase kSetters[] = {
    {&tavu_set_ignore, MODE_IGNORE, "ignore"},
    {&tavu_set_debug, MODE_DEBUG, "debug"},
    {&tavu_set_duality, MODE_DUALITY, "duality"},
};

TEST(Handle, OnOffSettersTakeOnlyZeroAndOne) {
  const uint32_t others = SPLIT_PAIRS | 0x80000u;
  for (const SetterCase& s : kSetters) {
    SCOPED_TRACE(s.name);
    handle_ptr h = make_handle();
    h->mode = others;
    s.set(h.get(), 1);
    EXPECT_EQ(h->mode, others | s.bit);
    s.set(h.get(), 2);
    EXPECT_EQ(h->mode, others | s.bit);
    s.set(h.get(), -1);
    EXPECT_EQ(h->mode, others | s.bit);
    s.set(h.get(), 0);
    EXPECT_EQ(h->mode, others);
    s.set(h.get(), 2);
    EXPECT_EQ(h->mode, others);
    s.set(h.get(), -1);
    EXPECT_EQ(h->mode, others);
  }
}

struct MultiCase {
  uint32_t before;
  int arg;
  uint32_t after;
};
const MultiCase kMultiCases[] = {
    // 0 clears the splitting bits and keeps the others.
    {MODE_IGNORE | MODE_DEBUG | MODE_DUALITY | SPLIT_SHORT | SPLIT_ALL_CHARS, 0,
     MODE_IGNORE | MODE_DEBUG | MODE_DUALITY},
    {SPLIT_MAIN_CHARS | SPLIT_ALL_CHARS | MODE_DUALITY, 0x3000,
     SPLIT_SHORT | SPLIT_PAIRS | MODE_DUALITY},
    // With a splitting bit the whole value is taken, MODE_IGNORE included.
    {0, 0x1001, SPLIT_SHORT | MODE_IGNORE},
    // Without one, it only clears.
    {SPLIT_PAIRS, 0x1, 0},
    {SPLIT_PAIRS, 0x100000, 0},
    // Unnamed bits of the mask are managed too.
    {0x80000, 0x40000, 0x40000},
    {MODE_IGNORE, SPLIT_MASK, MODE_IGNORE | SPLIT_MASK},
};

TEST(Handle, SetMultiReplacesTheSplittingBits) {
  for (const MultiCase& c : kMultiCases) {
    SCOPED_TRACE(c.arg);
    handle_ptr h = make_handle();
    h->mode = c.before;
    tavu_set_multi(h.get(), c.arg);
    EXPECT_EQ(h->mode, c.after);
  }
}

TEST(Handle, ForkOfNullIsAPlainHandle) {
  handle_ptr h(tavu_fork(nullptr));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->char_widths, &tavu::dbcs_widths);
  EXPECT_EQ(h->mode, 0u);
  EXPECT_EQ(h->dicts, nullptr);
  EXPECT_EQ(h->rules, nullptr);
  EXPECT_EQ(h->state.word_end_cell, -1);
  EXPECT_EQ(all_lists_dump(h.get(), "ab (c"), "ab/en@0 | (/un@3 | c/en@4");
}

TEST(Handle, ForkCopiesSettingsButNotTheText) {
  handle_ptr src = make_handle("utf8");
  tavu_set_ignore(src.get(), 1);
  tavu_set_multi(src.get(), SPLIT_PAIRS);
  const std::string text = "abc def";
  tavu_send_text(src.get(), text.data(), static_cast<int>(text.size()));
  tavu_free_result(tavu_get_result(src.get()));
  src->state.word_end_cell = 3;
  src->state.lone_cell = 2;

  handle_ptr fork(tavu_fork(src.get()));
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(fork->char_widths, &tavu::utf8_widths);
  EXPECT_EQ(fork->mode, MODE_IGNORE | SPLIT_PAIRS);
  EXPECT_EQ(fork->text, nullptr);
  EXPECT_EQ(fork->text_len, 0);
  EXPECT_EQ(fork->state.offset, 0);
  EXPECT_EQ(fork->state.word_end_cell, -1);
  EXPECT_EQ(fork->state.lone_cell, 0);
  EXPECT_EQ(tavu_get_result(fork.get()), nullptr);
  // The source goes on where it was.
  EXPECT_EQ(src->state.offset, 3);
}

// A handle with two text dictionaries and a rule file, written to a scratch
// directory that is also the temporary directory for dictionary caches.
class SharedHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    lower_ = dir_.write("lower.txt", "abcd 2 3 nr\n");
    upper_ = dir_.write("upper.txt", "wxyz 4 5 v\n");
    rules_ = dir_.write("rules.ini", "[special]\nTCP/IP\n");
  }

  // A handle with both dictionaries (upper on top) and the rules.
  tavu_handle* make_loaded() {
    tavu_handle* h = tavu_new();
    EXPECT_EQ(tavu_add_dict(h, lower_.c_str(), DICT_TEXT), 0);
    EXPECT_EQ(tavu_add_dict(h, upper_.c_str(), DICT_TEXT), 0);
    tavu_set_rule(h, rules_.c_str());
    return h;
  }

  // The attribute the handle's dictionaries give word, or "" when absent.
  static std::string lookup_attr(tavu_handle* h, const char* word) {
    tavu::word_entry* e = tavu::dict_stack_lookup(
        h->dicts, word, static_cast<int>(std::string(word).size()));
    if (e == nullptr) return "";
    std::string attr(e->attr);
    if (e->flags & tavu::ENTRY_OWNED_COPY) std::free(e);
    return attr;
  }

  scratch_dir dir_;
  std::string lower_, upper_, rules_;
  tavu_test::scoped_env tmpdir_{tavu_test::kTempDirEnv, dir_.path()};
};

TEST_F(SharedHandle, ForkSharesDictionariesAndRulesByCount) {
  tavu_handle* src = make_loaded();
  ASSERT_NE(src->dicts, nullptr);
  ASSERT_NE(src->dicts->next, nullptr);
  ASSERT_NE(src->rules, nullptr);
  tavu_handle* fork = tavu_fork(src);
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(fork->dicts, src->dicts);
  EXPECT_EQ(fork->rules, src->rules);
  EXPECT_EQ(src->dicts->ref_count, 2);
  EXPECT_EQ(src->dicts->next->ref_count, 2);
  EXPECT_EQ(src->rules->ref_count, 2);
  tavu_free(fork);
  EXPECT_EQ(src->dicts->ref_count, 1);
  EXPECT_EQ(src->dicts->next->ref_count, 1);
  EXPECT_EQ(src->rules->ref_count, 1);
  tavu_free(src);
}

TEST_F(SharedHandle, ForkAndSourceOutliveEachOtherInEitherOrder) {
  for (bool free_source_first : {true, false}) {
    SCOPED_TRACE(free_source_first ? "source first" : "fork first");
    tavu_handle* src = make_loaded();
    tavu_handle* fork = tavu_fork(src);
    ASSERT_NE(fork, nullptr);
    tavu_handle* gone = free_source_first ? src : fork;
    tavu_handle* kept = free_source_first ? fork : src;
    tavu_free(gone);

    ASSERT_NE(kept->dicts, nullptr);
    EXPECT_EQ(kept->dicts->ref_count, 1);
    EXPECT_EQ(kept->dicts->next->ref_count, 1);
    EXPECT_EQ(kept->rules->ref_count, 1);
    EXPECT_EQ(lookup_attr(kept, "abcd"), "nr");
    EXPECT_EQ(lookup_attr(kept, "wxyz"), "v");
    EXPECT_EQ(all_lists_dump(kept, "TCP/IP"), "TCP/IP/nz@0");
    tavu_free(kept);  // the sanitizer build reports anything left behind
  }
}

TEST_F(SharedHandle, NewRulesOnTheSourceLeaveTheForkItsOwn) {
  tavu_handle* src = make_loaded();
  tavu_handle* fork = tavu_fork(src);
  tavu_set_rule(src, nullptr);
  EXPECT_EQ(src->rules, nullptr);
  ASSERT_NE(fork->rules, nullptr);
  EXPECT_EQ(fork->rules->ref_count, 1);
  EXPECT_EQ(all_words(src, "TCP/IP"), "TCP / IP");
  EXPECT_EQ(all_words(fork, "TCP/IP"), "TCP/IP");
  tavu_free(src);
  tavu_free(fork);
}

TEST(Handle, SendTextRestartsAtTheNewText) {
  handle_ptr h = make_handle();
  const std::string first = "abc def ghi";
  tavu_send_text(h.get(), first.data(), static_cast<int>(first.size()));
  tavu_free_result(tavu_get_result(h.get()));
  tavu_token* t = tavu_get_result(h.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->byte_pos, 4);
  tavu_free_result(t);

  h->mode = MODE_DUALITY;
  const std::string second = "xy z";
  tavu_send_text(h.get(), second.data(), static_cast<int>(second.size()));
  EXPECT_EQ(h->state.offset, 0);
  EXPECT_EQ(h->mode, static_cast<uint32_t>(MODE_DUALITY));
  t = tavu_get_result(h.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->byte_pos, 0);
  EXPECT_EQ(t->byte_len, 2);
  tavu_free_result(t);
}

TEST(Handle, NegativeOrEmptyTextGivesNothing) {
  handle_ptr h = make_handle();
  const char text[] = "abc";
  tavu_send_text(h.get(), text, -1);
  EXPECT_EQ(h->text_len, 0);
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
  tavu_send_text(h.get(), text, 0);
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
  // A null text with a length is no text, never read.
  tavu_send_text(h.get(), nullptr, 5);
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
}

// Every exported function with a null handle: no effect, and NULL, -1 or
// 0 back. The paths name real files, so that nothing fails before the
// handle is looked at.
struct NullCase {
  const char* name;
  long (*call)(const char* dict, const char* rules);
  long want;  // the result; 0 for functions without one
};

const char kNullText[] = "ab cd";

const NullCase kNullCases[] = {
    {"tavu_free",
     [](const char*, const char*) {
       tavu_free(nullptr);
       return 0L;
     },
     0},
    {"tavu_set_charset",
     [](const char*, const char*) {
       tavu_set_charset(nullptr, "utf8");
       return 0L;
     },
     0},
    {"tavu_set_ignore",
     [](const char*, const char*) {
       tavu_set_ignore(nullptr, 1);
       return 0L;
     },
     0},
    {"tavu_set_debug",
     [](const char*, const char*) {
       tavu_set_debug(nullptr, 1);
       return 0L;
     },
     0},
    {"tavu_set_duality",
     [](const char*, const char*) {
       tavu_set_duality(nullptr, 1);
       return 0L;
     },
     0},
    {"tavu_set_multi",
     [](const char*, const char*) {
       tavu_set_multi(nullptr, SPLIT_SHORT);
       return 0L;
     },
     0},
    {"tavu_set_web",
     [](const char*, const char*) {
       tavu_set_web(nullptr, 1);
       return 0L;
     },
     0},
    {"tavu_set_new_words",
     [](const char*, const char*) {
       tavu_set_new_words(nullptr, 1);
       return 0L;
     },
     0},
    {"tavu_send_text",
     [](const char*, const char*) {
       tavu_send_text(nullptr, kNullText, 5);
       return 0L;
     },
     0},
    {"tavu_get_result",
     [](const char*, const char*) {
       return tavu_get_result(nullptr) == nullptr ? 0L : 1L;
     },
     0},
    {"tavu_add_dict text",
     [](const char* d, const char*) {
       return static_cast<long>(tavu_add_dict(nullptr, d, DICT_TEXT));
     },
     -1},
    {"tavu_add_dict replace",
     [](const char* d, const char*) {
       return static_cast<long>(
           tavu_add_dict(nullptr, d, DICT_TEXT | DICT_REPLACE));
     },
     -1},
    {"tavu_set_dict",
     [](const char* d, const char*) {
       return static_cast<long>(tavu_set_dict(nullptr, d, DICT_TEXT));
     },
     -1},
    {"tavu_set_rule",
     [](const char*, const char* r) {
       tavu_set_rule(nullptr, r);
       return 0L;
     },
     0},
    {"tavu_set_rule NULL path",
     [](const char*, const char*) {
       tavu_set_rule(nullptr, nullptr);
       return 0L;
     },
     0},
    {"tavu_get_tops",
     [](const char*, const char*) {
       return tavu_get_tops(nullptr, 5, "n") == nullptr ? 0L : 1L;
     },
     0},
    {"tavu_get_words",
     [](const char*, const char*) {
       return tavu_get_words(nullptr, "n") == nullptr ? 0L : 1L;
     },
     0},
    {"tavu_has_word",
     [](const char*, const char*) {
       return static_cast<long>(tavu_has_word(nullptr, "n"));
     },
     0},
    {"tavu_get_index_result",
     [](const char*, const char*) {
       return tavu_get_index_result(nullptr) == nullptr ? 0L : 1L;
     },
     0},
    {"tavu_get_tokens",
     [](const char*, const char*) {
       int32_t pos[4];
       tavu_token_batch b{};
       b.cap = 4;
       b.byte_pos = pos;
       return static_cast<long>(tavu_get_tokens(nullptr, &b));
     },
     -1},
    {"tavu_get_index_tokens",
     [](const char*, const char*) {
       int32_t pos[4];
       tavu_token_batch b{};
       b.cap = 4;
       b.byte_pos = pos;
       return static_cast<long>(tavu_get_index_tokens(nullptr, &b));
     },
     -1},
    {"tavu_rule_count",
     [](const char*, const char*) { return tavu_rule_count(nullptr); }, -1},
    {"tavu_add_word",
     [](const char*, const char*) {
       return static_cast<long>(tavu_add_word(nullptr, "ab", 2, 1, 1, "n"));
     },
     -1},
    {"tavu_del_word",
     [](const char*, const char*) {
       return static_cast<long>(tavu_del_word(nullptr, "ab", 2));
     },
     -1},
    {"tavu_find_word",
     [](const char*, const char*) {
       return static_cast<long>(
           tavu_find_word(nullptr, "ab", 2, nullptr, nullptr, nullptr));
     },
     -1},
};

TEST(Handle, EveryFunctionTakesANullHandle) {
  scratch_dir dir;
  const std::string dict = dir.write("words.txt", "ab 2 2 n\n");
  const std::string rules = dir.write("rules.ini", "[special]\nab\n");
  for (const NullCase& c : kNullCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, c.call(dict.c_str(), rules.c_str()));
  }
}

}  // namespace

// A handle remembers the answers its dictionary gave for single characters
// from run to run. A change of dictionaries must never serve an answer of
// the old ones: replaced (the new layer may even sit where the old one
// was), replaced by nothing, or covered by a second layer.
TEST_F(SharedHandle, RememberedCharacterAnswersFollowDictionaryChanges) {
  const std::string text = "\xE4\xB8\x80\xE4\xB8\x8D";  // two characters
  const std::string one_dict =
      dir_.write("one.txt", "\xE4\xB8\x80 2 3 aa\n\xE4\xB8\x8D 2 3 bb\n");
  const std::string other_dict =
      dir_.write("other.txt", "\xE4\xB8\x80 2 3 cc\n\xE4\xB8\x8D 2 3 dd\n");
  const std::string over_dict = dir_.write("over.txt", "\xE4\xB8\x80 2 3 ee\n");
  tavu_test::handle_ptr h = tavu_test::make_handle("utf8");
  ASSERT_EQ(0, tavu_set_dict(h.get(), one_dict.c_str(), DICT_TEXT));
  const std::string first = tavu_test::all_words_attr(h.get(), text);
  EXPECT_NE(std::string::npos, first.find("/aa")) << first;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(0, tavu_set_dict(h.get(), other_dict.c_str(), DICT_TEXT));
    std::string got = tavu_test::all_words_attr(h.get(), text);
    EXPECT_NE(std::string::npos, got.find("/cc")) << got;
    EXPECT_NE(std::string::npos, got.find("/dd")) << got;
    ASSERT_EQ(0, tavu_add_dict(h.get(), over_dict.c_str(), DICT_TEXT));
    got = tavu_test::all_words_attr(h.get(), text);
    EXPECT_NE(std::string::npos, got.find("/ee")) << got;
    EXPECT_NE(std::string::npos, got.find("/dd")) << got;
    ASSERT_EQ(0, tavu_set_dict(h.get(), one_dict.c_str(), DICT_TEXT));
    EXPECT_EQ(first, tavu_test::all_words_attr(h.get(), text));
  }
  // A dictionary that cannot be opened leaves none with DICT_REPLACE.
  EXPECT_EQ(-1, tavu_set_dict(h.get(), (dir_.path() + "/none.txt").c_str(),
                              DICT_TEXT));
  const std::string bare = tavu_test::all_words_attr(h.get(), text);
  EXPECT_EQ(std::string::npos, bare.find("/aa")) << bare;
}

// The rule section of a remembered character is remembered with it: a
// change of rule sets (another one, none, the first again) must never
// serve a section of the old set.
TEST_F(SharedHandle, RememberedRuleSectionsFollowRuleChanges) {
  const std::string text = "\xE8\x80\x81\xE7\x8E\x8B";  // "old" + a name
  const std::string dict = dir_.write(
      "chars.txt", "\xE8\x80\x81 2 3 aa\n\xE7\x8E\x8B 2 3 bb\n");
  const std::string joins = dir_.write(
      "joins.ini", "[pre]\n:type = prefix\n:attr = rp\n\xE8\x80\x81\n");
  const std::string other = dir_.write(
      "other.ini", "[pre]\n:type = prefix\n:attr = rp\n\xE7\x8E\x8B\n");
  tavu_test::handle_ptr h = tavu_test::make_handle("utf8");
  ASSERT_EQ(0, tavu_set_dict(h.get(), dict.c_str(), DICT_TEXT));
  const std::string apart = tavu_test::all_words_attr(h.get(), text);
  EXPECT_EQ(std::string::npos, apart.find("/rp")) << apart;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    tavu_set_rule(h.get(), joins.c_str());
    const std::string joined = tavu_test::all_words_attr(h.get(), text);
    EXPECT_NE(std::string::npos, joined.find("/rp")) << joined;
    tavu_set_rule(h.get(), other.c_str());
    EXPECT_EQ(apart, tavu_test::all_words_attr(h.get(), text));
    tavu_set_rule(h.get(), nullptr);
    EXPECT_EQ(apart, tavu_test::all_words_attr(h.get(), text));
  }
}

namespace {

// Every token of text[from, len) as "bytes@offset", offsets from text's
// start, the text sent from `from` on.
std::string tokens_from(tavu_handle* h, const std::string& text, size_t from) {
  std::string out;
  tavu_send_text(h, text.data() + from, static_cast<int>(text.size() - from));
  while (tavu_token* list = tavu_get_result(h)) {
    for (tavu_token* t = list; t != nullptr; t = t->next) {
      out += text.substr(from + t->byte_pos, t->byte_len) + "@" +
             std::to_string(from + t->byte_pos) + " ";
    }
    tavu_free_result(list);
  }
  return out;
}

}  // namespace

TEST(Handle, TheRestFromAResumeOffsetGivesTheTokensOfTheWhole) {
  // Random glued texts of Chinese, Latin words, numbers, marks and web
  // tokens; after every list, the rest sent from tavu_resume_offset gives
  // what the whole text gives from there.
  static const char* const kPieces[] = {
      "\xe4\xb8\xad\xe5\x9b\xbd", "\xe4\xba\xba\xe6\xb0\x91", "abc", "12",
      "3.14", "\xef\xbc\x8c", "https://t.cn/x", "@ab", "#t", "!!", "(", "a1b2",
      "\xe2\x80\xa6\xe2\x80\xa6", " ", "\xe4\xb8\xad" "ab"};
  uint32_t seed = 3;
  auto next = [&seed](uint32_t m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % m;
  };
  int resumed = 0;
  for (int round = 0; round < 60; ++round) {
    std::string text;
    for (int i = 0; i < 80; ++i) text += kPieces[next(15)];
    for (int web : {0, 1}) {
      handle_ptr h = make_handle("utf8");
      tavu_set_web(h.get(), web);
      const std::string whole = tokens_from(h.get(), text, 0);
      tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
      std::string before;
      while (tavu_token* list = tavu_get_result(h.get())) {
        for (tavu_token* t = list; t != nullptr; t = t->next) {
          before += text.substr(t->byte_pos, t->byte_len) + "@" +
                    std::to_string(t->byte_pos) + " ";
        }
        tavu_free_result(list);
        const int at = tavu_resume_offset(h.get());
        if (at < 0) continue;
        ++resumed;
        handle_ptr rest = make_handle("utf8");
        tavu_set_web(rest.get(), web);
        ASSERT_EQ(whole, before + tokens_from(rest.get(), text,
                                              static_cast<size_t>(at)))
            << "web " << web << " at " << at << " of " << text;
      }
    }
  }
  EXPECT_GT(resumed, 1000);
  EXPECT_EQ(-1, tavu_resume_offset(nullptr));
}
