/* SPDX-License-Identifier: MIT */
// filter/char_tables.h: what the folding and pinyin filters know of a
// character, from data/search_tables.inc (tools/make_search_tables.py:
// OpenCC's t2s and Unicode's Unihan readings), and UTF-8 code points.
#ifndef TAVU_FILTER_CHAR_TABLES_H_
#define TAVU_FILTER_CHAR_TABLES_H_

#include <cstdint>
#include <string_view>

namespace tavu {

// The code point of the UTF-8 character at s[0..n) and its length in
// *len; -1 (and *len 1) for a byte that begins no valid character.
int32_t utf8_decode(const char* s, int n, int* len);

// Writes the UTF-8 bytes of cp (at most 4) to out; returns how many.
// Requires: 0 <= cp <= 0x10FFFF.
int utf8_encode(int32_t cp, char* out);

// The simplified form of a traditional character, else cp itself; a
// full-width ASCII form (U+FF01-U+FF5E) becomes its ASCII character and
// the ideographic space a space.
int32_t fold_char(int32_t cp);

// Whether cp is a character the readings table covers (CJK).
bool is_cjk_char(int32_t cp);

// Up to max toneless syllables of cp ("zhong", "lv"), the most common
// first, written to out; returns how many (0 when the table has none).
int pinyin_readings(int32_t cp, const char** out, int max);

// The kind of a character for the parts filters: its bytes s[0..n) (one
// character by the charset's widths); utf8 says whether code points may be
// read (full-width letters and digits are known in UTF-8 only).
enum char_kind : unsigned char {
  CHAR_LETTER,  // ASCII or full-width Latin letter
  CHAR_DIGIT,   // ASCII or full-width digit
  CHAR_WIDE,    // any other character of more than one byte
  CHAR_OTHER    // any other single byte
};
char_kind kind_of_char(const char* s, int n, bool utf8);

}  // namespace tavu

#endif  // TAVU_FILTER_CHAR_TABLES_H_
