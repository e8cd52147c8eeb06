// SPDX-License-Identifier: MIT
// segment/latin_run.cc: runs of single-byte characters that the driver does
// not turn into one token itself: hyphenated and apostrophe words, numbers
// with a decimal point or a percent sign, dotted abbreviations, special
// terms of the rule set, punctuation, and words longer than 32 bytes.
#include "segment/latin_run.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "base/char_width.h"
#include "rules/rule_query.h"
#include "rules/rule_set.h"
#include "segment/token_sink.h"
#include "tavu.h"

namespace tavu {
namespace {

// The driver's bound on a run's characters, all single bytes here.
constexpr int kMaxRunBytes = RUN_MAX_CHARS;

// A Latin word or number ends once it has reached this many bytes.
constexpr int kMaxLatinToken = 33;

constexpr float kSpecialTermWeight = 9.5f;
constexpr float kAbbreviationWeight = 7.5f;

// The byte at pos, or 0 (neither letter nor digit) at or past the end of
// the text. Lookahead may pass the run's end but never text_len.
unsigned char byte_at(const segment_input& in, int pos) {
  return pos < in.text_len ? static_cast<unsigned char>(in.text[pos]) : 0;
}

// A letter, a full stop, then letters each followed by a full stop, the
// last of which may lack it: "U.S.A.", "U.S.A", "e.g", "A.".
bool is_dotted_abbreviation(const unsigned char* s, int n) {
  if (n < 2 || !is_letter(s[0]) || s[1] != '.') return false;
  int i = 2;
  while (i < n) {
    if (!is_letter(s[i])) return false;
    if (++i == n) break;
    if (s[i] != '.') return false;
    ++i;
  }
  return true;
}

// The whole run, upper-cased, listed in the rule set's special class.
bool special_term(const rule_set* rules, const unsigned char* s, int n) {
  char upper[kMaxRunBytes + 1];
  if (n < 2 || n > kMaxRunBytes) return false;
  std::memcpy(upper, s, static_cast<size_t>(n));
  upper[n] = '\0';
  copy_upper(upper, upper);
  return rule_word_in_class(rules, upper, n, CLASS_SPECIAL) == 1;
}

// Scans the word or number that starts at start (a letter or digit) and
// appends it; returns where the scan goes on, or -1 when a token could not
// be allocated. dotted is the dotted-number state of the run: once a number
// has shown a second full stop, the later numbers of the group keep to
// digits.
int scan_token(const run_context& ctx, int start, int end, bool* dotted) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(ctx.in.text);
  const bool number = is_digit(s[start]);
  int len = 1;
  bool joined = false;  // holds a joining byte (full stop, hyphen, ...)
  int first_stop = -1;  // a joined number's full stop

  while (start + len < end) {
    const int at = start + len;
    const unsigned char x = s[at];
    const unsigned char y = byte_at(ctx.in, at + 1);
    bool stop_after_join = false;
    if (number) {
      if (is_digit(x)) {
        // joins
      } else if (x == '%' && !is_digit(y)) {
        stop_after_join = true;
      } else if (*dotted) {
        break;
      } else if (x == '.' && joined) {
        // A second full stop: this is a dotted group such as a version or
        // an address, not a decimal number. Cut back to the first stop and
        // go on from there, digits only.
        *dotted = true;
        len = first_stop - start;
        joined = false;
        break;
      } else if (joined) {
        break;
      } else if (x != '.' || !is_digit(y)) {
        break;
      } else {
        joined = true;
        first_stop = at;
      }
    } else {
      if ((x == '-' || x == '_') && is_letter(y)) {
        joined = true;
      } else if (is_letter(x)) {
        // joins
      } else if (joined) {
        break;
      } else if (x == '\'' && is_letter(y)) {
        joined = true;
      } else {
        break;
      }
    }
    ++len;
    if (stop_after_join || len >= kMaxLatinToken) break;
  }

  if (!append_token(ctx.out, start, latin_weight(len), len, "en")) return -1;
  if ((ctx.in.mode & SPLIT_PAIRS) && joined &&
      !split_alnum_pieces(ctx, start, len)) {
    return -1;
  }
  return start + len;
}

enum piece_class { PIECE_DIGIT, PIECE_LETTER, PIECE_OTHER };

piece_class class_of(unsigned char b) {
  if (is_digit(b)) return PIECE_DIGIT;
  if (is_letter(b)) return PIECE_LETTER;
  return PIECE_OTHER;
}

}  // namespace

float latin_weight(int n) {
  return static_cast<float>(std::log(static_cast<double>(n)) * 2.5);
}

bool segment_latin_run(const run_context& ctx, int start, int end) {
  assert(end > start);
  const int n = end - start;
  if (n <= 0) return true;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(ctx.in.text);
  const unsigned char* run = s + start;

  if (special_term(ctx.in.rules, run, n)) {
    return append_token(ctx.out, start, kSpecialTermWeight, n, "nz");
  }
  if (is_dotted_abbreviation(run, n)) {
    return append_token(ctx.out, start, kAbbreviationWeight, n, "nz");
  }

  bool dotted = false;
  int i = start;
  while (i < end) {
    const unsigned char b = s[i];
    if (dotted && b != '.' && !is_digit(b)) dotted = false;
    if (is_alnum(b)) {
      i = scan_token(ctx, i, end, &dotted);
      if (i < 0) return false;
      continue;
    }
    if (!(ctx.in.mode & MODE_IGNORE) &&
        !append_token(ctx.out, i, 0.0f, 1, "un")) {
      return false;
    }
    ++i;
  }
  return true;
}

bool split_alnum_pieces(const run_context& ctx, int start, int len) {
  if (len <= 0) return true;
  const unsigned char* s =
      reinterpret_cast<const unsigned char*>(ctx.in.text) + start;

  // Pieces are maximal stretches of one class; a token has at most 255
  // bytes, so at most 255 pieces.
  unsigned char piece_len[256];
  int pieces = 0;
  for (int i = 0; i < len && pieces < 256; ++pieces) {
    const piece_class c = class_of(s[i]);
    int j = i + 1;
    while (j < len && class_of(s[j]) == c) ++j;
    piece_len[pieces] = static_cast<unsigned char>(j - i);
    i = j;
  }
  if (pieces < 2) return true;

  const int m = pieces - 1;
  int at = start;  // first byte of piece k
  for (int k = 0; k <= m; at += piece_len[k], ++k) {
    const unsigned char first = s[at - start];
    const int plen = piece_len[k];
    if (!is_alnum(first)) continue;
    if (plen > 1) {
      if (!append_token(ctx.out, at, latin_weight(plen), plen, "en")) {
        return false;
      }
      continue;
    }
    // A lone letter or digit leans on the longer piece before it and on the
    // piece after it ("model4x": "model4" and "4x").
    if (k > 0 && piece_len[k - 1] > 1 && !(k == 1 && m == 1)) {
      const int prev_len = piece_len[k - 1];
      const bool ok =
          is_alnum(s[at - start - 1])
              ? append_token(ctx.out, at - prev_len, latin_weight(prev_len + 1),
                             prev_len + 1, "en")
              : append_token(ctx.out, at, 0.0f, 1, "en");
      if (!ok) return false;
    }
    if (k < m && !(k == 0 && m == 1)) {
      const int next_len = piece_len[k + 1];
      const bool ok =
          is_alnum(s[at - start + 1])
              ? append_token(ctx.out, at, latin_weight(1 + next_len),
                             1 + next_len, "en")
              : append_token(ctx.out, at, 0.0f, 1, "en");
      if (!ok) return false;
    }
  }
  return true;
}

bool latin_special_term(const rule_set* rules, const unsigned char* s, int n) {
  return special_term(rules, s, n);
}

}  // namespace tavu
