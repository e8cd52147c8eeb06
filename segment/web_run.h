/* SPDX-License-Identifier: MIT */
// segment/web_run.h: the tokens of web and social text that are kept whole
// under the web-text setting: URLs, e-mail addresses, @mentions, #tags and
// #topics#, IPv4 addresses, times, numbers with separators or decimals,
// versions, letter-digit words, long Latin words, runs of one punctuation
// mark and emoji sequences. The scanner reads bytes only; it never decodes
// double-byte text and never reads past the text's length.
#ifndef TAVU_SEGMENT_WEB_RUN_H_
#define TAVU_SEGMENT_WEB_RUN_H_

#include <cstdint>

namespace tavu {

// Longest web token: a token's length is one byte wide.
constexpr int kWebTokenMax = 255;

enum web_kind : uint8_t {
  WEB_NONE = 0,
  WEB_URL,         // "ur": https://t.cn/A6xYz9Qp, www.example.com/a
  WEB_EMAIL,       // "em": zhang.san@example.com.cn
  WEB_MENTION,     // "at": @name, @小红书官方
  WEB_TAG,         // "ht": #hashtag, #话题#
  WEB_IPV4,        // "ip": 192.168.1.1, with an optional :port
  WEB_TIME,        // "tm": 10:30, 10:30:15
  WEB_NUMBER,      // "nb": 31,562  3.14  1,234.5%
  WEB_VERSION,     // "ve": v2.3.1, 1.2.3
  WEB_ALNUM,       // "al": Win10, iPhone15, abc123, hashes
  WEB_LONG_WORD,   // "lw": a letter or digit run longer than 32 bytes
  WEB_PUNCT_RUN,   // "pu": ……  ——  ...  !!!
  WEB_EMOJI,       // "ej": one emoji sequence (UTF-8 only)
};

// The charset of the text, for the bytes that make punctuation and emoji.
enum web_charset : uint8_t { WEB_UTF8, WEB_GBK, WEB_BIG5 };

// The text the scanner looks at: len bytes at s, the width of a character
// by its first byte and the bytes that may continue one (the two tables of
// a char_width_table), and the charset.
struct web_text {
  const unsigned char* s;
  int len;
  const unsigned char* widths;
  const unsigned char* trail;
  web_charset charset;
};

struct web_token {
  web_kind kind;  // WEB_NONE: no web token starts here
  int len;        // bytes, 1 to kWebTokenMax
};

// The web token that starts at pos, or WEB_NONE. after_alnum says that the
// character before pos is an ASCII letter or digit: then only a punctuation
// run or an emoji may start at pos, since the other kinds begin a word.
// Requires: 0 <= pos < t.len and pos is the first byte of a character.
web_token web_token_at(const web_text& t, int pos, bool after_alnum);

// True when a character that starts with byte b may begin a web token: the
// driver asks this before calling web_token_at inside a run, so ordinary
// Chinese characters cost one table look.
bool web_may_start(const web_text& t, unsigned char b);

// 256 entries, nonzero for the bytes web_may_start accepts in charset: the
// table behind it, for loops that ask of every character. The entry of a
// byte that may begin an emoji (UTF-8 only) has WEB_START_EMOJI set too.
const unsigned char* web_start_bytes(web_charset charset);
constexpr unsigned char WEB_START_EMOJI = 2;

// False when no emoji starts at pos, told by the code point there alone
// (what follows it is not read); true when one may, and web_token_at
// says. Requires: 0 <= pos < t.len, t in UTF-8.
bool web_emoji_may_start(const web_text& t, int pos);

// False when no web token starts at pos, a character of w >= 2 bytes (its
// width as char_width_at gives it); may is web_start_bytes of the charset.
// Only a run of one mark (the same bytes again right after it) or an emoji
// starts with a multi-byte character, so the next bytes and the emoji
// table decide without the scan. True when one may, and web_token_at
// says. Inline for the driver's walk, which asks at every mark inside a
// run. Requires: 0 <= pos < t.len.
inline bool web_multi_byte_may_start(const web_text& t,
                                     const unsigned char* may, int pos,
                                     int w) {
  const unsigned char* c = t.s + pos;
  if (2 * w <= t.len - pos && c[w] == c[0]) {
    int i = 1;
    while (i < w && c[w + i] == c[i]) ++i;
    if (i == w) return true;
  }
  return (may[c[0]] & WEB_START_EMOJI) != 0 && web_emoji_may_start(t, pos);
}

// The two-letter attribute of a kind ("ur", "em", ...); "" for WEB_NONE.
const char* web_kind_attr(web_kind kind);

// True for the attributes web_kind_attr gives (first two bytes compared).
bool web_attr_is_web(const char* attr);

// True when the multi-byte or ASCII character of width w at pos is a
// punctuation mark or symbol (not a letter, digit or ideograph).
bool web_is_punct(const web_text& t, int pos, int w);

}  // namespace tavu

#endif  // TAVU_SEGMENT_WEB_RUN_H_
