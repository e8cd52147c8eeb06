/* SPDX-License-Identifier: MIT */
// segment/driver.h: the outer loop that cuts a text into runs and hands
// each run to the segmenter that fits it.
#ifndef TAVU_SEGMENT_DRIVER_H_
#define TAVU_SEGMENT_DRIVER_H_

#include "segment/run_context.h"
#include "tavu.h"

namespace tavu {

struct token_sink;

// The tokens of the next run of in's text from state->offset, as a new list
// owned by the caller, or null when the text holds no more tokens; state
// moves past the run. A run that cannot be completed (memory ran out) is
// dropped whole, leaving the duality state as it was, and the next one is
// tried.
tavu_token* driver_next_result(const segment_input& in, text_state* state);

// Appends the tokens of the next run of in's text from state->offset that
// has any to out, as driver_next_result makes them; false when the text
// holds no more tokens. state moves past the run.
bool driver_next_run(const segment_input& in, text_state* state,
                     token_sink* out);

}  // namespace tavu

#endif  // TAVU_SEGMENT_DRIVER_H_
