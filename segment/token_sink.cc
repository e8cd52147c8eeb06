// SPDX-License-Identifier: MIT
// segment/token_sink.cc: building and freeing token lists.
#include "segment/token_sink.h"

#include "segment/token_block.h"

namespace tavu {

bool append_token(token_sink* out, int pos, float weight, int len,
                  const char* attr) {
  tavu_token* t = token_block_take(out->blocks);
  if (t == nullptr) return false;
  t->byte_pos = pos;
  t->idf = weight;
  t->byte_len = static_cast<uint8_t>(len);
  t->attr[0] = t->attr[1] = t->attr[2] = '\0';
  if (attr != nullptr && attr[0] != '\0') {
    t->attr[0] = attr[0];
    t->attr[1] = attr[1];
  }
  t->next = nullptr;
  if (out->tail == nullptr) {
    out->head = t;
  } else {
    out->tail->next = t;
  }
  out->tail = t;
  return true;
}

void drop_tokens_after(token_sink* out, tavu_token* tail) {
  tavu_token* dropped = tail != nullptr ? tail->next : out->head;
  if (tail != nullptr) {
    tail->next = nullptr;
  } else {
    out->head = nullptr;
  }
  out->tail = tail;
  token_list_free(dropped);
}

void token_list_free(tavu_token* list) { token_block_free_list(list); }

}  // namespace tavu
