// SPDX-License-Identifier: MIT
// filter/query_units.cc: numbers joined to their units in queries.
#include "filter/query_units.h"

#include "base/char_width.h"
#include "filter/char_tables.h"
#include "filter/filter_input.h"
#include "filter/search_list.h"

namespace tavu {
namespace {

// Takes the character's length from its lead byte and cuts it to what s holds, so a token that
// ends inside a character is not read past its end. s must not be empty, since s[0] is read at
// once.
int first_width(const filter_input& in, std::string_view s) {
  int n = in.widths->width[static_cast<unsigned char>(s[0])];
  return n > static_cast<int>(s.size()) ? static_cast<int>(s.size()) : n;
}

// Walks s character by character and needs at least one digit; '.' and ',' may stand anywhere but
// first. So "1,000" and "3." pass, while ".5" and the empty string do not. A character cut off by
// the end of s fails too.
bool is_number(const filter_input& in, std::string_view s) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data());
  const int len = static_cast<int>(s.size());
  bool digit = false;
  for (int a = 0; a < len;) {
    int n = in.widths->width[u[a]];
    if (a + n > len) return false;
    char_kind k = kind_of_char(s.data() + a, n, in.utf8);
    if (k == CHAR_DIGIT) {
      digit = true;
    } else if (!(n == 1 && (s[a] == '.' || s[a] == ',') && a > 0)) {
      return false;
    }
    a += n;
  }
  return digit;
}

}  // namespace

bool filter_query_units(const filter_input& in, const search_list& src,
                        search_list* out) {
  for (int i = 0; i < src.count; ++i) {
    const search_token& t = src.items[i];
    std::string_view s = search_text(src, i);
    // The next token of the segmentation (tokens in between share t's
    // position: a number has none).
    int j = i + 1;
    while (j < src.count && src.items[j].kind != KIND_SEGMENT) ++j;
    if (t.kind == KIND_SEGMENT && j < src.count && is_number(in, s) &&
        src.items[j].byte_pos == t.byte_pos + t.byte_len &&
        !search_text(src, j).empty()) {
      std::string_view ns = search_text(src, j);
      const int n = first_width(in, ns);
      // Bounding the summed length here means the put below can fail only for want of memory.
      if (n > 1 && kind_of_char(ns.data(), n, in.utf8) == CHAR_WIDE &&
          t.byte_len + src.items[j].byte_len <= SEARCH_TOKEN_MAX &&
          src.items[j].byte_pos + src.items[j].byte_len <= in.text_len) {
        search_token joined = t;
        joined.byte_len = t.byte_len + src.items[j].byte_len;
        // The joined bytes are read from the caller's text, not from the two tokens: a 2-byte "30"
        // and a 3-byte unit give 5 bytes from the number's byte_pos.
        std::string_view both(in.text + t.byte_pos,
                              static_cast<size_t>(joined.byte_len));
        if (!search_list_put(out, joined, both)) return false;
        // The unit's own alternatives (its sub-words) go with it.
        i = j;
        // Stops on the last token before the next one of the segmentation, where the for loop's
        // own step then lands.
        while (i + 1 < src.count && src.items[i + 1].kind != KIND_SEGMENT) {
          ++i;
        }
        continue;
      }
    }
    if (!search_list_put(out, t, s)) return false;
  }
  return true;
}

}  // namespace tavu
