/* SPDX-License-Identifier: MIT */
// filter/word_files.h: the stop-word and synonym files of the search
// filters, loaded once and shared by a handle and its forks.
//
// A stop-word file holds one word a line; a synonym file one group a line,
// its words separated by commas. In both, blanks around a word are not
// part of it, and empty lines and lines whose first byte is '#' are passed
// over. A word is at most SEARCH_WORD_MAX bytes, compared byte for byte
// with the tokens' (and their folded forms').
#ifndef TAVU_FILTER_WORD_FILES_H_
#define TAVU_FILTER_WORD_FILES_H_

#include <cstdint>
#include <string_view>

namespace tavu {

inline constexpr int SEARCH_WORD_MAX = 240;

enum word_file_kind : uint8_t { WORD_FILE_STOP = 0, WORD_FILE_SYNONYMS = 1 };

struct word_file;

// Why a load failed.
enum word_file_failure : uint8_t {
  WORD_FILE_UNREADABLE,  // the file cannot be opened or read
  WORD_FILE_BAD_LINE,    // a line is not one of its kind
  WORD_FILE_NO_MEMORY
};

// Loads the file at path. Null when it cannot be read or a line is not
// one of its kind (a word too long, a synonym line of fewer than two
// words, a word in two groups): then *failure says which, and the reason,
// naming the file and the line, is written to error (error_size bytes with
// its zero).
word_file* word_file_load(const char* path, word_file_kind kind, char* error,
                          int error_size, word_file_failure* failure);

// Reference counts (atomic: forks in other threads may release theirs).
// Both accept null; retain returns its argument.
word_file* word_file_retain(word_file* f);
void word_file_release(word_file* f);

// Whether the word is listed (a stop word, or a word of some group).
bool word_file_has(const word_file* f, std::string_view word);

// The group of a listed word of a synonym file: calls visit(ctx, other)
// for every other word of its group, in the file's order; returns false
// when the word is in no group.
bool word_file_synonyms(const word_file* f, std::string_view word,
                        void (*visit)(void* ctx, std::string_view other),
                        void* ctx);

// The number of words the file gave.
int word_file_size(const word_file* f);

}  // namespace tavu

#endif  // TAVU_FILTER_WORD_FILES_H_
