/* SPDX-License-Identifier: MIT */
// base/char_width.h: the character-width tables of the charsets, and the
// byte and ASCII helpers every module uses. It includes nothing of ours and
// sits at the bottom of the module order, so that any module may include it.
#ifndef TAVU_BASE_CHAR_WIDTH_H_
#define TAVU_BASE_CHAR_WIDTH_H_

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace tavu {

// Byte length (1 to 6) of a character, indexed by its first byte, and
// whether a byte may be a later byte of a multi-byte character (UTF-8
// 80..BF; GBK and Big5 40..7E and 80..FE).
struct char_width_table {
  unsigned char width[256];
  unsigned char trail[256];
};

extern const char_width_table utf8_widths;
extern const char_width_table dbcs_widths;  // GBK, GB2312 and Big5

// The table for a charset name, one of TAVU_CHARSET_NAMES (tavu_ext.h)
// compared without regard to ASCII case. Null or any other name gives
// dbcs_widths.
const char_width_table* width_table_by_name(const char* name);

// The canonical name ("utf8", "gbk" or "big5") of a name listed in
// TAVU_CHARSET_NAMES, compared without regard to ASCII case, or null.
const char* canonical_charset_name(const char* name);

// The width of the character at pos of the len bytes at s: its first
// byte's width, or 1 when a later byte of it before len cannot continue it
// (a zero byte, a blank or ASCII after a UTF-8 lead byte). Such a lead byte
// stands alone as a single-byte character, so no character, and no token,
// takes in a byte that does not belong to it; valid text is walked as by
// the first bytes' widths. A character cut off by len keeps its width (the
// callers leave it out). Requires: 0 <= pos < len.
inline int char_width_at(const char_width_table& t, const unsigned char* s,
                         int pos, int len) {
  assert(0 <= pos && pos < len);
  const int w = t.width[s[pos]];
  const int n = w <= len - pos ? w : len - pos;
  for (int i = 1; i < n; ++i) {
    if (!t.trail[s[pos + i]]) return 1;
  }
  return w;
}

inline bool is_letter(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}
inline bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }
inline bool is_alnum(unsigned char b) { return is_letter(b) || is_digit(b); }

// c with A-Z turned into a-z (ascii_lower) or a-z into A-Z (ascii_upper);
// every other byte unchanged.
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copy the zero-terminated src to dst through ascii_lower (copy_lower) or
// ascii_upper (copy_upper). src and dst may be the same buffer.
void copy_lower(const char* src, char* dst);
void copy_upper(const char* src, char* dst);

// Whether the zero-terminated a and b are equal but for ASCII letter case.
bool equal_ignoring_ascii_case(const char* a, const char* b);

// Whether the len bytes at a equal the zero-terminated b but for ASCII
// letter case (a zero byte among the len never matches).
bool equal_ignoring_ascii_case(const char* a, std::size_t len, const char* b);

// The width (2 to 4) of the UTF-8 sequence of n bytes at s, whose first
// byte is 0x80 or above, with its code point in *cp; 0 when the bytes are
// not a whole sequence of a lead byte C2..F4 and its continuation bytes.
// Overlong forms, surrogates and values past 10FFFF are left to the caller.
inline int utf8_sequence(const unsigned char* s, std::size_t n,
                         std::uint32_t* cp) {
  const unsigned char b = s[0];
  int len;
  std::uint32_t v;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    v = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    v = b & 0x07;
  } else {
    return 0;
  }
  if (n < static_cast<std::size_t>(len)) return 0;
  for (int i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (s[i] & 0x3F);
  }
  *cp = v;
  return len;
}

}  // namespace tavu

#endif  // TAVU_BASE_CHAR_WIDTH_H_
