/* SPDX-License-Identifier: MIT */
// segment/web_tokens.h: the web tokens of a text (URLs, mentions, emoji...)
// as the driver meets them: whether one starts where a run starts or
// inside it, and the token put into the list. The scanner itself is
// segment/web_run.h.
#ifndef TAVU_SEGMENT_WEB_TOKENS_H_
#define TAVU_SEGMENT_WEB_TOKENS_H_

#include "segment/run_context.h"
#include "segment/web_run.h"

namespace tavu {

// What the driver knows of the run it cut at start, as the web scan needs
// it.
struct web_run_shape {
  int end;          // where the run ends
  bool alnum_only;  // the run is ASCII letters and digits alone
  // The run is a short word of letters or of digits (or one whose letters
  // and digits do not both come in groups), which the driver makes a token
  // of by itself.
  bool short_word;
};

// The web scan's answer for a run: the web token that starts where the run
// starts (kind WEB_NONE: none), else where the first one inside the run
// starts (shape.end when none does): the run then ends there.
struct web_answer {
  web_token token;
  int limit;
};

// Asks the web scan about the run cut at start, with the text's state.
// Requires: the web switch is in force, start < shape.end.
web_answer web_scan_run(const segment_input& in, const text_state& state,
                        int start, const web_run_shape& shape);

// Puts the web token w found at start into ctx.out (a run of marks only
// when punctuation is kept; a letter-digit word split into its pieces as
// the splitting mode asks) and moves ctx.state past it. False when a token
// could not be allocated.
[[nodiscard]] bool segment_web_token(const run_context& ctx, int start,
                                     web_token w);

}  // namespace tavu

#endif  // TAVU_SEGMENT_WEB_TOKENS_H_
