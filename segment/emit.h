// segment/emit.h: turning chosen pieces of a CJK run into tokens, with
// splitting and duality.
#ifndef TAVU_SEGMENT_EMIT_H_
#define TAVU_SEGMENT_EMIT_H_

#include "tavu.h"

namespace tavu {

// Added to lone_cell when the waiting character was already emitted as the
// right half of a duality pair.
constexpr int LONE_PAIRED = 0x8000000;

// Emits the piece of cells first to last (a word of the winning path, or a
// cell outside every word), reading h->matrix and h->cells. Pieces arrive in
// text order. When a token cannot be allocated, h->matrix is set to null:
// the run is abandoned, and emission does nothing until the next run.
void emit_word(tavu_handle* h, int first, int last);

// The duality end-of-run step: flushes a lone character still waiting.
// Nothing once the run is abandoned (h->matrix null).
void emit_run_end(tavu_handle* h);

}  // namespace tavu

#endif  // TAVU_SEGMENT_EMIT_H_
