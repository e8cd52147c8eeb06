/* SPDX-License-Identifier: MIT */
// filter/query_units.h: a query's number joined to the unit after it, the
// form the parts filter indexes however a document was cut.
#ifndef TAVU_FILTER_QUERY_UNITS_H_
#define TAVU_FILTER_QUERY_UNITS_H_

namespace tavu {

struct filter_input;
struct search_list;

// Copies src to out, except that a token of digits (ASCII or full-width,
// with decimal points and thousands separators) directly followed in the
// text by a token that begins with a CJK character becomes one token of
// both (30 万 -> 30万), at the number's position. False when the heap is
// exhausted.
[[nodiscard]] bool filter_query_units(const filter_input& in,
                                      const search_list& src,
                                      search_list* out);

}  // namespace tavu

#endif  // TAVU_FILTER_QUERY_UNITS_H_
