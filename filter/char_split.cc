// SPDX-License-Identifier: MIT
// filter/char_split.cc: the characters of longer tokens.
#include "filter/char_split.h"

#include "base/char_width.h"
#include "filter/filter_input.h"
#include "filter/search_list.h"

namespace tavu {

bool filter_char_split(const filter_input& in, const search_list& src,
                       search_list* out) {
  for (int i = 0; i < src.count; ++i) {
    const search_token& t = src.items[i];
    std::string_view s = search_text(src, i);
    if (!search_list_put(out, t, s)) return false;
    if (t.kind != KIND_SEGMENT && t.kind != KIND_PART) continue;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data());
    const int len = static_cast<int>(s.size());
    int chars = 0;
    for (int a = 0; a < len; a += in.widths->width[u[a]]) ++chars;
    if (chars < 2) continue;
    for (int a = 0; a < len;) {
      int n = in.widths->width[u[a]];
      if (a + n > len) break;  // a character cut off by the token's end
      if (n > 1) {
        search_token c = t;
        c.byte_pos = t.byte_pos + a;
        c.byte_len = n;
        c.kind = KIND_CHAR;
        c.attr[0] = 'c';
        c.attr[1] = 'h';
        c.attr[2] = '\0';
        if (!search_list_put(out, c, s.substr(a, n))) return false;
      }
      a += n;
    }
  }
  return true;
}

}  // namespace tavu
