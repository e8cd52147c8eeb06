/* SPDX-License-Identifier: MIT */
// filter/synonyms.h: the words of a token's synonym group added at its
// position (index time only).
#ifndef TAVU_FILTER_SYNONYMS_H_
#define TAVU_FILTER_SYNONYMS_H_

namespace tavu {

struct filter_input;
struct search_list;

// Copies src to out; in a document, after each token the synonym file
// lists adds the other words of its group (KIND_SYNONYM, attribute
// "sy"). Queries are copied. False when the heap is exhausted.
[[nodiscard]] bool filter_synonyms(const filter_input& in,
                                   const search_list& src, search_list* out);

}  // namespace tavu

#endif  // TAVU_FILTER_SYNONYMS_H_
