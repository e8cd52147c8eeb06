/* SPDX-License-Identifier: MIT */
// segment/token_sink.h: where the tokens a pull makes go, and the one way
// every segmenter adds a token: a token list, or the caller's arrays of
// tavu_get_tokens with a list for what does not fit.
#ifndef TAVU_SEGMENT_TOKEN_SINK_H_
#define TAVU_SEGMENT_TOKEN_SINK_H_

#include <cstdint>

#include "tavu.h"
#include "tavu_ext.h"

namespace tavu {

struct char_width_table;
struct token_block;

// Where the last token written into a batch started and ended, in bytes
// and in characters, so that the next token's character offset is counted
// from there rather than from the text's start. A new text starts it at
// zero.
struct char_cursor {
  int32_t start_byte;
  int32_t start_char;
  int32_t end_byte;
  int32_t end_char;
};

// The caller's arrays of one tavu_get_tokens call, written token by token
// in the order the tokens are made: n tokens so far, batch->text_len bytes
// of token text. Once a token does not fit (cap tokens written, or its
// text and zero past text_cap), full is set and every later token goes to
// the sink's list, so the tokens stay in order.
struct token_arrays {
  tavu_token_batch* batch;
  const char* text;  // the text the tokens are in, for their bytes
  int32_t text_len;
  const char_width_table* widths;  // for character offsets
  char_cursor* chars;              // the handle's, kept across calls
  bool want_chars;                 // char_pos or char_len is set
  bool full;
  int32_t n;
};

// Arrays over batch for tokens of text; text_len of the batch is set to 0.
// Requires: batch->cap >= 0, batch->text_cap >= TAVU_TOKEN_TEXT_MIN when
// batch->text is set.
token_arrays token_arrays_begin(tavu_token_batch* batch, const char* text,
                                int32_t text_len,
                                const char_width_table* widths,
                                char_cursor* chars);

// Writes the token t into the arrays: false when it does not fit (full is
// then set and nothing is written).
bool token_arrays_put(token_arrays* a, const tavu_token& t);

// The tokens being made: into arrays while they fit (when arrays is set),
// else onto the list (head and tail both null while it is empty), whose
// tokens come from the handle's block.
struct token_sink {
  tavu_token* head;
  tavu_token* tail;
  token_block** blocks;
  token_arrays* arrays = nullptr;
};

// Appends a token (pos, weight, len bytes, attr: its first two characters,
// zero-padded) to out. False when it could not be allocated; out is then
// unchanged, and the run it belongs to cannot be completed.
[[nodiscard]] bool append_token(token_sink* out, int pos, float weight, int len,
                                const char* attr);

// What out holds at a point, to go back to when a run is dropped.
struct token_mark {
  tavu_token* tail;
  int32_t n;
  int32_t text_len;
  char_cursor chars;
  bool full;
};

token_mark token_sink_mark(const token_sink* out);

// Whether out holds tokens that it did not hold at m.
bool token_sink_grew(const token_sink* out, const token_mark& m);

// Takes out back to what it held at m: the tokens added since are freed or
// forgotten.
void token_sink_drop_to(token_sink* out, const token_mark& m);

// Frees the tokens after tail (all of them when tail is null), which
// becomes the list's tail.
void drop_tokens_after(token_sink* out, tavu_token* tail);

// Frees a token list, or any part of one from a token to its end. Null
// does nothing.
void token_list_free(tavu_token* list);

}  // namespace tavu

#endif  // TAVU_SEGMENT_TOKEN_SINK_H_
