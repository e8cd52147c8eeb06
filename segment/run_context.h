/* SPDX-License-Identifier: MIT */
// segment/run_context.h: what the engine works on. The handle keeps these
// things; the entry points hand them down, so that nothing below them
// reads or parks anything on the handle.
#ifndef TAVU_SEGMENT_RUN_CONTEXT_H_
#define TAVU_SEGMENT_RUN_CONTEXT_H_

#include <cstdint>

namespace tavu {

struct char_width_table;
struct dict_layer;
struct rule_set;
struct run_scratch;
struct token_block;
struct token_sink;
struct status;

// The driver cuts runs of at most this many characters. Its count of a run
// may pass the bound by one, so the CJK engine's tables hold one cell more
// (RUN_MAX_CELLS).
constexpr int RUN_MAX_CHARS = 127;

// A text and what it is segmented with, as the handle holds them at the
// call; not owned.
struct segment_input {
  const char* text;  // the caller's text
  int32_t text_len;
  const char_width_table* widths;
  uint32_t mode;     // MODE_* and SPLIT_* bits
  dict_layer* dicts;  // top of the dictionary stack, or null
  const rule_set* rules;  // or null
  // The memory the CJK engine keeps between runs, made at the first run
  // that needs it: the handle's own, never shared by a fork.
  run_scratch** scratch;
  // The block result tokens are taken from: the handle's, made at the
  // first token.
  token_block** tokens;
  // RULE_OPTION_* bits in force: the rule set's, or the handle's choice.
  uint32_t options;
  // The text's charset as web_charset (segment/web_run.h) names it: which
  // bytes are punctuation and emoji, and which table the character model
  // reads.
  uint8_t charset;
  // Where a run dropped for lack of memory is reported (the handle's
  // status), or null.
  status* report;
};

// Everything a pass over a text changes, in one record, so that a pass
// that must leave no trace (the statistics) saves and restores it whole.
struct text_state {
  int32_t offset;         // where the next pull starts
  int32_t lone_cell;      // duality: waiting lone cell, or -1
  int32_t word_end_cell;  // duality: cell after the last long word, or -1
  // Where the last run or web token ended when its last character was an
  // ASCII letter or digit, or -1: a web token starting there would begin
  // inside a word.
  int32_t alnum_end;
  // Where a long word or letter-digit word was cut at the longest token,
  // or -1: the word goes on there as a word of its own.
  int32_t word_cut_end;
};

// The state of a handle that has seen no text.
constexpr text_state TEXT_STATE_FRESH = {0, 0, -1, -1, -1};

// One run being segmented: its text and settings, the text's state, and
// the list its tokens go to.
struct run_context {
  const segment_input& in;
  text_state* state;
  token_sink* out;
};

}  // namespace tavu

#endif  // TAVU_SEGMENT_RUN_CONTEXT_H_
