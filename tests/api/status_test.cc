// SPDX-License-Identifier: MIT
// Tests of the handle's status: every load that fails names the file and
// the reason, a load that passes over lines says which, a call that loses
// words to memory says so, and a call that succeeds leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/char_width.h"
#include "store/xdb_build.h"
#include "tavu_ext.h"
#include "tests/alloc_failure.h"
#include "tests/test_util.h"

namespace {
// Every F of pattern replaced by with.
std::string replace_all(std::string pattern, const char* f,
                        const std::string& with) {
  // The search goes on after the inserted text, so a path that itself holds the searched letter is
  // not expanded again, which could otherwise loop forever. Just one character is replaced, so f
  // must be one character long, and pattern may hold that letter only where the path belongs.
  for (size_t at = 0; (at = pattern.find(f, at)) != std::string::npos;) {
    pattern.replace(at, 1, with);
    at += with.size();
  }
  return pattern;
}
}  // namespace

namespace {

using tavu_test::handle_ptr;
using tavu_test::make_handle;
using tavu_test::scratch_dir;

// Each line gives word, tf, idf and attribute. Where a length is needed, sizeof kList - 1 leaves
// out the terminating zero byte.
const char kList[] = "上海 2.0 5.0 ns\n上海市 1.0 6.0 ns\n浦东 1.0 7.0 ns\n";

// An XDB header (32 bytes) whose logical size is size.
std::string xdb_header(uint32_t size) {
  std::string h = "XDB";
  h += '\x22';
  h.append(4, '\0');                   // base
  // The length is passed because the literal holds zero bytes; built from the pointer alone, the
  // string would end after its first byte.
  h += std::string("\x01\0\0\0", 4);   // prime
  // Low byte first: 4096 is 0x1000 and becomes the bytes 00 10 00 00.
  for (int i = 0; i < 4; ++i) h += static_cast<char>((size >> (8 * i)) & 0xff);
  // 16 bytes are set by now (4 of mark, then base, prime and size of 4 each), so 16 zero bytes
  // fill the header up to 32.
  h.append(32 - h.size(), '\0');
  return h;
}

// The scratch directory is a member, so it exists before SetUp points the environment variable at
// it and is removed only after TearDown has unset the variable. Each test gets a directory of its
// own.
class Status : public ::testing::Test {
 protected:
  void SetUp() override {
    tavu_test::set_env(tavu_test::kTempDirEnv, dir_.path());
  }
  void TearDown() override { tavu_test::unset_env(tavu_test::kTempDirEnv); }
  scratch_dir dir_;
};

struct LoadCase {
  const char* name;     // file written in the scratch dir ("" none)
  const char* bytes;    // its bytes (nullptr: a directory of that name)
  size_t size;
  // -1 is no real flag: it marks a file that is not to be created, and the test then takes the
  // flags from the name's ending.
  int flags;
  int code;             // TAVU_STATUS_*
  const char* message;  // text the message holds after "PATH: "
};

TEST_F(Status, FailedDictionaryLoadsNameFileAndReason) {
  // 32 header bytes and 100 of filling make 132, while the header claims 4096; the expected
  // message quotes both numbers.
  const std::string truncated = xdb_header(4096) + std::string(100, 'x');
  const LoadCase cases[] = {
      {"missing.xdb", "", 0, -1, TAVU_STATUS_NOT_FOUND, "no such file"},
      {"folder.xdb", nullptr, 0, 0, TAVU_STATUS_NOT_REGULAR,
       "not a regular file (a directory)"},
      {"empty.xdb", "", 0, 0, TAVU_STATUS_NOT_XDB,
       "not an XDB dictionary (the file is empty)"},
      {"text.xdb", kList, sizeof kList - 1, 0, TAVU_STATUS_NOT_XDB,
       "not an XDB dictionary (no XDB header"},
      {"random.xdb", "\x93\x11\xfe\x00\x7f junk", 11, 0, TAVU_STATUS_NOT_XDB,
       "not an XDB dictionary (no XDB header"},
      {"cut.xdb", truncated.data(), truncated.size(), 0, TAVU_STATUS_DAMAGED,
       "damaged XDB dictionary (its header gives 4096 bytes, the file has "
       "132)"},
      {"missing.txt", "", 0, -1 | 0, TAVU_STATUS_NOT_FOUND, "no such file"},
      {"folder.txt", nullptr, 0, DICT_TEXT, TAVU_STATUS_NOT_REGULAR,
       "not a regular file (a directory)"},
  };
  // Each case first puts its path into the wanted state (absent, a directory or a file with given
  // bytes), then loads it with and without DICT_IN_MEMORY, expecting the same code and message
  // from both.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.path() + "/" + c.name;
    int flags = c.flags;
    if (flags == -1) {
      // Nothing is written here, so the path stays absent: missing.txt is loaded with DICT_TEXT,
      // missing.xdb with 0.
      flags = std::strstr(c.name, ".txt") != nullptr ? DICT_TEXT : 0;
    } else if (c.bytes == nullptr) {
#ifdef _WIN32
      ASSERT_EQ(0, mkdir(path.c_str()));
#else
      ASSERT_EQ(0, mkdir(path.c_str(), 0700));
#endif
    } else {
      // The explicit size matters: random.xdb has a zero byte in fourth place, where a plain C
      // string would end.
      path = dir_.write(c.name, std::string(c.bytes, c.size));
    }
    for (int in_memory = 0; in_memory < 2; ++in_memory) {
      // A fresh handle for each mode, so that the status can't be left over from the load before.
      handle_ptr h = make_handle("utf8");
      const int f = flags | (in_memory ? DICT_IN_MEMORY : 0);
      EXPECT_EQ(-1, tavu_add_dict(h.get(), path.c_str(), f));
      EXPECT_EQ(c.code, tavu_status(h.get()));
      // The message is cut to the expected length before comparing, because some cases give only
      // its beginning, such as "(no XDB header". The 2 counts the colon and blank after the path.
      EXPECT_EQ(path + ": " + c.message,
                std::string(tavu_status_message(h.get()))
                    .substr(0, path.size() + 2 + std::strlen(c.message)));
      // Codes below TAVU_STATUS_WARNING mean the call failed; a warning, as in
      // CappedCountsAreReported, is at or above it.
      EXPECT_LT(tavu_status(h.get()), TAVU_STATUS_WARNING);
      // The same through tavu_set_dict, which also starts afresh.
      EXPECT_EQ(-1, tavu_set_dict(h.get(), path.c_str(), f));
      EXPECT_EQ(c.code, tavu_status(h.get()));
    }
  }
}

#ifndef _WIN32
// /dev/zero has no end, so the load has to be refused by the kind of file; reading it to the end
// would never finish.
TEST_F(Status, DeviceAndUnreadableFile) {
  handle_ptr h = make_handle("utf8");
  EXPECT_EQ(-1, tavu_add_dict(h.get(), "/dev/zero", 0));
  EXPECT_EQ(TAVU_STATUS_NOT_REGULAR, tavu_status(h.get()));
  EXPECT_STREQ("/dev/zero: not a regular file (a device or pipe)",
               tavu_status_message(h.get()));
  if (geteuid() == 0) return;  // root reads every file
  const std::string path = dir_.write("locked.txt", kList);
  // Mode 0 takes the read right from the owner too. The file must be written before this, as it
  // can't be opened for writing afterwards.
  ASSERT_EQ(0, chmod(path.c_str(), 0));
  EXPECT_EQ(-1, tavu_add_dict(h.get(), path.c_str(), DICT_TEXT));
  EXPECT_EQ(TAVU_STATUS_UNREADABLE, tavu_status(h.get()));
  EXPECT_EQ(path + ": permission denied", tavu_status_message(h.get()));
}
#endif

// One handle goes through failures and successes in turn, so the order of the steps counts: each
// check relies on the status the step before it left.
TEST_F(Status, GoodLoadClearsWhatWasThere) {
  handle_ptr h = make_handle("utf8");
  EXPECT_EQ(TAVU_STATUS_NONE, tavu_status(h.get()));
  EXPECT_STREQ("", tavu_status_message(h.get()));
  EXPECT_EQ(-1, tavu_add_dict(h.get(), nullptr, 0));
  EXPECT_EQ(TAVU_STATUS_BAD_ARGUMENT, tavu_status(h.get()));
  EXPECT_STREQ("no file name given (NULL)", tavu_status_message(h.get()));

  // A fork starts without the source's status; the source keeps it.
  handle_ptr fork(tavu_fork(h.get()));
  // This needs the failed load above to be still recorded in the source; otherwise a copied status
  // could not be told from a fresh one.
  EXPECT_EQ(TAVU_STATUS_NONE, tavu_status(fork.get()));
  EXPECT_EQ(TAVU_STATUS_BAD_ARGUMENT, tavu_status(h.get()));

  const std::string path = dir_.write("good.txt", kList);
  // No tavu_clear_status comes before this, so the empty status below shows that the successful
  // load itself removed the old failure.
  EXPECT_EQ(0, tavu_add_dict(h.get(), path.c_str(), DICT_TEXT));
  EXPECT_EQ(TAVU_STATUS_NONE, tavu_status(h.get()));
  EXPECT_STREQ("", tavu_status_message(h.get()));

  EXPECT_EQ(-1, tavu_add_word(h.get(), "x", 1, NAN, 1.0f, "n"));
  EXPECT_EQ(TAVU_STATUS_BAD_ARGUMENT, tavu_status(h.get()));
  EXPECT_STREQ("tavu_add_word: tf or idf is not finite",
               tavu_status_message(h.get()));
  tavu_clear_status(h.get());
  EXPECT_EQ(TAVU_STATUS_NONE, tavu_status(h.get()));
  EXPECT_STREQ("", tavu_status_message(h.get()));

  tavu_token_batch batch = {};
  // The other fields are zero from the initializer, so the negative cap is the thing refused.
  batch.cap = -1;
  EXPECT_EQ(-1, tavu_get_tokens(h.get(), &batch));
  EXPECT_STREQ("tavu_get_tokens: the batch's cap is negative",
               tavu_status_message(h.get()));

  // NULL handles: nothing, and nothing crashes.
  EXPECT_EQ(TAVU_STATUS_NONE, tavu_status(nullptr));
  // The result must be an empty string and not a null pointer: EXPECT_STREQ tells the two apart.
  EXPECT_STREQ("", tavu_status_message(nullptr));
  tavu_clear_status(nullptr);
}

// A dictionary of another charset, or junk, is refused on a sample of its
// keys (an XDB through a few node reads); an empty list is a warning.
TEST_F(Status, DictionariesOfAnotherCharsetAreRefused) {
  std::string utf8, gbk;
  // 上海 市 中国 人民 北京 ... as UTF-8 and as GBK.
  const char* kUtf8[] = {"\xe4\xb8\x8a\xe6\xb5\xb7", "\xe5\xb8\x82",
                         "\xe4\xb8\xad\xe5\x9b\xbd", "\xe4\xba\xba",
                         "\xe5\x8c\x97\xe4\xba\xac", "\xe6\x96\xb0"};
  const char* kGbk[] = {"\xc9\xcf\xba\xa3", "\xca\xd0", "\xd6\xd0\xb9\xfa",
                        "\xc8\xcb", "\xb1\xb1\xbe\xa9", "\xd0\xc2"};
  // Both lists hold six words with none in ASCII, so every word speaks for or against the charset.
  for (const char* w : kUtf8) utf8 += std::string(w) + " 1 1 n\n";
  for (const char* w : kGbk) gbk += std::string(w) + " 1 1 n\n";
  const std::string u = dir_.write("u.txt", utf8);
  const std::string g = dir_.write("g.txt", gbk);
  std::string junk;
  for (int i = 0; i < 3000; ++i) {
    // The bytes are the same on every run. As 251 is prime, the values go through 1 to 251 once in
    // each 251 steps, so there is no zero byte, and a newline (10) turns up once per round to
    // break the junk into lines.
    junk += static_cast<char>((i * 7919 + 13) % 251 + 1);
  }
  const std::string j = dir_.write("junk.txt", junk);
  const std::string e = dir_.write("empty.txt", "; nothing here\n\n");
  const std::string ux = dir_.path() + "/u.xdb";
  // Three of the cases below load u.xdb, so the test stops here if it could not be built.
  ASSERT_EQ(tavu::xdb_build_status::done,
            tavu::xdb_build_from_text(u.c_str(), &tavu::utf8_widths,
                                      ux.c_str())
                .status);
  struct {
    const char* charset;
    std::string path;
    int flags;
    int code;
  } cases[] = {
      {"utf8", u, DICT_TEXT, TAVU_STATUS_NONE},
      {"gbk", g, DICT_TEXT, TAVU_STATUS_NONE},
      {"utf8", g, DICT_TEXT, TAVU_STATUS_WRONG_CHARSET},
      {"gbk", u, DICT_TEXT, TAVU_STATUS_WRONG_CHARSET},
      {"utf8", j, DICT_TEXT, TAVU_STATUS_WRONG_CHARSET},
      {"utf8", ux, 0, TAVU_STATUS_NONE},
      {"utf8", ux, DICT_IN_MEMORY, TAVU_STATUS_NONE},
      {"big5", ux, 0, TAVU_STATUS_WRONG_CHARSET},
      {"utf8", e, DICT_TEXT, TAVU_STATUS_NO_WORDS},
  };
  for (const auto& c : cases) {
    // The parentheses make a std::string first; adding the literal straight to the charset pointer
    // would not compile.
    SCOPED_TRACE(c.charset + (" " + c.path));
    // The charset is set before the load, since the words are checked against it while loading.
    handle_ptr h = make_handle(c.charset);
    const int rc = tavu_add_dict(h.get(), c.path.c_str(), c.flags);
    EXPECT_EQ(c.code, tavu_status(h.get())) << tavu_status_message(h.get());
    // Only the wrong charset fails the call. The empty list gives TAVU_STATUS_NO_WORDS but still
    // returns 0.
    EXPECT_EQ(c.code == TAVU_STATUS_WRONG_CHARSET ? -1 : 0, rc);
  }
  handle_ptr h = make_handle("utf8");
  // All six GBK words are invalid as UTF-8, hence the "6 of the 6" in the message.
  EXPECT_EQ(-1, tavu_add_dict(h.get(), g.c_str(), DICT_TEXT));
  EXPECT_EQ(g + ": not a dictionary of UTF-8 words (6 of the 6 sampled words "
                "that are not ASCII are not valid UTF-8; set the charset "
                "before loading, or use the dictionary of this charset)",
            tavu_status_message(h.get()));
}

struct RuleCase {
  const char* name;
  const char* text;    // nullptr: a directory
  int code;
  const char* message;  // after "PATH"
  // -1 when the file could not be read at all, 0 when it was read but held no rule.
  long rule_count;      // tavu_rule_count afterwards
  const char* details;  // tavu_status_details, F standing for the path
};

TEST_F(Status, RuleFilesSayWhatTheyPassedOver) {
  const RuleCase cases[] = {
      {"good.ini", "[attrs]\nn+v=2\n", TAVU_STATUS_NONE, "", 1, nullptr},
      {"typo.ini",
       "[attrs]\nn+v=2\nn+v\n[pre]\n:type = prefix\n:tff = 1\n第\n",
       TAVU_STATUS_RULE_LINES_SKIPPED,
       ":3: not an attribute pair line A+B=N: \"n+v\" (2 lines "
       "passed over or misread in all)",
       2,
       "F:3: not an attribute pair line A+B=N: \"n+v\"\n"
       "F:6: unknown setting (known: line, tf, idf, attr, znum, type, "
       "include, exclude, web, new_words, numbers): \":tff = 1\"\n"},
      {"passwd.ini", "root:x:0:0:root:/root:/bin/bash\nbin:x:1:1::/:\n",
       TAVU_STATUS_NO_RULE,
       ": holds no rule (2 lines passed over; the first, line 1: outside "
       "any section (no usable [header] before it))",
       0,
       "F:1: outside any section (no usable [header] before it): "
       "\"root:x:0:0:root:/root:/bin/bash\"\n"
       "F:2: outside any section (no usable [header] before it): "
       "\"bin:x:1:1::/:\"\n"},
      {"empty.ini", "", TAVU_STATUS_NO_RULE,
       ": holds no rule (no section, no setting)", 0, nullptr},
      {"folder.ini", nullptr, TAVU_STATUS_NOT_REGULAR,
       ": not a regular file (a directory)", -1, nullptr},
      {"missing.ini", "", TAVU_STATUS_NOT_FOUND, ": no such file", -1,
       nullptr},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.path() + "/" + c.name;
    if (c.text == nullptr) {
#ifdef _WIN32
      ASSERT_EQ(0, mkdir(path.c_str()));
#else
      ASSERT_EQ(0, mkdir(path.c_str(), 0700));
#endif
    } else if (std::strcmp(c.name, "missing.ini") != 0) {
      // missing.ini is told by its name, because its text is "" just like that of empty.ini, which
      // does have to exist.
      path = dir_.write(c.name, c.text);
    }
    handle_ptr h = make_handle("utf8");
    tavu_add_dict(h.get(), nullptr, 0);  // a stale failure to clear
    tavu_set_rule(h.get(), path.c_str());
    // For good.ini, TAVU_STATUS_NONE also shows that the call removed the failure planted just
    // before.
    EXPECT_EQ(c.code, tavu_status(h.get()));
    EXPECT_EQ(c.code == TAVU_STATUS_NONE ? "" : path + c.message,
              tavu_status_message(h.get()));
    // Skipped lines don't cost the rest of the file: typo.ini still counts 2 rules although two of
    // its lines are reported.
    EXPECT_EQ(c.rule_count, tavu_rule_count(h.get()));
    EXPECT_EQ(c.details == nullptr ? std::string()
                                   : replace_all(c.details, "F",
                                                            path),
              tavu_status_details(h.get()));
  }
}

TEST_F(Status, CappedCountsAreReported) {
  handle_ptr h = make_handle("utf8");
  std::string text;
  // 70000 is above 65535, the highest value the occurrences field reports here, so the field and
  // the full count must differ.
  for (int i = 0; i < 70000; ++i) text += "ab ";
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  tavu_word_stat* tops = tavu_get_tops(h.get(), 1, nullptr);
  ASSERT_NE(nullptr, tops);
  EXPECT_EQ(65535, tops->occurrences);
  EXPECT_EQ(70000u, tavu_word_stat_count(tops));  // the full count
  tavu_word_stat* words = tavu_get_words(h.get(), nullptr);
  ASSERT_NE(nullptr, words);
  EXPECT_EQ(65535, words->occurrences);
  EXPECT_EQ(70000u, tavu_word_stat_count(words));
  // The list from tavu_get_words is released with tavu_free_tops as well. Both lists are separate
  // and each needs its own call.
  tavu_free_tops(words);
  EXPECT_EQ(0u, tavu_word_stat_count(nullptr));
  EXPECT_EQ(TAVU_STATUS_STATS_CAPPED, tavu_status(h.get()));
  // The lists were delivered, only with a capped count, so this is a warning and not a failure.
  EXPECT_GE(tavu_status(h.get()), TAVU_STATUS_WARNING);
  EXPECT_NE(nullptr, std::strstr(tavu_status_message(h.get()),
                                 "\"ab\" reached 65535"));
  tavu_free_tops(tops);

  // The handle is used again with a word seen just twice; without clearing, the old warning could
  // be mistaken for one from this text.
  tavu_clear_status(h.get());
  text = "ab cd ab";
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  tops = tavu_get_tops(h.get(), 0, nullptr);
  EXPECT_EQ(TAVU_STATUS_NONE, tavu_status(h.get()));
  tavu_free_tops(tops);
}

#ifdef TAVU_TEST_ALLOC_HOOK
// The index list of text with allocation fail_at failing, as
// "word word ..."; *code is the status afterwards.
std::string index_words(tavu_handle* h, const std::string& text, int fail_at,
                        int* code) {
  // Clearing first makes the code handed back belong to this run alone.
  tavu_clear_status(h);
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  // Armed only after tavu_send_text, so the count covers the fetching of index lists. With -1 no
  // allocation is made to fail.
  g_allocs_before_failure = fail_at;
  tavu_token* lists[64];
  int n = 0;
  while (n < 64 && (lists[n] = tavu_get_index_result(h)) != nullptr) ++n;
  // Disarmed before the output string is built, or the test's own allocations could be the ones to
  // fail.
  g_allocs_before_failure = -1;
  *code = tavu_status(h);
  std::string out;
  for (int i = 0; i < n; ++i) {
    for (tavu_token* t = lists[i]; t != nullptr; t = t->next) {
      // Tokens hold positions, not text, so the word is cut out of the caller's text, which must
      // be the one that was sent.
      out += text.substr(t->byte_pos, t->byte_len) + " ";
    }
    tavu_free_result(lists[i]);
  }
  return out;
}

// Whatever allocation fails, a list that lacks words comes with a status
// that says so.
TEST_F(Status, IndexWordsLostToMemoryAreReported) {
  const std::string path = dir_.write(
      "index.txt",
      "上海 2.0 5.0 ns\n上海市 1.0 6.0 ns\n浦东 1.0 7.0 ns\n"
      "新区 1.0 4.0 n\n浦东新区 1.0 8.0 ns\n上海市浦东新区 3.0 9.0 ns\n");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "上海市浦东新区 ";
  int code;
  std::string whole;
  {
    // A run without failures gives the full list that the runs below are compared with.
    handle_ptr h = make_handle("utf8");
    ASSERT_EQ(0, tavu_add_dict(h.get(), path.c_str(), DICT_TEXT));
    whole = index_words(h.get(), text, -1, &code);
    ASSERT_EQ(TAVU_STATUS_NONE, code);
  }
  int reported = 0;
  // Each round fails a different allocation, from 0 to 59, so that the failure falls at different
  // points of the work.
  for (int k = 0; k < 60; ++k) {
    SCOPED_TRACE(k);
    // A new handle each round keeps memory and state of earlier rounds out, and the dictionary is
    // loaded before the failure is armed.
    handle_ptr h = make_handle("utf8");
    ASSERT_EQ(0, tavu_add_dict(h.get(), path.c_str(), DICT_TEXT));
    g_failed_an_allocation = false;
    const std::string got = index_words(h.get(), text, k, &code);
    // A status is demanded only if the words differ: a failure that was never reached, or that
    // cost no word, need not be reported.
    if (got != whole) {
      EXPECT_EQ(TAVU_STATUS_INCOMPLETE, code) << got;
      EXPECT_NE(nullptr, std::strstr(tavu_status_message(h.get()),
                                     "out of memory"));
      ++reported;
    }
  }
  // Without this the test would also pass if no failure had ever shortened a list and the checks
  // in the loop had never run.
  EXPECT_GT(reported, 0);  // the test did make some list short
}
#endif

}  // namespace
