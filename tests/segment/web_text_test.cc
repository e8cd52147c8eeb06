// SPDX-License-Identifier: MIT
// Web and social text through the public interface, with and without the
// web-text setting, in UTF-8, GBK and Big5 (double-byte rows are bytes,
// the text in a comment): URLs, e-mail addresses, mentions, tags, numbers,
// times, addresses, versions, letter-digit and long words, runs of one
// mark and emoji. Every row also checks that each token lies inside the
// text and, with the setting, that the tokens follow each other without
// overlap and together hold every byte that is not a blank. Then the
// switches (rule file, handle, fork), the modes, and new-word joining.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tavu.h"
#include "tavu_ext.h"
#include "tests/test_util.h"

namespace {

using tavu_test::all_lists;
using tavu_test::all_words;
using tavu_test::all_words_attr;
using tavu_test::handle_ptr;
using tavu_test::make_handle;
using tavu_test::scratch_dir;
using tavu_test::token_view;

struct WebCase {
  const char* charset;
  const char* text;
  const char* off;  // token bytes, space-joined, without the setting
  const char* on;   // with it
};

const WebCase kWebCases[] = {
    {"utf8", "https://t.cn/A6xYz9Qp",
     "https : / / t . cn / A 6 xYz 9 Qp",
     "https://t.cn/A6xYz9Qp"},
    {"utf8", "看https://t.cn/A6xYz9Qp。",
     "看 https : / / t . cn / A 6 xYz 9 Qp 。",
     "看 https://t.cn/A6xYz9Qp 。"},
    {"utf8", "zhang.san@example.com.cn",
     "zhang . san @ example . com . cn",
     "zhang.san@example.com.cn"},
    {"utf8", "邮箱zhang.san@example.com.cn，",
     "邮 箱 zhang . san @ example . com . cn ，",
     "邮 箱 zhang.san@example.com.cn ，"},
    {"utf8", "@小红书官方 加微信",
     "@ 小 红 书 官 方 加 微 信",
     "@小红书官方 加 微 信"},
    {"utf8", "加@小红书官方，谢谢",
     "加 @ 小 红 书 官 方 ， 谢 谢",
     "加 @小红书官方 ， 谢 谢"},
    {"utf8", "#话题#和#hashtag",
     "# 话 题 # 和 # hashtag",
     "#话题# 和 #hashtag"},
    {"utf8", "31,562元",
     "31 , 562 元",
     "31,562 元"},
    {"utf8", "价格31,562元",
     "价 格 31 , 562 元",
     "价 格 31,562 元"},
    {"utf8", "10:30",
     "10 : 30",
     "10:30"},
    {"utf8", "10:30:15开始",
     "10 : 30 : 15 开 始",
     "10:30:15 开 始"},
    {"utf8", "192.168.1.1",
     "192 . 168 . 1 . 1",
     "192.168.1.1"},
    {"utf8", "v2.3.1",
     "v 2 . 3 . 1",
     "v2.3.1"},
    {"utf8", "abc123",
     "abc 123",
     "abc123"},
    {"utf8", "Win10",
     "Win 10",
     "Win10"},
    {"utf8", "iPhone15",
     "iPhone 15",
     "iPhone15"},
    {"utf8", "AM21B",
     "AM 21 21B",
     "AM21B"},
    {"utf8", "3f2a9c0d1e4b5a6978c0d1e2f3a4b5c6d7e8f901",
     "3 f 2 a 9 c 0 d 1 e 4 b 5 a 6978 c 0 d 1 e 2 f 3 a 4 b 5 c 6 d 7 e 8 f 901",
     "3f2a9c0d1e4b5a6978c0d1e2f3a4b5c6d7e8f901"},
    {"utf8", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn",
     "abcdefghijklmnopqrstuvwxyzabcdefg hijklmn",
     "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
    {"utf8", "等等……好——的...",
     "等 等 … … 好 — — 的 . . .",
     "等 等 …… 好 —— 的 ..."},
    {"utf8", "3.14%和3.14",
     "3.14% 和 3.14",
     "3.14% 和 3.14"},
    {"utf8", "👨‍👩‍👧‍👦",
     "👨 ‍ 👩 ‍ 👧 ‍ 👦",
     "👨‍👩‍👧‍👦"},
    {"utf8", "🇨🇳",
     "🇨 🇳",
     "🇨🇳"},
    {"utf8", "👍🏽",
     "👍 🏽",
     "👍🏽"},
    {"utf8", "好开心😀😀",
     "好 开 心 😀 😀",
     "好 开 心 😀 😀"},
    // A token that starts inside a run ends the run before it, also inside
    // a letter-digit piece of a Chinese run and among the letters before
    // the run's first Chinese character.
    {"utf8", "中a1⃣中",
     "中 a1 ⃣ 中",
     "中 a 1⃣ 中"},
    {"utf8", "a1⃣中",
     "a1 ⃣ 中",
     "a 1⃣ 中"},
    {"utf8", "中国1️⃣2",
     "中 国 1 ️ ⃣ 2",
     "中 国 1️⃣ 2"},
    {"utf8", "好ab！！！好",
     "好 ab ！ ！ ！ 好",
     "好 ab ！！！ 好"},
    {"utf8", "❤️了",
     "❤ ️ 了",
     "❤️ 了"},
    // White circles beside a Chinese numeral are zeros, not a run of marks;
    // elsewhere (a placeholder for a name) they are one.
    {"utf8", "二○○○年",
     "二 ○ ○ ○ 年",
     "二 ○ ○ ○ 年"},
    {"utf8", "公元二○○○，",
     "公 元 二 ○ ○ ○ ，",
     "公 元 二 ○ ○ ○ ，"},
    {"utf8", "○○○先生",
     "○ ○ ○ 先 生",
     "○○○ 先 生"},
    // 二○○○年, ○○○先生
    {"gbk", "\xb6\xfe\xa1\xf0\xa1\xf0\xa1\xf0\xc4\xea",
     "\xb6\xfe \xa1\xf0 \xa1\xf0 \xa1\xf0 \xc4\xea",
     "\xb6\xfe \xa1\xf0 \xa1\xf0 \xa1\xf0 \xc4\xea"},
    {"gbk", "\xa1\xf0\xa1\xf0\xa1\xf0\xcf\xc8\xc9\xfa",
     "\xa1\xf0 \xa1\xf0 \xa1\xf0 \xcf\xc8 \xc9\xfa",
     "\xa1\xf0\xa1\xf0\xa1\xf0 \xcf\xc8 \xc9\xfa"},
    // 公元二○○○， (二 is A4 47, 'G'), ○○○先生
    {"big5", "\xa4\xbd\xa4\xb8\xa4\x47\xa1\xb3\xa1\xb3\xa1\xb3\xa1\x41",
     "\xa4\xbd \xa4\xb8 \xa4\x47 \xa1\xb3 \xa1\xb3 \xa1\xb3 \xa1\x41",
     "\xa4\xbd \xa4\xb8 \xa4\x47 \xa1\xb3 \xa1\xb3 \xa1\xb3 \xa1\x41"},
    {"big5", "\xa1\xb3\xa1\xb3\xa1\xb3\xa5\xfd\xa5\xcd",
     "\xa1\xb3 \xa1\xb3 \xa1\xb3 \xa5\xfd \xa5\xcd",
     "\xa1\xb3\xa1\xb3\xa1\xb3 \xa5\xfd \xa5\xcd"},
    // https://t.cn/A6xYz9Qp
    {"gbk", "https://t.cn/A6xYz9Qp",
     "https : / / t . cn / A 6 xYz 9 Qp",
     "https://t.cn/A6xYz9Qp"},
    // 看https://t.cn/A6xYz9Qp。
    {"gbk", "\xbf\xb4https://t.cn/A6xYz9Qp\xa1\xa3",
     "\xbf\xb4 https : / / t . cn / A 6 xYz 9 Qp \xa1\xa3",
     "\xbf\xb4 https://t.cn/A6xYz9Qp \xa1\xa3"},
    // zhang.san@example.com.cn
    {"gbk", "zhang.san@example.com.cn",
     "zhang . san @ example . com . cn",
     "zhang.san@example.com.cn"},
    // 邮箱zhang.san@example.com.cn，
    {"gbk", "\xd3\xca\xcf\xe4zhang.san@example.com.cn\xa3\xac",
     "\xd3\xca \xcf\xe4 zhang . san @ example . com . cn \xa3\xac",
     "\xd3\xca \xcf\xe4 zhang.san@example.com.cn \xa3\xac"},
    // @小红书官方 加微信
    {"gbk", "@\xd0\xa1\xba\xec\xca\xe9\xb9\xd9\xb7\xbd \xbc\xd3\xce\xa2\xd0\xc5",
     "@ \xd0\xa1 \xba\xec \xca\xe9 \xb9\xd9 \xb7\xbd \xbc\xd3 \xce\xa2 \xd0\xc5",
     "@\xd0\xa1\xba\xec\xca\xe9\xb9\xd9\xb7\xbd \xbc\xd3 \xce\xa2 \xd0\xc5"},
    // 加@小红书官方，谢谢
    {"gbk", "\xbc\xd3@\xd0\xa1\xba\xec\xca\xe9\xb9\xd9\xb7\xbd\xa3\xac\xd0\xbb\xd0\xbb",
     "\xbc\xd3 @ \xd0\xa1 \xba\xec \xca\xe9 \xb9\xd9 \xb7\xbd \xa3\xac \xd0\xbb \xd0\xbb",
     "\xbc\xd3 @\xd0\xa1\xba\xec\xca\xe9\xb9\xd9\xb7\xbd \xa3\xac \xd0\xbb \xd0\xbb"},
    // #话题#和#hashtag
    {"gbk", "#\xbb\xb0\xcc\xe2#\xba\xcd#hashtag",
     "# \xbb\xb0 \xcc\xe2 # \xba\xcd # hashtag",
     "#\xbb\xb0\xcc\xe2# \xba\xcd #hashtag"},
    // 31,562元
    {"gbk", "31,562\xd4\xaa",
     "31 , 562 \xd4\xaa",
     "31,562 \xd4\xaa"},
    // 价格31,562元
    {"gbk", "\xbc\xdb\xb8\xf1""31,562\xd4\xaa",
     "\xbc\xdb \xb8\xf1 31 , 562 \xd4\xaa",
     "\xbc\xdb \xb8\xf1 31,562 \xd4\xaa"},
    // 10:30
    {"gbk", "10:30",
     "10 : 30",
     "10:30"},
    // 10:30:15开始
    {"gbk", "10:30:15\xbf\xaa\xca\xbc",
     "10 : 30 : 15 \xbf\xaa \xca\xbc",
     "10:30:15 \xbf\xaa \xca\xbc"},
    // 192.168.1.1
    {"gbk", "192.168.1.1",
     "192 . 168 . 1 . 1",
     "192.168.1.1"},
    // v2.3.1
    {"gbk", "v2.3.1",
     "v 2 . 3 . 1",
     "v2.3.1"},
    // abc123
    {"gbk", "abc123",
     "abc 123",
     "abc123"},
    // Win10
    {"gbk", "Win10",
     "Win 10",
     "Win10"},
    // iPhone15
    {"gbk", "iPhone15",
     "iPhone 15",
     "iPhone15"},
    // AM21B
    {"gbk", "AM21B",
     "AM 21 21B",
     "AM21B"},
    // 3f2a9c0d1e4b5a6978c0d1e2f3a4b5c6d7e8f901
    {"gbk", "3f2a9c0d1e4b5a6978c0d1e2f3a4b5c6d7e8f901",
     "3 f 2 a 9 c 0 d 1 e 4 b 5 a 6978 c 0 d 1 e 2 f 3 a 4 b 5 c 6 d 7 e 8 f 901",
     "3f2a9c0d1e4b5a6978c0d1e2f3a4b5c6d7e8f901"},
    // abcdefghijklmnopqrstuvwxyzabcdefghijklmn
    {"gbk", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn",
     "abcdefghijklmnopqrstuvwxyzabcdefg hijklmn",
     "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
    // 等等……好——的...
    {"gbk", "\xb5\xc8\xb5\xc8\xa1\xad\xa1\xad\xba\xc3\xa1\xaa\xa1\xaa\xb5\xc4...",
     "\xb5\xc8 \xb5\xc8 \xa1\xad \xa1\xad \xba\xc3 \xa1\xaa \xa1\xaa \xb5\xc4 . . .",
     "\xb5\xc8 \xb5\xc8 \xa1\xad\xa1\xad \xba\xc3 \xa1\xaa\xa1\xaa \xb5\xc4 ..."},
    // 3.14%和3.14
    {"gbk", "3.14%\xba\xcd""3.14",
     "3.14% \xba\xcd 3.14",
     "3.14% \xba\xcd 3.14"},
    // https://t.cn/A6xYz9Qp
    {"big5", "https://t.cn/A6xYz9Qp",
     "https : / / t . cn / A 6 xYz 9 Qp",
     "https://t.cn/A6xYz9Qp"},
    // 看https://t.cn/A6xYz9Qp。
    {"big5", "\xac\xddhttps://t.cn/A6xYz9Qp\xa1""C",
     "\xac\xdd https : / / t . cn / A 6 xYz 9 Qp \xa1""C",
     "\xac\xdd https://t.cn/A6xYz9Qp \xa1""C"},
    // zhang.san@example.com.cn
    {"big5", "zhang.san@example.com.cn",
     "zhang . san @ example . com . cn",
     "zhang.san@example.com.cn"},
    // 郵箱zhang.san@example.com.cn，
    {"big5", "\xb6l\xbd""czhang.san@example.com.cn\xa1""A",
     "\xb6l \xbd""c zhang . san @ example . com . cn \xa1""A",
     "\xb6l \xbd""c zhang.san@example.com.cn \xa1""A"},
    // @小紅書官方 加微信
    {"big5", "@\xa4p\xac\xf5\xae\xd1\xa9x\xa4\xe8 \xa5[\xb7L\xabH",
     "@ \xa4p \xac\xf5 \xae\xd1 \xa9x \xa4\xe8 \xa5[ \xb7L \xabH",
     "@\xa4p\xac\xf5\xae\xd1\xa9x\xa4\xe8 \xa5[ \xb7L \xabH"},
    // 加@小紅書官方，謝謝
    {"big5", "\xa5[@\xa4p\xac\xf5\xae\xd1\xa9x\xa4\xe8\xa1""A\xc1\xc2\xc1\xc2",
     "\xa5[ @ \xa4p \xac\xf5 \xae\xd1 \xa9x \xa4\xe8 \xa1""A \xc1\xc2 \xc1\xc2",
     "\xa5[ @\xa4p\xac\xf5\xae\xd1\xa9x\xa4\xe8 \xa1""A \xc1\xc2 \xc1\xc2"},
    // #話題#和#hashtag
    {"big5", "#\xb8\xdc\xc3""D#\xa9M#hashtag",
     "# \xb8\xdc \xc3""D # \xa9M # hashtag",
     "#\xb8\xdc\xc3""D# \xa9M #hashtag"},
    // 31,562元
    {"big5", "31,562\xa4\xb8",
     "31 , 562 \xa4\xb8",
     "31,562 \xa4\xb8"},
    // 價格31,562元
    {"big5", "\xbb\xf9\xae\xe6""31,562\xa4\xb8",
     "\xbb\xf9 \xae\xe6 31 , 562 \xa4\xb8",
     "\xbb\xf9 \xae\xe6 31,562 \xa4\xb8"},
    // 10:30
    {"big5", "10:30",
     "10 : 30",
     "10:30"},
    // 10:30:15開始
    {"big5", "10:30:15\xb6}\xa9l",
     "10 : 30 : 15 \xb6} \xa9l",
     "10:30:15 \xb6} \xa9l"},
    // 192.168.1.1
    {"big5", "192.168.1.1",
     "192 . 168 . 1 . 1",
     "192.168.1.1"},
    // v2.3.1
    {"big5", "v2.3.1",
     "v 2 . 3 . 1",
     "v2.3.1"},
    // abc123
    {"big5", "abc123",
     "abc 123",
     "abc123"},
    // Win10
    {"big5", "Win10",
     "Win 10",
     "Win10"},
    // iPhone15
    {"big5", "iPhone15",
     "iPhone 15",
     "iPhone15"},
    // AM21B
    {"big5", "AM21B",
     "AM 21 21B",
     "AM21B"},
    // 3f2a9c0d1e4b5a6978c0d1e2f3a4b5c6d7e8f901
    {"big5", "3f2a9c0d1e4b5a6978c0d1e2f3a4b5c6d7e8f901",
     "3 f 2 a 9 c 0 d 1 e 4 b 5 a 6978 c 0 d 1 e 2 f 3 a 4 b 5 c 6 d 7 e 8 f 901",
     "3f2a9c0d1e4b5a6978c0d1e2f3a4b5c6d7e8f901"},
    // abcdefghijklmnopqrstuvwxyzabcdefghijklmn
    {"big5", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn",
     "abcdefghijklmnopqrstuvwxyzabcdefg hijklmn",
     "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
    // 等等……好——的...
    {"big5", "\xb5\xa5\xb5\xa5\xa1K\xa1K\xa6n\xa1X\xa1X\xaa\xba...",
     "\xb5\xa5 \xb5\xa5 \xa1K \xa1K \xa6n \xa1X \xa1X \xaa\xba . . .",
     "\xb5\xa5 \xb5\xa5 \xa1K\xa1K \xa6n \xa1X\xa1X \xaa\xba ..."},
    // 3.14%和3.14
    {"big5", "3.14%\xa9M3.14",
     "3.14% \xa9M 3.14",
     "3.14% \xa9M 3.14"},
};

// Every token inside the text; with no_overlap, tokens in text order that
// never overlap and that together hold all bytes but blanks.
void check_tokens(tavu_handle* h, const std::string& text, bool no_overlap) {
  std::string joined;
  int end = 0;
  for (const std::vector<token_view>& list : all_lists(h, text)) {
    for (const token_view& t : list) {
      ASSERT_GE(t.pos, 0);
      ASSERT_GT(t.len, 0);
      ASSERT_LE(t.pos + t.len, static_cast<int>(text.size()));
      if (!no_overlap) continue;
      EXPECT_GE(t.pos, end) << "overlaps: " << t.text;
      for (int i = end; i < t.pos; ++i) {
        EXPECT_EQ(' ', text[static_cast<size_t>(i)]) << "lost byte at " << i;
      }
      end = t.pos + t.len;
      joined += t.text;
    }
  }
  if (no_overlap) {
    std::string want;
    for (char c : text) {
      if (c != ' ') want += c;
    }
    EXPECT_EQ(want, joined);
  }
}

TEST(WebText, TableWithAndWithoutTheSetting) {
  for (const WebCase& c : kWebCases) {
    SCOPED_TRACE(std::string(c.charset) + ": " + c.text);
    handle_ptr h = make_handle(c.charset);
    EXPECT_EQ(c.off, all_words(h.get(), c.text));
    check_tokens(h.get(), c.text, false);
    tavu_set_web(h.get(), 1);
    EXPECT_EQ(c.on, all_words(h.get(), c.text));
    check_tokens(h.get(), c.text, true);
  }
}

TEST(WebText, EachKindHasItsAttribute) {
  handle_ptr h = make_handle("utf8");
  tavu_set_web(h.get(), 1);
  EXPECT_EQ(
      "https://a.cn/x/ur a@b.cn/em @小红/at #话题#/ht 10.0.0.1/ip 10:30/tm "
      "1,000/nb v1.2/ve Win10/al " + std::string(40, 'x') + "/lw !!!/pu "
      "👍🏽/ej ab/en 12/en",
      all_words_attr(h.get(), "https://a.cn/x a@b.cn @小红 #话题# 10.0.0.1 "
                              "10:30 1,000 v1.2 Win10 " +
                                  std::string(40, 'x') + " !!! 👍🏽 ab 12"));
}

TEST(WebText, TokensStopAtTheirLimit) {
  handle_ptr h = make_handle("utf8");
  tavu_set_web(h.get(), 1);
  // A word longer than a token holds goes on as words of their own: 300
  // letters are a token of 255 and one of 45, 600 letters 255, 255 and 90
  // (no cut at 33 letters), a 290-byte hash 255 and a piece of 35.
  struct Case {
    std::string text;
    const char* want;  // lengths/attributes
  };
  std::string hash;
  for (int i = 0; i < 290; ++i) hash += "a1b2c3d4e5"[i % 10];
  const Case cases[] = {
      {std::string(300, 'y'), "255/lw 45/lw"},
      {std::string(600, 'y'), "255/lw 255/lw 90/lw"},
      {std::string(270, 'y'), "255/lw 15/en"},
      {hash, "255/al 35/al"},
      {std::string(255, 'y') + " " + std::string(40, 'y'), "255/lw 40/lw"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const std::vector<token_view>& list : all_lists(h.get(), c.text)) {
      for (const token_view& t : list) {
        if (!got.empty()) got += ' ';
        got += std::to_string(t.len) + "/" + t.attr;
      }
    }
    EXPECT_EQ(c.want, got) << c.text.size() << " bytes";
    check_tokens(h.get(), c.text, true);
  }
  // Without the setting the same letters are cut at 33 as ever.
  tavu_set_web(h.get(), 0);
  EXPECT_EQ(std::string(33, 'y') + " " + std::string(7, 'y'),
            all_words(h.get(), std::string(40, 'y')));
}

// A word's start is known from where the last run ended, never from the
// byte before it: a trail byte that reads as a letter does not keep a web
// token from starting, nor do letters that a broken UTF-8 sequence takes
// as its own bytes; and the tokens never overlap.
TEST(WebText, WordStartsAfterDoubleByteAndBrokenCharacters) {
  struct Case {
    const char* charset;
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      // 丂 is 81 40 and 乣 81 61 ('a') in GBK.
      {"gbk", "\x81\x61Win10", "\x81\x61 Win10"},
      {"gbk", "\x81\x61@name", "\x81\x61 @name"},
      {"big5", "\xa4\x70#tag", "\xa4\x70 #tag"},
      // E5 opens a three-byte character, but "E" cannot continue it: E5
      // stands alone.
      {"utf8", "\xe5" "EXA23abc", "\xe5 EXA23abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    handle_ptr h = make_handle(c.charset);
    tavu_set_web(h.get(), 1);
    EXPECT_EQ(c.want, all_words(h.get(), c.text));
    check_tokens(h.get(), c.text, true);
  }
}

// A multi-byte mark or symbol inside a run of Chinese characters: where a
// web token starts there (a run of the mark, an emoji) and where none does
// (the mark followed by another mark, an ideograph, a letter, a blank or
// the text's end; digits and circles that repeat but make no run), in
// each charset. 好 is BA C3 in GBK and A6 6E in Big5; the full-width comma
// A3 AC and A1 41, the ideographic full stop A1 A3 and A1 43.
TEST(WebText, MarksInsideRuns) {
  struct Case {
    const char* charset;
    const char* text;
    const char* want;
    bool cut_off = false;  // the text ends inside a character
  };
  const Case cases[] = {
      {"utf8", "好，😀好", "好/un ，/un 😀/ej 好/un"},
      {"utf8", "好，，好", "好/un ，，/pu 好/un"},
      {"utf8", "好，。好", "好/un ，/un 。/un 好/un"},
      {"utf8", "好，好", "好/un ，/un 好/un"},
      {"utf8", "好，", "好/un ，/un"},
      {"utf8", "好，，", "好/un ，，/pu"},
      {"utf8", "好…", "好/un …/un"},
      {"utf8", "好……", "好/un ……/pu"},
      {"utf8", "好， 好", "好/un ，/un 好/un"},
      {"utf8", "好，a", "好/un ，/un a/en"},
      {"utf8", "中a，，好", "中/un a/en ，，/pu 好/un"},
      {"utf8", "好，1⃣好", "好/un ，/un 1⃣/ej 好/un"},
      {"utf8", "好。。。好", "好/un 。。。/pu 好/un"},
      {"utf8", "好“好”", "好/un “/un 好/un ”/un"},
      {"utf8", "好‼️好", "好/un ‼️/ej 好/un"},
      {"utf8", "好‼好", "好/un ‼/un 好/un"},
      {"utf8", "好‼‼好", "好/un ‼‼/pu 好/un"},
      {"utf8", "好〽️好", "好/un 〽️/ej 好/un"},
      {"utf8", "好〽好", "好/un 〽/un 好/un"},
      {"utf8", "好©️好", "好/un ©️/ej 好/un"},
      {"utf8", "好©好", "好/un ©/un 好/un"},
      {"utf8", "好★★好", "好/un ★★/pu 好/un"},
      {"utf8", "好１１年", "好/un １/un １/un 年/un"},
      {"utf8", "二○○○年", "二/un ○/un ○/un ○/un 年/un"},
      {"utf8", "好○○好", "好/un ○○/pu 好/un"},
      // The text ends inside a character: what is left is not read.
      {"utf8", "好，\xEF\xBC", "好/un ，/un", true},
      {"gbk", "\xBA\xC3\xA3\xAC\xA3\xAC\xBA\xC3",
       "\xBA\xC3/un \xA3\xAC\xA3\xAC/pu \xBA\xC3/un"},
      {"gbk", "\xBA\xC3\xA3\xAC\xA1\xA3\xBA\xC3",
       "\xBA\xC3/un \xA3\xAC/un \xA1\xA3/un \xBA\xC3/un"},
      {"gbk", "\xBA\xC3\xA3\xAC", "\xBA\xC3/un \xA3\xAC/un"},
      {"gbk", "\xBA\xC3\xA3\xAC\xA3", "\xBA\xC3/un \xA3\xAC/un", true},
      {"big5", "\xA6\x6E\xA1\x41\xA1\x41\xA6\x6E",
       "\xA6\x6E/un \xA1\x41\xA1\x41/pu \xA6\x6E/un"},
      {"big5", "\xA6\x6E\xA1\x41\xA1\x43\xA6\x6E",
       "\xA6\x6E/un \xA1\x41/un \xA1\x43/un \xA6\x6E/un"},
      {"big5", "\xA6\x6E\xA1\x41", "\xA6\x6E/un \xA1\x41/un"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + ": " + c.text);
    handle_ptr h = make_handle(c.charset);
    tavu_set_web(h.get(), 1);
    EXPECT_EQ(c.want, all_words_attr(h.get(), c.text));
    check_tokens(h.get(), c.text, !c.cut_off);
  }
}

struct ModeCase {
  uint32_t split;
  bool ignore;
  const char* text;
  const char* want;
};
const ModeCase kModeCases[] = {
    // A letter-digit word has its pieces only under SPLIT_PAIRS.
    {0, false, "AM21B", "AM21B"},
    {SPLIT_PAIRS, false, "AM21B", "AM21B AM 21 21B"},
    {SPLIT_PAIRS, false, "Win10", "Win10 Win 10"},
    {SPLIT_SHORT, false, "Win10", "Win10"},
    // Ignoring punctuation drops runs of one mark too.
    {0, true, "ok……go!!!", "ok go"},
    {0, false, "ok……go!!!", "ok …… go !!!"},
};

TEST(WebText, Modes) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.text);
    handle_ptr h = make_handle("utf8");
    tavu_set_web(h.get(), 1);
    tavu_set_multi(h.get(), static_cast<int>(c.split));
    tavu_set_ignore(h.get(), c.ignore ? 1 : 0);
    EXPECT_EQ(c.want, all_words(h.get(), c.text));
  }
}

// The rule file's switch, the handle's choice over it, and a fork.
TEST(WebText, SwitchedByTheRuleFileOrTheHandle) {
  scratch_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string rules =
      dir.write("rules.ini", "[special]\nC++\n[options]\n:web = on\n");
  const std::string text = "C++ v2.3.1 ...";
  handle_ptr h = make_handle("utf8");
  EXPECT_EQ("C + + v 2 . 3 . 1 . . .", all_words(h.get(), text));
  tavu_set_rule(h.get(), rules.c_str());
  // A special term of the rules stays whole, as without the setting.
  EXPECT_EQ("C++ v2.3.1 ...", all_words(h.get(), text));
  tavu_set_web(h.get(), 0);
  EXPECT_EQ("C++ v 2 . 3 . 1 . . .", all_words(h.get(), text));
  handle_ptr fork(tavu_fork(h.get()));
  EXPECT_EQ("C++ v 2 . 3 . 1 . . .", all_words(fork.get(), text));
  tavu_set_web(h.get(), 7);  // not a choice: nothing changes
  EXPECT_EQ("C++ v 2 . 3 . 1 . . .", all_words(h.get(), text));
  tavu_set_web(h.get(), TAVU_FROM_RULES);
  EXPECT_EQ("C++ v2.3.1 ...", all_words(h.get(), text));
  tavu_set_web(nullptr, 1);
  tavu_set_new_words(nullptr, 1);
}

// New-word joining over a small dictionary in a scratch directory, which
// is also the temporary directory for the dictionary's cache.
class NewWords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    const char* old = std::getenv(tavu_test::kTempDirEnv);
    had_tmpdir_ = old != nullptr;
    if (had_tmpdir_) old_tmpdir_ = old;
    tavu_test::set_env(tavu_test::kTempDirEnv, dir_.path());
    dict_ = dir_.write("words.txt",
                       "小 50 4 a\n红 20 6 a\n书 30 6 n\n的 900 1 uj\n"
                       "杭 1 8 ns\n研 1 9 vn\n买 40 5 v\n了 800 1 ul\n"
                       "个 300 2 q\n公斤 5 6 q\n三 100 3 m\n万 60 4 m\n"
                       "苹果 9 7 n\n和 500 2 c\n，1 0 un\n");
  }
  void TearDown() override {
    if (had_tmpdir_) {
      tavu_test::set_env(tavu_test::kTempDirEnv, old_tmpdir_);
    } else {
      tavu_test::unset_env(tavu_test::kTempDirEnv);
    }
  }
  handle_ptr handle() {
    handle_ptr h = make_handle("utf8");
    EXPECT_EQ(0, tavu_add_dict(h.get(), dict_.c_str(), DICT_TEXT));
    return h;
  }
  scratch_dir dir_;
  std::string dict_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

struct NewWordCase {
  const char* text;
  const char* off;
  const char* on;
};
const NewWordCase kNewWordCases[] = {
    {"小红书的杭研", "小/a 红/a 书/n 的/uj 杭/ns 研/vn",
     "小红书/nw 的/uj 杭研/nw"},
    // A number with its classifier or unit; digits join first.
    {"买了３个苹果", "买/v 了/ul ３/un 个/q 苹果/n", "买/v 了/ul ３个/mq 苹果/n"},
    {"２５０公斤", "２/un ５/un ０/un 公斤/q", "２５０公斤/mq"},
    {"三万个", "三/m 万/m 个/q", "三万个/mq"},
    {"２５０和", "２/un ５/un ０/un 和/c", "２５０/m 和/c"},
    // A lone character next to a number stays what it was.
    {"和３", "和/c ３/un", "和/c ３/un"},
};

TEST_F(NewWords, JoinedWhenSwitchedOn) {
  for (const NewWordCase& c : kNewWordCases) {
    SCOPED_TRACE(c.text);
    handle_ptr h = handle();
    EXPECT_EQ(c.off, all_words_attr(h.get(), c.text));
    tavu_set_new_words(h.get(), 1);
    EXPECT_EQ(c.on, all_words_attr(h.get(), c.text));
    check_tokens(h.get(), c.text, true);
  }
}

TEST_F(NewWords, ModesAroundJoinedWords) {
  handle_ptr h = handle();
  tavu_set_new_words(h.get(), 1);
  // Under a splitting bit the pieces follow the joined word.
  tavu_set_multi(h.get(), SPLIT_ALL_CHARS);
  EXPECT_EQ("小红书 小 红 书 的", all_words(h.get(), "小红书的"));
  // Duality pairs lone characters its own way, without joining.
  tavu_set_multi(h.get(), 0);
  tavu_set_duality(h.get(), 1);
  handle_ptr plain = handle();
  tavu_set_duality(plain.get(), 1);
  EXPECT_EQ(all_words(plain.get(), "小红书的杭研"),
            all_words(h.get(), "小红书的杭研"));
}

}  // namespace
