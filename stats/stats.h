/* SPDX-License-Identifier: MIT */
// stats/stats.h: keyword statistics over the whole text of a handle.
#ifndef TAVU_STATS_STATS_H_
#define TAVU_STATS_STATS_H_

#include <cstdint>

#include "segment/run_context.h"
#include "tavu.h"

namespace tavu {

// Each segments in's whole text again, from offset 0 to the end, starting
// from *state but for its offset, and puts *state back whole afterwards:
// what the next tavu_get_result returns is not changed by a statistics
// call.
tavu_word_stat* stats_get_tops(const segment_input& in, text_state* state,
                               int limit, const char* filter);
tavu_word_stat* stats_get_words(const segment_input& in, text_state* state,
                                const char* filter);
int stats_has_word(const segment_input& in, text_state* state,
                   const char* filter);
void stats_free_list(tavu_word_stat* list);

// The full number of occurrences of an element of a list these functions
// made, which its 16-bit field caps at 65535. Requires: element comes from
// stats_get_tops or stats_get_words.
uint64_t stats_full_count(const tavu_word_stat* element);

}  // namespace tavu

#endif  // TAVU_STATS_STATS_H_
