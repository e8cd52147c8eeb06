// SPDX-License-Identifier: MIT
// filter/char_split.cc: the characters of longer tokens, each a position.
#include "filter/char_split.h"

#include "base/char_width.h"
#include "filter/char_tables.h"
#include "filter/filter_input.h"
#include "filter/search_list.h"

namespace tavu {
namespace {

bool is_wide(const filter_input& in, std::string_view s, int a) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data());
  int n = in.widths->width[u[a]];
  if (a + n > static_cast<int>(s.size())) n = static_cast<int>(s.size()) - a;
  return kind_of_char(s.data() + a, n, in.utf8) == CHAR_WIDE;
}

// The end of the piece of s that starts at byte a: one multi-byte
// character, or a run of single bytes and full-width letters and digits
// (letters and digits stay together, as the segmentation keeps them, and
// fold alike). Past s's end when a character is cut off by it.
int piece_end(const filter_input& in, std::string_view s, int a) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data());
  const int len = static_cast<int>(s.size());
  if (is_wide(in, s, a)) return a + in.widths->width[u[a]];
  int b = a + in.widths->width[u[a]];
  while (b < len && !is_wide(in, s, b)) b += in.widths->width[u[b]];
  return b;
}

// The pieces of s, and whether one is a multi-byte character.
int count_pieces(const filter_input& in, std::string_view s, bool* wide) {
  int n = 0;
  *wide = false;
  for (int a = 0; a < static_cast<int>(s.size()); a = piece_end(in, s, a)) {
    if (is_wide(in, s, a)) *wide = true;
    ++n;
  }
  return n;
}

// The piece of the token s (at byte lead of the text) where byte p of the
// text falls.
int piece_index(const filter_input& in, std::string_view s, int32_t lead,
                int32_t p) {
  int n = 0;
  for (int a = 0; a < static_cast<int>(s.size()) && lead + a < p;
       a = piece_end(in, s, a)) {
    ++n;
  }
  return n;
}

}  // namespace

bool filter_char_split(const filter_input& in, const search_list& src,
                       search_list* out) {
  int32_t shift = 0;  // positions the pieces before took
  int32_t lead_pos = 0;
  int32_t lead_position = 0;
  std::string_view lead;
  for (int i = 0; i < src.count; ++i) {
    const search_token& t = src.items[i];
    std::string_view s = search_text(src, i);
    if (t.kind != KIND_SEGMENT) {
      // A word inside the token: at the position of its first piece.
      search_token copy = t;
      copy.position = lead_position + piece_index(in, lead, lead_pos, t.byte_pos);
      if (!search_list_add(out, copy, s)) return false;
      continue;
    }
    lead = s;
    lead_pos = t.byte_pos;
    lead_position = t.position + shift;
    bool wide;
    const int pieces = count_pieces(in, s, &wide);
    const bool split = wide && pieces >= 2;
    if (!in.query || !split) {
      search_token copy = t;
      copy.position = lead_position;
      if (!search_list_put(out, copy, s)) return false;
    }
    if (!split) continue;
    int k = 0;
    for (int a = 0; a < static_cast<int>(s.size()); ++k) {
      const int b = piece_end(in, s, a);
      if (b > static_cast<int>(s.size())) break;
      search_token c = t;
      c.byte_pos = t.byte_pos + a;
      c.byte_len = b - a;
      c.position = lead_position + k;
      if (!in.query) {
        c.kind = KIND_CHAR;
        c.attr[0] = 'c';
        c.attr[1] = 'h';
        c.attr[2] = '\0';
      }
      if (!search_list_add(out, c, s.substr(a, b - a))) return false;
      a = b;
    }
    shift += k - 1;
    // A query's word is replaced by its pieces: what the segmentation put
    // inside it goes with it.
    if (in.query) {
      while (i + 1 < src.count && src.items[i + 1].kind != KIND_SEGMENT) ++i;
    }
  }
  search_list_sort(out);
  return true;
}

}  // namespace tavu
