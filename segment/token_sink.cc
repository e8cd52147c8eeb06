// SPDX-License-Identifier: MIT
// segment/token_sink.cc: tokens into a caller's arrays or onto a list, and
// freeing lists.
#include "segment/token_sink.h"

#include <cstring>

#include "base/char_width.h"
#include "segment/token_block.h"

namespace tavu {
namespace {

// Characters from byte from up to byte to of a's text, walking by the
// charset's widths; *at is where the walk stopped (past to when to lies
// inside a character, which then counts).
inline int32_t count_chars(const token_arrays& a, int32_t from, int32_t to,
                           int32_t* at) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(a.text);
  int32_t n = 0;
  const char_width_table& t = *a.widths;
  while (from < to) {
    // char_width_at, with the usual widths of two and three bytes first.
    int w = t.width[s[from]];
    if ((w == 2 || w == 3) && w <= a.text_len - from) {
      if (!t.trail[s[from + 1]] || (w == 3 && !t.trail[s[from + 2]])) w = 1;
    } else {
      w = char_width_at(t, s, from, a.text_len);
    }
    from += w;
    ++n;
  }
  *at = from;
  return n;
}

// The character offset of byte p, counted from the nearest place below it
// whose character offset is known: the last token's end or start, or the
// text's start (tokens come in order, so the walk covers the gap from the
// last token, or a few characters back inside a word).
int32_t char_offset(const token_arrays& a, int32_t p) {
  const char_cursor& c = *a.chars;
  // Most tokens start where the last one ended.
  if (p == c.end_byte) return c.end_char;
  int32_t from_byte = 0, from_char = 0, at;
  if (p >= c.end_byte) {
    from_byte = c.end_byte;
    from_char = c.end_char;
  } else if (p >= c.start_byte) {
    from_byte = c.start_byte;
    from_char = c.start_char;
  }
  return from_char + count_chars(a, from_byte, p, &at);
}

// The token's bytes and a zero after the text written so far. Requires:
// the room for them.
void put_text(token_arrays* a, int32_t pos, uint8_t len) {
  tavu_token_batch* b = a->batch;
  std::memcpy(b->text + b->text_len, a->text + pos, len);
  b->text_len += len;
  b->text[b->text_len++] = '\0';
}

// The character offset and length of the token at pos, of len bytes,
// written as its n-th.
void put_chars(token_arrays* a, int32_t n, int32_t pos, int32_t len) {
  tavu_token_batch* b = a->batch;
  const int32_t c = char_offset(*a, pos);
  int32_t end;
  const int32_t chars = count_chars(*a, pos, pos + len, &end);
  if (b->char_pos != nullptr) b->char_pos[n] = c;
  if (b->char_len != nullptr) b->char_len[n] = chars;
  *a->chars = {pos, c, end, c + chars};
}

// The token into a's arrays: false (and full set) when it does not fit.
// Inline: it is the whole of append_token for a batch.
inline bool arrays_put(token_arrays* a, int32_t pos, float weight, uint8_t len,
                       char attr0, char attr1) {
  tavu_token_batch* b = a->batch;
  const int32_t n = a->n;
  if (n >= b->cap ||
      (b->text != nullptr && b->text_cap - b->text_len < len + 1)) {
    a->full = true;
    return false;
  }
  a->n = n + 1;
  if (b->text != nullptr) put_text(a, pos, len);
  if (b->byte_pos != nullptr) b->byte_pos[n] = pos;
  if (b->byte_len != nullptr) b->byte_len[n] = len;
  if (b->idf != nullptr) b->idf[n] = weight;
  if (b->attr != nullptr) {
    b->attr[2 * n] = attr0;
    b->attr[2 * n + 1] = attr1;
  }
  if (a->want_chars) put_chars(a, n, pos, len);
  return true;
}

// The token at the list's tail: false when it could not be allocated.
bool list_put(token_sink* out, int32_t pos, float weight, uint8_t len,
              char attr0, char attr1) {
  tavu_token* t = token_block_take(out->blocks);
  if (t == nullptr) return false;
  t->byte_pos = pos;
  t->idf = weight;
  t->byte_len = len;
  t->attr[0] = attr0;
  t->attr[1] = attr1;
  t->attr[2] = '\0';
  t->next = nullptr;
  if (out->tail == nullptr) {
    out->head = t;
  } else {
    out->tail->next = t;
  }
  out->tail = t;
  return true;
}

}  // namespace

token_arrays token_arrays_begin(tavu_token_batch* batch, const char* text,
                                int32_t text_len,
                                const char_width_table* widths,
                                char_cursor* chars) {
  batch->text_len = 0;
  const bool want_chars =
      batch->char_pos != nullptr || batch->char_len != nullptr;
  return {batch, text, text_len, widths, chars, want_chars, false, 0};
}

bool token_arrays_put(token_arrays* a, const tavu_token& t) {
  return arrays_put(a, t.byte_pos, t.idf, t.byte_len, t.attr[0], t.attr[1]);
}

bool append_token(token_sink* out, int pos, float weight, int len,
                  const char* attr) {
  char a0 = '\0', a1 = '\0';
  if (attr != nullptr && attr[0] != '\0') {
    a0 = attr[0];
    a1 = attr[1];
  }
  const uint8_t n = static_cast<uint8_t>(len);
  token_arrays* arrays = out->arrays;
  if (arrays != nullptr && !arrays->full &&
      arrays_put(arrays, pos, weight, n, a0, a1)) {
    return true;
  }
  return list_put(out, pos, weight, n, a0, a1);
}

token_mark token_sink_mark(const token_sink* out) {
  token_mark m{out->tail, 0, 0, {0, 0, 0, 0}, false};
  if (const token_arrays* a = out->arrays) {
    m.n = a->n;
    m.text_len = a->batch->text_len;
    m.chars = *a->chars;
    m.full = a->full;
  }
  return m;
}

bool token_sink_grew(const token_sink* out, const token_mark& m) {
  return out->tail != m.tail ||
         (out->arrays != nullptr && out->arrays->n != m.n);
}

void token_sink_drop_to(token_sink* out, const token_mark& m) {
  drop_tokens_after(out, m.tail);
  if (token_arrays* a = out->arrays) {
    a->n = m.n;
    a->batch->text_len = m.text_len;
    *a->chars = m.chars;
    a->full = m.full;
  }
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
