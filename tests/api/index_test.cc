// SPDX-License-Identifier: MIT
// Tests of index mode: the words a token holds are added after it, the
// tokens of the plain segmentation stay as they are, whatever the mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tavu_ext.h"
#include "tests/test_util.h"

namespace {

using tavu_test::handle_ptr;
using tavu_test::make_handle;
using tavu_test::scratch_dir;

// word tf idf attr. 东新 is only the start of 东新街, not a word; 市 is a
// word of one character.
const char kDict[] =
    "上海 2.0 5.0 ns\n"
    "上海市 1.0 6.0 ns\n"
    "浦东 1.0 7.0 ns\n"
    "新区 1.0 4.0 n\n"
    "浦东新区 1.0 8.0 ns\n"
    "上海市浦东新区 3.0 9.0 ns\n"
    "东新街 1.0 3.0 ns\n"
    "市 5.0 2.0 n\n"
    "的 9.0 1.0 uj\n"
    "人 5.0 2.0 n\n";

struct tok {
  std::string text;
  int pos;
  int len;
  float idf;
  std::string attr;
  bool operator==(const tok& o) const {
    return text == o.text && pos == o.pos && len == o.len && idf == o.idf &&
           attr == o.attr;
  }
};

using pull_fn = tavu_token* (*)(tavu_handle*);

// Every token of text, pulled with fn.
std::vector<tok> pull_all(tavu_handle* h, const std::string& text,
                          pull_fn fn) {
  std::vector<tok> out;
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  while (tavu_token* list = fn(h)) {
    for (tavu_token* t = list; t != nullptr; t = t->next) {
      out.push_back({text.substr(t->byte_pos, t->byte_len), t->byte_pos,
                     t->byte_len, t->idf, t->attr});
    }
    tavu_free_result(list);
  }
  return out;
}

std::string words_of(const std::vector<tok>& toks) {
  std::string out;
  for (const tok& t : toks) {
    if (!out.empty()) out += ' ';
    out += t.text;
  }
  return out;
}

class IndexMode : public testing::Test {
 protected:
  // A handle with the charset and the dictionaries, the first at the
  // bottom of the stack.
  handle_ptr make(const char* charset, std::vector<std::string> dicts) {
    handle_ptr h = make_handle(charset);
    for (const std::string& d : dicts) {
      std::string path = dir_.write("d" + std::to_string(files_++) + ".txt", d);
      EXPECT_EQ(0, tavu_add_dict(h.get(), path.c_str(), DICT_TEXT));
    }
    return h;
  }

  scratch_dir dir_;
  int files_ = 0;
  tavu_test::scoped_env tmpdir_{tavu_test::kTempDirEnv, dir_.path()};
};

TEST_F(IndexMode, WordsInsideATokenFollowItInOrderOfTheirEnds) {
  handle_ptr h = make("utf8", {kDict});
  const std::string text = "上海市浦东新区";
  std::vector<tok> got = pull_all(h.get(), text, tavu_get_index_result);
  ASSERT_EQ(got.size(), 6u);
  // The token as tavu_get_result gives it; then the words with their own
  // bytes, weight and attribute. 市 (one character) and 东新 (not a word)
  // are not among them.
  EXPECT_EQ(got[0], (tok{"上海市浦东新区", 0, 21, 9.0f, "ns"}));
  EXPECT_EQ(got[1], (tok{"上海", 0, 6, 5.0f, "ns"}));
  EXPECT_EQ(got[2], (tok{"上海市", 0, 9, 6.0f, "ns"}));
  EXPECT_EQ(got[3], (tok{"浦东", 9, 6, 7.0f, "ns"}));
  EXPECT_EQ(got[4], (tok{"新区", 15, 6, 4.0f, "n"}));
  EXPECT_EQ(got[5], (tok{"浦东新区", 9, 12, 8.0f, "ns"}));
}

struct WordsCase {
  const char* text;
  const char* words;
};

TEST_F(IndexMode, OnlyTokensThatHoldLongerWordsGrow) {
  const WordsCase cases[] = {
      // A two-character word holds no word of two characters but itself.
      {"上海", "上海"},
      // Latin runs and numbers are left as they are.
      {"abcdef 2024", "abcdef 2024"},
      // Each token gets its own words, none across a token boundary.
      {"上海的浦东新区", "上海 的 浦东新区 浦东 新区"},
      {"浦东新区人", "浦东新区 浦东 新区 人"},
  };
  handle_ptr h = make("utf8", {kDict});
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(words_of(pull_all(h.get(), c.text, tavu_get_index_result)),
              c.words);
  }
}

TEST_F(IndexMode, WordsOfEveryLayerOfTheStackAreFound) {
  // 海市 is a word of the upper layer only; 上海 of the lower one.
  handle_ptr h = make("utf8", {kDict, "海市 1.0 3.5 n\n"});
  EXPECT_EQ(words_of(pull_all(h.get(), "上海市", tavu_get_index_result)),
            "上海市 上海 海市");
}

TEST_F(IndexMode, WordsChangedAtRunTimeAreFoundAndDeletedOnesAreNot) {
  handle_ptr h = make("utf8", {kDict});
  const std::string add = "东新", del = "浦东";
  ASSERT_EQ(0, tavu_add_word(h.get(), add.data(), static_cast<int>(add.size()),
                             1.0f, 3.0f, "n"));
  ASSERT_EQ(0, tavu_del_word(h.get(), del.data(), static_cast<int>(del.size())));
  EXPECT_EQ(words_of(pull_all(h.get(), "上海市浦东新区", tavu_get_index_result)),
            "上海市浦东新区 上海 上海市 东新 新区 浦东新区");
}

TEST_F(IndexMode, DoubleByteTextStepsByItsCharacters) {
  // 上海 海市 上海市 in GBK. A step of one byte would look up strings that
  // start inside a character.
  handle_ptr h = make("gbk", {"\xc9\xcf\xba\xa3 1.0 5.0 ns\n"
                              "\xba\xa3\xca\xd0 1.0 3.0 n\n"
                              "\xc9\xcf\xba\xa3\xca\xd0 1.0 6.0 ns\n"});
  const std::string text = "\xc9\xcf\xba\xa3\xca\xd0";
  std::vector<tok> got = pull_all(h.get(), text, tavu_get_index_result);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].pos, 0);
  EXPECT_EQ(got[0].len, 6);
  EXPECT_EQ(got[1].pos, 0);
  EXPECT_EQ(got[1].len, 4);
  EXPECT_EQ(got[2].pos, 2);
  EXPECT_EQ(got[2].len, 4);
}

// Under every mode the index list is the plain list with words added: the
// plain tokens in their order, and between them only words of the
// dictionary inside the token before them, none given twice.
TEST_F(IndexMode, PlainTokensStayTheSameUnderEveryMode) {
  const std::set<std::string> words = {"上海",     "上海市",   "浦东",
                                        "新区",     "浦东新区", "上海市浦东新区",
                                        "东新街"};
  const std::string text =
      "上海市浦东新区的新区，人东新街的上海市人。他说：浦东新区！";
  const int modes[] = {0,
                       SPLIT_SHORT,
                       SPLIT_SHORT | SPLIT_PAIRS,
                       SPLIT_PAIRS,
                       SPLIT_ALL_CHARS,
                       SPLIT_MAIN_CHARS,
                       MODE_DUALITY,
                       MODE_IGNORE,
                       MODE_IGNORE | MODE_DUALITY | SPLIT_SHORT};
  for (int mode : modes) {
    SCOPED_TRACE(mode);
    handle_ptr h = make("utf8", {kDict});
    tavu_set_ignore(h.get(), (mode & MODE_IGNORE) ? 1 : 0);
    tavu_set_duality(h.get(), (mode & MODE_DUALITY) ? 1 : 0);
    tavu_set_multi(h.get(), mode & SPLIT_MASK);
    std::vector<tok> plain = pull_all(h.get(), text, tavu_get_result);
    std::vector<tok> index = pull_all(h.get(), text, tavu_get_index_result);
    // tavu_get_result is the same after an index pass.
    EXPECT_EQ(words_of(pull_all(h.get(), text, tavu_get_result)),
              words_of(plain));

    size_t j = 0;  // the next plain token to meet
    int holder_start = -1, holder_end = -1;
    std::set<std::pair<int, int>> group;
    for (const tok& t : index) {
      if (j < plain.size() && t == plain[j]) {
        if (t.pos < holder_start || t.pos + t.len > holder_end) {
          holder_start = t.pos;
          holder_end = t.pos + t.len;
          group.clear();
        }
        group.insert({t.pos, t.len});
        ++j;
        continue;
      }
      SCOPED_TRACE(t.text);
      EXPECT_TRUE(words.count(t.text));
      EXPECT_GE(t.pos, holder_start);
      EXPECT_LE(t.pos + t.len, holder_end);
      EXPECT_TRUE(group.insert({t.pos, t.len}).second);
    }
    EXPECT_EQ(j, plain.size()) << "a plain token is missing";
    EXPECT_GT(index.size(), plain.size());
  }
}

TEST_F(IndexMode, NoDictionaryAndNullHandle) {
  EXPECT_EQ(tavu_get_index_result(nullptr), nullptr);
  handle_ptr h = make("utf8", {});
  const std::string text = "上海市 abc";
  EXPECT_EQ(words_of(pull_all(h.get(), text, tavu_get_index_result)),
            words_of(pull_all(h.get(), text, tavu_get_result)));
}

}  // namespace

namespace {

// Every token of text, pulled by batches of cap tokens (tavu_get_tokens or
// tavu_get_index_tokens) and lists (fn) in turn: a batch, a list, a batch...
std::vector<tok> pull_mixed(tavu_handle* h, const std::string& text,
                            bool index, int cap) {
  std::vector<tok> out;
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  std::vector<int32_t> pos(cap), len(cap);
  std::vector<float> idf(cap);
  std::vector<char> attr(2 * cap);
  tavu_token_batch b{};
  b.cap = cap;
  b.byte_pos = pos.data();
  b.byte_len = len.data();
  b.idf = idf.data();
  b.attr = attr.data();
  for (bool batch = true;; batch = !batch) {
    if (batch) {
      const int n = index ? tavu_get_index_tokens(h, &b) : tavu_get_tokens(h, &b);
      if (n <= 0) {
        if (n < 0) ADD_FAILURE() << "batch call failed";
        break;
      }
      for (int i = 0; i < n; ++i) {
        out.push_back({text.substr(pos[i], len[i]), pos[i], len[i], idf[i],
                       std::string(attr.data() + 2 * i,
                                   attr[2 * i + 1] ? 2 : attr[2 * i] ? 1 : 0)});
      }
    } else {
      tavu_token* list = index ? tavu_get_index_result(h) : tavu_get_result(h);
      if (list == nullptr) break;
      for (tavu_token* t = list; t != nullptr; t = t->next) {
        out.push_back({text.substr(t->byte_pos, t->byte_len), t->byte_pos,
                       t->byte_len, t->idf, t->attr});
      }
      tavu_free_result(list);
    }
  }
  return out;
}

}  // namespace

TEST_F(IndexMode, BatchAndListCallsShareOnePosition) {
  handle_ptr h = make("utf8", {kDict});
  std::string text;
  for (int i = 0; i < 2; ++i) text += "上海市浦东新区的人 上海市 ";
  for (bool index : {false, true}) {
    const std::vector<tok> want = pull_all(
        h.get(), text, index ? tavu_get_index_result : tavu_get_result);
    for (int cap : {1, 2, 3, 5}) {
      SCOPED_TRACE(std::string(index ? "index" : "plain") + " cap " +
                   std::to_string(cap));
      EXPECT_EQ(words_of(want), words_of(pull_mixed(h.get(), text, index, cap)));
    }
  }
}
