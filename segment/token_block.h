/* SPDX-License-Identifier: MIT */
// segment/token_block.h: where result tokens live. A handle hands out the
// tokens of its lists from blocks of slots instead of one heap allocation a
// token; every slot knows its block, and a block is freed when its last
// token has been freed and the handle has moved on to another block, so
// tavu_free_result keeps freeing "this token and every token after it",
// whatever list or part of a list the caller hands it.
#ifndef TAVU_SEGMENT_TOKEN_BLOCK_H_
#define TAVU_SEGMENT_TOKEN_BLOCK_H_

#include "tavu.h"

namespace tavu {

struct token_block;  // fields live in token_block.cc

// A zeroed token from *current, the block the handle fills (null at first);
// a full block is refilled when nothing of it is in use any more, otherwise
// left to its tokens and replaced by a new one. Null when no block could be
// allocated; *current is then unchanged.
tavu_token* token_block_take(token_block** current);

// Frees list and every token after it, following next: each token goes
// back to its block. Safe from any thread, whatever the handle is doing.
// Null does nothing.
void token_block_free_list(tavu_token* list);

// The handle's hold on its block, dropped when the handle is freed. Null
// does nothing.
void token_block_drop(token_block* current);

}  // namespace tavu

#endif  // TAVU_SEGMENT_TOKEN_BLOCK_H_
