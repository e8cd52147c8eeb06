/* SPDX-License-Identifier: MIT */
// filter/pinyin.h: the toneless pinyin of words and its initials.
#ifndef TAVU_FILTER_PINYIN_H_
#define TAVU_FILTER_PINYIN_H_

#include <string_view>

namespace tavu {

struct filter_input;
struct search_list;

// Up to PINYIN_MAX_READINGS readings of a word of CJK characters (UTF-8),
// each the syllables of its characters joined ("beijing"), or their first
// letters with initials ("bj"): the first from every character's most
// common reading, the others each with one character read its next way.
// Calls visit(ctx, reading) for each distinct one; returns false (calling
// nothing) when a character of the word has no reading or the reading
// would be longer than 255 bytes.
inline constexpr int PINYIN_MAX_READINGS = 4;
bool pinyin_of_word(std::string_view word, bool initials,
                    void (*visit)(void* ctx, std::string_view reading),
                    void* ctx);

// Copies src to out; in a document, after each token of the segmentation
// and each dictionary word inside one that is a word of two or more CJK
// characters adds its readings (KIND_PINYIN, "py") and their initials
// (KIND_INITIALS, "pi") as the options ask. UTF-8 only; queries are
// copied. False when the heap is exhausted.
[[nodiscard]] bool filter_pinyin(const filter_input& in,
                                 const search_list& src, search_list* out);

}  // namespace tavu

#endif  // TAVU_FILTER_PINYIN_H_
