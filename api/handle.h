// api/handle.h: the segmenter handle record.
#ifndef TAVU_API_HANDLE_H_
#define TAVU_API_HANDLE_H_

#include <cstdint>

#include "tavu.h"

namespace tavu {

struct dict_layer;
struct rule_set;
struct word_entry;
struct cell_span;
struct run_scratch;
struct token_block;
struct char_width_table;
}  // namespace tavu

// Fields in this order; tavu_new zero-fills the record, then sets
// char_widths to dbcs_widths and word_end_cell to -1.
struct tavu_handle {
  tavu::dict_layer* dicts;  // top of the dictionary stack, or null
  tavu::rule_set* rules;    // shared by reference count, or null
  const tavu::char_width_table* char_widths;
  uint32_t mode;            // MODE_* and SPLIT_* bits
  const char* text;         // the caller's text; never copied or freed
  int32_t lone_cell;        // duality: waiting lone cell, or -1
  int32_t text_len;
  int32_t offset;           // where the next tavu_get_result starts
  int32_t word_end_cell;    // duality: cell after the last long word, or -1
  tavu_token* res_head;     // list being built by the current call
  tavu_token* res_tail;
  tavu::word_entry*** matrix;  // word matrix of the CJK run being segmented
  tavu::cell_span* cells;      // cell table of that run
  // Memory the CJK engine keeps between runs; the handle's own, never
  // shared by a fork. Null until the first run.
  tavu::run_scratch* scratch;
  // The block result tokens are taken from (null at first), and the
  // tokens of a run that did not fit the caller's arrays in
  // tavu_get_tokens, handed out first by the next call for tokens.
  tavu::token_block* tokens;
  tavu_token* pending;
};

#endif  // TAVU_API_HANDLE_H_
