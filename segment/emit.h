// segment/emit.h: turning chosen pieces of a CJK run into tokens, with
// splitting and duality.
#ifndef TAVU_SEGMENT_EMIT_H_
#define TAVU_SEGMENT_EMIT_H_

#include <cstdint>

#include "segment/run_context.h"

namespace tavu {

struct cell_span;
struct word_entry;

// Added to lone_cell when the waiting character was already emitted as the
// right half of a duality pair.
constexpr int LONE_PAIRED = 0x8000000;

// The CJK run being emitted: its tables, the settings and rules that
// shape its tokens, the text's duality state, and where the tokens go.
struct emit_context {
  word_entry*** matrix;  // entry (i, j): the word of cells i to j, or null
  const cell_span* cells;
  uint32_t mode;
  const rule_set* rules;
  text_state* state;
  token_sink* out;
  // A token could not be allocated: the run is abandoned, and nothing more
  // is emitted into it.
  bool failed;
};

// Emits the piece of cells first to last (a word of the winning path, or a
// cell outside every word). Pieces arrive in text order.
void emit_word(emit_context* ctx, int first, int last);

// The duality end-of-run step: flushes a lone character still waiting.
void emit_run_end(emit_context* ctx);

}  // namespace tavu

#endif  // TAVU_SEGMENT_EMIT_H_
