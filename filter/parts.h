/* SPDX-License-Identifier: MIT */
// filter/parts.h: the parts of tokens that no dictionary holds (names the
// rules made, numbers with their units, letter/digit words), added at the
// token's position, so a search for a part finds the text.
#ifndef TAVU_FILTER_PARTS_H_
#define TAVU_FILTER_PARTS_H_

namespace tavu {

struct filter_input;
struct search_list;

// Copies src to out; after each token of the segmentation that is not a
// dictionary word adds, as KIND_PART tokens:
// - of a token that mixes ASCII or full-width letters, digits and other
//   characters: each stretch of one kind (iPhone15: iPhone, 15;
//   30万平方米: 30, 万平方米), and a number with the first character after
//   it (30万);
// - of a token of CJK characters whose first one or two characters are a
//   word of a prefix section of the rules (a surname), the rest (世清 of
//   夏世清); whose last one or two are a word of a suffix section, the rest
//   before them; a name ("nr") the dictionary holds is split so too.
// A number token directly followed by a token that begins with a CJK
// character also gets the number with that character and the number with
// that whole token (30 万平方米: 30万, 30万平方米).
// False when the heap is exhausted.
[[nodiscard]] bool filter_parts(const filter_input& in, const search_list& src,
                                search_list* out);

}  // namespace tavu

#endif  // TAVU_FILTER_PARTS_H_
