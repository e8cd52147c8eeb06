// SPDX-License-Identifier: MIT
// segment/index_mode.cc: index mode. Each list of the driver is widened
// with every dictionary word that lies inside one of its tokens, so that a
// search index holding the list finds the text by any word of it.
#include "segment/index_mode.h"

#include <algorithm>
#include <cstdlib>

#include "base/char_width.h"
#include "base/status.h"
#include "dict/dict_stack.h"
#include "segment/token_block.h"
#include "store/word_entry.h"

namespace tavu {
namespace {

// A word found inside a token: its bytes and what the dictionary says.
struct sub_word {
  int32_t pos;
  int32_t len;
  float idf;
  char attr[2];
};

// A growing array of sub-words on the general heap. When it cannot grow,
// the words that do not fit are left out, and counted.
struct sub_word_list {
  sub_word* items = nullptr;
  int count = 0;
  int room = 0;
  int lost = 0;

  ~sub_word_list() { std::free(items); }

  void add(const sub_word& w) {
    if (count == room) {
      int more = room == 0 ? 16 : room * 2;
      void* grown = std::realloc(items, sizeof(sub_word) * more);
      if (grown == nullptr) {
        ++lost;
        return;
      }
      items = static_cast<sub_word*>(grown);
      room = more;
    }
    items[count++] = w;
  }
};

// True when the token's bytes hold a character of more than one byte:
// only those tokens come from the dictionaries and can hold their words.
bool has_wide_char(const unsigned char* s, int len,
                   const char_width_table* widths) {
  for (int i = 0; i < len;) {
    const int w = char_width_at(*widths, s, i, len);
    if (w > 1) return true;
    i += w;
  }
  return false;
}

// Every word of the dictionaries of two or more characters inside the
// token at pos (len bytes), other than the token itself, in the order of
// their ends, the shorter first among words that end together.
void find_sub_words(const segment_input& in, int32_t pos, int len,
                    sub_word_list* out) {
  const unsigned char* s =
      reinterpret_cast<const unsigned char*>(in.text) + pos;
  const char_width_table* widths = in.widths;
  for (int a = 0; a < len; a += char_width_at(*widths, s, a, len)) {
    int chars = 1;
    int b = a + char_width_at(*widths, s, a, len);
    while (b < len) {
      b += char_width_at(*widths, s, b, len);
      ++chars;
      if (b > len) break;  // a character cut off by the token's end
      word_entry e;
      if (!dict_stack_find(in.dicts, in.text + pos + a, b - a, &e)) {
        break;
      }
      bool whole = a == 0 && b == len;
      if ((e.flags & ENTRY_IS_WORD) && !whole && chars >= 2) {
        out->add({pos + a, b - a, e.idf, {e.attr[0], e.attr[1]}});
      }
      if (!(e.flags & ENTRY_HAS_LONGER)) break;
    }
  }
  std::sort(out->items, out->items + out->count,
            [](const sub_word& x, const sub_word& y) {
              int32_t xe = x.pos + x.len, ye = y.pos + y.len;
              if (xe != ye) return xe < ye;
              return x.pos > y.pos;
            });
}

bool same_bytes(const tavu_token* t, const sub_word& w) {
  return t->byte_pos == w.pos && t->byte_len == w.len;
}

bool inside(const tavu_token* t, int32_t start, int32_t end) {
  return t->byte_pos >= start && t->byte_pos + t->byte_len <= end;
}

// Adds the sub-words of token t after t and the tokens that follow it
// inside its bytes (the parts the splitting mode gave); a sub-word that is
// one of those parts already is not repeated. Returns the last token of
// the group, so the caller goes on after it. Sub-words left out for lack
// of memory are added to *lost.
tavu_token* widen_token(const segment_input& in, tavu_token* t, int* lost) {
  int32_t start = t->byte_pos, end = t->byte_pos + t->byte_len;
  tavu_token* last = t;
  while (last->next != nullptr && inside(last->next, start, end)) {
    last = last->next;
  }
  if (t->byte_len < 2 || start < 0 || end > in.text_len) return last;
  const unsigned char* s =
      reinterpret_cast<const unsigned char*>(in.text) + start;
  if (!has_wide_char(s, t->byte_len, in.widths)) return last;

  sub_word_list words;
  find_sub_words(in, start, t->byte_len, &words);
  *lost += words.lost;
  for (int i = 0; i < words.count; ++i) {
    const sub_word& w = words.items[i];
    bool given = false;
    for (const tavu_token* p = t->next; p != last->next; p = p->next) {
      if (same_bytes(p, w)) {
        given = true;
        break;
      }
    }
    if (given) continue;
    // From the handle's token blocks, as every token of a list is.
    tavu_token* n = token_block_take(in.tokens);
    if (n == nullptr) {
      ++*lost;
      continue;
    }
    n->byte_pos = w.pos;
    n->idf = w.idf;
    n->byte_len = static_cast<uint8_t>(w.len);
    n->attr[0] = w.attr[0];
    n->attr[1] = w.attr[0] == '\0' ? '\0' : w.attr[1];
    n->attr[2] = '\0';
    n->next = last->next;
    last->next = n;
    last = n;
  }
  return last;
}

}  // namespace

void index_widen_list(const segment_input& in, tavu_token* head) {
  if (in.dicts == nullptr || in.text == nullptr) return;
  int lost = 0;
  for (tavu_token* t = head; t != nullptr; t = t->next) {
    t = widen_token(in, t, &lost);
  }
  if (lost > 0) {
    status_set(in.report, TAVU_STATUS_INCOMPLETE,
               "index mode: out of memory, %d sub-word%s left out of the "
               "list from byte %ld",
               lost, lost == 1 ? "" : "s", static_cast<long>(head->byte_pos));
  }
}

}  // namespace tavu
