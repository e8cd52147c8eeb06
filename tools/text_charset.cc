// SPDX-License-Identifier: MIT
#include "text_charset.h"

#include <cstdint>

size_t text_char_len(text_charset cs, const unsigned char* s, size_t n) {
  const unsigned char b = s[0];
  if (b < 0x80) return 1;
  if (cs != TEXT_UTF8) {
    if (b == 0x80 || b == 0xFF || n < 2) return 1;
    const unsigned char t = s[1];
    return t >= 0x40 && t <= 0xFE && t != 0x7F ? 2 : 1;
  }
  size_t len;
  uint32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
      (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    return 0;
  }
  return len;
}

namespace {

// Whether s holds only whole characters of cs, but for one cut off at the
// end; *multi is set when one of them takes more than a byte. Big5 is GBK
// with fewer trail bytes: 0x40-0x7E and 0xA1-0xFE.
bool text_valid(text_charset cs, const unsigned char* s, size_t n,
                bool* multi) {
  *multi = false;
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    size_t len = text_char_len(cs, s + i, n - i);
    if (cs == TEXT_UTF8 && len == 0) {
      // A sequence cut off by the end: a lead byte whose trail bytes run to
      // the end.
      size_t want = s[i] >= 0xF0 ? 4 : s[i] >= 0xE0 ? 3 : 2;
      if (s[i] < 0xC2 || s[i] > 0xF4 || n - i >= want) return false;
      for (size_t j = i + 1; j < n; ++j) {
        if ((s[j] & 0xC0) != 0x80) return false;
      }
      return true;
    }
    if (cs != TEXT_UTF8 && len == 1) {
      if (i + 1 == n && s[i] != 0x80 && s[i] != 0xFF) return true;
      return false;
    }
    if (cs == TEXT_BIG5 && s[i + 1] >= 0x7F && s[i + 1] < 0xA1) return false;
    *multi = true;
    i += len;
  }
  return true;
}

}  // namespace

const char* text_charset_better(text_charset cs, const char* text, size_t n) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  bool multi = false;
  const bool as_chosen = text_valid(cs, s, n, &multi);
  if (cs == TEXT_UTF8) {
    if (as_chosen) return nullptr;
    bool gbk_multi = false;
    bool big5_multi = false;
    const bool gbk = text_valid(TEXT_GBK, s, n, &gbk_multi);
    const bool big5 = text_valid(TEXT_BIG5, s, n, &big5_multi);
    if (big5) return "-c gbk or -c big5";
    return gbk ? "-c gbk" : nullptr;
  }
  // UTF-8 text is mostly valid GBK as well, byte pair by byte pair, so
  // validity in the chosen charset tells nothing; multi-byte text that is
  // valid UTF-8 is UTF-8 in practice.
  bool utf8_multi = false;
  if (text_valid(TEXT_UTF8, s, n, &utf8_multi) && utf8_multi) return "-c utf8";
  if (cs == TEXT_BIG5 && !as_chosen) {
    bool gbk_multi = false;
    if (text_valid(TEXT_GBK, s, n, &gbk_multi)) return "-c gbk";
  }
  return nullptr;
}

size_t text_junk_bytes(text_charset cs, const char* text, size_t n) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t junk = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r') {
        ++junk;
      }
      ++i;
      continue;
    }
    size_t len = text_char_len(cs, s + i, n - i);
    if (len == 0 || (cs != TEXT_UTF8 && len == 1)) {
      // A character cut off by the end of the head is no junk.
      if (n - i < 4) break;
      ++junk;
      ++i;
      continue;
    }
    i += len;
  }
  return junk;
}
