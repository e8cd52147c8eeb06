/* SPDX-License-Identifier: MIT */
// api/handle.h: the segmenter handle record.
#ifndef TAVU_API_HANDLE_H_
#define TAVU_API_HANDLE_H_

#include <cstdint>

#include "base/status.h"
#include "rules/rule_set.h"
#include "segment/run_context.h"
#include "segment/token_sink.h"
#include "tavu.h"

namespace tavu {
struct stack_log;
struct word_file;
struct search_stream;
// api/tavu_ext_search.cc: the search stream's end of a text and of a
// handle. Both accept null.
void search_stream_restart(search_stream* s);
void search_stream_free(search_stream* s);
// api/tavu_ext_reload.cc: records a step of what builds the handle's
// dictionaries and rules (see stack_log.h); kind and fields as stack_step.
void handle_log_dict(tavu_handle* h, const char* path, int flags,
                     bool replace);
void handle_log_word(tavu_handle* h, bool add, const char* word, int len,
                     float tf, float idf, const char attr[3]);
void handle_log_rules(tavu_handle* h, const char* path);
}  // namespace tavu

// Fields in this order; tavu_new zero-fills the record, then sets
// char_widths to dbcs_widths and state to TEXT_STATE_FRESH. The engine never
// sees the record: the entry points hand it handle_input and &state.
struct tavu_handle {
  tavu::dict_layer* dicts;  // top of the dictionary stack, or null
  tavu::rule_set* rules;    // shared by reference count, or null
  const tavu::char_width_table* char_widths;
  uint32_t mode;            // MODE_* and SPLIT_* bits
  const char* text;         // the caller's text; never copied or freed
  int32_t text_len;
  tavu::text_state state;   // where the text stands: offset, duality
  // Memory the CJK engine keeps between runs; the handle's own, never
  // shared by a fork. Null until the first run.
  tavu::run_scratch* scratch;
  // The block result tokens are taken from (null at first), and the
  // tokens of a run that did not fit the caller's arrays in
  // tavu_get_tokens, handed out first by the next call for tokens.
  tavu::token_block* tokens;
  tavu_token* pending;
  // The pending tokens came from tavu_get_index_tokens, their sub-words
  // added already: tavu_get_index_result hands them out as they are.
  bool pending_widened;
  // tavu_set_web and tavu_set_new_words: HANDLE_FOLLOW_RULES (0, as the
  // rule set says), HANDLE_ON or HANDLE_OFF.
  uint8_t web_choice;
  uint8_t new_words_choice;
  uint8_t charset;  // web_charset of the last tavu_set_charset; GBK at first
  // Where the last token of tavu_get_tokens started and ended, in bytes and
  // in characters; tavu_send_text puts it at the text's start.
  tavu::char_cursor chars;
  // Search (tavu_ext.h): the TAVU_SEARCH_* options, the word files (shared
  // with forks by reference count, or null), and the stream of
  // tavu_get_search_tokens (null until its first call; tavu_send_text
  // empties it).
  uint32_t search_options;
  tavu::word_file* stop_words;
  tavu::word_file* synonyms;
  tavu::search_stream* search;
  // The last failure or warning reported on the handle (tavu_status).
  tavu::status status;
  // What built dicts and rules (null until the first of them), for
  // tavu_reload; log_lost when a step could not be recorded (memory), so
  // that a reload refuses rather than build less. reload_check: tavu_send_text
  // first reloads when a file of the log changed.
  tavu::stack_log* log;
  bool log_lost;
  bool reload_check;
};

namespace tavu {

enum : uint8_t { HANDLE_FOLLOW_RULES = 0, HANDLE_ON = 1, HANDLE_OFF = 2 };

// The RULE_OPTION_* bits in force for h: the rule set's, each replaced by
// the handle's own choice where it made one.
inline uint32_t handle_options(const tavu_handle* h) {
  uint32_t options = h->rules != nullptr ? h->rules->options : 0;
  const uint8_t choice[2] = {h->web_choice, h->new_words_choice};
  const uint32_t bit[2] = {RULE_OPTION_WEB, RULE_OPTION_NEW_WORDS};
  for (int i = 0; i < 2; ++i) {
    if (choice[i] == HANDLE_ON) options |= bit[i];
    if (choice[i] == HANDLE_OFF) options &= ~bit[i];
  }
  return options;
}

// What the engine reads of h for its text.
inline segment_input handle_input(tavu_handle* h) {
  return {h->text,  h->text_len, h->char_widths, h->mode,
          h->dicts, h->rules,    &h->scratch,    &h->tokens,
          handle_options(h),     h->charset,      &h->status};
}

}  // namespace tavu

#endif  // TAVU_API_HANDLE_H_
