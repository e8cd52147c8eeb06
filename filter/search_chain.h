/* SPDX-License-Identifier: MIT */
// filter/search_chain.h: the search filters in their fixed order.
//
//   1. stop_words    (both, with a stop-word file)
//   2. parts         (documents, SEARCH_PARTS)
//   3. char_split    (both, SEARCH_CHARS)
//   4. query_units   (queries, SEARCH_QUERY_UNITS without SEARCH_CHARS)
//   5. fold          (both, SEARCH_FOLD)
//   6. synonyms      (documents, with a synonym file)
//   7. pinyin        (documents, SEARCH_PINYIN and SEARCH_INITIALS)
//
// Each filter reads a list and writes the next; one that has nothing to do
// is passed over. Stop words go first, so a stop word gets no parts or
// characters; folding goes before synonyms and pinyin, so a group written
// in simplified characters serves both scripts.
#ifndef TAVU_FILTER_SEARCH_CHAIN_H_
#define TAVU_FILTER_SEARCH_CHAIN_H_

namespace tavu {

struct filter_input;
struct search_list;

// Runs the filters over *list, which holds the result on return; scratch
// is a second list the filters alternate with. False when the heap is
// exhausted (the list is then incomplete).
[[nodiscard]] bool search_chain_run(const filter_input& in, search_list* list,
                                    search_list* scratch);

}  // namespace tavu

#endif  // TAVU_FILTER_SEARCH_CHAIN_H_
