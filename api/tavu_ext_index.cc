// SPDX-License-Identifier: MIT
// api/tavu_ext_index.cc: index mode (segment/index_mode.h) over the
// handle's lists.
#include "api/handle.h"
#include "segment/index_mode.h"
#include "tavu_ext.h"

tavu_token* tavu_get_index_result(tavu_handle* h) {
  if (h == nullptr) return nullptr;
  if (h->pending != nullptr && h->pending_widened) {
    // The rest of a list tavu_get_index_tokens widened: its sub-words
    // are in it.
    tavu_token* rest = h->pending;
    h->pending = nullptr;
    return rest;
  }
  tavu_token* head = tavu_get_result(h);
  if (head != nullptr) tavu::index_widen_list(tavu::handle_input(h), head);
  return head;
}
