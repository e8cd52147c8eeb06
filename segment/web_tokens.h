/* SPDX-License-Identifier: MIT */
// segment/web_tokens.h: the web tokens of a text (URLs, mentions, emoji...)
// as the driver meets them: whether one starts where a run starts or
// inside it, and the token put into the list. The scanner itself is
// segment/web_run.h.
#ifndef TAVU_SEGMENT_WEB_TOKENS_H_
#define TAVU_SEGMENT_WEB_TOKENS_H_

#include <cassert>

#include "base/char_width.h"
#include "rules/rule_set.h"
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

// What the web scan says of a run: the web token that starts where the
// run starts (kind WEB_NONE: none), else where the first one inside the
// run starts (the run's end when none does): the run then ends there.
struct web_answer {
  web_token token;
  int limit;
};

// The scan is asked once a run in the driver's loop: inline, so that it
// is compiled into that loop.

// The text of in as the scanner reads it.
inline web_text web_text_of(const segment_input& in) {
  return {reinterpret_cast<const unsigned char*>(in.text), in.text_len,
          in.widths->width, in.widths->trail,
          static_cast<web_charset>(in.charset)};
}

// Whether a web token starts at pos, a character of w bytes inside a run
// (not its first); prev_alnum: the character before is an ASCII letter or
// digit. may is web_start_bytes of the charset.
inline bool web_starts_inside(const web_text& t, const unsigned char* may,
                              int pos, int w, bool prev_alnum) {
  const unsigned char b = t.s[pos];
  if (!may[b]) return false;
  // A multi-byte character starts only a run of one mark or an emoji:
  // most often neither, told without the scan.
  if (w > 1) {
    return web_multi_byte_may_start(t, may, pos, w) &&
           web_token_at(t, pos, prev_alnum).kind != WEB_NONE;
  }
  const bool alnum = is_alnum(b);
  // Inside a word only a keycap (a digit and multi-byte marks) starts.
  const bool inside_word =
      prev_alnum && alnum &&
      !(is_digit(b) && pos + 1 < t.len && t.s[pos + 1] >= 0x80);
  return !inside_word && web_token_at(t, pos, prev_alnum).kind != WEB_NONE;
}

// The first character after start and before shape.end where a web token
// starts, or shape.end: the run ends there, and the token comes next.
inline int first_web_start(const segment_input& in, const web_text& t,
                           int start, const web_run_shape& shape) {
  // A run of letters and digits alone holds no other start: inside a word
  // only marks and emoji start, and neither is in it.
  if (shape.alnum_only) return shape.end;
  const unsigned char* may = web_start_bytes(t.charset);
  const unsigned char* s = t.s;
  int w = char_width_at(*in.widths, s, start, t.len);
  bool prev_alnum = w == 1 && is_alnum(t.s[start]);
  for (int pos = start + w; pos < shape.end; pos += w) {
    w = char_width_at(*in.widths, s, pos, t.len);
    if (web_starts_inside(t, may, pos, w, prev_alnum)) return pos;
    prev_alnum = w == 1 && is_alnum(t.s[pos]);
  }
  return shape.end;
}

namespace web_tokens_detail {

// Whether a web token may start at the start of the run at all: a short
// word that no ':' follows is never the start of one.
inline bool web_may_open(const segment_input& in, const web_run_shape& shape) {
  if (!shape.short_word) return true;
  return shape.end < in.text_len && in.text[shape.end] == ':';
}

}  // namespace web_tokens_detail

// The web token that starts where the run cut at start starts (kind
// WEB_NONE: none), with the text's state. Requires: the web switch is in
// force, start < shape.end.
inline web_token web_token_at_run_start(const segment_input& in,
                                        const text_state& state, int start,
                                        const web_run_shape& shape) {
  assert((in.options & RULE_OPTION_WEB) != 0);
  assert(start < shape.end);
  const web_text t = web_text_of(in);
  web_token w{WEB_NONE, 0};
  if (state.word_cut_end == start) {
    // The rest of a word cut at the longest token: a word again.
    w = web_token_at(t, start, false);
    if (w.kind != WEB_LONG_WORD && w.kind != WEB_ALNUM) w = {WEB_NONE, 0};
  } else if (web_tokens_detail::web_may_open(in, shape)) {
    const unsigned char* may = web_start_bytes(t.charset);
    if (may[t.s[start]]) {
      const int width = char_width_at(*in.widths, t.s, start, t.len);
      if (width < 2 || web_multi_byte_may_start(t, may, start, width))
        w = web_token_at(t, start, state.alnum_end == start);
    }
  }
  return w;
}

// Puts the web token w found at start into ctx.out (a run of marks only
// when punctuation is kept; a letter-digit word split into its pieces as
// the splitting mode asks) and moves ctx.state past it. False when a token
// could not be allocated.
[[nodiscard]] bool segment_web_token(const run_context& ctx, int start,
                                     web_token w);

}  // namespace tavu

#endif  // TAVU_SEGMENT_WEB_TOKENS_H_
