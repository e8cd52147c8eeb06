/* SPDX-License-Identifier: MIT */
// segment/token_sink.h: the token list a pull builds, and the one way every
// segmenter adds a token to it.
#ifndef TAVU_SEGMENT_TOKEN_SINK_H_
#define TAVU_SEGMENT_TOKEN_SINK_H_

#include "tavu.h"

namespace tavu {

struct token_block;

// The list being built (head and tail both null while it is empty), and
// the handle's block its tokens are taken from.
struct token_sink {
  tavu_token* head;
  tavu_token* tail;
  token_block** blocks;
};

// Appends a token (pos, weight, len bytes, attr: its first two characters,
// zero-padded) at the tail of out. False when it could not be allocated;
// the list is then unchanged, and the run it belongs to cannot be
// completed.
[[nodiscard]] bool append_token(token_sink* out, int pos, float weight,
                                int len, const char* attr);

// Frees the tokens after tail (all of them when tail is null), which
// becomes the list's tail.
void drop_tokens_after(token_sink* out, tavu_token* tail);

// Frees a token list, or any part of one from a token to its end. Null
// does nothing.
void token_list_free(tavu_token* list);

}  // namespace tavu

#endif  // TAVU_SEGMENT_TOKEN_SINK_H_
