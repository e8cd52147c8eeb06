// SPDX-License-Identifier: MIT
// Tests of the result driver: blanks, line breaks and delimiters, short
// letter/digit runs, the cutting of runs (the 127-character bound, letters
// and digits inside multi-byte runs, characters cut off by the end of the
// text) and the token list.
#include "segment/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include "api/handle.h"
#include "tavu_ext.h"
#include "segment/token_block.h"
#include "segment/token_sink.h"
#include "tests/alloc_failure.h"
#include "tests/test_util.h"

namespace {

using tavu_test::all_lists;
using tavu_test::all_lists_dump;
using tavu_test::handle_ptr;
using tavu_test::list_trace;
using tavu_test::make_handle;
using tavu_test::token_view;
using tavu_test::trace_lists;

// ln(n) * 2.5 rounded once to a float, as the library must store it.
float weight_of(int n) {
  return static_cast<float>(std::log(static_cast<double>(n)) * 2.5);
}

struct DriverCase {
  const char* text;
  uint32_t mode;
  const char* want;  // all_lists_dump: lists separated by " | "
};
const DriverCase kDriverCases[] = {
    {"abc", 0, "abc/en@0"},
    {"  \r\n x", 0, "\r/un@2 | \n/un@3 | x/en@5"},
    {"(a)", 0, "(/un@0 | a/en@1 | )/un@2"},
    {"(a)", MODE_IGNORE, "a/en@1"},
    {"a\nb", MODE_IGNORE, "a/en@0 | \n/un@1 | b/en@2"},
    {"\r\n", MODE_IGNORE, "\r/un@0 | \n/un@1"},
    {"\"x\" [y] {z} :", 0,
     "\"/un@0 | x/en@1 | \"/un@2 | [/un@4 | y/en@5 | ]/un@6 | {/un@8 | "
     "z/en@9 | }/un@10 | :/un@12"},
    // Under MODE_IGNORE a delimiter starts an other run and forms no token;
    // the call goes on with the next run.
    {"a ((( b", MODE_IGNORE, "a/en@0 | b/en@6"},
    {"a ,,, b", MODE_IGNORE, "a/en@0 | b/en@6"},
    {"((", MODE_IGNORE, ""},
    {"ab(cd", 0, "ab/en@0 | (/un@2 | cd/en@3"},
    {"abc   ", 0, "abc/en@0"},
    {"   ", 0, ""},
    {"", 0, ""},
    // Letters and digits in groups give the groups only.
    {"abc123", 0, "abc/en@0 123/en@3"},
    {"ab12", 0, "ab/en@0 12/en@2"},
    {"abc123", SPLIT_PAIRS, "abc/en@0 123/en@3"},
    // Without both kinds of group the run is one token.
    {"a1", SPLIT_PAIRS, "a1/en@0"},
    {"abc1", 0, "abc1/en@0"},
    {"a1b", 0, "a1b/en@0"},
    {"a1b", SPLIT_PAIRS, "a1b/en@0 a1/en@0 1b/en@1"},
    {"a1b2", SPLIT_PAIRS, "a1b2/en@0 a1/en@0 1b/en@1 b2/en@2"},
    // Only a letter right after a letter, or a digit right after a digit,
    // makes a pair.
    {"1a22", 0, "1a22/en@0"},
    {"ab1c", 0, "ab1c/en@0"},
    {"a12", SPLIT_PAIRS, "a12/en@0 12/en@1"},
    {"12a", SPLIT_PAIRS, "12a/en@0 12/en@0"},
    {"abc1", SPLIT_PAIRS, "abc1/en@0 abc/en@0"},
    {"model4x", SPLIT_PAIRS, "model4x/en@0 model/en@0 model4/en@0 4x/en@5"},
    {"abc", SPLIT_PAIRS, "abc/en@0"},
    // Mixed single-byte runs go to the Latin-run segmenter in one piece.
    {"a,b", 0, "a/en@0 ,/un@1 b/en@2"},
    {"a,b", MODE_IGNORE, "a/en@0 b/en@2"},
    // Single bytes that are not ASCII (width 1 in the double-byte table).
    {"\x80 \xFF", 0, "\x80/un@0 | \xFF/un@2"},
    {"a\x80", 0, "a/en@0 \x80/un@1"},
};

TEST(Driver, CutsBlanksDelimitersAndShortRuns) {
  for (const DriverCase& c : kDriverCases) {
    SCOPED_TRACE(c.text);
    handle_ptr h = make_handle();
    h->mode = c.mode;
    EXPECT_EQ(all_lists_dump(h.get(), c.text), c.want);
  }
}

TEST(Driver, WeightsAreLogOfLengthInFloat) {
  handle_ptr h = make_handle();
  std::vector<std::vector<token_view>> lists =
      all_lists(h.get(), "abc ab x " + std::string(32, 'q'));
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[0][0].idf, weight_of(3));
  EXPECT_NEAR(lists[0][0].idf, 2.746531, 1e-6);
  EXPECT_NEAR(lists[1][0].idf, 1.732868, 1e-6);
  EXPECT_EQ(lists[2][0].idf, 0.0f);
  ASSERT_EQ(lists[3].size(), 1u);
  EXPECT_EQ(lists[3][0].len, 32);
  EXPECT_EQ(lists[3][0].idf, weight_of(32));
  EXPECT_NEAR(lists[3][0].idf, 8.664340, 1e-6);
  EXPECT_EQ(lists[3][0].attr, "en");
}

TEST(Driver, LineBreaksAndDelimitersWeighNothing) {
  handle_ptr h = make_handle();
  for (const auto& list : all_lists(h.get(), " \n(x)")) {
    for (const token_view& t : list) {
      if (t.attr == "un") {
        EXPECT_EQ(t.idf, 0.0f) << t.text;
      }
    }
  }
}

TEST(Driver, LongLetterRunsGoToTheLatinSegmenter) {
  handle_ptr h = make_handle();
  // 33 letters are one Latin word; 40 are cut at 33, in one list.
  EXPECT_EQ(all_lists_dump(h.get(), std::string(33, 'a')),
            std::string(33, 'a') + "/en@0");
  std::vector<std::vector<token_view>> lists =
      all_lists(h.get(), std::string(40, 'a'));
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 2u);
  EXPECT_EQ(lists[0][0].len, 33);
  EXPECT_EQ(lists[0][1].pos, 33);
  EXPECT_EQ(lists[0][1].len, 7);
}

TEST(Driver, RunsHoldAtMost127Characters) {
  handle_ptr h = make_handle();
  std::vector<list_trace> lists = trace_lists(h.get(), std::string(300, 'a'));
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].offset_after, 127);
  EXPECT_EQ(lists[1].offset_after, 254);
  EXPECT_EQ(lists[2].offset_after, 300);
  std::vector<std::vector<token_view>> tokens =
      all_lists(h.get(), std::string(300, 'a'));
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].front().pos, 0);
  EXPECT_EQ(tokens[1].front().pos, 127);
  EXPECT_EQ(tokens[2].front().pos, 254);
  ASSERT_EQ(tokens[2].size(), 2u);
  EXPECT_EQ(tokens[2][0].len, 33);
  EXPECT_EQ(tokens[2][1].len, 13);
}

TEST(Driver, AnOtherRunIsCutAt127Bytes) {
  handle_ptr h = make_handle();
  tavu_set_ignore(h.get(), 1);
  // 126 commas, then "ab": the run breaks before b, the 128th character.
  const std::string text = std::string(126, ',') + "ab";
  EXPECT_EQ(all_lists_dump(h.get(), text), "a/en@126 | b/en@127");
}

TEST(Driver, AfterTheEndEveryCallReturnsNull) {
  handle_ptr h = make_handle();
  const std::string text = "ab  ";
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  tavu_free_result(tavu_get_result(h.get()));
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
  // The blank rest without a line break leaves the offset where it was.
  EXPECT_EQ(h->state.offset, 2);
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
}

TEST(Driver, AppendTokenBuildsTheListInOrder) {
  tavu::token_block* blocks = nullptr;
  tavu::token_sink out{nullptr, nullptr, &blocks};
  ASSERT_TRUE(tavu::append_token(&out, 4, 1.5f, 2, "n"));
  ASSERT_TRUE(tavu::append_token(&out, 6, 0.0f, 300, "nrx"));
  ASSERT_TRUE(tavu::append_token(&out, 8, 2.0f, 1, ""));
  tavu_token* list = out.head;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->byte_pos, 4);
  EXPECT_EQ(list->idf, 1.5f);
  EXPECT_EQ(list->byte_len, 2);
  EXPECT_EQ(std::string(list->attr, 3), std::string("n\0\0", 3));
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->byte_len, 300 & 0xFF);
  EXPECT_EQ(std::string(list->next->attr, 3), std::string("nr\0", 3));
  ASSERT_NE(list->next->next, nullptr);
  EXPECT_EQ(std::string(list->next->next->attr, 3), std::string(3, '\0'));
  EXPECT_EQ(list->next->next->next, nullptr);
  EXPECT_EQ(out.tail, list->next->next);
  // Dropping after the first token leaves it alone, as head and tail.
  tavu::drop_tokens_after(&out, list);
  EXPECT_EQ(out.head, list);
  EXPECT_EQ(out.tail, list);
  EXPECT_EQ(list->next, nullptr);
  tavu::drop_tokens_after(&out, nullptr);
  EXPECT_EQ(out.head, nullptr);
  EXPECT_EQ(out.tail, nullptr);
  tavu::token_list_free(nullptr);
  tavu::token_block_drop(blocks);
}

// Run cutting around multi-byte characters. The tokens of a multi-byte run
// come from the CJK engine and are not checked here; what is checked is
// where each run ends (the offset after the call) and the exact lists of
// the single-byte runs around it.
struct RunCase {
  const char* name;
  std::string text;
  // Expected lists in order: "*" is a multi-byte run, which may give one
  // list or none; any other string is an exact all_lists_dump list.
  std::vector<list_trace> want;
};

// Two-byte characters of the double-byte table.
const std::string kDb = "\xB0\xA1";
const std::string kDb2 = "\xD6\xD0";

std::vector<RunCase> double_byte_cases() {
  return {
      {"letter then character", "a" + kDb + " x", {{"*", 3}, {"x/en@4", 5}}},
      {"two letters then character", "ab" + kDb + kDb2, {{"*", 6}}},
      {"three letters stand alone",
       "abc" + kDb + " x",
       {{"abc/en@0", 3}, {"*", 5}, {"x/en@6", 7}}},
      {"two letters inside",
       kDb + "ab" + kDb2 + " x",
       {{"*", 6}, {"x/en@7", 8}}},
      {"letter and digit inside", kDb + "a1" + kDb2, {{"*", 6}}},
      {"three letters end the run",
       kDb + "abc" + kDb2,
       {{"*", 2}, {"abc/en@2", 5}, {"*", 7}}},
      {"comma keeps the letter out",
       kDb + "a,",
       {{"*", 2}, {"a/en@2 ,/un@3", 4}}},
      {"delimiter keeps the letter out",
       kDb + "a(",
       {{"*", 2}, {"a/en@2", 3}, {"(/un@3", 4}}},
      {"hyphen keeps the letter out", kDb + "a-b", {{"*", 2}, {"a-b/en@2", 5}}},
      {"end of text closes the piece", kDb + "ab", {{"*", 4}}},
      {"blank closes the piece", kDb + "a x", {{"*", 3}, {"x/en@4", 5}}},
      {"other run ends before a character",
       "a," + kDb,
       {{"a/en@0 ,/un@1", 2}, {"*", 4}}},
      {"other single byte ends the run",
       kDb + "\x80",
       {{"*", 2}, {"\x80/un@2", 3}}},
      {"126 characters and a piece",
       [] {
         std::string t;
         for (int i = 0; i < 126; ++i) t += kDb;
         return t + "ab x";
       }(),
       {{"*", 254}, {"x/en@255", 256}}},
      {"127 characters, the piece is the 128th",
       [] {
         std::string t;
         for (int i = 0; i < 127; ++i) t += kDb;
         return t + "ab x";
       }(),
       {{"*", 254}, {"ab/en@254", 256}, {"x/en@257", 258}}},
      {"128 characters",
       [] {
         std::string t;
         for (int i = 0; i < 128; ++i) t += kDb;
         return t + " x";
       }(),
       {{"*", 254}, {"*", 256}, {"x/en@257", 258}}},
      // A character cut off by the end of the text is left out; inside a
      // run it moves the offset to the end of the text.
      {"cut off after letters", "abc\xB0", {{"abc/en@0", 3}}},
      {"cut off inside a run", kDb + "\xB0", {{"*", 3}}},
      {"cut off after one letter", "a\xB0", {{"*", 2}}},
      {"cut off alone", "\xB0", {}},
  };
}

// Matches the trace of a pass against the expected lists.
void expect_runs(const std::vector<list_trace>& got,
                 const std::vector<list_trace>& want) {
  size_t g = 0;
  for (const list_trace& w : want) {
    if (w.dump == "*") {
      if (g < got.size() && got[g].offset_after == w.offset_after) ++g;
      continue;
    }
    ASSERT_LT(g, got.size()) << "missing list " << w.dump;
    EXPECT_EQ(got[g].dump, w.dump);
    EXPECT_EQ(got[g].offset_after, w.offset_after) << w.dump;
    ++g;
  }
  EXPECT_EQ(g, got.size()) << "unexpected list " << got[g].dump << " ending at "
                           << got[g].offset_after;
}

TEST(Driver, CutsRunsAroundDoubleByteCharacters) {
  for (const RunCase& c : double_byte_cases()) {
    SCOPED_TRACE(c.name);
    handle_ptr h = make_handle();
    expect_runs(trace_lists(h.get(), c.text), c.want);
  }
}

TEST(Driver, CutsRunsAroundUtf8Characters) {
  const std::string zhong = "\xE4\xB8\xAD";
  const std::vector<RunCase> cases = {
      {"letters before", "ab" + zhong + " x", {{"*", 5}, {"x/en@6", 7}}},
      {"letters after", zhong + "xyz", {{"*", 3}, {"xyz/en@3", 6}}},
      {"continuation byte alone", "\x80 a", {{"\x80/un@0", 1}, {"a/en@2", 3}}},
      {"cut off", "ab \xE4\xB8", {{"ab/en@0", 2}}},
      {"cut off inside", zhong + "\xE4\xB8", {{"*", 5}}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    handle_ptr h = make_handle("utf8");
    expect_runs(trace_lists(h.get(), c.text), c.want);
  }
}

// Chinese text with ASCII in it, as it comes: where each run ends and what
// the single-byte runs give, under a mode.
struct Utf8TextCase {
  const char* name;
  std::string text;
  uint32_t mode;
  std::vector<list_trace> want;
};

TEST(Driver, CutsMixedChineseAndAsciiText) {
  const std::string di = "\xE7\xAC\xAC";                   // di, ordinal prefix
  const std::string jie = "\xE5\xB1\x8A";                  // jie, session
  const std::string shouji = "\xE6\x89\x8B\xE6\x9C\xBA";   // shouji, phone
  const std::string nian = "\xE5\xB9\xB4";                 // nian, year
  const std::string chengxu = "\xE7\xA8\x8B\xE5\xBA\x8F";  // chengxu
  const std::string de = "\xE7\x9A\x84";                   // de
  const std::string bei = "\xE5\x80\x8D";                  // bei, times
  const std::string jiekou = "\xE6\x8E\xA5\xE5\x8F\xA3";   // jiekou, port
  const std::string jiage = "\xE4\xBB\xB7\xE6\xA0\xBC";    // jiage, price
  const std::string yuan = "\xE5\x85\x83";                 // yuan
  const std::string fw_colon = "\xEF\xBC\x9A";             // full-width colon
  const std::string fw_comma = "\xEF\xBC\x8C";             // full-width comma
  const std::string fw_stop = "\xE3\x80\x82";  // ideographic full stop
  const std::vector<Utf8TextCase> cases = {
      // One or two digits between characters belong to the run; three
      // stand on their own.
      {"di 3 jie", di + "3" + jie, 0, {{"*", 7}}},
      {"di 31 jie", di + "31" + jie, 0, {{"*", 8}}},
      {"di 315 jie",
       di + "315" + jie,
       0,
       {{"*", 3}, {"315/en@3", 6}, {"*", 9}}},
      // Letters and digits both in groups: the groups, no whole token.
      {"iPhone15 shouji",
       "iPhone15" + shouji,
       0,
       {{"iPhone/en@0 15/en@6", 8}, {"*", 14}}},
      {"iPhone15 shouji, pairs",
       "iPhone15" + shouji,
       SPLIT_PAIRS,
       {{"iPhone/en@0 15/en@6", 8}, {"*", 14}}},
      {"iPhone 15 Pro shouji",
       "iPhone 15 Pro" + shouji,
       0,
       {{"iPhone/en@0", 6}, {"15/en@7", 9}, {"Pro/en@10", 13}, {"*", 19}}},
      // Four digits are too many to join the character after them, two
      // are not.
      {"2026 nian", "2026" + nian, 0, {{"2026/en@0", 4}, {"*", 7}}},
      {"26 nian", "26" + nian, 0, {{"*", 5}}},
      {"C++ chengxu",
       "C++" + chengxu,
       0,
       {{"C/en@0 +/un@1 +/un@2", 3}, {"*", 9}}},
      {"C++ chengxu, ignore",
       "C++" + chengxu,
       MODE_IGNORE,
       {{"C/en@0", 3}, {"*", 9}}},
      {"3.5% de", "3.5%" + de, 0, {{"3.5%/en@0", 4}, {"*", 7}}},
      {"3.5% de, pairs",
       "3.5%" + de,
       SPLIT_PAIRS,
       {{"3.5%/en@0 3/en@0 5/en@2", 4}, {"*", 7}}},
      // A full stop after a digit keeps it out of the run before it.
      {"de 1.5 bei",
       de + "1.5" + bei,
       0,
       {{"*", 3}, {"1.5/en@3", 6}, {"*", 9}}},
      {"USB3.0 jiekou",
       "USB3.0" + jiekou,
       0,
       {{"USB/en@0 3.0/en@3", 6}, {"*", 12}}},
      {"a.b.c", "a.b.c", 0, {{"a.b.c/nz@0", 5}}},
      {"Wi-Fi and a full-width comma",
       "Wi-Fi" + fw_comma,
       0,
       {{"Wi-Fi/en@0", 5}, {"*", 8}}},
      // A full-width colon is a character of the run; an ASCII colon is a
      // delimiter of its own.
      {"full-width colon", jiage + fw_colon + "5" + yuan, 0, {{"*", 13}}},
      {"ASCII colon",
       jiage + ":5" + yuan,
       0,
       {{"*", 6}, {":/un@6", 7}, {"*", 11}}},
      {"line break after a full stop",
       "hao" + fw_stop + "\nOK",
       0,
       {{"hao/en@0", 3}, {"*", 6}, {"\n/un@6", 7}, {"OK/en@7", 9}}},
  };
  for (const Utf8TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    handle_ptr h = make_handle("utf8");
    h->mode = c.mode;
    expect_runs(trace_lists(h.get(), c.text), c.want);
  }
}

TEST(Driver, CutOffFirstCharacterStopsTheText) {
  handle_ptr h = make_handle();
  const std::string text = "abc\xB0";
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  tavu_free_result(tavu_get_result(h.get()));
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
  EXPECT_EQ(h->state.offset, 3);
  EXPECT_EQ(tavu_get_result(h.get()), nullptr);
  EXPECT_EQ(h->state.offset, 3);
}

TEST(Driver, NeverReadsPastTheTextLength) {
  // Each text sits in a heap block of exactly its length, so the sanitizer
  // build reports any look at the byte after it: look-ahead for pieces,
  // percent signs, full stops, hyphens and apostrophes at the very end.
  const std::vector<std::string> texts = {
      "abc-",       "abc_",     "50%",
      "1.",         "a'",       "x-",
      "a1b",        "ab12",     "U.S.A",
      "e.",         "-",        "(",
      kDb + "a",    kDb + "ab", "a" + kDb,
      kDb + "\xB0", "\xB0",     std::string(40, 'a') + "-",
  };
  const uint32_t modes[] = {0, MODE_IGNORE, SPLIT_PAIRS,
                            MODE_IGNORE | SPLIT_PAIRS | MODE_DUALITY};
  for (const std::string& text : texts) {
    for (uint32_t mode : modes) {
      SCOPED_TRACE(text);
      std::unique_ptr<char[]> exact(new char[text.size()]);
      std::memcpy(exact.get(), text.data(), text.size());
      for (const char* charset : {"gbk", "utf8"}) {
        handle_ptr h = make_handle(charset);
        h->mode = mode;
        tavu_send_text(h.get(), exact.get(), static_cast<int>(text.size()));
        int lists = 0;
        while (tavu_token* t = tavu_get_result(h.get())) {
          for (tavu_token* k = t; k != nullptr; k = k->next) {
            EXPECT_GE(k->byte_pos, 0);
            EXPECT_LE(k->byte_pos + k->byte_len, static_cast<int>(text.size()));
          }
          tavu_free_result(t);
          ASSERT_LT(++lists, 100);
        }
      }
    }
  }
}

TEST(Driver, ManyRunsWithoutTokensDoNotGrowTheStack) {
  // Every run is dropped, so one call walks the whole text.
  handle_ptr h = make_handle();
  tavu_set_ignore(h.get(), 1);
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "( ";
  text += "end";
  EXPECT_EQ(all_lists_dump(h.get(), text), "end/en@400000");
}

#ifdef TAVU_TEST_ALLOC_HOOK
// Every list of a pass over text, each as all_lists_dump writes one. When
// fail_at is not negative, allocation fail_at of the pass fails; nothing
// of the test allocates meanwhile.
std::vector<std::string> pass_lists(tavu_handle* h, const std::string& text,
                                    int fail_at = -1) {
  tavu_token* lists[256];
  int n = 0;
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  g_failed_an_allocation = false;
  g_allocs_before_failure = fail_at;
  while (n < 256 && (lists[n] = tavu_get_result(h)) != nullptr) ++n;
  g_allocs_before_failure = -1;
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::string one;
    for (tavu_token* t = lists[i]; t != nullptr; t = t->next) {
      if (!one.empty()) one += ' ';
      one += text.substr(t->byte_pos, t->byte_len) + "/" + t->attr + "@" +
             std::to_string(t->byte_pos);
    }
    out.push_back(one);
    tavu_free_result(lists[i]);
  }
  return out;
}

struct MemoryCase {
  const char* text;
  uint32_t mode;
};
// Line breaks and delimiters (one token each), short letter/digit runs and
// their pieces, and Latin runs of more tokens than the first block of
// tokens holds, so that a failure can come in the middle of a run, at a
// word or at a punctuation mark.
const MemoryCase kMemoryCases[] = {
    {"(a)\n[b] {c}", 0},
    {"abc123 a1b2 model4x", SPLIT_PAIRS},
    {"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z,A,B,C,D x-y", 0},
    {",a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z,A,B,C,D x", 0},
    {"1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5,a-b-c,d'e,U.S.A. end", SPLIT_PAIRS},
    {"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z,A,B,C,D (e)",
     MODE_IGNORE},
};

TEST(Driver, ExhaustedMemoryDropsOneRunWholeOnEveryPath) {
  // One allocation of the pass fails, each in turn: the pass then gives
  // every list but the one of the run that met the failure, never part of
  // a run, and the handle segments the text fully afterwards.
  for (const MemoryCase& c : kMemoryCases) {
    SCOPED_TRACE(c.text);
    handle_ptr base = make_handle();
    base->mode = c.mode;
    const std::vector<std::string> whole = pass_lists(base.get(), c.text);
    ASSERT_GT(whole.size(), 1u);
    int failures = 0;
    for (int k = 0; k < 400; ++k) {
      SCOPED_TRACE(k);
      // A fork has no token blocks yet, so its first tokens allocate.
      handle_ptr h(tavu_fork(base.get()));
      ASSERT_NE(h, nullptr);
      const std::vector<std::string> got = pass_lists(h.get(), c.text, k);
      if (!g_failed_an_allocation) {
        EXPECT_EQ(got, whole);
        break;
      }
      ++failures;
      ASSERT_EQ(got.size() + 1, whole.size());
      size_t dropped = 0;
      while (dropped < got.size() && got[dropped] == whole[dropped]) ++dropped;
      for (size_t i = dropped; i < got.size(); ++i) {
        EXPECT_EQ(got[i], whole[i + 1]) << "list " << i;
      }
      EXPECT_EQ(pass_lists(h.get(), c.text), whole);
    }
    EXPECT_GT(failures, 0);
  }
}

// Every token of a pass by tavu_get_tokens batches of cap tokens (and the
// token text), each as pass_lists writes one, with allocation fail_at of
// the pass failing; *code is the status afterwards.
std::vector<std::string> pass_batches(tavu_handle* h, const std::string& text,
                                      int cap, int fail_at, int* code) {
  std::vector<int32_t> pos(cap), len(cap), char_pos(cap);
  std::vector<char> attr(2 * cap), bytes(TAVU_TOKEN_TEXT_MIN);
  tavu_token_batch b{};
  b.cap = cap;
  b.byte_pos = pos.data();
  b.byte_len = len.data();
  b.attr = attr.data();
  b.char_pos = char_pos.data();
  b.text = bytes.data();
  b.text_cap = TAVU_TOKEN_TEXT_MIN;
  // Room for the whole pass, made before it: nothing of the test may
  // allocate while the library does.
  constexpr size_t kRoom = 4096;
  std::vector<int32_t> fields;
  fields.reserve(5 * kRoom);
  std::vector<size_t> ends;  // where each batch's fields and bytes end
  ends.reserve(2 * kRoom);
  std::string all_bytes;
  all_bytes.reserve(kRoom * 8);
  tavu_clear_status(h);
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  g_failed_an_allocation = false;
  g_allocs_before_failure = fail_at;
  int n;
  while ((n = tavu_get_tokens(h, &b)) > 0 && ends.size() + 2 <= 2 * kRoom &&
         fields.size() + 5 * static_cast<size_t>(n) <= 5 * kRoom &&
         all_bytes.size() + static_cast<size_t>(b.text_len) <= kRoom * 8) {
    for (int i = 0; i < n; ++i) {
      for (int32_t f : {pos[i], len[i], int32_t{attr[2 * i]},
                        int32_t{attr[2 * i + 1]}, char_pos[i]}) {
        fields.push_back(f);
      }
    }
    all_bytes.append(bytes.data(), static_cast<size_t>(b.text_len));
    ends.push_back(fields.size());
    ends.push_back(all_bytes.size());
  }
  g_allocs_before_failure = -1;
  *code = tavu_status(h);
  EXPECT_EQ(0, n);
  std::vector<std::string> got;
  size_t field_at = 0, byte_at = 0;
  for (size_t k = 0; k < ends.size(); k += 2) {
    std::string joined;
    for (; field_at < ends[k]; field_at += 5) {
      const int32_t* t = &fields[field_at];
      std::string a(1, static_cast<char>(t[2]));
      if (t[3] != 0) a += static_cast<char>(t[3]);
      got.push_back(text.substr(t[0], t[1]) + "/" + a + "@" +
                    std::to_string(t[0]));
      EXPECT_EQ(t[0], t[4]);  // ASCII: characters are bytes
      joined += text.substr(t[0], t[1]) + '\0';
    }
    EXPECT_EQ(joined, all_bytes.substr(byte_at, ends[k + 1] - byte_at));
    byte_at = ends[k + 1];
  }
  return got;
}

// The tokens of lists one after another, as pass_batches gives them.
std::vector<std::string> tokens_of(const std::vector<std::string>& lists) {
  std::vector<std::string> out;
  for (const std::string& l : lists) {
    size_t at = 0;
    while (at <= l.size()) {
      size_t end = l.find(' ', at);
      if (end == std::string::npos) end = l.size();
      out.push_back(l.substr(at, end - at));
      at = end + 1;
    }
  }
  return out;
}

TEST(Driver, ExhaustedMemoryDropsOneRunWholeFromBatches) {
  // The tokens go straight into the caller's arrays, and what does not fit
  // waits in a list: one allocation failing, each in turn, takes one run
  // out of the batches whole (what it had put into the arrays as well), the
  // status says so, and the next tokens and their token text are the
  // whole pass's.
  for (const MemoryCase& c : kMemoryCases) {
    for (int cap : {1, 4}) {
      SCOPED_TRACE(std::string(c.text) + " cap " + std::to_string(cap));
      handle_ptr base = make_handle();
      base->mode = c.mode;
      const std::vector<std::string> whole = pass_lists(base.get(), c.text);
      int code;
      ASSERT_EQ(tokens_of(whole),
                pass_batches(base.get(), c.text, cap, -1, &code));
      int failures = 0;
      for (int k = 0; k < 400; ++k) {
        SCOPED_TRACE(k);
        handle_ptr h(tavu_fork(base.get()));
        ASSERT_NE(h, nullptr);
        const std::vector<std::string> got =
            pass_batches(h.get(), c.text, cap, k, &code);
        if (!g_failed_an_allocation) {
          EXPECT_EQ(tokens_of(whole), got);
          break;
        }
        ++failures;
        EXPECT_EQ(TAVU_STATUS_INCOMPLETE, code);
        bool one_run_dropped = false;
        for (size_t i = 0; i < whole.size() && !one_run_dropped; ++i) {
          std::vector<std::string> less = whole;
          less.erase(less.begin() + static_cast<std::ptrdiff_t>(i));
          one_run_dropped = tokens_of(less) == got;
        }
        EXPECT_TRUE(one_run_dropped);
      }
      // Only the tokens of a run that go past the end of a batch take
      // memory (the list of the rest): none when every run has one.
      size_t longest = 0;
      for (const std::string& l : whole) {
        longest = std::max(longest, tokens_of({l}).size());
      }
      if (longest > static_cast<size_t>(cap)) {
        EXPECT_GT(failures, 0);
      }
      if (longest == 1) {
        EXPECT_EQ(failures, 0);
      }
    }
  }
}
#endif

}  // namespace

// Whether the len bytes at s hold a zero byte, or a multi-byte character
// (by its first byte's width) with a later byte inside the token that
// cannot continue it. Written from the charsets' byte ranges, apart from
// the library's tables.
bool token_breaks_a_character(const unsigned char* s, int len, bool utf8) {
  for (int i = 0; i < len; ++i) {
    if (s[i] == 0) return true;
  }
  for (int i = 0; i < len;) {
    const unsigned char b = s[i];
    int w = 1;
    if (utf8) {
      w = b >= 0xFC && b <= 0xFD ? 6 : b >= 0xF8 && b <= 0xFB ? 5
          : b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 && b <= 0xEF ? 3
          : b >= 0xC0 && b <= 0xDF ? 2 : 1;
    } else if (b >= 0x81 && b <= 0xFE) {
      w = 2;
    }
    for (int k = 1; k < w && i + k < len; ++k) {
      const unsigned char c = s[i + k];
      const bool continues = utf8 ? c >= 0x80 && c <= 0xBF
                                  : (c >= 0x40 && c <= 0x7E) ||
                                        (c >= 0x80 && c <= 0xFE);
      if (!continues) return true;
    }
    i += w;
  }
  return false;
}

TEST(Driver, LeadBytesThatTheirNextBytesDoNotContinueStandAlone) {
  const std::string yanjiu = "\xE7\xA0\x94\xE7\xA9\xB6";  // yanjiu, research
  const std::string zhong = "\xE4\xB8\xAD";
  struct LoneLeadCase {
    const char* charset;
    std::string text;
    const char* want;  // all_words
  };
  const LoneLeadCase cases[] = {
      {"utf8", std::string("a\xE4\xB8\0", 4) + yanjiu,
       "a \xE4 \xB8 \xE7\xA0\x94 \xE7\xA9\xB6"},
      {"utf8", zhong + std::string("\xE4\xB8\0x", 4),
       "\xE4\xB8\xAD \xE4 \xB8 x"},
      {"utf8", "\xE4" "A1 " + zhong, "\xE4 A 1 \xE4\xB8\xAD"},
      {"utf8", "\xC3\xE4\xB8\xAD", "\xC3 \xE4\xB8\xAD"},
      {"gbk", std::string("\xB0\0\xB0\xA1", 4), "\xB0 \xB0\xA1"},
      {"gbk", "\x81" "1\xB0\xA1", "\x81 1 \xB0\xA1"},
      // A lead byte cut off by the end of the text is still left out.
      {"utf8", zhong + "\xE4\xB8", "\xE4\xB8\xAD"},
  };
  for (const LoneLeadCase& c : cases) {
    SCOPED_TRACE(c.text);
    handle_ptr h = make_handle(c.charset);
    EXPECT_EQ(c.want, tavu_test::all_words(h.get(), c.text));
  }
}

TEST(Driver, NoTokenHoldsAZeroByteOrABrokenCharacter) {
  // Random texts of the bytes that meet at these edges: zero bytes and
  // blanks after lead bytes, lone continuation bytes, ASCII, marks.
  const unsigned char alphabet[] = {0x00, 0x0A, ' ',  'a',  '1',  '@',  '#',
                                    '.',  ',',  ':',  0xE4, 0xB8, 0xAD, 0x80,
                                    0xC3, 0x81, 0x40, 0x7F, 0xFF, 0xA1, 0xF0};
  const uint32_t modes[] = {0, MODE_IGNORE, SPLIT_ALL_CHARS | MODE_DUALITY,
                            SPLIT_SHORT | SPLIT_PAIRS};
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 5000; ++round) {
    std::string text(1 + next() % 40, ' ');
    for (char& b : text) b = static_cast<char>(alphabet[next() % sizeof alphabet]);
    for (const char* charset : {"utf8", "gbk"}) {
      handle_ptr h = make_handle(charset);
      h->mode = modes[round % 4];
      tavu_set_web(h.get(), round % 3 == 0 ? 1 : 0);
      tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
      while (tavu_token* t = tavu_get_result(h.get())) {
        for (tavu_token* k = t; k != nullptr; k = k->next) {
          const unsigned char* s =
              reinterpret_cast<const unsigned char*>(text.data()) + k->byte_pos;
          const bool utf8 = charset[0] == 'u';
          if (k->byte_len == 1 && (s[0] == '\n')) continue;
          ASSERT_FALSE(token_breaks_a_character(s, k->byte_len, utf8))
              << charset << " text " << ::testing::PrintToString(text)
              << " token at " << k->byte_pos << " of " << int(k->byte_len);
        }
        tavu_free_result(t);
      }
    }
  }
}

#ifndef _WIN32
TEST(Driver, OffsetsDoNotOverflowAtTheLongestText) {
  // A text of INT_MAX bytes, the most the interface takes, mapped without
  // reserving memory: only its last page is written, the rest is never read.
  const std::size_t n = INT_MAX;
  void* map = mmap(nullptr, n, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "cannot map " << n << " bytes";
  char* text = static_cast<char*>(map);
  const std::string zhong = "\xE4\xB8\xAD";
  struct TailCase {
    std::string tail;  // the last bytes of the text
    bool web;
    const char* want;  // the tokens from the tail on, space-joined
  };
  const TailCase cases[] = {
      {zhong + "\xE4", false, "\xE4\xB8\xAD"},
      {zhong + "\xE4\xB8", false, "\xE4\xB8\xAD"},
      {zhong + "\xE4", true, "\xE4\xB8\xAD"},
      {"ab\xE4", false, "ab"},
      {" \xE4", false, ""},
      {"x " + zhong, false, "x \xE4\xB8\xAD"},
      {"abc", true, "abc"},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::size_t at = n - c.tail.size();
    std::memcpy(text + at, c.tail.data(), c.tail.size());
    handle_ptr h = make_handle("utf8");
    tavu_set_web(h.get(), c.web ? 1 : 0);
    tavu_send_text(h.get(), text, static_cast<int>(n));
    h->state.offset = static_cast<int>(at);
    std::string got;
    int lists = 0;
    while (tavu_token* t = tavu_get_result(h.get())) {
      for (tavu_token* k = t; k != nullptr; k = k->next) {
        EXPECT_GE(k->byte_pos, static_cast<int>(at));
        EXPECT_LE(static_cast<std::size_t>(k->byte_pos) + k->byte_len, n);
        if (!got.empty()) got += ' ';
        got.append(text + k->byte_pos, k->byte_len);
      }
      tavu_free_result(t);
      ASSERT_LT(++lists, 10);
    }
    EXPECT_EQ(c.want, got);
    EXPECT_EQ(tavu_get_result(h.get()), nullptr);
  }
  munmap(map, n);
}
#endif
