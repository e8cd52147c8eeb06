/* SPDX-License-Identifier: MIT */
// segment/index_mode.h: index mode, the lists of the driver widened for a
// search index.
#ifndef TAVU_SEGMENT_INDEX_MODE_H_
#define TAVU_SEGMENT_INDEX_MODE_H_

#include "segment/run_context.h"
#include "tavu.h"

namespace tavu {

// Adds after each token of the list at head (one list of the driver over
// in's text) every word of in's dictionaries of two or more characters that
// lies inside the token's bytes, other than the token itself, in the order
// of their ends, the shorter first among words that end together; a word
// that is one of the token's parts in the list already is not repeated.
// The new tokens come from in's token blocks, as the list's do. A word
// whose token cannot be allocated is left out, and in.report says how many
// were. Nothing happens without
// dictionaries or text.
void index_widen_list(const segment_input& in, tavu_token* head);

}  // namespace tavu

#endif  // TAVU_SEGMENT_INDEX_MODE_H_
