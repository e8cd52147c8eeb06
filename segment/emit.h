/* SPDX-License-Identifier: MIT */
// segment/emit.h: turning chosen pieces of a CJK run into tokens, with
// splitting and duality.
#ifndef TAVU_SEGMENT_EMIT_H_
#define TAVU_SEGMENT_EMIT_H_

#include <cstdint>

#include "segment/run_context.h"

namespace tavu {

struct cell_span;
struct new_word_pending;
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
  // New-word joining: the pieces held back until it is known whether they
  // join (null when joining is off), the text the cells are in and its
  // charset (a web_charset).
  new_word_pending* pending = nullptr;
  const unsigned char* text = nullptr;
  uint8_t charset = 0;
};

// The pieces new-word joining holds back: a number waiting for its
// classifier, or a row of lone characters waiting for the character model.
struct new_word_pending {
  enum : uint8_t { NONE, NUMBER, LONE } kind = NONE;
  int count = 0;
  bool measured = false;  // NUMBER: a classifier or numeral joined
  int16_t first[RUN_MAX_CHARS + 1];
  int16_t last[RUN_MAX_CHARS + 1];
};

// Emits the piece of cells first to last (a word of the winning path, or a
// cell outside every word). Pieces arrive in text order.
void emit_word(emit_context* ctx, int first, int last);

// The end of the run: joins and emits the pieces new-word joining still
// holds, then flushes a lone character still waiting under duality.
void emit_run_end(emit_context* ctx);

}  // namespace tavu

#endif  // TAVU_SEGMENT_EMIT_H_
