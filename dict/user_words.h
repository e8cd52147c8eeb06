/* SPDX-License-Identifier: MIT */
// dict/user_words.h: words added and deleted at run time. They live in a
// layer of the handle's own on top of its stack (kind STORE_USER): a tree
// of entries as a text import makes them (words, and prefix entries for
// their beginnings), and markers for deleted words, which hide the word
// from every layer below (its prefix entries stay, so longer words are
// still found).
//
// Layers are only read once other handles share them: a change to a user
// layer that a fork shares first copies it, so the fork keeps the words it
// had when it was made, and each handle's later changes are its own. A
// dictionary added after the words goes on top and is asked first; the
// next change then makes a new user layer above it.
#ifndef TAVU_DICT_USER_WORDS_H_
#define TAVU_DICT_USER_WORDS_H_

#include "store/word_entry.h"

namespace tavu {

struct char_width_table;
struct dict_layer;

// Adds the word of len bytes at word (or gives it new values) in the user
// layer at the top of *top, made or copied as described above. False when
// memory ran out or the word is empty or longer than 240 bytes; *top is
// then unchanged or holds the word's old state.
[[nodiscard]] bool user_words_add(dict_layer** top, const char* word, int len,
                                  float tf, float idf, const char attr[3],
                                  const char_width_table* widths);

// Deletes the word: no lookup through *top finds it as a word any more,
// whatever the layers below hold, until it is added again. False as for
// user_words_add.
[[nodiscard]] bool user_words_delete(dict_layer** top, const char* word,
                                     int len);

}  // namespace tavu

#endif  // TAVU_DICT_USER_WORDS_H_
