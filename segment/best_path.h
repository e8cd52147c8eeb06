// segment/best_path.h: choosing the best cut of a stretch of overlapping
// words.
#ifndef TAVU_SEGMENT_BEST_PATH_H_
#define TAVU_SEGMENT_BEST_PATH_H_

#include "tavu.h"

namespace tavu {

// The end cell of the longest word of row i that ends at or before bound,
// or i when there is none.
int longest_word_at(tavu_handle* h, int i, int bound);

// Chooses the best path over cells first to last and emits its words. With
// a null h->matrix (a run already abandoned) it does nothing.
void choose_best_path(tavu_handle* h, int first, int last);

}  // namespace tavu

#endif  // TAVU_SEGMENT_BEST_PATH_H_
