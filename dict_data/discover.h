/* SPDX-License-Identifier: MIT */
// dict_data/discover.h: new-word candidates from raw text. Strings of 2 to 6
// characters inside runs of Chinese characters are counted with their
// neighbours; a candidate is frequent, holds together (its weakest split
// into two parts still has a high pointwise mutual information, the
// cohesion) and occurs in varied contexts (high entropy of the characters
// to its left and to its right; a run's edge counts as a neighbour seen
// once).
//
// Memory is bounded by the count table: when it holds max_entries strings,
// strings of two or more characters counted at most k times are dropped, k
// the least count that frees half of them (single characters are always
// kept). A dropped string that comes back is counted again; its count is
// then short by at most the largest k used (prune_bound), and neighbours
// that were dropped count as neighbours seen once.
#ifndef TAVU_DICT_DATA_DISCOVER_H_
#define TAVU_DICT_DATA_DISCOVER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dict_data/word_list.h"

namespace tavu {

struct discover_options {
  text_charset charset = text_charset::utf8;
  int min_chars = 2;             // candidates' length in characters
  int max_chars = 6;
  uint32_t min_count = 2;        // least count of a candidate
  double min_cohesion = 1.0;     // least cohesion (natural log)
  double min_entropy = 0.6;      // least left and right entropy (nats)
  size_t max_entries = 4000000;  // bound of the count table, at least 64
};

struct discover_report {
  uint64_t chars = 0;         // Chinese characters counted
  uint64_t lines = 0;         // lines read
  uint64_t invalid = 0;       // bytes that begin no valid character
  uint64_t prunes = 0;
  uint32_t prune_bound = 0;   // largest count dropped
  size_t peak_entries = 0;
};

struct discover_candidate {
  std::string word;
  uint32_t count;
  double cohesion;       // least pointwise mutual information of a split
  double left_entropy;
  double right_entropy;
  double score;  // the ranking: sqrt(count) * cohesion^2 * least entropy
};

struct discoverer;

// A new discoverer, or null when memory ran out.
discoverer* discoverer_create(const discover_options& options);
void discoverer_destroy(discoverer* d);

// Counts the strings of one line of text (without its line end).
void discoverer_add_line(discoverer* d, std::string_view line);

const discover_report& discoverer_report(const discoverer* d);

// The candidates that pass the options' bounds and are not in known, best
// first (then by bytes). The discoverer can go on reading afterwards.
std::vector<discover_candidate> discoverer_result(
    discoverer* d, const std::unordered_set<std::string_view>& known);

// The dictionary entries of the candidates: the count, scaled as a word's
// count in a text of chars / 1.5 words to REFERENCE_WORDS, gives tf
// through the default mapping; idf is ln(lines / count), at least 0;
// attr nz.
std::vector<dict_word> discover_entries(
    const std::vector<discover_candidate>& candidates,
    const discover_report& report);

}  // namespace tavu

#endif  // TAVU_DICT_DATA_DISCOVER_H_
