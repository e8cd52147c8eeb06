/* SPDX-License-Identifier: MIT */
// segment/best_path.h: choosing the best cut of a stretch of overlapping
// words.
#ifndef TAVU_SEGMENT_BEST_PATH_H_
#define TAVU_SEGMENT_BEST_PATH_H_

#include "segment/emit.h"

namespace tavu {

// The end cell of the longest word of row i of matrix that ends at or
// before bound, or i when there is none.
int longest_word_at(word_entry*** matrix, int i, int bound);

// Chooses the best path over cells first to last and emits its words.
// Nothing once the run is abandoned.
void choose_best_path(emit_context* ctx, int first, int last);

}  // namespace tavu

#endif  // TAVU_SEGMENT_BEST_PATH_H_
