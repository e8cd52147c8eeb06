// SPDX-License-Identifier: MIT
// filter/char_tables.cc: the folding and reading tables and UTF-8 code
// points.
#include "filter/char_tables.h"

#include <algorithm>
#include <cstddef>

namespace tavu {
namespace {
#include "data/search_tables.inc"

// Works on single characters for the search filters: bytes become code points and back, a code
// point is folded or looked up for its syllables, and a character's bytes are sorted into a coarse
// kind. Folding and reading are binary searches, so kFoldPairs, kReadings and kMoreReadings must
// stay in ascending order. Nothing is kept between calls; a caller decodes first, folds or reads
// the code point, and encodes it again when it needs bytes.
constexpr int kSyllableBits = 10;

}  // namespace

int32_t utf8_decode(const char* s, int n, int* len) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  *len = 1;
  if (n <= 0) return -1;
  unsigned char c = u[0];
  if (c < 0x80) return c;
  int need;
  int32_t cp;
  // 0xc0 and 0xc1 could only begin overlong forms, so two-byte leads start at 0xc2.
  if (c >= 0xc2 && c < 0xe0) {
    need = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c < 0xf0) {
    need = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c < 0xf5) {
    need = 4;
    cp = c & 0x07;
  } else {
    return -1;
  }
  if (n < need) return -1;
  for (int i = 1; i < need; ++i) {
    if ((u[i] & 0xc0) != 0x80) return -1;
    cp = (cp << 6) | (u[i] & 0x3f);
  }
  // Overlong forms, surrogates and code points past the last one.
  static const int32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kLeast is indexed by the byte count: e0 80 80 decodes to 0, below 0x800, and is refused. *len
  // is still 1 here, so a caller can step over one byte and go on.
  if (cp < kLeast[need] || cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000)) {
    return -1;
  }
  *len = need;
  return cp;
}

int utf8_encode(int32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xc0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3f));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xe0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (cp & 0x3f));
    return 3;
  }
  out[0] = static_cast<char>(0xf0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
  out[3] = static_cast<char>(0x80 | (cp & 0x3f));
  return 4;
}

int32_t fold_char(int32_t cp) {
  // U+FF21 gives 0xff21 - 0xff01 + 0x21 = 0x41, the letter A.
  if (cp >= 0xff01 && cp <= 0xff5e) return cp - 0xff01 + 0x21;
  if (cp == 0x3000) return 0x20;
  const uint32_t key = static_cast<uint32_t>(cp);
  const auto* end = kFoldPairs + sizeof kFoldPairs / sizeof kFoldPairs[0];
  const auto* it = std::lower_bound(
      kFoldPairs, end, key,
      [](const uint32_t (&pair)[2], uint32_t k) { return pair[0] < k; });
  if (it != end && (*it)[0] == key) return static_cast<int32_t>((*it)[1]);
  return cp;
}

bool is_cjk_char(int32_t cp) {
  return (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x4e00 && cp <= 0x9fff) ||
         (cp >= 0xf900 && cp <= 0xfaff);
}

int pinyin_readings(int32_t cp, const char** out, int max) {
  if (max <= 0 || !is_cjk_char(cp)) return 0;
  // An entry holds the code point above a syllable index of kSyllableBits bits. For 0x4e00, lo is
  // 0x1380000 and hi 0x13803ff, which bound every entry of that character.
  const uint32_t lo = static_cast<uint32_t>(cp) << kSyllableBits;
  const uint32_t hi = lo | ((1u << kSyllableBits) - 1);
  const uint32_t mask = (1u << kSyllableBits) - 1;
  int n = 0;
  const uint32_t* end = kReadings + sizeof kReadings / sizeof kReadings[0];
  const uint32_t* it = std::lower_bound(kReadings, end, lo);
  // kMoreReadings is searched only after a hit here, so its entries add to a main reading and
  // cannot replace one.
  if (it == end || *it > hi) return 0;
  out[n++] = kSyllables[*it & mask];
  const uint32_t* mend =
      kMoreReadings + sizeof kMoreReadings / sizeof kMoreReadings[0];
  for (const uint32_t* m = std::lower_bound(kMoreReadings, mend, lo);
       m != mend && *m <= hi && n < max; ++m) {
    out[n++] = kSyllables[*m & mask];
  }
  return n;
}

char_kind kind_of_char(const char* s, int n, bool utf8) {
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (n == 1) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return CHAR_LETTER;
    if (c >= '0' && c <= '9') return CHAR_DIGIT;
    return CHAR_OTHER;
  }
  if (utf8) {
    int len;
    const int32_t cp = utf8_decode(s, n, &len);
    if (cp >= 0xff10 && cp <= 0xff19) return CHAR_DIGIT;
    if ((cp >= 0xff21 && cp <= 0xff3a) || (cp >= 0xff41 && cp <= 0xff5a)) {
      return CHAR_LETTER;
    }
  }
  // Bytes that do not decode end up here too, as does every multi-byte character when utf8 is
  // false.
  return CHAR_WIDE;
}

}  // namespace tavu
