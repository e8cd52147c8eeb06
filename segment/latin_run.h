/* SPDX-License-Identifier: MIT */
// segment/latin_run.h: runs of single-byte characters: Latin words,
// numbers, abbreviations, special terms and punctuation.
#ifndef TAVU_SEGMENT_LATIN_RUN_H_
#define TAVU_SEGMENT_LATIN_RUN_H_

#include "segment/run_context.h"

namespace tavu {

struct rule_set;

// Segments the run from start up to end (exclusive) into ctx.out. False
// when a token could not be allocated: the run is then incomplete.
// Requires: every byte of the run has width 1, end > start.
[[nodiscard]] bool segment_latin_run(const run_context& ctx, int start,
                                     int end);

// Appends the letter and digit pieces of the token of len bytes at start.
// False when a token could not be allocated.
[[nodiscard]] bool split_alnum_pieces(const run_context& ctx, int start,
                                      int len);

// ln(n) * 2.5 in double precision, stored as a float: the weight of a Latin
// word of n bytes.
float latin_weight(int n);

// Whether the n bytes at s, upper-cased, are a word of the rules' special
// class: the run the Latin-run segmenter keeps whole as one "nz" token.
bool latin_special_term(const rule_set* rules, const unsigned char* s, int n);

}  // namespace tavu

#endif  // TAVU_SEGMENT_LATIN_RUN_H_
