// api/handle.h: the segmenter handle record and the character-width tables.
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

// Byte length (1 to 6) of a character, indexed by its first byte.
struct char_width_table {
  unsigned char width[256];
};

extern const char_width_table utf8_widths;
extern const char_width_table dbcs_widths;  // GBK, GB2312 and Big5

// The table for a charset name ("utf8", "utf-8", "gb2312", "gbk", "big5",
// "big-5", compared without regard to ASCII case). Null or any other name
// gives dbcs_widths.
const char_width_table* width_table_by_name(const char* name);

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
};

#endif  // TAVU_API_HANDLE_H_
