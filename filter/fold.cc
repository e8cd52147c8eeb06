// SPDX-License-Identifier: MIT
// filter/fold.cc: traditional to simplified, full-width to ASCII.
#include "filter/fold.h"

#include "filter/char_tables.h"
#include "filter/filter_input.h"
#include "filter/search_list.h"

namespace tavu {

int fold_text(std::string_view s, char* out) {
  const int len = static_cast<int>(s.size());
  int o = 0;
  for (int a = 0; a < len;) {
    int n;
    int32_t cp = utf8_decode(s.data() + a, len - a, &n);
    if (cp < 0) {
      out[o++] = s[a];
      a += 1;
      continue;
    }
    char buf[4];
    int m = utf8_encode(fold_char(cp), buf);
    // The tables map a character to one of no more bytes (simplified
    // forms of the CJK blocks are in those blocks; ASCII is one byte).
    if (m > n) {
      for (int k = 0; k < n; ++k) out[o++] = s[a + k];
    } else {
      for (int k = 0; k < m; ++k) out[o++] = buf[k];
    }
    a += n;
  }
  return o;
}

bool filter_fold(const filter_input& in, const search_list& src,
                 search_list* out) {
  char folded[SEARCH_TOKEN_MAX];
  for (int i = 0; i < src.count; ++i) {
    const search_token& t = src.items[i];
    std::string_view s = search_text(src, i);
    std::string_view f;
    if (in.utf8 && s.size() <= sizeof folded) {
      f = std::string_view(folded, static_cast<size_t>(fold_text(s, folded)));
    }
    if (f.empty() || f == s) {
      if (!search_list_put(out, t, s)) return false;
      continue;
    }
    if (in.query) {
      if (!search_list_put(out, t, f)) return false;
      continue;
    }
    search_token g = t;
    g.kind = KIND_FOLDED;
    g.attr[0] = 'f';
    g.attr[1] = 'o';
    g.attr[2] = '\0';
    if (!search_list_put(out, t, s) || !search_list_put(out, g, f)) {
      return false;
    }
  }
  return true;
}

}  // namespace tavu
