// SPDX-License-Identifier: MIT
// Tests of the web-token scanner: which kind starts at the first byte of a
// text and how long it is, in UTF-8, GBK and Big5. Double-byte texts are
// written as bytes with the text in a comment; several of them hold trail
// bytes that look like ASCII ('p', '[', 'X', '@'), which must never be read
// as ASCII.
#include "segment/web_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/char_width.h"

namespace {

using tavu::web_charset;
using tavu::web_kind;
using tavu::web_text;
using tavu::web_token;
using tavu::web_token_at;

web_text text_of(const std::string& s, web_charset charset) {
  const tavu::char_width_table& widths =
      charset == tavu::WEB_UTF8 ? tavu::utf8_widths : tavu::dbcs_widths;
  return {reinterpret_cast<const unsigned char*>(s.data()),
          static_cast<int>(s.size()), widths.width, widths.trail, charset};
}

struct ScanCase {
  web_charset charset;
  std::string text;
  bool after_alnum;
  web_kind kind;
  std::string want;  // the token's bytes: a prefix of text ("" for none)
};

const std::string kHash = "3f2a9c0d1e4b5a6978c0d1e2f3a4b5c6d7e8f901";
const std::string kLetters40(40, 'x');
const std::string kLetters300(300, 'y');
const std::string kVs16 = "\xEF\xB8\x8F";

const ScanCase kScanCases[] = {
    // URLs: up to a byte that cannot be in a URL, trailing marks and
    // unbalanced closing brackets left out.
    {tavu::WEB_UTF8, "https://t.cn/A6xYz9Qp", false, tavu::WEB_URL,
     "https://t.cn/A6xYz9Qp"},
    {tavu::WEB_UTF8, "https://t.cn/A6xYz9Qp。看", false, tavu::WEB_URL,
     "https://t.cn/A6xYz9Qp"},
    {tavu::WEB_UTF8, "http://a.com/x).", false, tavu::WEB_URL,
     "http://a.com/x"},
    {tavu::WEB_UTF8, "http://a.com/f(1))", false, tavu::WEB_URL,
     "http://a.com/f(1)"},
    {tavu::WEB_UTF8, "www.example.com/a?b=1, next", false, tavu::WEB_URL,
     "www.example.com/a?b=1"},
    {tavu::WEB_UTF8, "WWW.Example.com", false, tavu::WEB_URL,
     "WWW.Example.com"},
    {tavu::WEB_UTF8, "https://", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "www.", false, tavu::WEB_NONE, ""},
    // E-mail addresses.
    {tavu::WEB_UTF8, "zhang.san@example.com.cn", false, tavu::WEB_EMAIL,
     "zhang.san@example.com.cn"},
    {tavu::WEB_UTF8, "zhang.san@example.com.cn。", false, tavu::WEB_EMAIL,
     "zhang.san@example.com.cn"},
    {tavu::WEB_UTF8, "mail a.b@x-y.org.", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "a.b@x-y.org.", false, tavu::WEB_EMAIL, "a.b@x-y.org"},
    {tavu::WEB_UTF8, "12345@qq.com", false, tavu::WEB_EMAIL, "12345@qq.com"},
    {tavu::WEB_UTF8, "a@b", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "a@b.c", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "a@b..com", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "a.@b.com", false, tavu::WEB_NONE, ""},
    // Mentions and tags.
    {tavu::WEB_UTF8, "@小红书官方 加微信", false, tavu::WEB_MENTION,
     "@小红书官方"},
    {tavu::WEB_UTF8, "@小红书，你好", false, tavu::WEB_MENTION, "@小红书"},
    {tavu::WEB_UTF8, "@user_name-,", false, tavu::WEB_MENTION, "@user_name"},
    {tavu::WEB_UTF8, "@。", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "@ x", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "#话题#", false, tavu::WEB_TAG, "#话题#"},
    {tavu::WEB_UTF8, "#2024高考#加油", false, tavu::WEB_TAG, "#2024高考#"},
    {tavu::WEB_UTF8, "#hashtag more", false, tavu::WEB_TAG, "#hashtag"},
    {tavu::WEB_UTF8, "#话题 x#", false, tavu::WEB_TAG, "#话题"},
    {tavu::WEB_UTF8, "#abc#", false, tavu::WEB_TAG, "#abc"},
    {tavu::WEB_UTF8, "#123", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "#", false, tavu::WEB_NONE, ""},
    // Addresses, times, numbers, versions.
    {tavu::WEB_UTF8, "192.168.1.1", false, tavu::WEB_IPV4, "192.168.1.1"},
    {tavu::WEB_UTF8, "192.168.1.1:8080/x", false, tavu::WEB_IPV4,
     "192.168.1.1:8080"},
    {tavu::WEB_UTF8, "192.168.1.1.5", false, tavu::WEB_VERSION,
     "192.168.1.1.5"},
    {tavu::WEB_UTF8, "300.1.1.1", false, tavu::WEB_VERSION, "300.1.1.1"},
    {tavu::WEB_UTF8, "10:30", false, tavu::WEB_TIME, "10:30"},
    {tavu::WEB_UTF8, "10:30:15开始", false, tavu::WEB_TIME, "10:30:15"},
    {tavu::WEB_UTF8, "9:05", false, tavu::WEB_TIME, "9:05"},
    {tavu::WEB_UTF8, "25:00", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "10:3", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "10:30:5", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "31,562元", false, tavu::WEB_NUMBER, "31,562"},
    {tavu::WEB_UTF8, "1,234,567.89%", false, tavu::WEB_NUMBER,
     "1,234,567.89%"},
    {tavu::WEB_UTF8, "3.14", false, tavu::WEB_NUMBER, "3.14"},
    {tavu::WEB_UTF8, "3.14%5", false, tavu::WEB_NUMBER, "3.14"},
    {tavu::WEB_UTF8, "1,23", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "1,2345", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "1234,567", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "2024", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "v2.3.1", false, tavu::WEB_VERSION, "v2.3.1"},
    {tavu::WEB_UTF8, "V10.0)", false, tavu::WEB_VERSION, "V10.0"},
    {tavu::WEB_UTF8, "1.2.3", false, tavu::WEB_VERSION, "1.2.3"},
    {tavu::WEB_UTF8, "v2", false, tavu::WEB_NONE, ""},
    // Letter-digit and long words.
    {tavu::WEB_UTF8, "Win10", false, tavu::WEB_ALNUM, "Win10"},
    {tavu::WEB_UTF8, "iPhone15手机", false, tavu::WEB_ALNUM, "iPhone15"},
    {tavu::WEB_UTF8, "abc123", false, tavu::WEB_ALNUM, "abc123"},
    {tavu::WEB_UTF8, "AM21B", false, tavu::WEB_ALNUM, "AM21B"},
    {tavu::WEB_UTF8, kHash, false, tavu::WEB_ALNUM, kHash},
    {tavu::WEB_UTF8, "a1b2", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "MP3", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, kLetters40, false, tavu::WEB_LONG_WORD, kLetters40},
    {tavu::WEB_UTF8, kLetters300, false, tavu::WEB_LONG_WORD,
     kLetters300.substr(0, 255)},
    // After a letter or digit only marks and emoji start.
    {tavu::WEB_UTF8, "Win10", true, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "@name", true, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "#tag", true, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "...", true, tavu::WEB_PUNCT_RUN, "..."},
    {tavu::WEB_UTF8, "\xF0\x9F\x98\x80", true, tavu::WEB_EMOJI,
     "\xF0\x9F\x98\x80"},
    // Runs of one mark.
    {tavu::WEB_UTF8, "……", false, tavu::WEB_PUNCT_RUN, "……"},
    {tavu::WEB_UTF8, "————好", false, tavu::WEB_PUNCT_RUN, "————"},
    {tavu::WEB_UTF8, "!!!?", false, tavu::WEB_PUNCT_RUN, "!!!"},
    {tavu::WEB_UTF8, "。。。", false, tavu::WEB_PUNCT_RUN, "。。。"},
    {tavu::WEB_UTF8, "★★", false, tavu::WEB_PUNCT_RUN, "★★"},
    {tavu::WEB_UTF8, "…", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "((", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "哈哈", false, tavu::WEB_NONE, ""},
    // Emoji sequences: joiners, selectors, skin tones, flags, keycaps, tags.
    {tavu::WEB_UTF8, "👨‍👩‍👧‍👦好", false, tavu::WEB_EMOJI, "👨‍👩‍👧‍👦"},
    {tavu::WEB_UTF8, "🇨🇳🇺🇸", false, tavu::WEB_EMOJI, "🇨🇳"},
    {tavu::WEB_UTF8, "👍🏽!", false, tavu::WEB_EMOJI, "👍🏽"},
    {tavu::WEB_UTF8, "❤️", false, tavu::WEB_EMOJI, "❤️"},
    {tavu::WEB_UTF8, "❤‍🔥", false, tavu::WEB_EMOJI, "❤‍🔥"},
    {tavu::WEB_UTF8, "😀😀", false, tavu::WEB_EMOJI, "😀"},
    {tavu::WEB_UTF8, "1️⃣2", false, tavu::WEB_EMOJI, "1️⃣"},
    {tavu::WEB_UTF8, "🏴󠁧󠁢󠁳󠁣󠁴󠁿", false, tavu::WEB_EMOJI, "🏴󠁧󠁢󠁳󠁣󠁴󠁿"},
    {tavu::WEB_UTF8, "👩‍", false, tavu::WEB_EMOJI, "👩"},
    {tavu::WEB_UTF8, "❤", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "\xF0\x9F\x98", false, tavu::WEB_NONE, ""},
    // Which characters are emoji, by Unicode's emoji data (kVs16 is the
    // emoji variation selector U+FE0F).
    // Emoji_Presentation: an emoji alone, in the BMP and beyond.
    {tavu::WEB_UTF8, "⌚好", false, tavu::WEB_EMOJI, "⌚"},
    {tavu::WEB_UTF8, "🫠好", false, tavu::WEB_EMOJI, "🫠"},
    // Emoji without Emoji_Presentation: text alone, an emoji with the
    // selector, a skin tone or a joiner after it.
    {tavu::WEB_UTF8, "☀好", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "☀" + kVs16 + "好", false, tavu::WEB_EMOJI, "☀" + kVs16},
    {tavu::WEB_UTF8, "✌🏽好", false, tavu::WEB_EMOJI, "✌🏽"},
    {tavu::WEB_UTF8, "🕊好", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "🕊" + kVs16, false, tavu::WEB_EMOJI, "🕊" + kVs16},
    {tavu::WEB_UTF8, "🏳" + kVs16 + "\u200D🌈好", false, tavu::WEB_EMOJI,
     "🏳" + kVs16 + "\u200D🌈"},
    // Symbols that are no emoji take no selector: ★ (U+2605), ☐ (U+2610).
    {tavu::WEB_UTF8, "★" + kVs16, false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "☐" + kVs16, false, tavu::WEB_NONE, ""},
    // Nor do the blocks' non-emoji code points: a mahjong tile (U+1F000),
    // a squared letter (U+1F130) and an unassigned code point (U+1FAFF).
    {tavu::WEB_UTF8, "🀀好", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "🄰好", false, tavu::WEB_NONE, ""},
    {tavu::WEB_UTF8, "\xF0\x9F\xAB\xBF好", false, tavu::WEB_NONE, ""},
    // A lone flag letter is an emoji; a skin tone alone too.
    {tavu::WEB_UTF8, "🇨好", false, tavu::WEB_EMOJI, "🇨"},
    {tavu::WEB_UTF8, "🏽好", false, tavu::WEB_EMOJI, "🏽"},
    // Keycaps with and without the selector; # alone is no emoji.
    {tavu::WEB_UTF8, "#" + kVs16 + "\u20E3好", false, tavu::WEB_EMOJI,
     "#" + kVs16 + "\u20E3"},
    {tavu::WEB_UTF8, "5\u20E3", false, tavu::WEB_EMOJI, "5\u20E3"},
    // Code points whose last byte is that of '#', '*' or a digit (U+1F338,
    // U+1F937, U+2139) are emoji like any other, not keycap bases.
    {tavu::WEB_UTF8, "🌸好", false, tavu::WEB_EMOJI, "🌸"},
    {tavu::WEB_UTF8, "🤷🏿\u200D♂" + kVs16 + "好", false, tavu::WEB_EMOJI,
     "🤷🏿\u200D♂" + kVs16},
    {tavu::WEB_UTF8, "ℹ" + kVs16, false, tavu::WEB_EMOJI, "ℹ" + kVs16},
    // Flag letters, skin tones and the blocks' symbols end a mention.
    {tavu::WEB_UTF8, "@张三🇨🇳", false, tavu::WEB_MENTION, "@张三"},
    {tavu::WEB_UTF8, "@张三🏽", false, tavu::WEB_MENTION, "@张三"},
    {tavu::WEB_UTF8, "@张三🀀", false, tavu::WEB_MENTION, "@张三"},

    // GBK.
    // @小红书官方 加微信
    {tavu::WEB_GBK,
     "\x40\xd0\xa1\xba\xec\xca\xe9\xb9\xd9\xb7\xbd\x20\xbc\xd3\xce\xa2\xd0\xc5",
     false, tavu::WEB_MENTION, "\x40\xd0\xa1\xba\xec\xca\xe9\xb9\xd9\xb7\xbd"},
    // @小红书，你好: the full-width comma ends the mention.
    {tavu::WEB_GBK, "\x40\xd0\xa1\xba\xec\xca\xe9\xa3\xac\xc4\xe3\xba\xc3",
     false, tavu::WEB_MENTION, "\x40\xd0\xa1\xba\xec\xca\xe9"},
    // @丂a: a trail byte 0x40 inside the name.
    {tavu::WEB_GBK, "\x40\x81\x40\x61 b", false, tavu::WEB_MENTION,
     "\x40\x81\x40\x61"},
    // #话题#
    {tavu::WEB_GBK, "\x23\xbb\xb0\xcc\xe2\x23", false, tavu::WEB_TAG,
     "\x23\xbb\xb0\xcc\xe2\x23"},
    // ……  ——  ，，
    {tavu::WEB_GBK, "\xa1\xad\xa1\xad", false, tavu::WEB_PUNCT_RUN,
     "\xa1\xad\xa1\xad"},
    {tavu::WEB_GBK, "\xa1\xaa\xa1\xaa\xa1\xaa", false, tavu::WEB_PUNCT_RUN,
     "\xa1\xaa\xa1\xaa\xa1\xaa"},
    {tavu::WEB_GBK, "\xa3\xac\xa3\xac", false, tavu::WEB_PUNCT_RUN,
     "\xa3\xac\xa3\xac"},
    // 々々 is an iteration mark, not punctuation.
    {tavu::WEB_GBK, "\xa1\xa9\xa1\xa9", false, tavu::WEB_NONE, ""},
    // 31,562元
    {tavu::WEB_GBK, "\x33\x31\x2c\x35\x36\x32\xd4\xaa", false,
     tavu::WEB_NUMBER, "31,562"},
    // https://t.cn/A6xYz9Qp。
    {tavu::WEB_GBK, "https://t.cn/A6xYz9Qp\xa1\xa3", false, tavu::WEB_URL,
     "https://t.cn/A6xYz9Qp"},
    {tavu::WEB_GBK, "zhang.san@example.com.cn\xa1\xa3", false,
     tavu::WEB_EMAIL, "zhang.san@example.com.cn"},
    {tavu::WEB_GBK, "192.168.1.1", false, tavu::WEB_IPV4, "192.168.1.1"},
    {tavu::WEB_GBK, "10:30", false, tavu::WEB_TIME, "10:30"},
    {tavu::WEB_GBK, "v2.3.1", false, tavu::WEB_VERSION, "v2.3.1"},
    {tavu::WEB_GBK, "iPhone15\xca\xd6", false, tavu::WEB_ALNUM, "iPhone15"},
    {tavu::WEB_GBK, "...", false, tavu::WEB_PUNCT_RUN, "..."},
    // No emoji outside UTF-8: the bytes of 😀 are two double-byte
    // characters here.
    {tavu::WEB_GBK, "\xF0\x9F\x98\x80", false, tavu::WEB_NONE, ""},

    // Big5.
    // @小紅書官方 加微信: 小 is A4 70 ('p'), 加 A5 5B ('[').
    {tavu::WEB_BIG5,
     "\x40\xa4\x70\xac\xf5\xae\xd1\xa9\x78\xa4\xe8\x20\xa5\x5b\xb7\x4c\xab\x48",
     false, tavu::WEB_MENTION, "\x40\xa4\x70\xac\xf5\xae\xd1\xa9\x78\xa4\xe8"},
    // @小紅書，你好: the comma A1 41 ('A') ends the mention.
    {tavu::WEB_BIG5, "\x40\xa4\x70\xac\xf5\xae\xd1\xa1\x41\xa7\x41\xa6\x6e",
     false, tavu::WEB_MENTION, "\x40\xa4\x70\xac\xf5\xae\xd1"},
    // #話題#
    {tavu::WEB_BIG5, "\x23\xb8\xdc\xc3\x44\x23", false, tavu::WEB_TAG,
     "\x23\xb8\xdc\xc3\x44\x23"},
    // ……  —— (— is A1 58, 'X')
    {tavu::WEB_BIG5, "\xa1\x4b\xa1\x4b", false, tavu::WEB_PUNCT_RUN,
     "\xa1\x4b\xa1\x4b"},
    {tavu::WEB_BIG5, "\xa1\x58\xa1\x58", false, tavu::WEB_PUNCT_RUN,
     "\xa1\x58\xa1\x58"},
    // 31,562元
    {tavu::WEB_BIG5, "\x33\x31\x2c\x35\x36\x32\xa4\xb8", false,
     tavu::WEB_NUMBER, "31,562"},
    // https://t.cn/A6xYz9Qp。 (。 is A1 43)
    {tavu::WEB_BIG5, "https://t.cn/A6xYz9Qp\xa1\x43", false, tavu::WEB_URL,
     "https://t.cn/A6xYz9Qp"},
    {tavu::WEB_BIG5, "a@b.com\xa1\x43", false, tavu::WEB_EMAIL, "a@b.com"},
    {tavu::WEB_BIG5, "10:30:15", false, tavu::WEB_TIME, "10:30:15"},
    {tavu::WEB_BIG5, "Win10", false, tavu::WEB_ALNUM, "Win10"},
};

TEST(WebRun, KindAndLengthAtTheStart) {
  for (const ScanCase& c : kScanCases) {
    SCOPED_TRACE(testing::Message() << "charset " << int(c.charset) << ": "
                                    << c.text);
    const web_token got = web_token_at(text_of(c.text, c.charset), 0,
                                       c.after_alnum);
    EXPECT_EQ(c.kind, got.kind);
    if (c.kind != tavu::WEB_NONE) {
      EXPECT_EQ(c.want, c.text.substr(0, static_cast<size_t>(got.len)));
    }
  }
}

// A scan that reaches the end of the text never reads past it: each text
// is copied into a buffer of exactly its length, so a read beyond shows
// under the address sanitizer, and every cut of a token still gives a
// length inside the text.
TEST(WebRun, CutTextsStayInside) {
  for (const ScanCase& c : kScanCases) {
    for (size_t n = 1; n <= c.text.size(); ++n) {
      std::unique_ptr<unsigned char[]> buf(new unsigned char[n]);
      std::memcpy(buf.get(), c.text.data(), n);
      const tavu::char_width_table& widths =
          c.charset == tavu::WEB_UTF8 ? tavu::utf8_widths : tavu::dbcs_widths;
      const web_text t{buf.get(), static_cast<int>(n), widths.width,
                       widths.trail, c.charset};
      const web_token got = web_token_at(t, 0, c.after_alnum);
      EXPECT_LE(got.len, static_cast<int>(n)) << c.text << " cut at " << n;
      EXPECT_EQ(got.kind == tavu::WEB_NONE, got.len == 0);
    }
  }
}

TEST(WebRun, AttributesAreDistinctAndKnown) {
  std::string seen;
  for (int k = tavu::WEB_URL; k <= tavu::WEB_EMOJI; ++k) {
    const char* a = tavu::web_kind_attr(static_cast<web_kind>(k));
    ASSERT_EQ(2u, std::string(a).size());
    EXPECT_EQ(std::string::npos, seen.find(std::string(" ") + a)) << a;
    seen += std::string(" ") + a;
    EXPECT_TRUE(tavu::web_attr_is_web(a));
  }
  EXPECT_FALSE(tavu::web_attr_is_web("en"));
  EXPECT_FALSE(tavu::web_attr_is_web("n"));
  EXPECT_FALSE(tavu::web_attr_is_web(""));
}

// The UTF-8 bytes of code point cp.
std::string utf8_of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Where the quick test of a multi-byte character says no web token starts,
// the scan finds none either, whatever follows the character: it again (a
// run of marks), a selector or a skin tone (which make an emoji of a
// symbol), a joiner, an ideograph, a letter, or the text's end, in the
// middle of a word or not. Every character whose first byte may start a
// token is tried: UTF-8 up to U+FFFF and the emoji planes' blocks, and
// every two-byte character of GBK and Big5. Each text sits in a buffer of
// its own length, so a read past it shows under the address sanitizer.
// The test also counts that it turns most characters away.
struct quick_test_count {
  int tried = 0;
  int turned_away = 0;
};

void check_quick_test(const std::string& c, const std::string& next,
                      web_charset charset, quick_test_count* count) {
  const std::string text = c + next;
  std::unique_ptr<unsigned char[]> buf(new unsigned char[text.size()]);
  std::memcpy(buf.get(), text.data(), text.size());
  const tavu::char_width_table& widths =
      charset == tavu::WEB_UTF8 ? tavu::utf8_widths : tavu::dbcs_widths;
  const web_text t{buf.get(), static_cast<int>(text.size()), widths.width,
                   widths.trail, charset};
  const unsigned char* may = tavu::web_start_bytes(charset);
  const int w = tavu::char_width_at(widths, t.s, 0, t.len);
  if (w < 2 || !may[t.s[0]]) return;
  ++count->tried;
  if (tavu::web_multi_byte_may_start(t, may, 0, w)) return;
  ++count->turned_away;
  for (bool after_alnum : {false, true}) {
    const web_token got = web_token_at(t, 0, after_alnum);
    EXPECT_EQ(tavu::WEB_NONE, got.kind)
        << "charset " << int(charset) << ", " << got.len << " bytes of "
        << testing::PrintToString(text);
  }
}

TEST(WebRun, QuickTestOfMultiByteCharacters) {
  const std::string utf8_next[] = {"",
                                   "\xEF\xB8\x8F",      // VS16
                                   "\xF0\x9F\x8F\xBD",  // skin tone
                                   "\xE2\x80\x8D",      // joiner
                                   "\xE2\x83\xA3",      // keycap mark
                                   "\xE4\xB8\xAD",      // 中
                                   "a"};
  quick_test_count utf8;
  for (uint32_t cp = 0x80; cp < 0x20000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    if (cp >= 0x10000 && cp < 0x1F000) continue;
    const std::string c = utf8_of(cp);
    check_quick_test(c, c, tavu::WEB_UTF8, &utf8);
    for (const std::string& next : utf8_next) {
      check_quick_test(c, next, tavu::WEB_UTF8, &utf8);
    }
  }
  EXPECT_GT(utf8.turned_away, utf8.tried / 2);
  for (web_charset charset : {tavu::WEB_GBK, tavu::WEB_BIG5}) {
    quick_test_count dbcs;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
        check_quick_test(c, c, charset, &dbcs);
        check_quick_test(c, "", charset, &dbcs);
        check_quick_test(c, "a", charset, &dbcs);
        // The same first byte with another trail byte.
        check_quick_test(c, c.substr(0, 1) + "\xA1", charset, &dbcs);
      }
    }
    EXPECT_GT(dbcs.turned_away, dbcs.tried / 2) << int(charset);
  }
}

}  // namespace
