/* SPDX-License-Identifier: MIT */
// filter/stop_words.h: tokens of the stop-word file left out.
#ifndef TAVU_FILTER_STOP_WORDS_H_
#define TAVU_FILTER_STOP_WORDS_H_

namespace tavu {

struct filter_input;
struct search_list;

// Copies src to out without the tokens whose bytes the stop-word file
// lists; a token of the segmentation that it lists goes with the tokens
// added at its position. False when the heap is exhausted.
[[nodiscard]] bool filter_stop_words(const filter_input& in,
                                     const search_list& src, search_list* out);

}  // namespace tavu

#endif  // TAVU_FILTER_STOP_WORDS_H_
