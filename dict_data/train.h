/* SPDX-License-Identifier: MIT */
// dict_data/train.h: a dictionary from segmented text. Words are separated by
// blanks (and the charset's ideographic space), optionally written
// word/tag; each word's count gives its tf through the mapping of the
// default dictionaries, its document frequency its idf, its most frequent
// tag its attribute.
//
// Memory is bounded by the count table: when it holds max_entries words,
// every word counted at most k times is dropped, k the least count that
// frees half the table. A word seen often enough comes back and is counted
// again; its count is then short by at most the largest k used, which the
// report gives (prune_bound).
#ifndef TAVU_DICT_DATA_TRAIN_H_
#define TAVU_DICT_DATA_TRAIN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dict_data/word_list.h"

namespace tavu {

struct train_options {
  text_charset charset = text_charset::utf8;
  size_t max_entries = 2000000;  // bound of the count table, at least 16
  uint32_t min_count = 1;        // words counted fewer times are left out
  // With a base watched (trainer_watch_splits): a base entry that the
  // corpus writes as two or more words at least this many times, and more
  // often than as one word, is left out of the result (as a corpus word
  // too), as the corpus's standard splits it. 0: every entry is kept.
  uint32_t min_splits = 1;
};

struct train_report {
  uint64_t tokens = 0;         // words read
  uint64_t counted = 0;        // words counted (the rest below)
  uint64_t ascii = 0;          // left out: ASCII only (never looked up)
  uint64_t invalid = 0;        // left out: not valid in the charset
  uint64_t too_long = 0;       // left out: over 240 bytes
  uint64_t documents = 0;      // documents that held a counted word
  uint64_t prunes = 0;         // times the table was pruned
  uint64_t pruned_words = 0;   // entries dropped by pruning
  uint32_t prune_bound = 0;    // largest count dropped
  size_t peak_entries = 0;     // most entries the table held
  uint64_t split_entries = 0;  // base entries the corpus wrote apart (seen
                               // so far; the result leaves out those of
                               // them that min_splits says)
};

struct trainer;

// A new trainer, or null when memory ran out.
trainer* trainer_create(const train_options& options);
void trainer_destroy(trainer* t);

// Watches the entries of base (two or more characters) for the corpus
// writing them apart: runs of two to eight neighbouring words of a line
// that spell one are counted for it. Requires: called before the first
// line; base outlives the trainer and is the one given to trainer_result.
void trainer_watch_splits(trainer* t, const std::vector<dict_word>& base);

// The watched base entries that trainer_result leaves out now (see
// min_splits).
size_t trainer_split_removals(const trainer* t);

// Counts the words of one line of segmented text (without its line end).
void trainer_add_line(trainer* t, std::string_view line);

// Ends the current document: later words count toward a new one. Words
// of a document count once toward their document frequency.
void trainer_end_document(trainer* t);

// The report of what was read so far.
const train_report& trainer_report(const trainer* t);

// The dictionary, most frequent words first (then by bytes). Without base:
// counts are scaled to REFERENCE_WORDS words and mapped to tf; idf is
// ln(documents / document frequency); attr is the most frequent tag, "@"
// for a word never tagged. With base (a dictionary's words): corpus counts
// are scaled to the size of the base (the sum of its words' frequencies,
// read back from their tf through the mapping), so both are on one scale;
// a word the corpus has takes its corpus tf and idf, and the base's attr
// when it was never tagged; a word it never uses keeps its base entry,
// unless the base is watched and the corpus splits it (min_splits).
// The trainer can go on reading afterwards.
std::vector<dict_word> trainer_result(const trainer* t,
                                      const std::vector<dict_word>* base);

}  // namespace tavu

#endif  // TAVU_DICT_DATA_TRAIN_H_
