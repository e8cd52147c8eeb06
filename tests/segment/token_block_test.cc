// SPDX-License-Identifier: MIT
// Result tokens from blocks: lists stay valid whatever is freed around them
// and whatever the handle does next, any part of a list can be freed, and
// tavu_get_tokens hands out exactly what tavu_get_result does.
#include "segment/token_block.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tavu_ext.h"
#include "tests/test_util.h"

namespace {

using tavu_test::handle_ptr;
using tavu_test::make_handle;

// Words, numbers, a line break and CJK characters (one token each without a
// dictionary), so a text of a few hundred bytes spans several blocks.
std::string long_text(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    s += "alpha " + std::to_string(i) + " (b) \xE4\xB8\xAD\xE6\x96\x87 x-y\n";
  }
  return s;
}

std::string dump(const std::string& text, const tavu_token* t) {
  std::string out;
  for (; t != nullptr; t = t->next) {
    out += text.substr(t->byte_pos, t->byte_len) + "/" + t->attr + "@" +
           std::to_string(t->byte_pos) + " ";
  }
  return out;
}

// Every list of the text, pulled and kept.
std::vector<tavu_token*> pull_all(tavu_handle* h, const std::string& text) {
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  std::vector<tavu_token*> lists;
  while (tavu_token* l = tavu_get_result(h)) lists.push_back(l);
  return lists;
}

TEST(TokenBlock, ListsOutliveTheHandleAndEachOther) {
  const std::string text = long_text(200);
  handle_ptr ref = make_handle("utf8");
  std::vector<std::string> want;
  for (tavu_token* l : pull_all(ref.get(), text)) {
    want.push_back(dump(text, l));
    tavu_free_result(l);
  }

  handle_ptr h = make_handle("utf8");
  std::vector<tavu_token*> lists = pull_all(h.get(), text);
  ASSERT_EQ(want.size(), lists.size());
  // A second text on the same handle takes new tokens while the first
  // text's lists are still held.
  for (tavu_token* l : pull_all(h.get(), text)) tavu_free_result(l);
  h.reset();
  // Every other list first, then the rest: blocks are freed in an order
  // unrelated to the one they were filled in.
  for (size_t i = 0; i < lists.size(); i += 2) {
    EXPECT_EQ(want[i], dump(text, lists[i]));
    tavu_free_result(lists[i]);
  }
  for (size_t i = 1; i < lists.size(); i += 2) {
    EXPECT_EQ(want[i], dump(text, lists[i]));
    tavu_free_result(lists[i]);
  }
}

TEST(TokenBlock, AnyTailOfAListAndSplicedListsCanBeFreed) {
  const std::string text = long_text(100);
  handle_ptr h = make_handle("utf8");
  std::vector<tavu_token*> lists = pull_all(h.get(), text);
  std::vector<std::string> want;
  for (tavu_token* l : lists) want.push_back(dump(text, l));
  // One chain of every token of the text, across lists and blocks.
  for (size_t i = 0; i + 1 < lists.size(); ++i) {
    tavu_token* t = lists[i];
    while (t->next != nullptr) t = t->next;
    t->next = lists[i + 1];
  }
  std::vector<tavu_token*> all;
  for (tavu_token* t = lists[0]; t != nullptr; t = t->next) all.push_back(t);
  ASSERT_GT(all.size(), 800u);  // over one block of the largest size
  // Free the chain from its back in pieces of 7, each cut off its head.
  size_t end = all.size();
  while (end > 0) {
    const size_t start = end > 7 ? end - 7 : 0;
    if (start > 0) all[start - 1]->next = nullptr;
    tavu_free_result(all[start]);
    end = start;
  }
  // Every token went back: the blocks are refilled and give the same lists.
  std::vector<tavu_token*> again = pull_all(h.get(), text);
  ASSERT_EQ(want.size(), again.size());
  for (size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(want[i], dump(text, again[i])) << "list " << i;
    tavu_free_result(again[i]);
  }
}

TEST(TokenBlock, ListsFreedOnAnotherThreadWhileTheHandleWorks) {
  const std::string text = long_text(300);
  handle_ptr h = make_handle("utf8");
  std::vector<tavu_token*> first = pull_all(h.get(), text);
  std::vector<std::string> want;
  for (tavu_token* l : first) want.push_back(dump(text, l));
  std::thread freer([&first] {
    for (tavu_token* l : first) tavu_free_result(l);
  });
  // Each pass gives the first pass's lists while its blocks come back.
  for (int round = 0; round < 5; ++round) {
    std::vector<tavu_token*> lists = pull_all(h.get(), text);
    // No ASSERT here: the freeing thread is joined below whatever happens.
    EXPECT_EQ(want.size(), lists.size()) << "round " << round;
    for (size_t i = 0; i < lists.size(); ++i) {
      if (i < want.size()) {
        EXPECT_EQ(want[i], dump(text, lists[i])) << "round " << round;
      }
      tavu_free_result(lists[i]);
    }
  }
  freer.join();
}

struct bulk_token {
  int32_t pos;
  int32_t len;
  float idf;
  std::string attr;
  bool operator==(const bulk_token& o) const {
    return pos == o.pos && len == o.len && idf == o.idf && attr == o.attr;
  }
};

std::vector<bulk_token> by_lists(tavu_handle* h, const std::string& text) {
  std::vector<bulk_token> out;
  for (tavu_token* l : pull_all(h, text)) {
    for (tavu_token* t = l; t != nullptr; t = t->next) {
      out.push_back({t->byte_pos, t->byte_len, t->idf, t->attr});
    }
    tavu_free_result(l);
  }
  return out;
}

// Arrays for one batch of cap tokens and text_cap bytes of token text.
struct batch_arrays {
  std::vector<int32_t> pos, len, char_pos, char_len;
  std::vector<float> idf;
  std::vector<char> attr, text;
  tavu_token_batch b{};
  batch_arrays(int cap, int text_cap)
      : pos(cap), len(cap), char_pos(cap), char_len(cap), idf(cap),
        attr(2 * cap), text(text_cap) {
    b.cap = cap;
    b.byte_pos = pos.data();
    b.byte_len = len.data();
    b.idf = idf.data();
    b.attr = attr.data();
    b.char_pos = char_pos.data();
    b.char_len = char_len.data();
    b.text = text_cap > 0 ? text.data() : nullptr;
    b.text_cap = text_cap;
  }
};

// Code points of UTF-8 bytes [0, n).
int32_t code_points(const std::string& s, size_t n) {
  int32_t c = 0;
  for (size_t i = 0; i < n && i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++c;
  }
  return c;
}

// Every token by batches; checks each batch's character offsets and token
// text against the byte offsets on the way.
std::vector<bulk_token> by_batches(tavu_handle* h, const std::string& text,
                                   int cap, int text_cap) {
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  batch_arrays a(cap, text_cap);
  std::vector<bulk_token> out;
  int n;
  while ((n = tavu_get_tokens(h, &a.b)) > 0) {
    EXPECT_LE(n, cap);
    std::string joined;
    for (int i = 0; i < n; ++i) {
      out.push_back({a.pos[i], a.len[i], a.idf[i],
                     std::string(&a.attr[2 * i], a.attr[2 * i + 1] ? 2 : 1)});
      EXPECT_EQ(code_points(text, a.pos[i]), a.char_pos[i]);
      EXPECT_EQ(code_points(text, a.pos[i] + a.len[i]) - a.char_pos[i],
                a.char_len[i]);
      joined += text.substr(a.pos[i], a.len[i]) + '\0';
    }
    if (text_cap > 0) {
      EXPECT_EQ(joined, std::string(a.text.data(), a.b.text_len));
    }
  }
  EXPECT_EQ(0, n);
  return out;
}

TEST(BulkTokens, SameTokensAsListsForEveryBatchSize) {
  // One- to four-byte characters, blanks, dropped punctuation under
  // ignore, sub-words under the splitting modes.
  const std::string text = long_text(40) +
                           "a1b2 C++ \xC3\xA9\xF0\xA0\x80\x80\xE4\xB8\x80"
                           "\xEF\xBC\x8C\xE4\xB8\x80 .";
  struct setting {
    int multi;
    int ignore;
  };
  for (setting st : {setting{0, 0}, setting{0, 1},
                     setting{SPLIT_SHORT | SPLIT_PAIRS | SPLIT_ALL_CHARS, 0}}) {
    handle_ptr h = make_handle("utf8");
    tavu_set_multi(h.get(), st.multi);
    tavu_set_ignore(h.get(), st.ignore);
    const std::vector<bulk_token> want = by_lists(h.get(), text);
    for (int cap : {1, 2, 3, 7, 64, 100000}) {
      for (int text_cap : {0, 256, 300, 1 << 20}) {
        SCOPED_TRACE(std::to_string(st.multi) + " " +
                     std::to_string(st.ignore) + " cap " +
                     std::to_string(cap) + " text " +
                     std::to_string(text_cap));
        EXPECT_TRUE(want == by_batches(h.get(), text, cap, text_cap));
      }
    }
  }
}

TEST(BulkTokens, BatchesAndListsShareOnePlaceInTheText) {
  const std::string text = "abc123 x";  // lists: abc 123 | x
  handle_ptr h = make_handle("utf8");
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  batch_arrays one(1, 0), two(2, 0);
  ASSERT_EQ(1, tavu_get_tokens(h.get(), &one.b));
  EXPECT_EQ(0, one.pos[0]);
  // The rest of that list comes from tavu_get_result, then the next run.
  tavu_token* rest = tavu_get_result(h.get());
  EXPECT_EQ("123/en@3 ", dump(text, rest));
  tavu_free_result(rest);
  ASSERT_EQ(1, tavu_get_tokens(h.get(), &two.b));
  EXPECT_EQ(7, two.pos[0]);
  EXPECT_EQ(7, two.char_pos[0]);
  EXPECT_EQ(0, tavu_get_tokens(h.get(), &two.b));

  // A new text drops what was waiting, and counts characters afresh.
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  ASSERT_EQ(1, tavu_get_tokens(h.get(), &one.b));
  const std::string other = "\xE4\xB8\xAD x";
  tavu_send_text(h.get(), other.data(), static_cast<int>(other.size()));
  ASSERT_EQ(2, tavu_get_tokens(h.get(), &two.b));
  EXPECT_EQ(2, two.char_pos[1]);
  EXPECT_EQ(0, tavu_get_tokens(h.get(), &two.b));
}

TEST(BulkTokens, BadArguments) {
  batch_arrays a(1, 0);
  EXPECT_EQ(-1, tavu_get_tokens(nullptr, &a.b));
  handle_ptr h = make_handle("utf8");
  EXPECT_EQ(-1, tavu_get_tokens(h.get(), nullptr));
  tavu_send_text(h.get(), "a b", 3);
  a.b.cap = -1;
  EXPECT_EQ(-1, tavu_get_tokens(h.get(), &a.b));
  a.b.cap = 0;
  EXPECT_EQ(0, tavu_get_tokens(h.get(), &a.b));
  batch_arrays small(1, 255);
  EXPECT_EQ(-1, tavu_get_tokens(h.get(), &small.b));
  a.b.cap = 1;
  EXPECT_EQ(1, tavu_get_tokens(h.get(), &a.b));
  // Only some arrays.
  tavu_token_batch only_pos{};
  int32_t pos[4];
  only_pos.cap = 4;
  only_pos.byte_pos = pos;
  EXPECT_EQ(1, tavu_get_tokens(h.get(), &only_pos));
  EXPECT_EQ(2, pos[0]);
  // No text at all.
  handle_ptr empty = make_handle("utf8");
  EXPECT_EQ(0, tavu_get_tokens(empty.get(), &a.b));
}

}  // namespace
