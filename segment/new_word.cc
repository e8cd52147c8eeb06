// SPDX-License-Identifier: MIT
// segment/new_word.cc: the character model (a table per charset, built
// into the library) and the cut of a run of lone characters by it: the
// most likely sequence of begin / inside / end / alone states, found by
// dynamic programming over the run, of which the stretches that the model
// clearly prefers as one word are kept.
#include "segment/new_word.h"

#include <cassert>
#include <cstddef>

namespace tavu {
namespace {

struct char_model_entry {
  uint32_t key;  // the character's bytes as a big-endian number
  int16_t score[4];
};

#include "data/char_model.inc"

enum state { STATE_B = 0, STATE_M = 1, STATE_E = 2, STATE_S = 3 };

// What the table writes for "never"; scores below it are not possible.
constexpr int kTableNever = -32000;
// Far below any reachable score, and small enough that 255 characters of
// it still fit in an int32_t.
constexpr int32_t kNever = -(1 << 22);
// A character the model does not know: the same score in every state, so
// that only the transitions and its neighbours decide.
constexpr int32_t kUnknownScore = -12 * kCharModelScale;

struct model_table {
  const char_model_entry* entries;
  size_t size;
};

model_table table_of(web_charset charset) {
  switch (charset) {
    case WEB_GBK:
      return {kCharModel_gbk, sizeof(kCharModel_gbk) / sizeof(kCharModel_gbk[0])};
    case WEB_BIG5:
      return {kCharModel_big5,
              sizeof(kCharModel_big5) / sizeof(kCharModel_big5[0])};
    case WEB_UTF8:
      break;
  }
  return {kCharModel_utf8, sizeof(kCharModel_utf8) / sizeof(kCharModel_utf8[0])};
}

int32_t widen(int16_t v) { return v <= kTableNever ? kNever : v; }

int32_t emission(const int16_t* scores, int s) {
  return scores == nullptr ? kUnknownScore : widen(scores[s]);
}

int32_t transition(int from, int to) { return widen(kCharModelTrans[from][to]); }

// The score of characters [a, b) as one word (B M... E) minus their score
// as lone characters (S S...), both with the transitions inside.
int32_t word_margin(const int16_t* const* scores, int a, int b) {
  int32_t word = 0;
  int32_t alone = 0;
  for (int i = a; i < b; ++i) {
    const int s = i == a ? STATE_B : (i == b - 1 ? STATE_E : STATE_M);
    word += emission(scores[i], s);
    alone += emission(scores[i], STATE_S);
    if (i > a) {
      const int prev = i - 1 == a ? STATE_B : STATE_M;
      word += transition(prev, s);
      alone += transition(STATE_S, STATE_S);
    }
  }
  return word - alone;
}

}  // namespace

const int16_t* char_model_scores(web_charset charset, const unsigned char* s,
                                 int n) {
  if (n < 2 || n > 4) return nullptr;
  uint32_t key = 0;
  for (int i = 0; i < n; ++i) key = (key << 8) | s[i];
  const model_table t = table_of(charset);
  size_t lo = 0;
  size_t hi = t.size;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (t.entries[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < t.size && t.entries[lo].key == key ? t.entries[lo].score
                                                  : nullptr;
}

int new_word_cut(web_charset charset, const unsigned char* text,
                 const new_word_char* chars, int n, uint8_t* group_len) {
  assert(n >= 0 && n <= 255);
  if (n <= 0) return 0;
  if (n > 255) n = 255;
  const int16_t* scores[255];
  for (int i = 0; i < n; ++i) {
    scores[i] = char_model_scores(charset, text + chars[i].start, chars[i].len);
  }

  // best[i][s]: the best score of characters 0..i with character i in
  // state s; from[i][s]: the state of character i - 1 on that path.
  int32_t best[255][4];
  uint8_t from[255][4];
  for (int s = 0; s < 4; ++s) {
    best[0][s] = widen(kCharModelStart[s]) + emission(scores[0], s);
    from[0][s] = 0;
  }
  for (int i = 1; i < n; ++i) {
    for (int s = 0; s < 4; ++s) {
      int32_t top = kNever * 4;
      uint8_t arg = STATE_S;
      for (int p = 0; p < 4; ++p) {
        const int32_t v = best[i - 1][p] + transition(p, s);
        if (v > top) {
          top = v;
          arg = static_cast<uint8_t>(p);
        }
      }
      best[i][s] = top + emission(scores[i], s);
      from[i][s] = arg;
    }
  }

  // The path ends with a word's end or a lone character.
  uint8_t states[255];
  int s = best[n - 1][STATE_E] > best[n - 1][STATE_S] ? STATE_E : STATE_S;
  for (int i = n - 1; i >= 0; --i) {
    states[i] = static_cast<uint8_t>(s);
    s = from[i][s];
  }

  int groups = 0;
  const int32_t margin = static_cast<int32_t>(kNewWordMargin * kCharModelScale);
  for (int a = 0; a < n;) {
    int b = a + 1;
    if (states[a] == STATE_B) {
      while (b < n && states[b] == STATE_M) ++b;
      if (b < n && states[b] == STATE_E) ++b;
    }
    const bool word = b - a >= 2 && b - a <= kNewWordMaxChars &&
                      word_margin(scores, a, b) >= margin;
    if (word) {
      group_len[groups++] = static_cast<uint8_t>(b - a);
    } else {
      for (int i = a; i < b; ++i) group_len[groups++] = 1;
    }
    a = b;
  }
  return groups;
}

}  // namespace tavu
