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

// Copy the zero-terminated src to dst, turning ASCII a-z into A-Z
// (copy_upper) or A-Z into a-z (copy_lower); other bytes unchanged. src and
// dst may be the same buffer.
void copy_upper(const char* src, char* dst);
void copy_lower(const char* src, char* dst);

}  // namespace tavu

#endif  // TAVU_SEGMENT_LATIN_RUN_H_
