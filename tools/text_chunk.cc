// SPDX-License-Identifier: MIT
#include "text_chunk.h"

namespace {

// The width tables, as a function of the first byte.
struct widths {
  explicit widths(text_chunk_charset charset)
      : utf8(charset == TEXT_CHUNK_UTF8), longest(utf8 ? 6 : 2) {}

  size_t of(unsigned char b) const {
    if (!utf8) return b >= 0x81 && b <= 0xFE ? 2 : 1;
    if (b < 0xC0 || b >= 0xFE) return 1;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF8) return 4;
    return b < 0xFC ? 5 : 6;
  }

  bool utf8;
  size_t longest;
};

// Whether every walk from 0 lands on q: no byte in the few before q is
// long enough to step over it, and bytes further back cannot reach past it
// either, so whatever position the walk reaches before q it goes on to q.
bool lands_on(const unsigned char* s, size_t q, const widths& w) {
  const size_t first = q >= w.longest - 1 ? q - (w.longest - 1) : 0;
  for (size_t j = first; j < q; ++j) {
    if (w.of(s[j]) > q - j) return false;
  }
  return true;
}

// The last position at or before q that every walk lands on (0 at worst).
size_t landing_before(const unsigned char* s, size_t q, const widths& w) {
  while (q > 0 && !lands_on(s, q, w)) --q;
  return q;
}

bool is_line_feed(unsigned char b) { return b == '\n'; }
bool is_blank(unsigned char b) { return b <= 0x20; }

// Just after the last byte at or after from for which pick holds and on
// which the walk lands, or 0. Each round walks forward from a landing point
// before the last candidate left; a round that finds none moves the search
// before that point, so every byte is walked over at most once.
template <typename Pick>
size_t last_after(const unsigned char* s, size_t n, size_t from,
                  const widths& w, Pick pick) {
  size_t end = n;  // candidates lie in [from, end)
  while (end > from) {
    size_t c = end;
    while (c > from && !pick(s[c - 1])) --c;
    if (c == from) return 0;
    const size_t start = landing_before(s, c - 1, w);
    size_t found = 0;
    for (size_t p = start; p < end; p += w.of(s[p])) {
      if (p >= from && pick(s[p])) found = p + 1;
    }
    if (found != 0) return found;
    end = start;
  }
  return 0;
}

}  // namespace

size_t text_chunk_cut(const char* buf, size_t n, size_t from,
                      text_chunk_charset charset, bool full) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(buf);
  const widths w(charset);
  size_t cut = last_after(s, n, from, w, is_line_feed);
  if (cut != 0 || !full) return cut;
  cut = last_after(s, n, 0, w, is_blank);
  if (cut != 0) return cut;
  // The last character that ends within the buffer.
  size_t p = landing_before(s, n, w);
  if (p == n) return n;
  size_t last = p;
  while (p < n) {
    last = p;
    p += w.of(s[p]);
    if (p <= n) last = p;
  }
  return last != 0 ? last : n;
}
