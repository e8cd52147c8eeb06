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

// A text and a word list that show every setting of a handle: UTF-8
// characters (cut by the double-byte table otherwise), lone characters of
// the list (duality pairs them), a long word holding shorter ones (the
// splitting settings), punctuation and an unknown single character (ignore
// drops them), and TCP/IP (one token only by rules).
const char kText[] = "我爱你, 中华人民共和国 TCP/IP 的 x";
const char kWords[] =
    "我 1 1 r\n爱 1 1 v\n你 1 1 r\n中华人民共和国 5 5 ns\n中华 3 3 ns\n"
    "人民 4 4 n\n共和国 3 3 n\n共和 2 2 n\n北京 1 1 ns\n";

// Handles over kWords, read in UTF-8; the scratch directory is also the
// temporary one, for the list's cache.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { words_ = dir_.write("words.txt", kWords); }

  // A new UTF-8 handle with kWords, put into the settings by set (when not
  // null).
  handle_ptr with(void (*set)(tavu_handle*)) {
    handle_ptr h = make_handle("utf8");
    EXPECT_EQ(0, tavu_set_dict(h.get(), words_.c_str(), DICT_TEXT));
    if (set != nullptr) set(h.get());
    return h;
  }

  std::string tokens(void (*set)(tavu_handle*)) {
    return all_lists_dump(with(set).get(), kText);
  }

  scratch_dir dir_;
  std::string words_;
  tavu_test::scoped_env tmpdir_{tavu_test::kTempDirEnv, dir_.path()};
};

TEST_F(Settings, ANewHandleHasTheDocumentedDefaults) {
  handle_ptr h = make_handle();
  ASSERT_NE(h, nullptr);
  // No text.
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
  EXPECT_EQ(tavu_get_index_result(h.get()), nullptr);
  // No rules, no dictionary, nothing wrong.
  EXPECT_EQ(tavu_rule_count(h.get()), -1);
  EXPECT_EQ(tavu_find_word(h.get(), "ab", 2, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(tavu_status(h.get()), TAVU_STATUS_NONE);
  EXPECT_EQ(all_words(h.get(), "TCP/IP"), "TCP / IP");
  // The double-byte charset and every setting off: the tokens of a handle
  // given exactly that (a UTF-8 list is refused by such a handle).
  const std::string defaults = all_lists_dump(h.get(), kText);
  handle_ptr off = make_handle("gbk");
  tavu_set_ignore(off.get(), 0);
  tavu_set_duality(off.get(), 0);
  tavu_set_multi(off.get(), 0);
  tavu_set_web(off.get(), 0);
  tavu_set_new_words(off.get(), 0);
  EXPECT_EQ(defaults, all_lists_dump(off.get(), kText));
  EXPECT_NE(defaults, all_lists_dump(make_handle("utf8").get(), kText));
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
    handle_ptr same = make_handle(c.utf8 ? "utf8" : "gbk");
    EXPECT_EQ(all_lists_dump(same.get(), kText),
              all_lists_dump(h.get(), kText));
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

// The on/off settings; debug changes nothing.
struct SetterCase {
  void (*set)(tavu_handle*, int);
  const char* name;
  bool shows;  // whether the tokens of kText tell on from off
};
const SetterCase kSetters[] = {
    {&tavu_set_ignore, "ignore", true},
    {&tavu_set_duality, "duality", true},
    {&tavu_set_debug, "debug", false},
};

// Every character inside words also returned: a setting of another call,
// which the on/off settings leave alone.
void all_chars(tavu_handle* h) { tavu_set_multi(h, SPLIT_ALL_CHARS); }

TEST_F(Settings, OnOffSettersTakeOnlyZeroAndOne) {
  const std::string off = tokens(&all_chars);
  for (const SetterCase& s : kSetters) {
    SCOPED_TRACE(s.name);
    handle_ptr on_handle = with(&all_chars);
    s.set(on_handle.get(), 1);
    const std::string on = all_lists_dump(on_handle.get(), kText);
    if (s.shows) {
      EXPECT_NE(off, on);
    } else {
      EXPECT_EQ(off, on);
    }
    // 1 sets and 0 clears; any other value leaves the setting as it is.
    const struct {
      int value;
      const std::string& want;
    } steps[] = {{1, on}, {2, on}, {-1, on}, {0, off}, {2, off}, {-1, off}};
    handle_ptr h = with(&all_chars);
    for (const auto& step : steps) {
      SCOPED_TRACE(step.value);
      s.set(h.get(), step.value);
      EXPECT_EQ(step.want, all_lists_dump(h.get(), kText));
    }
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
    // Unnamed bits of the mask are managed too (and change no token).
    {0x80000 | SPLIT_PAIRS, 0x40000, 0x40000},
    {MODE_IGNORE, SPLIT_MASK, MODE_IGNORE | SPLIT_MASK},
};

// Puts h into mode through the calls that set it: the bits of SPLIT_MASK
// with tavu_set_multi, the others with their own setters.
void put_mode(tavu_handle* h, uint32_t mode) {
  if (mode & SPLIT_MASK) {
    tavu_set_multi(h, static_cast<int>(mode & SPLIT_MASK));
  }
  if (mode & MODE_IGNORE) tavu_set_ignore(h, 1);
  if (mode & MODE_DEBUG) tavu_set_debug(h, 1);
  if (mode & MODE_DUALITY) tavu_set_duality(h, 1);
}

// After tavu_set_multi a handle segments as one put into the mode the call
// leaves, and no longer as it did before.
TEST_F(Settings, SetMultiReplacesTheSplittingBits) {
  for (const MultiCase& c : kMultiCases) {
    SCOPED_TRACE(c.arg);
    handle_ptr h = with(nullptr);
    put_mode(h.get(), c.before);
    const std::string before = all_lists_dump(h.get(), kText);
    tavu_set_multi(h.get(), c.arg);
    const std::string got = all_lists_dump(h.get(), kText);
    handle_ptr want = with(nullptr);
    put_mode(want.get(), c.after);
    EXPECT_EQ(all_lists_dump(want.get(), kText), got);
    EXPECT_NE(before, got);
  }
}

TEST(Handle, ForkOfNullIsAPlainHandle) {
  handle_ptr h(tavu_fork(nullptr));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
  EXPECT_EQ(tavu_rule_count(h.get()), -1);
  EXPECT_EQ(all_lists_dump(make_handle().get(), kText),
            all_lists_dump(h.get(), kText));
  EXPECT_EQ(all_lists_dump(h.get(), "ab (c"), "ab/en@0 | (/un@3 | c/en@4");
}

// The lists of text, each as dump_list writes it.
std::vector<std::string> lists_of(tavu_handle* h, const std::string& text) {
  std::vector<std::string> out;
  for (const tavu_test::list_trace& l : tavu_test::trace_lists(h, text)) {
    out.push_back(l.dump);
  }
  return out;
}

// The source's settings: ignore, duality and character pairs.
void source_settings(tavu_handle* h) {
  tavu_set_ignore(h, 1);
  tavu_set_duality(h, 1);
  tavu_set_multi(h, SPLIT_PAIRS);
}

TEST_F(Settings, ForkCopiesSettingsButNotTheText) {
  // The source is past 北京, a word that ends its run: the duality state
  // it leaves would pair the third character of the next run (我) with
  // the one before it as well.
  const std::string text = "北京 猫狗我爱, 中华人民共和国";
  handle_ptr src = with(&source_settings);
  tavu_send_text(src.get(), text.data(), static_cast<int>(text.size()));
  tavu_free_result(tavu_get_result(src.get()));

  handle_ptr fork(tavu_fork(src.get()));
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(tavu_get_result(fork.get()), nullptr) << "no text";
  // Given a text, the fork starts afresh: the lists of a new handle of the
  // source's settings.
  const std::string next = "猫狗我爱, 中华人民共和国";
  const std::vector<std::string> fresh =
      lists_of(with(&source_settings).get(), next);
  EXPECT_NE(fresh, lists_of(with(nullptr).get(), next));
  EXPECT_EQ(fresh, lists_of(fork.get(), next));
  // The source goes on where it was: the rest of the lists of the text.
  const std::vector<std::string> whole =
      lists_of(with(&source_settings).get(), text);
  ASSERT_GE(whole.size(), 3u);
  std::vector<std::string> rest;
  while (tavu_token* list = tavu_get_result(src.get())) {
    rest.push_back(tavu_test::dump_list(text, list));
    tavu_free_result(list);
  }
  EXPECT_EQ(std::vector<std::string>(whole.begin() + 1, whole.end()), rest);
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
    tavu::word_entry e;
    if (!tavu::dict_stack_find(h->dicts, word,
                               static_cast<int>(std::string(word).size()),
                               &e)) {
      return "";
    }
    return std::string(e.attr, strnlen(e.attr, sizeof e.attr));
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

  // A setting made in between stays; the new text starts at its first byte.
  tavu_set_ignore(h.get(), 1);
  const std::string second = "xy, z";
  tavu_send_text(h.get(), second.data(), static_cast<int>(second.size()));
  t = tavu_get_result(h.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->byte_pos, 0);
  EXPECT_EQ(t->byte_len, 2);
  tavu_free_result(t);
  t = tavu_get_result(h.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->byte_pos, 4) << "the comma dropped";
  tavu_free_result(t);
}

TEST(Handle, NegativeOrEmptyTextGivesNothing) {
  handle_ptr h = make_handle();
  const char text[] = "abc";
  tavu_send_text(h.get(), text, -1);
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
