// SPDX-License-Identifier: MIT
// segment/web_tokens.cc: the web tokens of a text as the driver meets them.
#include "segment/web_tokens.h"

#include "base/char_width.h"
#include "segment/latin_run.h"
#include "segment/token_sink.h"
#include "tavu.h"

namespace tavu {
namespace {

// Whether the last character of the len bytes at start is an ASCII letter
// or digit (a trail byte that looks like one is not).
bool ends_in_alnum(const segment_input& in, int start, int len) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.text);
  int last = start;
  for (int p = start; p < start + len;
       p += char_width_at(*in.widths, s, p, start + len)) {
    last = p;
  }
  return last == start + len - 1 && is_alnum(s[last]);
}

}  // namespace

bool segment_web_token(const run_context& ctx, int start, web_token w) {
  text_state* state = ctx.state;
  state->offset = start + w.len;
  state->alnum_end = ends_in_alnum(ctx.in, start, w.len) ? start + w.len : -1;
  state->word_cut_end =
      (w.kind == WEB_LONG_WORD || w.kind == WEB_ALNUM) && w.len == kWebTokenMax
          ? start + w.len
          : -1;
  if (w.kind == WEB_PUNCT_RUN) {
    if (ctx.in.mode & MODE_IGNORE) return true;
    return append_token(ctx.out, start, 0.0f, w.len, web_kind_attr(w.kind));
  }
  if (!append_token(ctx.out, start, latin_weight(w.len), w.len,
                    web_kind_attr(w.kind))) {
    return false;
  }
  if (w.kind == WEB_ALNUM && (ctx.in.mode & SPLIT_PAIRS)) {
    return split_alnum_pieces(ctx, start, w.len);
  }
  return true;
}

}  // namespace tavu
