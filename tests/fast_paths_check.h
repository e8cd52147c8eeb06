/* SPDX-License-Identifier: MIT */
// tests/fast_paths_check.h: each fast path of the engine compared with the
// slow path it stands for, on a word list and a text given by the caller
// (random ones in tests/segment/fast_paths_test.cc, the fuzzer's in
// fuzz/fast_paths_fuzz.cc):
//   - the frozen index searched inline (dict_index_find) and the merged
//     stack lookup, against the same words in a tree that is not frozen
//     (its buckets walked);
//   - the remembered character answers of a handle's scratch, against the
//     dictionary and rule lookups they stand for;
//   - an XDB file searched in place, its memo answering repeated keys,
//     against the tree it was written from.
// Each check returns "" when the two agree, else what differed.
#ifndef TAVU_TESTS_FAST_PATHS_CHECK_H_
#define TAVU_TESTS_FAST_PATHS_CHECK_H_

#include <string>
#include <vector>

#include "tavu.h"

namespace tavu_test {

// Every key of at most max_chars UTF-8 characters inside text, each once,
// in the order they first start, plus the words themselves.
std::vector<std::string> keys_of(const std::string& text,
                                 const std::vector<std::string>& words,
                                 int max_chars);

// The words (one per entry, values derived from their place) as a text
// word list: "word tf idf attr" lines.
std::string word_list_text(const std::vector<std::string>& words);

// Index and stack lookups against the tree's buckets, for every key.
std::string check_index_lookup(const std::vector<std::string>& words,
                               const std::vector<std::string>& keys);

// The handle's remembered character answers against direct lookups of its
// dictionaries and rules: every answer it holds after segmenting text, in
// the places and in the slots (how many slots hold one in *slots_used,
// when not null).
std::string check_char_answers(tavu_handle* h, const std::string& text,
                               int* slots_used = nullptr);

// The XDB file at path (written here from the words, removed at the end)
// searched in place, rounds times over the keys, against the tree it was
// written from. A write refused for a key the file cannot place agrees
// when that key does begin with another entry's key and value bytes and
// no file is left.
std::string check_xdb_memo(const std::vector<std::string>& words,
                           const std::vector<std::string>& keys,
                           const std::string& path, int rounds);

}  // namespace tavu_test

#endif  // TAVU_TESTS_FAST_PATHS_CHECK_H_
