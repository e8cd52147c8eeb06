/* SPDX-License-Identifier: MIT */
// filter/filter_input.h: what the search filters read besides the token
// stream, and the option bits that switch them.
#ifndef TAVU_FILTER_FILTER_INPUT_H_
#define TAVU_FILTER_FILTER_INPUT_H_

#include <cstdint>

namespace tavu {

struct char_width_table;
struct dict_layer;
struct rule_set;
struct word_file;

// The option bits; tavu_ext.h gives them to callers as TAVU_SEARCH_*.
enum : uint32_t {
  SEARCH_PARTS = 0x01,
  SEARCH_CHARS = 0x02,
  SEARCH_QUERY_UNITS = 0x04,
  SEARCH_FOLD = 0x08,
  SEARCH_PINYIN = 0x10,
  SEARCH_INITIALS = 0x20,
  SEARCH_ALL = 0x3f
};

struct filter_input {
  const char* text;  // the caller's text, which the tokens' stretches cut
  int32_t text_len;
  const char_width_table* widths;
  bool utf8;  // the text is UTF-8: folding and pinyin need code points
  dict_layer* dicts;
  const rule_set* rules;
  uint32_t options;         // SEARCH_* bits
  bool query;               // a query: filters that widen documents stay out
  const word_file* stop;    // or null
  const word_file* synonyms;  // or null
};

}  // namespace tavu

#endif  // TAVU_FILTER_FILTER_INPUT_H_
