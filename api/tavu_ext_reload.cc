// SPDX-License-Identifier: MIT
// api/tavu_ext_reload.cc: dictionaries and rules read again from their
// files: the handle's log of what built them (api/stack_log.h) replayed
// into a new stack, which replaces the old one only when every step
// succeeded.
#include <cstring>

#include "api/handle.h"
#include "api/stack_log.h"
#include "base/status.h"
#include "dict/dict_stack.h"
#include "dict/user_words.h"
#include "rules/rule_set.h"
#include "segment/word_matrix.h"
#include "tavu_ext.h"

namespace tavu {
namespace {

// The handle's log, made on first use; null (and log_lost set) when
// memory ran out.
stack_log* log_of(tavu_handle* h) {
  if (h->log == nullptr && !h->log_lost) {
    h->log = stack_log_new();
    if (h->log == nullptr) h->log_lost = true;
  }
  return h->log;
}

}  // namespace

void handle_log_dict(tavu_handle* h, const char* path, int flags,
                     bool replace) {
  stack_log* log = log_of(h);
  if (log == nullptr) return;
  if (replace) {
    stack_log_clear_dicts(log);
    h->log_lost = false;  // nothing of the old stack is left to rebuild
  }
  if (path == nullptr) return;
  stack_step s{};
  s.kind = STEP_DICT;
  s.bytes = const_cast<char*>(path);
  s.len = static_cast<int>(std::strlen(path));
  s.flags = flags;
  s.widths = h->char_widths;
  if (!stack_log_add(log, s)) h->log_lost = true;
}

void handle_log_word(tavu_handle* h, bool add, const char* word, int len,
                     float tf, float idf, const char attr[3]) {
  stack_log* log = log_of(h);
  if (log == nullptr) return;
  stack_step s{};
  s.kind = add ? STEP_ADD_WORD : STEP_DEL_WORD;
  s.bytes = const_cast<char*>(word);
  s.len = len;
  s.tf = tf;
  s.idf = idf;
  s.attr[0] = attr[0];
  s.attr[1] = attr[1];
  s.attr[2] = attr[2];
  s.widths = h->char_widths;
  if (!stack_log_add(log, s)) h->log_lost = true;
}

void handle_log_rules(tavu_handle* h, const char* path) {
  stack_log* log = log_of(h);
  if (log != nullptr && !stack_log_set_rules(log, path, h->char_widths)) {
    h->log_lost = true;
  }
}

}  // namespace tavu

int tavu_reload(tavu_handle* h) {
  if (h == nullptr) return -1;
  tavu::status_clear(&h->status);
  if (h->log_lost) {
    tavu::status_set(&h->status, TAVU_STATUS_OUT_OF_MEMORY,
                     "tavu_reload: memory ran out while the handle's "
                     "dictionaries were recorded; they stay as they are");
    return -1;
  }
  const tavu::stack_log* log = h->log;
  tavu::dict_layer* top = nullptr;
  for (int i = 0; i < tavu::stack_log_size(log); ++i) {
    const tavu::stack_step& s = tavu::stack_log_step(log, i);
    bool ok;
    if (s.kind == tavu::STEP_DICT) {
      tavu::dict_layer* next =
          tavu::dict_stack_add(top, s.bytes, s.flags, s.widths, &h->status);
      ok = next != top;
      top = next;
    } else if (s.kind == tavu::STEP_ADD_WORD) {
      ok = tavu::user_words_add(&top, s.bytes, s.len, s.tf, s.idf, s.attr,
                                s.widths);
      if (!ok) {
        tavu::status_set(&h->status, TAVU_STATUS_OUT_OF_MEMORY,
                         "tavu_reload: out of memory");
      }
    } else {
      ok = tavu::user_words_delete(&top, s.bytes, s.len);
      if (!ok) {
        tavu::status_set(&h->status, TAVU_STATUS_OUT_OF_MEMORY,
                         "tavu_reload: out of memory");
      }
    }
    if (!ok) {
      tavu::dict_stack_release(top);
      return -1;
    }
  }
  tavu::rule_set* rules = nullptr;
  if (const char* path = tavu::stack_log_rules(log)) {
    rules = tavu::rule_set_load_status(
        path, tavu::stack_log_rule_widths(log), &h->status);
    if (rules == nullptr) {
      tavu::dict_stack_release(top);
      return -1;
    }
  }
  // The old layers and rules go when their last user (a fork, a list
  // being made elsewhere) lets go of them.
  tavu::dict_stack_release(h->dicts);
  if (h->rules != nullptr) tavu::rule_set_release(h->rules);
  h->dicts = top;
  h->rules = rules;
  tavu::run_scratch_forget_answers(h->scratch);
  if (h->log != nullptr) tavu::stack_log_restamp(h->log);
  return 0;
}

void tavu_set_reload_check(tavu_handle* h, int yes) {
  if (h == nullptr) return;
  if (yes == 1) h->reload_check = true;
  if (yes == 0) h->reload_check = false;
}
