/* SPDX-License-Identifier: MIT */
// segment/new_word.h: the character model of new-word joining. For each
// character it says how likely the character begins, continues or ends a
// word or stands alone; a run of lone characters is cut by the most likely
// sequence of those states, and a stretch that the model prefers as one
// word by a clear margin becomes a new word.
#ifndef TAVU_SEGMENT_NEW_WORD_H_
#define TAVU_SEGMENT_NEW_WORD_H_

#include <cstdint>

#include "segment/web_run.h"

namespace tavu {

// The longest new word, in characters.
constexpr int kNewWordMaxChars = 4;

// A stretch joins when the model's score for it as one word passes its
// score as lone characters by this much (a natural logarithm): about seven
// to one.
constexpr double kNewWordMargin = 2.0;

// The model's scores of the character of n bytes at s (B, M, E, S: natural
// logarithms times 64), or null for a character the model does not know.
const int16_t* char_model_scores(web_charset charset, const unsigned char* s,
                                 int n);

// One character of a run handed to new_word_cut: its bytes in the text.
struct new_word_char {
  int start;
  int len;
};

// Cuts the n characters of chars (consecutive lone characters of text)
// into groups: writes the length in characters of each group, in order,
// to group_len and returns the number of groups. A group longer than one
// is a new word; every other character is a group of one.
// Requires: group_len holds n entries; 0 <= n <= 255.
int new_word_cut(web_charset charset, const unsigned char* text,
                 const new_word_char* chars, int n, uint8_t* group_len);

}  // namespace tavu

#endif  // TAVU_SEGMENT_NEW_WORD_H_
