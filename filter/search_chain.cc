// SPDX-License-Identifier: MIT
// filter/search_chain.cc: the filters in their order.
#include "filter/search_chain.h"

#include "filter/char_split.h"
#include "filter/filter_input.h"
#include "filter/fold.h"
#include "filter/parts.h"
#include "filter/pinyin.h"
#include "filter/query_units.h"
#include "filter/search_list.h"
#include "filter/stop_words.h"
#include "filter/synonyms.h"

namespace tavu {
namespace {

using filter_fn = bool (*)(const filter_input&, const search_list&,
                           search_list*);

// A filter paired with the test that decides whether it runs for a given input. The tests capture
// nothing, so they convert to plain function pointers.
struct chain_step {
  filter_fn run;
  bool (*wanted)(const filter_input&);
};

// Rows run from top to bottom, so their order is the filter order. Parts, synonyms and pinyin
// refuse queries and query_units refuses documents, so no single run uses the whole table.
const chain_step kChain[] = {
    {filter_stop_words,
     [](const filter_input& in) { return in.stop != nullptr; }},
    {filter_parts,
     [](const filter_input& in) {
       return !in.query && (in.options & SEARCH_PARTS);
     }},
    {filter_char_split,
     [](const filter_input& in) { return (in.options & SEARCH_CHARS) != 0; }},
    {filter_query_units,
     [](const filter_input& in) {
       // With characters at positions of their own a number meets its
       // unit however it was cut.
       return in.query && (in.options & SEARCH_QUERY_UNITS) &&
              !(in.options & SEARCH_CHARS);
     }},
    {filter_fold,
     [](const filter_input& in) {
       return in.utf8 && (in.options & SEARCH_FOLD);
     }},
    {filter_synonyms,
     [](const filter_input& in) {
       return !in.query && in.synonyms != nullptr;
     }},
    {filter_pinyin,
     [](const filter_input& in) {
       return !in.query && in.utf8 &&
              (in.options & (SEARCH_PINYIN | SEARCH_INITIALS));
     }},
};

}  // namespace

bool search_chain_run(const filter_input& in, search_list* list,
                      search_list* scratch) {
  for (const chain_step& step : kChain) {
    if (!step.wanted(in)) continue;
    // After a swap scratch holds the previous step's input, and the filters append to what they
    // are given, so it must be emptied first.
    search_list_clear(scratch);
    // A failing step returns before the swap: list still holds the output of the last finished
    // step, and scratch the partial one.
    if (!step.run(in, *list, scratch)) return false;
    // Swapping after each step keeps the newest result in the caller's list, whether an odd or
    // even number of steps ran.
    search_list_swap(list, scratch);
  }
  return true;
}

}  // namespace tavu
