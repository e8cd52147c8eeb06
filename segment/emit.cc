// SPDX-License-Identifier: MIT
// segment/emit.cc: tokens for the pieces of a CJK run: the piece itself,
// its shorter words, pairs and characters as the splitting bits ask, and
// the pairing of neighbouring lone characters under MODE_DUALITY.
#include "segment/emit.h"

#include "base/char_width.h"
#include "segment/new_word.h"
#include "segment/token_sink.h"
#include "segment/word_matrix.h"
#include "store/word_entry.h"
#include "tavu.h"

namespace tavu {
namespace {

bool attr_is_un(const word_entry* e) {
  return e->attr[0] == 'u' && e->attr[1] == 'n';
}

// A token for the bytes of cells first to last, weighted and labelled by e.
// A token that cannot be allocated abandons the run, so that no run comes
// out with holes.
void put_token(emit_context* ctx, int first, int last, const word_entry* e) {
  if (ctx->failed) return;
  const cell_span* cells = ctx->cells;
  const int len = cells[last].end - cells[first].start;
  // append_token reads the first two bytes of e's attribute only.
  if (!append_token(ctx->out, cells[first].start, e->idf, len & 0xFF,
                    e->attr)) {
    ctx->failed = true;
  }
}

void put_cell(emit_context* ctx, int y) {
  put_token(ctx, y, y, ctx->matrix[y][y]);
}

// SPLIT_SHORT: from each position the two-cell word, or the three-cell word
// when there is no two-cell one or when it reaches the end of the piece; the
// sub-words follow each other without gaps. Returns where the pass ended,
// the start of the pair pass.
int emit_sub_words(emit_context* ctx, int first, int last) {
  word_entry*** const m = ctx->matrix;
  int a = first;
  while (a < last) {
    word_entry** row = m[a];
    int j = a;
    for (int i = a + 1; i <= a + 2 && i <= last; ++i) {
      if (a == first && i == last) break;  // the piece is not its own part
      const word_entry* e = row[i];
      if (e == nullptr) continue;
      if ((e->flags & ENTRY_IS_WORD) && (j == a || i == last)) j = i;
      if (!(e->flags & ENTRY_HAS_LONGER)) break;
    }
    if (j == a) break;
    put_token(ctx, a, j, row[j]);
    a = j + 1;
    if (a == last) {
      // One cell would be left over: the pair pass starts inside the last
      // sub-word instead, so that cell still gets a pair.
      a = j;
      break;
    }
  }
  return a;
}

void emit_parts(emit_context* ctx, int first, int last) {
  word_entry*** const m = ctx->matrix;
  const uint32_t mode = ctx->mode;
  if (last - first >= 2) {
    int a = first;
    if (mode & SPLIT_SHORT) a = emit_sub_words(ctx, first, last);
    if (mode & SPLIT_PAIRS) {
      for (; a < last; ++a) put_token(ctx, a, a + 1, m[a][a]);
    }
  }
  if (mode & (SPLIT_MAIN_CHARS | SPLIT_ALL_CHARS)) {
    for (int y = first; y <= last; ++y) {
      const word_entry* e = m[y][y];
      const char c = e->attr[0];
      if ((mode & SPLIT_ALL_CHARS) || c == 'j' || c == 'n' || c == 'v' ||
          c == '\0') {
        put_token(ctx, y, y, e);
      }
    }
  }
}

// The piece of cells first to last as the modes ask: the piece, its parts,
// the duality pairs.
void emit_piece(emit_context* ctx, int first, int last) {
  if (ctx->failed) return;
  const word_entry* p = ctx->matrix[first][last];
  if (p == nullptr) return;
  const uint32_t mode = ctx->mode;
  const bool single_bytes = (p->flags & CELL_SINGLE_BYTES) != 0;
  if ((mode & MODE_IGNORE) && !single_bytes && attr_is_un(p)) return;

  if (mode & MODE_DUALITY) {
    text_state* st = ctx->state;
    if (first == last && !single_bytes && !attr_is_un(p)) {
      // A lone character: it waits for its right neighbour, and a waiting
      // left neighbour is paired with it.
      const int y = first;
      const int old = st->lone_cell;
      st->lone_cell = y;
      if (old < 0) return;
      const int b = old & ~LONE_PAIRED;
      if (b != y - 1) {
        put_cell(ctx, b);
        return;
      }
      // A character right after a long word is returned alone too, besides
      // its pair.
      if (!(old & LONE_PAIRED) && b == st->word_end_cell) put_cell(ctx, b);
      st->lone_cell = y | LONE_PAIRED;
      // The pair takes the weight and attribute of its right character and
      // gets no parts of its own.
      put_token(ctx, b, y, p);
      return;
    }
    if (st->lone_cell >= 0) {
      // A waiting character goes out before the item; one already returned
      // as the right half of a pair only before a long word.
      if (!(st->lone_cell & LONE_PAIRED) || last > first) {
        put_cell(ctx, st->lone_cell & ~LONE_PAIRED);
      }
    }
    if (last > first) st->word_end_cell = last + 1;
    st->lone_cell = -1;
  }

  put_token(ctx, first, last, p);
  if (last > first) emit_parts(ctx, first, last);
}

// ---------------------------------------------------------------- joining

bool attr_is(const word_entry* e, char a, char b) {
  return e->attr[0] == a && e->attr[1] == b;
}

// A full-width digit, or its decimal point or percent sign, in the
// charset's bytes; an ASCII digit, '.' or '%'. *digit tells a digit.
bool number_char(const unsigned char* c, int n, uint8_t charset, bool* digit) {
  *digit = false;
  if (n == 1) {
    *digit = is_digit(c[0]);
    return *digit || c[0] == '.' || c[0] == '%';
  }
  if (charset == WEB_UTF8) {
    if (n != 3 || c[0] != 0xEF || c[1] != 0xBC) return false;
    *digit = c[2] >= 0x90 && c[2] <= 0x99;          // ０-９
    return *digit || c[2] == 0x8E || c[2] == 0x85;  // ． ％
  }
  if (n != 2) return false;
  if (charset == WEB_BIG5) {
    *digit = c[0] == 0xA2 && c[1] >= 0xAF && c[1] <= 0xB8;
    return *digit || (c[0] == 0xA1 && c[1] == 0x44) ||
           (c[0] == 0xA2 && c[1] == 0x48);
  }
  *digit = c[0] == 0xA3 && c[1] >= 0xB0 && c[1] <= 0xB9;
  return *digit || (c[0] == 0xA3 && (c[1] == 0xAE || c[1] == 0xA5));
}

// A piece written only in digits, decimal points and percent signs, with
// at least one digit.
bool is_digit_piece(const emit_context* ctx, int first, int last) {
  const cell_span* cells = ctx->cells;
  bool any_digit = false;
  for (int y = first; y <= last; ++y) {
    // A cell of single bytes holds ASCII only; any other cell is one
    // character.
    const bool single_bytes =
        (ctx->matrix[y][y]->flags & CELL_SINGLE_BYTES) != 0;
    const int n = single_bytes ? 1 : cells[y].end - cells[y].start;
    for (int pos = cells[y].start; pos < cells[y].end; pos += n) {
      bool digit;
      if (!number_char(ctx->text + pos, n, ctx->charset, &digit)) return false;
      any_digit |= digit;
    }
  }
  return any_digit;
}

// A numeral of the dictionary ("m"), or a piece in digits.
bool is_number_piece(const emit_context* ctx, int first, int last) {
  return attr_is(ctx->matrix[first][last], 'm', '\0') ||
         is_digit_piece(ctx, first, last);
}

// What follows a number into one word: a classifier of one or two cells,
// or one more numeral character (１.５ and 万).
bool is_measure_piece(const emit_context* ctx, int first, int last) {
  const word_entry* e = ctx->matrix[first][last];
  return (attr_is(e, 'q', '\0') && last - first <= 1) ||
         (attr_is(e, 'm', '\0') && first == last);
}

// A lone character the best path left: one multi-byte cell that is not
// punctuation or unknown ("un").
bool is_lone_piece(const emit_context* ctx, int first, int last) {
  const word_entry* e = ctx->matrix[first][last];
  return first == last && !(e->flags & CELL_SINGLE_BYTES) && !attr_is_un(e);
}

// One token over pieces a to b of the pending list, with the highest
// weight among them; under a splitting bit the pieces follow it.
void put_joined(emit_context* ctx, int a, int b, const char* attr) {
  new_word_pending* p = ctx->pending;
  const int first = p->first[a];
  const int last = p->last[b];
  float weight = 0.0f;
  for (int i = a; i <= b; ++i) {
    const float w = ctx->matrix[p->first[i]][p->last[i]]->idf;
    if (w > weight) weight = w;
  }
  const int len = ctx->cells[last].end - ctx->cells[first].start;
  if (!ctx->failed &&
      !append_token(ctx->out, ctx->cells[first].start, weight, len, attr)) {
    ctx->failed = true;
  }
  if (ctx->mode & SPLIT_MASK) {
    for (int i = a; i <= b; ++i) emit_piece(ctx, p->first[i], p->last[i]);
  }
}

void hold(new_word_pending* p, int first, int last) {
  p->first[p->count] = static_cast<int16_t>(first);
  p->last[p->count] = static_cast<int16_t>(last);
  ++p->count;
}

// A row of lone characters: the character model groups them, and each
// group of two or more becomes a new word.
void flush_lone(emit_context* ctx) {
  new_word_pending* p = ctx->pending;
  const int n = p->count;
  p->kind = new_word_pending::NONE;
  p->count = 0;
  if (n < 2) {
    if (n == 1) emit_piece(ctx, p->first[0], p->last[0]);
    return;
  }
  new_word_char chars[RUN_MAX_CHARS + 1];
  uint8_t groups[RUN_MAX_CHARS + 1];
  for (int i = 0; i < n; ++i) {
    const cell_span& c = ctx->cells[p->first[i]];
    chars[i] = {c.start, c.end - c.start};
  }
  const int g = new_word_cut(static_cast<web_charset>(ctx->charset), ctx->text,
                             chars, n, groups);
  int a = 0;
  for (int k = 0; k < g; ++k) {
    const int b = a + groups[k] - 1;
    if (b == a) {
      emit_piece(ctx, p->first[a], p->last[a]);
    } else {
      put_joined(ctx, a, b, "nw");
    }
    a = b + 1;
  }
}

// Ends the number held: with a classifier or more digits joined it is one
// token ("mq" with a classifier or numeral, "m" for digits only); alone it
// is an ordinary piece, held as a lone character when it is one.
void close_number(emit_context* ctx) {
  new_word_pending* p = ctx->pending;
  const int n = p->count;
  const bool measured = p->measured;
  p->kind = new_word_pending::NONE;
  p->count = 0;
  p->measured = false;
  if (n > 1) {
    put_joined(ctx, 0, n - 1, measured ? "mq" : "m");
    return;
  }
  const int f = p->first[0];
  const int l = p->last[0];
  if (is_lone_piece(ctx, f, l)) {
    p->kind = new_word_pending::LONE;
    hold(p, f, l);
  } else {
    emit_piece(ctx, f, l);
  }
}

void flush_pending(emit_context* ctx) {
  new_word_pending* p = ctx->pending;
  if (p->kind == new_word_pending::NUMBER) close_number(ctx);
  if (p->kind == new_word_pending::LONE) flush_lone(ctx);
}

// Takes the piece of cells first to last into the joining: a number opens
// a word that more digits and then classifiers extend, lone characters are
// held for the model, anything else goes out as it is, after what was
// held.
void join_piece(emit_context* ctx, int first, int last) {
  new_word_pending* p = ctx->pending;
  if (p->kind == new_word_pending::NUMBER) {
    const int len = ctx->cells[last].end - ctx->cells[p->first[0]].start;
    const bool digits = !p->measured && is_digit_piece(ctx, first, last);
    if ((digits || is_measure_piece(ctx, first, last)) && len <= 255) {
      if (!digits) p->measured = true;
      hold(p, first, last);
      return;
    }
    close_number(ctx);
  }
  if (is_number_piece(ctx, first, last)) {
    flush_pending(ctx);
    p->kind = new_word_pending::NUMBER;
    hold(p, first, last);
    return;
  }
  if (is_lone_piece(ctx, first, last)) {
    p->kind = new_word_pending::LONE;
    hold(p, first, last);
    return;
  }
  flush_pending(ctx);
  emit_piece(ctx, first, last);
}

// emit_word under new-word joining or a mode that shapes the tokens. Out
// of line, so that emit_word's own path, taken for most pieces, stays
// short.
__attribute__((noinline)) void emit_shaped_word(emit_context* ctx, int first,
                                                int last) {
  if (ctx->pending != nullptr) {
    join_piece(ctx, first, last);
  } else {
    emit_piece(ctx, first, last);
  }
}

}  // namespace

void emit_word(emit_context* ctx, int first, int last) {
  if (ctx->failed) return;
  const word_entry* p = ctx->matrix[first][last];
  if (p == nullptr) return;
  if (ctx->pending != nullptr ||
      (ctx->mode & (MODE_IGNORE | MODE_DUALITY | SPLIT_MASK))) {
    emit_shaped_word(ctx, first, last);
  } else {
    // With none of the modes that change it, a piece is its own token.
    put_token(ctx, first, last, p);
  }
}

void emit_run_end(emit_context* ctx) {
  if (ctx->pending != nullptr) flush_pending(ctx);
  if (ctx->failed || !(ctx->mode & MODE_DUALITY)) return;
  text_state* st = ctx->state;
  if (st->lone_cell >= 0 && !(st->lone_cell & LONE_PAIRED)) {
    put_cell(ctx, st->lone_cell);
  }
  st->lone_cell = -1;
}

}  // namespace tavu
