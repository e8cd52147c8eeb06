/* SPDX-License-Identifier: MIT */
// filter/fold.h: traditional characters folded to simplified ones and
// full-width Latin letters, digits and marks to ASCII.
#ifndef TAVU_FILTER_FOLD_H_
#define TAVU_FILTER_FOLD_H_

#include <string_view>

namespace tavu {

struct filter_input;
struct search_list;

// The folded form of UTF-8 bytes s (fold_char of each character; bytes
// that begin no character stay) written to out, which holds at least
// s.size() bytes (no character folds to a longer one); returns its length.
int fold_text(std::string_view s, char* out);

// Copies src to out. A token whose folded form differs: in a document,
// followed by that form at its position (KIND_FOLDED, attribute "fo");
// in a query, replaced by it, so a query in either script finds both.
// UTF-8 only: other texts are copied. False when the heap is exhausted.
[[nodiscard]] bool filter_fold(const filter_input& in, const search_list& src,
                               search_list* out);

}  // namespace tavu

#endif  // TAVU_FILTER_FOLD_H_
