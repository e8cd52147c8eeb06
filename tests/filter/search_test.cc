// SPDX-License-Identifier: MIT
// Tests of the search filters through tavu_get_search_tokens: what each
// option adds, at which position, and that with none the tokens are those
// of index mode and of the plain segmentation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tavu_ext.h"
#include "tests/test_util.h"

namespace {

using tavu_test::handle_ptr;
using tavu_test::make_handle;
using tavu_test::scratch_dir;

const char kDict[] =
    "上海 2.0 5.0 ns\n"
    "浦东 1.0 7.0 ns\n"
    "新区 1.0 4.0 n\n"
    "浦东新区 1.0 8.0 ns\n"
    "雪花 1.0 6.0 n\n"
    "台北 1.0 6.0 ns\n"
    "臺北 1.0 6.0 ns\n"
    "银行 1.0 6.0 n\n"
    "北京 1.0 6.0 ns\n"
    "平方米 1.0 5.0 q\n"
    "万平方米 1.0 5.0 m\n"
    "李建光 1.0 9.0 nr\n"
    "电脑 1.0 6.0 n\n"
    "计算机 1.0 6.0 n\n"
    "的 9.0 1.0 uj\n"
    "说 5.0 2.0 v\n";

// A surname rule: 夏 and 李 join the one or two characters after them.
const char kRules[] =
    "[surname]\n"
    ":type = prefix\n"
    ":znum = 1,2\n"
    ":tf = 5\n"
    ":idf = 9\n"
    ":attr = nr\n"
    ":line = n\n"
    "夏李\n";

struct search_tok {
  std::string text;
  int32_t pos;
  int32_t len;
  int32_t position;
  std::string attr;
};

// Every search token of text, pulled cap at a time.
std::vector<search_tok> pull(tavu_handle* h, const std::string& text,
                             int query, int cap = 64) {
  std::vector<search_tok> out;
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  std::vector<int32_t> pos(cap), len(cap), positions(cap);
  std::vector<char> attr(2 * cap), bytes(4096);
  tavu_token_batch b{};
  b.cap = cap;
  b.byte_pos = pos.data();
  b.byte_len = len.data();
  b.attr = attr.data();
  b.text = bytes.data();
  b.text_cap = static_cast<int32_t>(bytes.size());
  int n;
  while ((n = tavu_get_search_tokens(h, query, &b, positions.data())) > 0) {
    const char* p = bytes.data();
    for (int i = 0; i < n; ++i) {
      std::string t(p);
      p += t.size() + 1;
      std::string a(attr.data() + 2 * i, attr[2 * i + 1] ? 2 : 1);
      out.push_back({t, pos[i], len[i], positions[i], a});
    }
  }
  EXPECT_EQ(n, 0);
  return out;
}

// Tokens as "text@position", space-joined; only those of attribute attr
// (all when it is empty).
std::string dump(const std::vector<search_tok>& toks,
                 const std::string& attr = "") {
  std::string out;
  for (const search_tok& t : toks) {
    if (!attr.empty() && t.attr != attr) continue;
    if (!out.empty()) out += ' ';
    out += t.text + "@" + std::to_string(t.position);
  }
  return out;
}

class Search : public testing::Test {
 protected:
  handle_ptr make(int options) {
    handle_ptr h = make_handle("utf8");
    std::string d = dir_.write("d.txt", kDict);
    EXPECT_EQ(0, tavu_add_dict(h.get(), d.c_str(), DICT_TEXT));
    tavu_set_rule(h.get(), dir_.write("r.ini", kRules).c_str());
    EXPECT_EQ(0, tavu_set_search(h.get(), options));
    return h;
  }

  scratch_dir dir_;
  tavu_test::scoped_env tmpdir_{tavu_test::kTempDirEnv, dir_.path()};
};

// The tokens of tavu_get_index_tokens (query 0) or tavu_get_tokens.
std::string plain_words(tavu_handle* h, const std::string& text, int query) {
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  std::vector<char> bytes(4096);
  tavu_token_batch b{};
  b.cap = 64;
  b.text = bytes.data();
  b.text_cap = static_cast<int32_t>(bytes.size());
  std::string out;
  int n;
  while ((n = query ? tavu_get_tokens(h, &b) : tavu_get_index_tokens(h, &b)) >
         0) {
    const char* p = bytes.data();
    for (int i = 0; i < n; ++i) {
      if (!out.empty()) out += ' ';
      out += p;
      p += std::string(p).size() + 1;
    }
  }
  return out;
}

TEST_F(Search, WithoutOptionsTheTokensAreThoseOfIndexModeAndOfQueries) {
  handle_ptr h = make(0);
  const char* texts[] = {"上海浦东新区的雪花", "夏世清说30万平方米",
                         "iPhone15 在臺北", "ＡＢＣ１２３ 银行\n北京"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    for (int query = 0; query < 2; ++query) {
      std::string got;
      for (const search_tok& t : pull(h.get(), text, query)) {
        if (!got.empty()) got += ' ';
        got += t.text;
      }
      EXPECT_EQ(plain_words(h.get(), text, query), got);
    }
  }
}

TEST_F(Search, PositionsGroupATokenWithWhatLiesInsideIt) {
  handle_ptr h = make(0);
  EXPECT_EQ("上海@0 浦东新区@1 浦东@1 新区@1 的@2",
            dump(pull(h.get(), "上海浦东新区的", 0)));
  // One token a position, whatever the batch's size.
  EXPECT_EQ(dump(pull(h.get(), "上海浦东新区的雪花", 0)),
            dump(pull(h.get(), "上海浦东新区的雪花", 0, 1)));
}

struct AddedCase {
  int options;
  int query;
  const char* text;
  const char* attr;   // the tokens of this attribute
  const char* added;  // as dump writes them
};

TEST_F(Search, EachOptionAddsItsTokensAtTheirTokensPosition) {
  const AddedCase cases[] = {
      // The given name of a name the surname rule made, and of one the
      // dictionary holds.
      {TAVU_SEARCH_PARTS, 0, "夏世清说", "pt", "世清@0"},
      {TAVU_SEARCH_PARTS, 0, "李建光说", "pt", "建光@0"},
      // Letters and digits of a mixed token (a web-text token: without
      // web text the two are tokens of their own).
      {TAVU_SEARCH_PARTS, 0, "iPhone15", "pt", "iPhone@0 15@0"},
      // A number with its unit, cut apart or not.
      {TAVU_SEARCH_PARTS, 0, "30万平方米", "pt", "30万@0 30万平方米@0"},
      {TAVU_SEARCH_PARTS, 0, "300万平方米", "pt", "300万@0 300万平方米@0"},
      // Dictionary words get no parts.
      {TAVU_SEARCH_PARTS, 0, "浦东新区", "pt", ""},
      {TAVU_SEARCH_PARTS, 1, "夏世清", "pt", ""},
      // Every character of a longer token at a position of its own, a
      // run of letters or digits one piece.
      {TAVU_SEARCH_CHARS, 0, "雪花的", "ch", "雪@0 花@1"},
      {TAVU_SEARCH_CHARS, 0, "abc的", "ch", ""},
      {TAVU_SEARCH_CHARS, 0, "30万平方米", "", "30@0 万平方米@1 万@1 平@2 "
                                             "平方米@2 方@3 米@4"},
      {TAVU_SEARCH_CHARS, 1, "雪花的", "", "雪@0 花@1 的@2"},
      {TAVU_SEARCH_CHARS, 1, "30万平方米", "", "30@0 万@1 平@2 方@3 米@4"},
      // Folding: traditional to simplified, full width to ASCII; a query
      // is replaced, a document keeps its token.
      {TAVU_SEARCH_FOLD, 0, "臺北", "fo", "台北@0"},
      {TAVU_SEARCH_FOLD, 0, "台北", "fo", ""},
      {TAVU_SEARCH_FOLD, 1, "臺北", "ns", "台北@0"},
      {TAVU_SEARCH_FOLD, 0, "ＡＢ１", "fo", "A@0 B@1 1@2"},
      // Pinyin and initials; a character of several readings.
      {TAVU_SEARCH_PINYIN, 0, "北京", "py", "beijing@0"},
      {TAVU_SEARCH_INITIALS, 0, "北京", "pi", "bj@0"},
      {TAVU_SEARCH_PINYIN, 0, "银行", "py", "yinxing@0 yinhang@0"},
      {TAVU_SEARCH_PINYIN, 0, "臺北", "py", "taibei@0"},
      {TAVU_SEARCH_PINYIN, 0, "iPhone", "py", ""},
      {TAVU_SEARCH_PINYIN, 1, "北京", "py", ""},
  };
  for (const AddedCase& c : cases) {
    SCOPED_TRACE(c.text);
    handle_ptr h = make(c.options);
    tavu_set_web(h.get(), 1);
    EXPECT_EQ(c.added, dump(pull(h.get(), c.text, c.query), c.attr));
  }
}

TEST_F(Search, QueriesJoinANumberToItsUnit) {
  handle_ptr h = make(TAVU_SEARCH_QUERY_UNITS);
  EXPECT_EQ("30万平方米@0", dump(pull(h.get(), "30万平方米", 1)));
  EXPECT_EQ("300万平方米@0", dump(pull(h.get(), "300万平方米", 1)));
  // Not across a blank, not before Latin letters.
  EXPECT_EQ("30@0 万平方米@1", dump(pull(h.get(), "30 万平方米", 1)));
  EXPECT_EQ("30@0 kg@1", dump(pull(h.get(), "30kg", 1)));
}

TEST_F(Search, SetSearchRefusesUnknownBitsAndFoldingOutsideUtf8) {
  handle_ptr h = make_handle("gbk");
  EXPECT_EQ(-1, tavu_set_search(h.get(), 0x40));
  EXPECT_EQ(TAVU_STATUS_BAD_ARGUMENT, tavu_status(h.get()));
  EXPECT_EQ(-1, tavu_set_search(h.get(), TAVU_SEARCH_FOLD));
  EXPECT_EQ(TAVU_STATUS_WRONG_CHARSET, tavu_status(h.get()));
  EXPECT_EQ(-1, tavu_set_search(h.get(), TAVU_SEARCH_PINYIN));
  EXPECT_EQ(0, tavu_set_search(h.get(), TAVU_SEARCH_PARTS));
  EXPECT_EQ(TAVU_SEARCH_PARTS, tavu_search_options(h.get()));
  EXPECT_EQ(-1, tavu_set_search(nullptr, 0));
  EXPECT_EQ(-1, tavu_search_options(nullptr));
  EXPECT_EQ(-1, tavu_get_search_tokens(h.get(), 0, nullptr, nullptr));
}

TEST_F(Search, StopWordsGoBeforeTheOtherFilters) {
  handle_ptr h = make(TAVU_SEARCH_CHARS);
  std::string stop = dir_.write("stop.txt", "# comment\n\n 的 \n上海\n");
  ASSERT_EQ(0, tavu_set_search_file(h.get(), TAVU_STOP_WORDS, stop.c_str()));
  EXPECT_STREQ("", tavu_search_file_error(h.get()));
  // 上海 goes with its characters; 浦东新区's are counted from its own
  // position.
  EXPECT_EQ("浦东新区@1 浦@1 浦东@1 东@2 新@3 新区@3 区@4",
            dump(pull(h.get(), "上海浦东新区的", 0)));
  EXPECT_EQ("浦@1 东@2 新@3 区@4", dump(pull(h.get(), "上海浦东新区的", 1)));
  ASSERT_EQ(0, tavu_set_search(h.get(), 0));
  ASSERT_EQ(0, tavu_set_search_file(h.get(), TAVU_STOP_WORDS, nullptr));
  EXPECT_EQ("上海@0 浦东新区@1 的@2", dump(pull(h.get(), "上海浦东新区的", 1)));
}

TEST_F(Search, SynonymsAreAddedToDocumentsInBothScripts) {
  handle_ptr h = make(TAVU_SEARCH_FOLD);
  std::string syn = dir_.write("syn.txt", "电脑, 计算机\n台北,臺北市\n");
  ASSERT_EQ(0, tavu_set_search_file(h.get(), TAVU_SYNONYMS, syn.c_str()));
  EXPECT_EQ("计算机@0", dump(pull(h.get(), "电脑", 0), "sy"));
  EXPECT_EQ("电脑@0", dump(pull(h.get(), "计算机", 0), "sy"));
  // 臺北 folds to 台北, whose group gives 臺北市.
  EXPECT_EQ("臺北市@0", dump(pull(h.get(), "臺北", 0), "sy"));
  EXPECT_EQ("电脑@0", dump(pull(h.get(), "电脑", 1)));
  // A fork has the files and options of its source.
  handle_ptr f(tavu_fork(h.get()));
  EXPECT_EQ(TAVU_SEARCH_FOLD, tavu_search_options(f.get()));
  EXPECT_EQ("计算机@0", dump(pull(f.get(), "电脑", 0), "sy"));
}

struct FileCase {
  int kind;
  const char* bytes;
  const char* error;  // after the file's path
};

TEST_F(Search, BadWordFilesAreRefusedWithTheLineAndTheHandleKeepsItsOwn) {
  const std::string long_word(241, 'a');
  const FileCase cases[] = {
      {TAVU_SYNONYMS, "a,b\nc\n", ":2: a synonym group of fewer than two words"},
      {TAVU_SYNONYMS, "a,,b\n", ":1: an empty word in a synonym group"},
      {TAVU_SYNONYMS, "a,b\nb,c\n", ":2: a word that an earlier group holds"},
      {TAVU_SYNONYMS, "a,a\n", ":1: a synonym group of fewer than two words"},
      {TAVU_STOP_WORDS, nullptr, ":2: a word longer than 240 bytes"},
      {TAVU_STOP_WORDS, nullptr, ":1: a zero byte (not a text file)"},
  };
  handle_ptr h = make(0);
  std::string good = dir_.write("good.txt", "的\n");
  ASSERT_EQ(0, tavu_set_search_file(h.get(), TAVU_STOP_WORDS, good.c_str()));
  ASSERT_EQ(0, tavu_set_search_file(h.get(), TAVU_SYNONYMS,
                                    dir_.write("g2.txt", "电脑,计算机\n").c_str()));
  int i = 0;
  for (const FileCase& c : cases) {
    std::string bytes = c.bytes != nullptr ? c.bytes : "";
    if (i == 4) bytes = "ok\n" + long_word + "\n";
    if (i == 5) bytes = std::string("a\0b\n", 4);
    SCOPED_TRACE(i);
    std::string path = dir_.write("bad" + std::to_string(i++) + ".txt", bytes);
    EXPECT_EQ(-1, tavu_set_search_file(h.get(), c.kind, path.c_str()));
    EXPECT_EQ(path + c.error, tavu_search_file_error(h.get()));
    EXPECT_EQ(TAVU_STATUS_BAD_ARGUMENT, tavu_status(h.get()));
    EXPECT_EQ(path + c.error, tavu_status_message(h.get()));
  }
  EXPECT_EQ(-1, tavu_set_search_file(h.get(), TAVU_STOP_WORDS,
                                     (dir_.path() + "/missing").c_str()));
  EXPECT_EQ(dir_.path() + "/missing: cannot be read",
            tavu_search_file_error(h.get()));
  EXPECT_EQ(TAVU_STATUS_NOT_FOUND, tavu_status(h.get()));
  EXPECT_EQ(-1, tavu_set_search_file(h.get(), 9, good.c_str()));
  // The files loaded before are still in force.
  EXPECT_EQ("说@1", dump(pull(h.get(), "的说", 0)));
  EXPECT_EQ("计算机@0", dump(pull(h.get(), "电脑", 0), "sy"));
}

// Random texts of the fixture's words, traditional and full-width forms,
// Latin, digits and marks, through every option: the stream keeps its
// shape (positions never go back, every stretch lies in the text, every
// token has bytes), whatever the batch size.
TEST_F(Search, RandomTextsKeepTheStreamsShape) {
  const char* pieces[] = {"上海", "浦东", "新区", "雪花", "臺北", "台北", "银行",
                          "北京", "平方米", "万", "夏", "世清", "李", "的",
                          "30", "５０", "ＡＢ", "iPhone15", "x", " ", "，",
                          "。", "-", "\n", "電腦", "计算机", "的说"};
  const int n_pieces = sizeof pieces / sizeof pieces[0];
  std::string syn = dir_.write("rsyn.txt", "电脑,计算机\n北京,京城\n");
  std::string stop = dir_.write("rstop.txt", "的\n");
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  const int options[] = {0, TAVU_SEARCH_PARTS, TAVU_SEARCH_CHARS,
                         TAVU_SEARCH_FOLD, TAVU_SEARCH_PINYIN | TAVU_SEARCH_INITIALS,
                         0x3f};
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(next() % 30);
    for (int i = 0; i < n; ++i) text += pieces[next() % n_pieces];
    SCOPED_TRACE(text);
    for (int opt : options) {
      handle_ptr h = make(opt);
      tavu_set_web(h.get(), 1);
      if (round % 2 == 1) {
        ASSERT_EQ(0, tavu_set_search_file(h.get(), TAVU_SYNONYMS, syn.c_str()));
        ASSERT_EQ(0, tavu_set_search_file(h.get(), TAVU_STOP_WORDS, stop.c_str()));
      }
      for (int query = 0; query < 2; ++query) {
        std::vector<search_tok> got = pull(h.get(), text, query);
        int32_t last = -1;
        for (const search_tok& t : got) {
          EXPECT_GE(t.position, last) << t.text;
          last = t.position;
          EXPECT_FALSE(t.text.empty());
          EXPECT_LE(t.text.size(), 255u);
          EXPECT_GE(t.pos, 0);
          EXPECT_LE(t.pos + t.len, static_cast<int32_t>(text.size()));
        }
        EXPECT_EQ(dump(got), dump(pull(h.get(), text, query, 1)));
      }
    }
  }
}

struct PinyinCase {
  const char* text;
  int flags;
  const char* want;
};

TEST(Pinyin, ReadsCjkCharactersAndCopiesTheRest) {
  const PinyinCase cases[] = {
      {"北京", 0, "beijing"},
      {"北京", TAVU_PINYIN_INITIALS, "bj"},
      {"北京", TAVU_PINYIN_SPACED, "bei jing"},
      {"去北京abc 吧", TAVU_PINYIN_SPACED, "qu bei jing abc ba"},
      {"绿色", 0, "lvse"},
      {"臺灣", 0, "taiwan"},
      {"x1", 0, "x1"},
      {"", 0, ""},
  };
  for (const PinyinCase& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64];
    int n = tavu_pinyin(c.text, -1, c.flags, out, sizeof out);
    EXPECT_EQ(c.want, std::string(out));
    EXPECT_EQ(static_cast<int>(std::string(c.want).size()), n);
  }
  // Too small a buffer: cut, ended with a zero, the whole length returned.
  char small[4];
  EXPECT_EQ(7, tavu_pinyin("北京", -1, 0, small, sizeof small));
  EXPECT_STREQ("bei", small);
  EXPECT_EQ(7, tavu_pinyin("北京", -1, 0, nullptr, 0));
  EXPECT_EQ(-1, tavu_pinyin("\xff", 1, 0, small, sizeof small));
  EXPECT_EQ(-1, tavu_pinyin(nullptr, 0, 0, small, sizeof small));
}

}  // namespace
