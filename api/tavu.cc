// SPDX-License-Identifier: MIT
// api/tavu.cc: the exported functions. Each checks what the interface
// allows and delegates; the work is in the modules. Every function takes a
// null handle (include/tavu.h says what comes back).
#include "tavu.h"

#include <cstdlib>
#include <cstring>

#include "tavu_ext.h"

#include "api/handle.h"
#include "base/char_width.h"
#include "dict/dict_stack.h"
#include "filter/word_files.h"
#include "api/stack_log.h"
#include "base/status.h"
#include "rules/rule_set.h"
#include "segment/driver.h"
#include "segment/token_block.h"
#include "segment/token_sink.h"
#include "segment/web_run.h"
#include "segment/word_matrix.h"
#include "stats/stats.h"

tavu_handle* tavu_new(void) {
  tavu_handle* h =
      static_cast<tavu_handle*>(std::calloc(1, sizeof(tavu_handle)));
  if (h == nullptr) return nullptr;
  h->char_widths = &tavu::dbcs_widths;
  h->state = tavu::TEXT_STATE_FRESH;
  h->charset = tavu::WEB_GBK;
  return h;
}

tavu_handle* tavu_fork(tavu_handle* src) {
  tavu_handle* h = tavu_new();
  if (h == nullptr || src == nullptr) return h;
  h->char_widths = src->char_widths;
  h->mode = src->mode;
  h->charset = src->charset;
  h->web_choice = src->web_choice;
  h->new_words_choice = src->new_words_choice;
  h->rules = tavu::rule_set_retain(src->rules);
  h->dicts = tavu::dict_stack_retain(src->dicts);
  h->search_options = src->search_options;
  h->reload_check = src->reload_check;
  h->log_lost = src->log_lost;
  if (src->log != nullptr) {
    h->log = tavu::stack_log_copy(src->log);
    if (h->log == nullptr) h->log_lost = true;
  }
  h->stop_words = tavu::word_file_retain(src->stop_words);
  h->synonyms = tavu::word_file_retain(src->synonyms);
  return h;
}

void tavu_free(tavu_handle* h) {
  if (h == nullptr) return;
  if (h->dicts != nullptr) {
    tavu::dict_stack_release(h->dicts);
    h->dicts = nullptr;
  }
  if (h->rules != nullptr) {
    tavu::rule_set_release(h->rules);
    h->rules = nullptr;
  }
  tavu::stack_log_free(h->log);
  tavu::word_file_release(h->stop_words);
  tavu::word_file_release(h->synonyms);
  tavu::search_stream_free(h->search);
  tavu::run_scratch_free(h->scratch);
  tavu::token_list_free(h->pending);
  tavu::token_block_drop(h->tokens);
  tavu::status_clear(&h->status);
  std::free(h);
}

void tavu_set_charset(tavu_handle* h, const char* name) {
  if (h == nullptr) return;
  h->char_widths = tavu::width_table_by_name(name);
  const char* canonical = tavu::canonical_charset_name(name);
  h->charset = tavu::WEB_GBK;
  if (canonical != nullptr && canonical[0] == 'u') h->charset = tavu::WEB_UTF8;
  if (canonical != nullptr && canonical[0] == 'b') h->charset = tavu::WEB_BIG5;
}

namespace {

// 1 on, 0 off, TAVU_FROM_RULES as the rule file says; other values change
// nothing.
void set_choice(uint8_t* choice, int yes) {
  if (yes == 1) *choice = tavu::HANDLE_ON;
  if (yes == 0) *choice = tavu::HANDLE_OFF;
  if (yes == TAVU_FROM_RULES) *choice = tavu::HANDLE_FOLLOW_RULES;
}

}  // namespace

void tavu_set_web(tavu_handle* h, int yes) {
  if (h != nullptr) set_choice(&h->web_choice, yes);
}

void tavu_set_new_words(tavu_handle* h, int yes) {
  if (h != nullptr) set_choice(&h->new_words_choice, yes);
}

namespace {

void set_mode_bit(tavu_handle* h, int yes, uint32_t bit) {
  if (h == nullptr) return;
  if (yes == 1) {
    h->mode |= bit;
  } else if (yes == 0) {
    h->mode &= ~bit;
  }
}

// Copies the tokens waiting in h->pending into a, as many as fit; the rest
// keeps waiting.
void take_pending(tavu_handle* h, tavu::token_arrays* a) {
  tavu_token* t = h->pending;
  tavu_token* prev = nullptr;
  for (; t != nullptr && tavu::token_arrays_put(a, *t); prev = t, t = t->next) {
  }
  if (prev == nullptr) return;
  prev->next = nullptr;
  tavu::token_list_free(h->pending);
  h->pending = t;
}

// tavu_get_tokens: the next tokens, what h->pending holds first, written
// into the batch's arrays as the driver makes them; the tokens of a run
// that do not fit wait in h->pending. Requires: batch_usable.
int fill_tokens(tavu_handle* h, tavu_token_batch* b) {
  tavu::token_arrays a = tavu::token_arrays_begin(b, h->text, h->text_len,
                                                  h->char_widths, &h->chars);
  take_pending(h, &a);
  if (h->pending != nullptr) return a.n;
  tavu::token_sink out{nullptr, nullptr, &h->tokens, &a};
  const tavu::segment_input in = tavu::handle_input(h);
  while (a.n < b->cap && out.head == nullptr &&
         tavu::driver_next_run(in, &h->state, &out)) {
  }
  if (out.head != nullptr) {
    h->pending = out.head;
    h->pending_widened = false;
  }
  return a.n;
}

// tavu_get_index_tokens: the lists of tavu_get_index_result (which hands
// out what waits in h->pending first) copied into the batch's arrays, as
// many tokens as fit; the rest of a list waits in h->pending.
int fill_index_tokens(tavu_handle* h, tavu_token_batch* b) {
  tavu::token_arrays a = tavu::token_arrays_begin(b, h->text, h->text_len,
                                                  h->char_widths, &h->chars);
  while (a.n < b->cap) {
    tavu_token* list = tavu_get_index_result(h);
    if (list == nullptr) break;
    h->pending = list;
    h->pending_widened = true;
    take_pending(h, &a);
    if (h->pending != nullptr) break;
  }
  return a.n;
}

}  // namespace

void tavu_set_ignore(tavu_handle* h, int yes) {
  set_mode_bit(h, yes, MODE_IGNORE);
}

void tavu_set_debug(tavu_handle* h, int yes) {
  set_mode_bit(h, yes, MODE_DEBUG);
}

void tavu_set_duality(tavu_handle* h, int yes) {
  set_mode_bit(h, yes, MODE_DUALITY);
}

void tavu_set_multi(tavu_handle* h, int mode) {
  if (h == nullptr) return;
  h->mode &= ~static_cast<uint32_t>(SPLIT_MASK);
  if (mode & SPLIT_MASK) h->mode |= static_cast<uint32_t>(mode);
}

void tavu_send_text(tavu_handle* h, const char* text, int len) {
  if (h == nullptr) return;
  // Files that changed since they were read are read again first; a
  // reload that fails keeps the old words and says why in the status.
  if (h->reload_check && tavu::stack_log_changed(h->log)) {
    (void)tavu_reload(h);
  }
  h->text = text;
  h->text_len = len < 0 ? 0 : len;
  h->state.offset = 0;
  h->state.alnum_end = -1;
  h->state.word_cut_end = -1;
  tavu::token_list_free(h->pending);
  h->pending = nullptr;
  h->chars = {0, 0, 0, 0};
  tavu::search_stream_restart(h->search);
}

tavu_token* tavu_get_result(tavu_handle* h) {
  if (h == nullptr) return nullptr;
  if (h->pending != nullptr) {
    tavu_token* rest = h->pending;
    h->pending = nullptr;
    return rest;
  }
  return tavu::driver_next_result(tavu::handle_input(h), &h->state);
}

namespace {

// Whether the caller's batch can be filled; the status says why not.
bool batch_usable(tavu_handle* h, const tavu_token_batch* batch,
                  const char* function) {
  if (batch == nullptr || batch->cap < 0) {
    tavu::status_set(&h->status, TAVU_STATUS_BAD_ARGUMENT,
                     "%s: %s", function,
                     batch == nullptr ? "the batch is NULL"
                                      : "the batch's cap is negative");
    return false;
  }
  if (batch->text != nullptr && batch->text_cap < TAVU_TOKEN_TEXT_MIN) {
    tavu::status_set(&h->status, TAVU_STATUS_BAD_ARGUMENT,
                     "%s: text_cap %ld is below TAVU_TOKEN_TEXT_MIN (%d)",
                     function, static_cast<long>(batch->text_cap),
                     TAVU_TOKEN_TEXT_MIN);
    return false;
  }
  return true;
}

}  // namespace

int tavu_get_tokens(tavu_handle* h, tavu_token_batch* batch) {
  if (h == nullptr || !batch_usable(h, batch, "tavu_get_tokens")) return -1;
  return fill_tokens(h, batch);
}

int tavu_get_index_tokens(tavu_handle* h, tavu_token_batch* batch) {
  if (h == nullptr || !batch_usable(h, batch, "tavu_get_index_tokens")) {
    return -1;
  }
  return fill_index_tokens(h, batch);
}

int tavu_resume_offset(const tavu_handle* h) {
  if (h == nullptr || h->text == nullptr || h->pending != nullptr) return -1;
  const tavu::text_state& st = h->state;
  // A new text starts with no letter or digit before it and no word cut
  // at the longest token: the state must be that here too.
  if (st.alnum_end == st.offset || st.word_cut_end == st.offset) return -1;
  return st.offset;
}

void tavu_free_result(tavu_token* list) { tavu::token_list_free(list); }

int tavu_add_dict(tavu_handle* h, const char* path, int flags) {
  if (h == nullptr) return -1;
  tavu::status_clear(&h->status);
  // Whatever comes of it, answers remembered from the old stack go.
  tavu::run_scratch_forget_answers(h->scratch);
  const bool replace = (flags & DICT_REPLACE) != 0;
  if (replace) {
    tavu::dict_stack_release(h->dicts);
    h->dicts = nullptr;
    flags &= ~DICT_REPLACE;
  }
  tavu::dict_layer* old_top = h->dicts;
  h->dicts =
      tavu::dict_stack_add(old_top, path, flags, h->char_widths, &h->status);
  const bool added = h->dicts != old_top;
  tavu::handle_log_dict(h, added ? path : nullptr, flags, replace);
  return added ? 0 : -1;
}

int tavu_set_dict(tavu_handle* h, const char* path, int flags) {
  if (h == nullptr) return -1;
  return tavu_add_dict(h, path, flags | DICT_REPLACE);
}

void tavu_set_rule(tavu_handle* h, const char* path) {
  if (h == nullptr) return;
  tavu::status_clear(&h->status);
  if (h->rules != nullptr) tavu::rule_set_release(h->rules);
  h->rules = path == nullptr ? nullptr
                             : tavu::rule_set_load_status(
                                   path, h->char_widths, &h->status);
  // A new set may live where the old one did: remembered sections go.
  tavu::run_scratch_forget_answers(h->scratch);
  tavu::handle_log_rules(h, h->rules != nullptr ? path : nullptr);
}

namespace {

// A list whose counts reached what tavu_word_stat's 16 bits hold says so
// in the status: the word's real count is larger than the one it shows.
tavu_word_stat* note_capped(tavu_handle* h, tavu_word_stat* list) {
  // Words lost to memory matter more than a count cut short.
  if (h->status.code == TAVU_STATUS_INCOMPLETE) return list;
  for (const tavu_word_stat* w = list; w != nullptr; w = w->next_stat) {
    if (w->occurrences == UINT16_MAX) {
      tavu::status_set(&h->status, TAVU_STATUS_STATS_CAPPED,
                       "statistics: the count of \"%.64s\" reached 65535, "
                       "the most tavu_word_stat's field holds "
                       "(tavu_word_stat_count gives the full count)",
                       w->word_text);
      break;
    }
  }
  return list;
}

}  // namespace

tavu_word_stat* tavu_get_tops(tavu_handle* h, int limit, const char* filter) {
  if (h == nullptr) return nullptr;
  return note_capped(h, tavu::stats_get_tops(tavu::handle_input(h),
                                             &h->state, limit, filter));
}

tavu_word_stat* tavu_get_words(tavu_handle* h, const char* filter) {
  if (h == nullptr) return nullptr;
  return note_capped(
      h, tavu::stats_get_words(tavu::handle_input(h), &h->state, filter));
}

int tavu_has_word(tavu_handle* h, const char* filter) {
  if (h == nullptr) return 0;
  return tavu::stats_has_word(tavu::handle_input(h), &h->state, filter);
}

void tavu_free_tops(tavu_word_stat* list) { tavu::stats_free_list(list); }

uint64_t tavu_word_stat_count(const tavu_word_stat* element) {
  return element == nullptr ? 0 : tavu::stats_full_count(element);
}
