// segment/latin_run.h: runs of single-byte characters: Latin words,
// numbers, abbreviations, special terms and punctuation.
#ifndef TAVU_SEGMENT_LATIN_RUN_H_
#define TAVU_SEGMENT_LATIN_RUN_H_

#include "tavu.h"

namespace tavu {

// Segments the run from h->offset up to end (exclusive). Requires: every
// byte of the run has width 1, end > h->offset.
void segment_latin_run(tavu_handle* h, int end);

// Appends the letter and digit pieces of the token of len bytes at start.
void split_alnum_pieces(tavu_handle* h, int start, int len);

}  // namespace tavu

#endif  // TAVU_SEGMENT_LATIN_RUN_H_
