// SPDX-License-Identifier: MIT
// segment/best_path.cc: cutting a stretch of overlapping words.
//
// Not every segmentation is tried. The stretch is walked from left to
// right; at each position the longest word under a moving bound is a
// candidate, completed into a whole path by greedy longest matching on both
// sides, and the path with the highest score wins.
//
// A path is kept as one byte per word, the word's number of cells minus one,
// closed by PATH_END; a run has at most RUN_MAX_CELLS cells, so a byte is
// enough.
#include "segment/best_path.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "rules/rule_query.h"
#include "segment/word_matrix.h"
#include "store/word_entry.h"

namespace tavu {
namespace {

constexpr unsigned char PATH_END = 0xFF;

// n to the fourth and fifth power for the small counts of a run (at most
// a few hundred), computed exactly: every product stays below 2^53, so
// these are the very doubles that std::pow gives for such exact results,
// without its cost.
double fourth_power(int n) {
  const double d = static_cast<double>(n);
  return (d * d) * (d * d);
}

double fifth_power(int n) {
  const double d = static_cast<double>(n);
  return (d * d) * (d * d) * d;
}

bool attr_is_nr(const word_entry* e) {
  return e->attr[0] == 'n' && e->attr[1] == 'r';
}

// The path being built for one candidate and its running score. Every step
// multiplies or divides the score in 64-bit floats, in a fixed order, so
// that equal inputs always give bit-identical scores.
struct path_builder {
  word_entry*** matrix;
  const rule_set* rules;
  unsigned char* bytes;
  int n = 0;        // words written
  int singles = 0;  // single cells among them
  char prev_attr[2] = {0, 0};
  double score = 0.0;

  // The factor of the rule set for the previous word and e, whose length
  // bytes are the last two written.
  void pair_factor(const word_entry* e) {
    score = score * static_cast<double>(rule_pair_factor(
                        rules, prev_attr, e->attr, bytes + n - 2));
  }

  void remember(const word_entry* e) {
    prev_attr[0] = e->attr[0];
    prev_attr[1] = e->attr[1];
  }

  // A filler word (m, x) of the left or right part.
  void filler(int m, int x, bool always_factor) {
    word_entry* e = matrix[m][x];
    bytes[n++] = static_cast<unsigned char>(x - m);
    score = score * static_cast<double>(e->tf);
    if (x > m) {
      score = score * fourth_power(x - m);
      e->flags |= WORD_SCORED;
    } else {
      ++singles;
    }
    if (always_factor || prev_attr[0] != 0) pair_factor(e);
    remember(e);
  }
};

// Fills bytes with the path of the candidate (i, k) over first to last and
// returns its score.
double score_candidate(const emit_context& ctx, unsigned char* bytes,
                       int first, int last, int i, int k) {
  path_builder b{ctx.matrix, ctx.rules, bytes};
  const word_entry* cand = ctx.matrix[i][k];
  b.score = fourth_power(k - i);
  b.score = b.score * static_cast<double>(cand->tf);

  for (int m = first; m < i;) {
    const int x = longest_word_at(ctx.matrix, m, i - 1);
    b.filler(m, x, false);
    m = x + 1;
  }

  b.bytes[b.n++] = static_cast<unsigned char>(k - i);
  if (b.prev_attr[0] != 0) b.pair_factor(cand);
  b.remember(cand);

  // In the right part the candidate always precedes, so every neighbour
  // pair is weighed, whatever the attribute before it.
  for (int m = k + 1; m <= last;) {
    const int x = longest_word_at(ctx.matrix, m, last);
    b.filler(m, x, true);
    m = x + 1;
  }
  b.bytes[b.n] = PATH_END;

  // Every scored path has two words or more, one of them a long one, so
  // the base is at least 1. Single cells count twice.
  b.score = b.score / fifth_power(b.n + b.singles - 1);
  return b.score;
}

// Room for a path: one byte per cell and PATH_END. The two paths of a
// stretch live on the stack, so a stretch costs no allocation.
constexpr int kPathRoom = RUN_MAX_CELLS + 1;

}  // namespace

void choose_best_path(emit_context* ctx, int first, int last) {
  if (ctx->failed || last < first) return;
  // One byte per cell at most, plus PATH_END.
  const int capacity = last - first + 2;
  assert(capacity <= kPathRoom);
  unsigned char paths[2][kPathRoom];
  unsigned char* current = nullptr;
  unsigned char* best = nullptr;
  double best_score = 0.0;

  int i = first;
  int last_end = first;
  while (i <= last) {
    const int bound = last_end > i ? last_end - 1 : last;
    const int k = longest_word_at(ctx->matrix, i, bound);
    if (k == i) {
      ++i;
      continue;
    }
    word_entry* e = ctx->matrix[i][k];
    // A name inside the previous candidate is no candidate of its own.
    if (k < last_end && attr_is_nr(e)) {
      ++i;
      continue;
    }
    // Past the previous candidate, a word that already served in a scored
    // path would only repeat that path's cut.
    if (last_end < i && (e->flags & WORD_SCORED)) {
      ++i;
      continue;
    }
    if (i == first && k == last) {
      // One word covers the whole stretch: nothing to compare.
      emit_word(ctx, first, last);
      return;
    }
    // Words made by one-cell prefix rules are candidates only at the first
    // cell; elsewhere they serve as fillers.
    if (i != first && (e->flags & WORD_PREFIX_RULE)) {
      ++i;
      continue;
    }
    e->flags |= WORD_SCORED;
    if (current == nullptr) {
      current = best == paths[0] ? paths[1] : paths[0];
      std::memset(current, PATH_END, static_cast<size_t>(capacity));
    }
    const double score = score_candidate(*ctx, current, first, last, i, k);
    last_end = k;
    const int next_i = k - i >= 2 ? i : i + 1;
    // Strictly greater: on equal scores the path found first stays. The
    // first scored path is kept even when it scores zero or below, so that
    // a stretch of words and characters with no frequency still has its
    // cells covered; a later path must still beat 0.0.
    if (score > best_score || best == nullptr) {
      if (score > best_score) best_score = score;
      std::swap(current, best);
    }
    i = next_i;
  }

  if (best != nullptr) {
    int r = first;
    for (const unsigned char* b = best; *b != PATH_END && r <= last; ++b) {
      emit_word(ctx, r, r + *b);
      r += *b + 1;
    }
  }
}

}  // namespace tavu
