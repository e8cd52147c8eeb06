/* SPDX-License-Identifier: MIT */
// filter/char_split.h: every character of a longer token at a position of
// its own (a search for 雪 finds 雪花).
#ifndef TAVU_FILTER_CHAR_SPLIT_H_
#define TAVU_FILTER_CHAR_SPLIT_H_

namespace tavu {

struct filter_input;
struct search_list;

// Copies src to out; after each token of the segmentation, and each part,
// of two or more characters adds its multi-byte characters (KIND_CHAR),
// each once a position. False when the heap is exhausted.
[[nodiscard]] bool filter_char_split(const filter_input& in,
                                     const search_list& src, search_list* out);

}  // namespace tavu

#endif  // TAVU_FILTER_CHAR_SPLIT_H_
