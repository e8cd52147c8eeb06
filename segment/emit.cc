// segment/emit.cc: tokens for the pieces of a CJK run: the piece itself,
// its shorter words, pairs and characters as the splitting bits ask, and
// the pairing of neighbouring lone characters under MODE_DUALITY.
#include "segment/emit.h"

#include "dict/word_entry.h"
#include "segment/token_sink.h"
#include "segment/word_matrix.h"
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
  char attr[3] = {e->attr[0], e->attr[1], '\0'};
  if (!append_token(ctx->out, cells[first].start, e->idf, len & 0xFF, attr)) {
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

}  // namespace

void emit_word(emit_context* ctx, int first, int last) {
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

void emit_run_end(emit_context* ctx) {
  if (ctx->failed || !(ctx->mode & MODE_DUALITY)) return;
  text_state* st = ctx->state;
  if (st->lone_cell >= 0 && !(st->lone_cell & LONE_PAIRED)) {
    put_cell(ctx, st->lone_cell);
  }
  st->lone_cell = -1;
}

}  // namespace tavu
