// SPDX-License-Identifier: MIT
// filter/stop_words.cc: stop words left out.
#include "filter/stop_words.h"

#include "filter/filter_input.h"
#include "filter/search_list.h"
#include "filter/word_files.h"

namespace tavu {

bool filter_stop_words(const filter_input& in, const search_list& src,
                       search_list* out) {
  for (int i = 0; i < src.count; ++i) {
    const search_token& t = src.items[i];
    std::string_view s = search_text(src, i);
    if (!word_file_has(in.stop, s)) {
      if (!search_list_add(out, t, s)) return false;
      continue;
    }
    // A stop word of the segmentation goes with what was added at its
    // position (its parts and characters).
    if (t.kind != KIND_SEGMENT) continue;
    while (i + 1 < src.count && src.items[i + 1].position == t.position) ++i;
  }
  return true;
}

}  // namespace tavu
