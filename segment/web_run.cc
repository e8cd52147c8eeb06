// SPDX-License-Identifier: MIT
// segment/web_run.cc: recognises the web and social tokens that start at a
// position of the text. Every scan moves forward (the one look back is at
// the character before a run of white circles), looks at most a token's
// length (255 bytes) ahead and stops at the text's end; URLs,
// addresses and numbers are ASCII, so in double-byte text they end at the
// first byte of a double-byte character and never read its trail byte as
// ASCII.
#include "segment/web_run.h"

#include <cassert>
#include <cstring>

#include "base/char_width.h"

namespace tavu {
namespace {

// The byte at p, or 0 at or past the end of the text.
unsigned char at(const web_text& t, int p) { return p < t.len ? t.s[p] : 0; }

// The width of the character at p, as char_width_at (base/char_width.h)
// gives it: a lead byte that its later bytes do not continue stands alone.
int width_at(const web_text& t, int p) {
  const int w = t.widths[t.s[p]];
  if (w <= 1) return 1;
  const int n = w <= t.len - p ? w : t.len - p;
  for (int i = 1; i < n; ++i) {
    if (!t.trail[t.s[p + i]]) return 1;
  }
  return w;
}

// Number of digits from p on, counting at most cap.
int digits_at(const web_text& t, int p, int cap) {
  int n = 0;
  while (n < cap && is_digit(at(t, p + n))) ++n;
  return n;
}

// Value of the n digits at p.
int digits_value(const web_text& t, int p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (t.s[p + i] - '0');
  return v;
}

// ---------------------------------------------------------------- UTF-8

// The code point of the UTF-8 character at p, its width in *w; -1 when the
// bytes there are not a whole, well-formed sequence of two to four bytes.
int32_t utf8_code_point(const web_text& t, int p, int* w) {
  *w = 1;
  if (p >= t.len) return -1;
  const unsigned char b = t.s[p];
  if (b < 0x80) return b;
  uint32_t cp;
  const int n =
      utf8_sequence(t.s + p, static_cast<std::size_t>(t.len - p), &cp);
  if (n == 0) return -1;
  *w = n;
  return static_cast<int32_t>(cp);
}

bool in_range(int32_t cp, int32_t lo, int32_t hi) {
  return cp >= lo && cp <= hi;
}

// Punctuation marks and symbols of the BMP and the emoji planes: what ends
// a mention or a tag and what may repeat into a punctuation run. The planes'
// part is the blocks U+1F000-U+1FAFF whole: each of their code points is
// Extended_Pictographic (reserved ones included, kept for pictographs to
// come), a symbol by its general category (the skin tones among them), or
// one of the 13 digits with a full stop or comma at U+1F100, which read as
// the enclosed numbers of the BMP's range do. No one property gives that
// set: Extended_Pictographic leaves out the flag letters and skin tones,
// which would then join a mention.
bool utf8_is_symbol(int32_t cp) {
  if (cp < 0x80) return false;
  return in_range(cp, 0xA1, 0xBF) || cp == 0xD7 || cp == 0xF7 ||
         in_range(cp, 0x2010, 0x205E) || in_range(cp, 0x20A0, 0x20CF) ||
         in_range(cp, 0x2100, 0x214F) || in_range(cp, 0x2190, 0x2BFF) ||
         in_range(cp, 0x3000, 0x3004) || in_range(cp, 0x3008, 0x3020) ||
         cp == 0x3030 || cp == 0x303D || cp == 0x30FB ||
         in_range(cp, 0xFE10, 0xFE1F) || in_range(cp, 0xFE30, 0xFE6F) ||
         in_range(cp, 0xFF01, 0xFF0F) || in_range(cp, 0xFF1A, 0xFF20) ||
         in_range(cp, 0xFF3B, 0xFF40) || in_range(cp, 0xFF5B, 0xFF65) ||
         in_range(cp, 0x1F000, 0x1FAFF);
}

struct emoji_range {
  int32_t first;
  int32_t last;
  unsigned char flags;  // EMOJI_* bits
};

#include "data/emoji_ranges.inc"

constexpr int kEmojiRangeCount =
    static_cast<int>(sizeof(kEmojiRanges) / sizeof(kEmojiRanges[0]));
constexpr int32_t kEmojiLast = kEmojiRanges[kEmojiRangeCount - 1].last;

constexpr bool emoji_ranges_sorted() {
  for (int i = 1; i < kEmojiRangeCount; ++i) {
    if (kEmojiRanges[i].first <= kEmojiRanges[i - 1].last) return false;
  }
  return kEmojiRanges[0].first >= 0;
}
static_assert(emoji_ranges_sorted(), "emoji ranges sorted and disjoint");

// The ranges as a table of two levels, made when the library is compiled:
// the code points up to the last emoji in groups of 64, each group naming
// the block of 64 flags it has; groups alike share a block, and block 0
// (no emoji) serves most of them.
constexpr int kEmojiGroupShift = 6;
constexpr int kEmojiGroupSize = 1 << kEmojiGroupShift;
constexpr int kEmojiGroups = (kEmojiLast >> kEmojiGroupShift) + 1;
constexpr int kEmojiMaxBlocks = 64;  // room for the distinct blocks

struct emoji_table {
  unsigned char block_of[kEmojiGroups];
  unsigned char flags[kEmojiMaxBlocks][kEmojiGroupSize];
  int blocks;  // blocks used; kEmojiMaxBlocks + 1 when they did not fit
};

constexpr emoji_table make_emoji_table() {
  emoji_table t{};
  t.blocks = 1;
  int r = 0;  // the first range that may reach the group
  for (int g = 0; g < kEmojiGroups; ++g) {
    const int32_t base = g * kEmojiGroupSize;
    unsigned char block[kEmojiGroupSize] = {};
    while (r < kEmojiRangeCount && kEmojiRanges[r].last < base) ++r;
    for (int k = r; k < kEmojiRangeCount &&
                    kEmojiRanges[k].first < base + kEmojiGroupSize;
         ++k) {
      for (int32_t cp = kEmojiRanges[k].first; cp <= kEmojiRanges[k].last;
           ++cp) {
        if (cp >= base && cp < base + kEmojiGroupSize)
          block[cp - base] = kEmojiRanges[k].flags;
      }
    }
    int found = -1;
    for (int b = 0; b < t.blocks && found < 0; ++b) {
      bool same = true;
      for (int i = 0; i < kEmojiGroupSize && same; ++i)
        same = t.flags[b][i] == block[i];
      if (same) found = b;
    }
    if (found < 0) {
      if (t.blocks == kEmojiMaxBlocks) {
        t.blocks = kEmojiMaxBlocks + 1;
        return t;
      }
      found = t.blocks++;
      for (int i = 0; i < kEmojiGroupSize; ++i) t.flags[found][i] = block[i];
    }
    t.block_of[g] = static_cast<unsigned char>(found);
  }
  return t;
}

constexpr emoji_table kEmojiTable = make_emoji_table();
static_assert(kEmojiTable.blocks <= kEmojiMaxBlocks,
              "the emoji data needs more blocks: raise kEmojiMaxBlocks");

// The EMOJI_* properties of cp (0 for none).
unsigned char emoji_flags(int32_t cp) {
  if (cp < 0 || cp > kEmojiLast) return 0;
  return kEmojiTable.flags[kEmojiTable.block_of[cp >> kEmojiGroupShift]]
                          [cp & (kEmojiGroupSize - 1)];
}

// The first bytes of the UTF-8 forms of emoji code points (for ASCII, the
// keycaps' bases # * 0-9): a character that starts with another byte is
// not decoded.
struct emoji_first_bytes {
  unsigned char may[256];
};

constexpr int utf8_first_byte(int32_t cp) {
  return cp < 0x80      ? cp
         : cp < 0x800   ? 0xC0 | (cp >> 6)
         : cp < 0x10000 ? 0xE0 | (cp >> 12)
                        : 0xF0 | (cp >> 18);
}

constexpr emoji_first_bytes make_emoji_first_bytes() {
  emoji_first_bytes f{};
  for (const emoji_range& r : kEmojiRanges) {
    for (int32_t cp = r.first; cp <= r.last; ++cp)
      f.may[utf8_first_byte(cp)] = 1;
  }
  return f;
}

constexpr emoji_first_bytes kEmojiFirstBytes = make_emoji_first_bytes();

bool is_regional_indicator(int32_t cp) {
  return (emoji_flags(cp) & EMOJI_REGIONAL) != 0;
}
bool is_skin_tone(int32_t cp) {
  return (emoji_flags(cp) & EMOJI_MODIFIER) != 0;
}
bool is_variation_selector(int32_t cp) { return cp == 0xFE0F || cp == 0xFE0E; }
constexpr int32_t kZeroWidthJoiner = 0x200D;
constexpr int32_t kKeycap = 0x20E3;
constexpr int32_t kTagEnd = 0xE007F;

int32_t code_point_after(const web_text& t, int p, int* w) {
  return utf8_code_point(t, p, w);
}

// End of the emoji element at p (a base with its selector, skin tone,
// keycap mark and tags; a flag of two regional indicators; a keycap), or
// -1 when none starts there. after_joiner: p follows a zero-width joiner,
// where a symbol needs no selector to count.
int emoji_element_end(const web_text& t, int p, bool after_joiner) {
  int w;
  const int32_t cp = utf8_code_point(t, p, &w);
  if (cp < 0) return -1;
  // The only ASCII emoji are the bases of keycaps.
  const unsigned char flags = cp < 0x80 ? 0 : emoji_flags(cp);
  if (cp < 0x80 ? !kEmojiFirstBytes.may[cp] : flags == 0) return -1;
  int q = p + w;
  int nw;
  int32_t next = code_point_after(t, q, &nw);

  if (cp < 0x80) {
    if (is_variation_selector(next)) {
      q += nw;
      next = code_point_after(t, q, &nw);
    }
    return next == kKeycap ? q + nw : -1;
  }
  if ((flags & EMOJI_REGIONAL) != 0) {
    return is_regional_indicator(next) ? q + nw : q;
  }
  // Text by default, an emoji when a selector, a skin tone or a joiner
  // follows it or a joiner comes before it: ❤️, ☀️, ✈️.
  const bool base =
      (flags & EMOJI_PRESENTATION) != 0 ||
      ((flags & EMOJI_ANY) != 0 &&
       (after_joiner || is_variation_selector(next) || is_skin_tone(next) ||
        next == kZeroWidthJoiner));
  if (!base) return -1;

  if (is_variation_selector(next)) {
    q += nw;
    next = code_point_after(t, q, &nw);
  }
  if (is_skin_tone(next)) {
    q += nw;
    next = code_point_after(t, q, &nw);
  }
  if (next == kKeycap) {
    q += nw;
    next = code_point_after(t, q, &nw);
  }
  // Subdivision flags: a black flag followed by tag letters and a tag end.
  int tags = q;
  int32_t tag = next;
  int tw = nw;
  while (in_range(tag, 0xE0020, 0xE007E)) {
    tags += tw;
    tag = code_point_after(t, tags, &tw);
  }
  if (tags > q && tag == kTagEnd) q = tags + tw;
  return q;
}

// Whether an emoji may start with byte b: most punctuation and every
// ideograph leaves here without being decoded.
bool emoji_may_start(unsigned char b) { return kEmojiFirstBytes.may[b] != 0; }

// The code point that the UTF-8 bytes at p would make, read without the
// checks of utf8_code_point: a character it shows to be no emoji is turned
// away before the checked decoding (a malformed one is refused there).
int32_t unchecked_code_point(const web_text& t, int p) {
  const int32_t b = t.s[p];
  const int32_t b1 = at(t, p + 1) & 0x3F;
  if (b < 0xE0) return b < 0x80 ? b : (b & 0x1F) << 6 | b1;
  const int32_t b2 = at(t, p + 2) & 0x3F;
  if (b < 0xF0) return (b & 0x0F) << 12 | b1 << 6 | b2;
  return (b & 0x07) << 18 | b1 << 12 | b2 << 6 | (at(t, p + 3) & 0x3F);
}

}  // namespace

bool web_emoji_may_start(const web_text& t, int pos) {
  const unsigned char b = t.s[pos];
  if (!emoji_may_start(b)) return false;
  return b < 0x80 || emoji_flags(unchecked_code_point(t, pos)) != 0;
}

namespace {

// Length of the emoji sequence at p: elements joined by zero-width joiners.
int emoji_at(const web_text& t, int p) {
  if (!web_emoji_may_start(t, p)) return 0;
  int end = emoji_element_end(t, p, false);
  if (end < 0 || end - p > kWebTokenMax) return 0;
  for (;;) {
    int jw;
    if (code_point_after(t, end, &jw) != kZeroWidthJoiner) break;
    const int next = emoji_element_end(t, end + jw, true);
    if (next < 0 || next - p > kWebTokenMax) break;
    end = next;
  }
  return end - p;
}

// ---------------------------------------------------------------- marks

// ASCII marks whose repetition is one token ("...", "!!!", "---"). Brackets,
// quotes and the colon stay the driver's delimiters.
bool is_repeatable_ascii(unsigned char b) {
  return b != 0 && std::strchr(".!?-~*=_+#/\\|^,;'<>&%$@`", b) != nullptr;
}

// A letter, digit, '_' or '-' of a name, or a multi-byte character that is
// neither punctuation nor emoji: what a mention or a tag is made of.
bool is_name_char(const web_text& t, int p, int w) {
  if (w == 1) {
    const unsigned char b = t.s[p];
    return is_alnum(b) || b == '_' || b == '-';
  }
  if (web_is_punct(t, p, w)) return false;
  if (t.charset == WEB_UTF8) {
    int cw;
    const int32_t cp = utf8_code_point(t, p, &cw);
    if (cp < 0 || cw != w) return false;
    // Joiners, selectors and other format characters end a name too.
    if (in_range(cp, 0x2000, 0x206F) || in_range(cp, 0xFE00, 0xFE0F) ||
        cp >= 0xE0000)
      return false;
  }
  return true;
}

// ---------------------------------------------------------------- kinds

bool is_url_char(unsigned char b) {
  return is_alnum(b) ||
         (b != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=%", b) != nullptr);
}

int count_byte(const web_text& t, int from, int to, unsigned char b) {
  int n = 0;
  for (int i = from; i < to; ++i) n += t.s[i] == b;
  return n;
}

bool starts_with_ignoring_case(const web_text& t, int p, const char* word) {
  for (int i = 0; word[i] != '\0'; ++i) {
    const char b = ascii_lower(static_cast<char>(at(t, p + i)));
    if (b != word[i]) return false;
  }
  return true;
}

// scheme://... or www.... up to the first byte that cannot be in a URL;
// trailing punctuation and unbalanced closing brackets are left out.
int url_at(const web_text& t, int p) {
  constexpr int kMaxScheme = 16;
  int body = -1;
  int i = p;
  while (i - p < kMaxScheme &&
         (is_alnum(at(t, i)) || at(t, i) == '+' || at(t, i) == '-' ||
          at(t, i) == '.'))
    ++i;
  if (i > p && at(t, i) == ':' && at(t, i + 1) == '/' && at(t, i + 2) == '/') {
    body = i + 3;
  } else if (starts_with_ignoring_case(t, p, "www.") && is_alnum(at(t, p + 4))) {
    body = p + 4;
  } else {
    return 0;
  }
  int end = body;
  while (end < t.len && end - p < kWebTokenMax && is_url_char(t.s[end])) ++end;
  for (;;) {
    if (end <= body) return 0;
    const unsigned char last = t.s[end - 1];
    if (std::strchr(".,;:!?'*", last) != nullptr) {
      --end;
    } else if (last == ')' &&
               count_byte(t, p, end, '(') < count_byte(t, p, end, ')')) {
      --end;
    } else if (last == ']' &&
               count_byte(t, p, end, '[') < count_byte(t, p, end, ']')) {
      --end;
    } else {
      break;
    }
  }
  return end - p;
}

bool is_email_local_char(unsigned char b) {
  return is_alnum(b) || b == '.' || b == '_' || b == '%' || b == '+' ||
         b == '-';
}

// local@domain.tld: a domain of at least two labels whose last label is
// two or more letters.
int email_at(const web_text& t, int p) {
  constexpr int kMaxLocal = 64;
  int i = p;
  while (i - p < kMaxLocal && is_email_local_char(at(t, i))) ++i;
  if (i == p || at(t, i) != '@' || t.s[i - 1] == '.') return 0;
  const int domain = i + 1;
  int end = domain;
  while (end - p < kWebTokenMax &&
         (is_alnum(at(t, end)) || at(t, end) == '.' || at(t, end) == '-'))
    ++end;
  for (;;) {
    while (end > domain && !is_alnum(t.s[end - 1])) --end;
    int dot = end - 1;
    while (dot >= domain && t.s[dot] != '.') --dot;
    if (dot < domain) return 0;
    bool tld = end - dot - 1 >= 2;
    for (int k = dot + 1; k < end && tld; ++k) tld = is_letter(t.s[k]);
    // Every label holds a letter or digit next to each dot.
    bool labels = is_alnum(t.s[domain]);
    for (int k = domain; k < end && labels; ++k) {
      if (t.s[k] == '.') labels = is_alnum(t.s[k - 1]) && is_alnum(t.s[k + 1]);
    }
    if (tld && labels) return end - p;
    end = dot;
  }
}

// @name: letters, digits, '_', '-' and Chinese, up to a blank or a mark.
int mention_at(const web_text& t, int p) {
  int q = p + 1;
  while (q < t.len) {
    const int w = width_at(t, q);
    if (w > t.len - q || q + w - p > kWebTokenMax || !is_name_char(t, q, w))
      break;
    q += w;
  }
  while (q > p + 1 && t.s[q - 1] == '-') --q;
  return q > p + 1 ? q - p : 0;
}

// #topic# (up to 32 characters without blanks, one of them multi-byte) or
// #tag (a name that is not all digits).
int tag_at(const web_text& t, int p) {
  constexpr int kMaxTopicChars = 32;
  int q = p + 1;
  int chars = 0;
  bool multi_byte = false;
  while (q < t.len && chars < kMaxTopicChars) {
    const unsigned char b = t.s[q];
    if (b <= 0x20 || b == '#') break;
    const int w = width_at(t, q);
    // A topic holds whole characters: a lead byte that stands alone ends it.
    if (w > t.len - q || (w == 1 && t.widths[b] > 1)) break;
    if (w > 1) multi_byte = true;
    q += w;
    ++chars;
  }
  if (chars > 0 && multi_byte && at(t, q) == '#' && q + 1 - p <= kWebTokenMax)
    return q + 1 - p;

  q = p + 1;
  bool not_digit = false;
  while (q < t.len) {
    const int w = width_at(t, q);
    if (w > t.len - q || q + w - p > kWebTokenMax || !is_name_char(t, q, w))
      break;
    if (w > 1 || !is_digit(t.s[q])) not_digit = true;
    q += w;
  }
  return q > p + 1 && not_digit ? q - p : 0;
}

// Four dotted numbers of at most 255, with an optional :port.
int ipv4_at(const web_text& t, int p) {
  int i = p;
  for (int group = 0; group < 4; ++group) {
    const int n = digits_at(t, i, 4);
    if (n < 1 || n > 3 || digits_value(t, i, n) > 255) return 0;
    i += n;
    if (group < 3) {
      if (at(t, i) != '.') return 0;
      ++i;
    }
  }
  if (at(t, i) == '.' && is_digit(at(t, i + 1))) return 0;
  if (is_letter(at(t, i))) return 0;
  if (at(t, i) == ':') {
    const int n = digits_at(t, i + 1, 6);
    if (n >= 1 && n <= 5) i += 1 + n;
  }
  return i - p;
}

// H:MM or HH:MM with optional :SS.
int time_at(const web_text& t, int p) {
  const int h = digits_at(t, p, 3);
  if (h < 1 || h > 2 || digits_value(t, p, h) > 24) return 0;
  int i = p + h;
  if (at(t, i) != ':' || digits_at(t, i + 1, 3) != 2 ||
      digits_value(t, i + 1, 2) > 59)
    return 0;
  i += 3;
  if (at(t, i) == ':' && is_digit(at(t, i + 1))) {
    if (digits_at(t, i + 1, 3) != 2 || digits_value(t, i + 1, 2) > 60) return 0;
    i += 3;
  }
  return i - p;
}

// v2.3 and longer with a 'v'; three or more dotted numbers without one.
int version_at(const web_text& t, int p) {
  int i = p;
  const bool prefixed = at(t, i) == 'v' || at(t, i) == 'V';
  if (prefixed) ++i;
  int groups = 0;
  for (;;) {
    const int n = digits_at(t, i, kWebTokenMax);
    if (n == 0) break;
    i += n;
    ++groups;
    if (at(t, i) != '.' || !is_digit(at(t, i + 1))) break;
    ++i;
  }
  if (groups < (prefixed ? 2 : 3) || i - p > kWebTokenMax) return 0;
  return i - p;
}

// 31,562 (groups of three digits), 3.14, 1,234.5, with an optional '%'
// that no digit follows.
int number_at(const web_text& t, int p) {
  const int n = digits_at(t, p, kWebTokenMax);
  if (n == 0) return 0;
  int i = p + n;
  bool grouped = false;
  if (n <= 3) {
    while (at(t, i) == ',' && digits_at(t, i + 1, 4) == 3) {
      i += 4;
      grouped = true;
    }
  }
  bool decimal = false;
  if (at(t, i) == '.' && is_digit(at(t, i + 1))) {
    i += 1 + digits_at(t, i + 1, kWebTokenMax);
    decimal = true;
    if (at(t, i) == '.' && is_digit(at(t, i + 1))) return 0;
  }
  if (!grouped && !decimal) return 0;
  if (at(t, i) == '%' && !is_digit(at(t, i + 1))) ++i;
  return i - p <= kWebTokenMax ? i - p : 0;
}

// A run of ASCII letters and digits: a letter-digit word when both letters
// and digits come in groups (Win10, abc123) or it is longer than 32 bytes
// with both; a long word when it is longer than 32 bytes otherwise.
web_token alnum_word_at(const web_text& t, int p) {
  constexpr int kShortWord = 32;
  bool letters = false, digits = false, letter_pair = false, digit_pair = false;
  int i = p;
  while (i - p < kWebTokenMax && is_alnum(at(t, i))) {
    const unsigned char b = t.s[i];
    if (is_letter(b)) {
      letter_pair |= letters && i > p && is_letter(t.s[i - 1]);
      letters = true;
    } else {
      digit_pair |= digits && i > p && is_digit(t.s[i - 1]);
      digits = true;
    }
    ++i;
  }
  const int n = i - p;
  if (letters && digits && ((letter_pair && digit_pair) || n > kShortWord))
    return {WEB_ALNUM, n};
  if (n > kShortWord) return {WEB_LONG_WORD, n};
  return {WEB_NONE, 0};
}

// The bytes of a character in one charset, for the few the scanner names.
struct char_bytes {
  const char* utf8;
  const char* gbk;
  const char* big5;  // null where Big5 has no such character
};

const char* bytes_in(const char_bytes& c, web_charset charset) {
  return charset == WEB_UTF8 ? c.utf8 : charset == WEB_GBK ? c.gbk : c.big5;
}

// The white circle, which Chinese text writes for the digit zero
// (二○○○年): a symbol by its code, but a numeral there.
constexpr char_bytes kWhiteCircle{"\xE2\x97\x8B", "\xA1\xF0", "\xA1\xB3"};

// Chinese numerals and the year mark: a white circle beside one of them is
// the digit zero.
constexpr char_bytes kNumerals[] = {
    {"\xE3\x80\x87", "\xA9\x96", nullptr},        // 〇
    {"\xE9\x9B\xB6", "\xC1\xE3", "\xB9\x73"},     // 零
    {"\xE4\xB8\x80", "\xD2\xBB", "\xA4\x40"},     // 一
    {"\xE4\xBA\x8C", "\xB6\xFE", "\xA4\x47"},     // 二
    {"\xE4\xB8\x89", "\xC8\xFD", "\xA4\x54"},     // 三
    {"\xE5\x9B\x9B", "\xCB\xC4", "\xA5\x7C"},     // 四
    {"\xE4\xBA\x94", "\xCE\xE5", "\xA4\xAD"},     // 五
    {"\xE5\x85\xAD", "\xC1\xF9", "\xA4\xBB"},     // 六
    {"\xE4\xB8\x83", "\xC6\xDF", "\xA4\x43"},     // 七
    {"\xE5\x85\xAB", "\xB0\xCB", "\xA4\x4B"},     // 八
    {"\xE4\xB9\x9D", "\xBE\xC5", "\xA4\x45"},     // 九
    {"\xE5\x8D\x81", "\xCA\xAE", "\xA4\x51"},     // 十
    {"\xE5\xB9\xB4", "\xC4\xEA", "\xA6\x7E"},     // 年
};

// Whether the n bytes at p are the character c.
bool is_char(const web_text& t, int p, int n, const char_bytes& c) {
  const char* b = bytes_in(c, t.charset);
  if (b == nullptr || p < 0 || p + n > t.len) return false;
  return static_cast<int>(std::strlen(b)) == n &&
         std::memcmp(t.s + p, b, static_cast<size_t>(n)) == 0;
}

bool is_numeral(const web_text& t, int p, int n) {
  for (const char_bytes& c : kNumerals) {
    if (is_char(t, p, n, c)) return true;
  }
  return false;
}

// Whether the character that ends just before p is a Chinese numeral or a
// white circle. In UTF-8 its first byte is found by stepping over
// continuation bytes. In GBK and Big5 the two bytes before p are compared:
// p being a character's first byte, a last byte of 0x81 or above (every GBK
// numeral named here) is the trail byte of the character at p - 2; a Big5
// trail byte below 0x80 may also be an ASCII character after a character
// that ends in the numeral's first byte, which at worst leaves one run of
// circles unjoined.
bool numeral_before(const web_text& t, int p) {
  if (t.charset == WEB_UTF8) {
    int q = p - 1;
    while (q > 0 && p - q < 4 && (t.s[q] & 0xC0) == 0x80) --q;
    return q >= 0 && (is_numeral(t, q, p - q) ||
                      is_char(t, q, p - q, kWhiteCircle));
  }
  return p >= 2 &&
         (is_numeral(t, p - 2, 2) || is_char(t, p - 2, 2, kWhiteCircle));
}

// The same punctuation mark two or more times in a row. A run of white
// circles next to a Chinese numeral is a number (二○○○年) and is left
// to the dictionary and the rules.
int punct_run_at(const web_text& t, int p) {
  const int w = width_at(t, p);
  // The repetition first: it is the cheaper test, and seldom there.
  if (2 * w > t.len - p) return 0;
  for (int i = 0; i < w; ++i) {
    if (t.s[p + w + i] != t.s[p + i]) return 0;
  }
  if (w == 1 ? !is_repeatable_ascii(t.s[p]) : !web_is_punct(t, p, w)) return 0;
  int q = p + w;
  while (q + w <= t.len && q + w - p <= kWebTokenMax &&
         std::memcmp(t.s + q, t.s + p, static_cast<size_t>(w)) == 0)
    q += w;
  if (w > 1 && is_char(t, p, w, kWhiteCircle)) {
    const int next_w = q < t.len ? width_at(t, q) : 0;
    // A circle before p: the run was refused at its first circle, so the
    // rest of it is refused too.
    if (numeral_before(t, p) || (next_w > 1 && is_numeral(t, q, next_w)))
      return 0;
  }
  return q > p + w ? q - p : 0;
}

}  // namespace

bool web_is_punct(const web_text& t, int pos, int w) {
  const unsigned char b = t.s[pos];
  if (w == 1) return b > 0x20 && b != 0x7F && !is_alnum(b);
  if (w > t.len - pos) return false;
  if (t.charset == WEB_UTF8) {
    int cw;
    const int32_t cp = utf8_code_point(t, pos, &cw);
    return cp >= 0 && cw == w && utf8_is_symbol(cp);
  }
  if (w != 2) return false;
  const unsigned char trail = t.s[pos + 1];
  if (t.charset == WEB_BIG5) {
    // Row A1 is punctuation and symbols; A2 up to AE symbols, then
    // full-width digits and letters.
    return b == 0xA1 || (b == 0xA2 && trail <= 0xAE);
  }
  // GBK: row A1 is punctuation and symbols (A1A9 is the iteration mark, part
  // of words); row A3 is full-width ASCII, of which the marks count.
  if (b == 0xA1) return trail >= 0xA1 && trail != 0xA9;
  if (b == 0xA3) {
    return (trail >= 0xA1 && trail <= 0xAF) ||
           (trail >= 0xBA && trail <= 0xC0) ||
           (trail >= 0xDB && trail <= 0xE0) || (trail >= 0xFB && trail <= 0xFE);
  }
  return false;
}

namespace {

struct start_table {
  unsigned char may[256];
};

constexpr start_table make_start_table(web_charset charset) {
  start_table t{};
  for (int b = 0x21; b < 0x80; ++b) t.may[b] = 1;
  const int utf8[] = {0xC2, 0xC3, 0xE2, 0xE3, 0xEF, 0xF0};
  const int gbk[] = {0xA1, 0xA3};
  const int big5[] = {0xA1, 0xA2};
  if (charset == WEB_UTF8) {
    for (int b : utf8) t.may[b] = 1;
    for (int b = 0; b < 256; ++b) {
      if (kEmojiFirstBytes.may[b]) t.may[b] |= WEB_START_EMOJI;
    }
  } else if (charset == WEB_GBK) {
    for (int b : gbk) t.may[b] = 1;
  } else {
    for (int b : big5) t.may[b] = 1;
  }
  return t;
}

constexpr start_table kStartTables[3] = {make_start_table(WEB_UTF8),
                                         make_start_table(WEB_GBK),
                                         make_start_table(WEB_BIG5)};

// Every emoji begins with a byte at which a web token may start.
constexpr bool emoji_bytes_start() {
  for (int b = 0; b < 256; ++b) {
    if (kStartTables[WEB_UTF8].may[b] == WEB_START_EMOJI) return false;
  }
  return true;
}
static_assert(emoji_bytes_start(), "an emoji's first byte is a start byte");

}  // namespace

const unsigned char* web_start_bytes(web_charset charset) {
  return kStartTables[charset <= WEB_BIG5 ? charset : WEB_GBK].may;
}

bool web_may_start(const web_text& t, unsigned char b) {
  return web_start_bytes(t.charset)[b] != 0;
}

web_token web_token_at(const web_text& t, int pos, bool after_alnum) {
  assert(pos >= 0 && pos < t.len);
  const unsigned char b = t.s[pos];
  if (t.charset == WEB_UTF8) {
    const int n = emoji_at(t, pos);
    if (n > 0) return {WEB_EMOJI, n};
  }
  if (after_alnum) {
    const int n = punct_run_at(t, pos);
    return n > 0 ? web_token{WEB_PUNCT_RUN, n} : web_token{WEB_NONE, 0};
  }
  int n;
  if (is_letter(b)) {
    if ((n = url_at(t, pos)) > 0) return {WEB_URL, n};
    if ((n = email_at(t, pos)) > 0) return {WEB_EMAIL, n};
    if ((n = version_at(t, pos)) > 0) return {WEB_VERSION, n};
    return alnum_word_at(t, pos);
  }
  if (is_digit(b)) {
    if ((n = email_at(t, pos)) > 0) return {WEB_EMAIL, n};
    if ((n = ipv4_at(t, pos)) > 0) return {WEB_IPV4, n};
    if ((n = version_at(t, pos)) > 0) return {WEB_VERSION, n};
    if ((n = time_at(t, pos)) > 0) return {WEB_TIME, n};
    if ((n = number_at(t, pos)) > 0) return {WEB_NUMBER, n};
    return alnum_word_at(t, pos);
  }
  if (b == '@' && (n = mention_at(t, pos)) > 0) return {WEB_MENTION, n};
  if (b == '#' && (n = tag_at(t, pos)) > 0) return {WEB_TAG, n};
  if ((n = punct_run_at(t, pos)) > 0) return {WEB_PUNCT_RUN, n};
  return {WEB_NONE, 0};
}

namespace {
const char* const kKindAttrs[] = {"",   "ur", "em", "at", "ht", "ip", "tm",
                                  "nb", "ve", "al", "lw", "pu", "ej"};
}  // namespace

const char* web_kind_attr(web_kind kind) {
  const unsigned k = kind;
  return k < sizeof(kKindAttrs) / sizeof(kKindAttrs[0]) ? kKindAttrs[k] : "";
}

bool web_attr_is_web(const char* attr) {
  if (attr == nullptr || attr[0] == '\0') return false;
  for (const char* a : kKindAttrs) {
    if (a[0] != '\0' && a[0] == attr[0] && a[1] == attr[1]) return true;
  }
  return false;
}

}  // namespace tavu
