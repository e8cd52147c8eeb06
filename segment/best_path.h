/* SPDX-License-Identifier: MIT */
// segment/best_path.h: choosing the best cut of a stretch of overlapping
// words.
#ifndef TAVU_SEGMENT_BEST_PATH_H_
#define TAVU_SEGMENT_BEST_PATH_H_

#include "segment/emit.h"
#include "segment/word_matrix.h"
#include "store/word_entry.h"

namespace tavu {

// The end cell of the longest word of row i of matrix that ends at or
// before bound, or i when there is none.
inline int longest_word_at(word_entry*** matrix, int i, int bound) {
  word_entry** row = matrix[i];
  if (!(row[i]->flags & CELL_STARTS_WORD)) return i;
  int r = i;
  for (int k = i + 1; k <= bound; ++k) {
    const word_entry* e = row[k];
    if (e != nullptr && (e->flags & ENTRY_IS_WORD)) {
      r = k;
      // Only the longest word of a row lacks ENTRY_HAS_LONGER.
      if (!(e->flags & ENTRY_HAS_LONGER)) return k;
    }
  }
  return r;
}

// Chooses the best path over cells first to last and emits its words.
// Nothing once the run is abandoned.
void choose_best_path(emit_context* ctx, int first, int last);

}  // namespace tavu

#endif  // TAVU_SEGMENT_BEST_PATH_H_
