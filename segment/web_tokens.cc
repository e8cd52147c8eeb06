// SPDX-License-Identifier: MIT
// segment/web_tokens.cc: the web tokens of a text as the driver meets them.
#include "segment/web_tokens.h"

#include <cassert>

#include "base/char_width.h"
#include "rules/rule_set.h"
#include "segment/latin_run.h"
#include "segment/token_sink.h"
#include "tavu.h"

namespace tavu {
namespace {

web_text web_text_of(const segment_input& in) {
  return {reinterpret_cast<const unsigned char*>(in.text), in.text_len,
          in.widths->width, in.widths->trail,
          static_cast<web_charset>(in.charset)};
}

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

// The first character after start and before shape.end where a web token
// starts, or shape.end: the run ends there, and the token comes next.
int first_web_start(const segment_input& in, const web_text& t, int start,
                    const web_run_shape& shape) {
  // A run of letters and digits alone holds no other start: inside a word
  // only marks and emoji start, and neither is in it.
  if (shape.alnum_only) return shape.end;
  const unsigned char* may = web_start_bytes(t.charset);
  const unsigned char* s = t.s;
  int w = char_width_at(*in.widths, s, start, t.len);
  bool prev_alnum = w == 1 && is_alnum(t.s[start]);
  for (int pos = start + w; pos < shape.end; pos += w) {
    const unsigned char b = t.s[pos];
    w = char_width_at(*in.widths, s, pos, t.len);
    const bool alnum = w == 1 && is_alnum(b);
    // Inside a word only a keycap (a digit and multi-byte marks) starts.
    const bool inside_word =
        prev_alnum && alnum &&
        !(is_digit(b) && pos + 1 < t.len && t.s[pos + 1] >= 0x80);
    if (may[b] && !inside_word &&
        web_token_at(t, pos, prev_alnum).kind != WEB_NONE) {
      return pos;
    }
    prev_alnum = alnum;
  }
  return shape.end;
}

// Whether a web token may start at the start of the run at all: a short
// word that no ':' follows is never the start of one.
bool web_may_open(const segment_input& in, const web_run_shape& shape) {
  if (!shape.short_word) return true;
  return shape.end < in.text_len && in.text[shape.end] == ':';
}

}  // namespace

web_answer web_scan_run(const segment_input& in, const text_state& state,
                        int start, const web_run_shape& shape) {
  assert((in.options & RULE_OPTION_WEB) != 0);
  assert(start < shape.end);
  const web_text t = web_text_of(in);
  web_token w{WEB_NONE, 0};
  if (state.word_cut_end == start) {
    // The rest of a word cut at the longest token: a word again.
    w = web_token_at(t, start, false);
    if (w.kind != WEB_LONG_WORD && w.kind != WEB_ALNUM) w = {WEB_NONE, 0};
  } else if (web_may_open(in, shape) && web_may_start(t, t.s[start])) {
    w = web_token_at(t, start, state.alnum_end == start);
  }
  const int limit =
      w.kind == WEB_NONE ? first_web_start(in, t, start, shape) : shape.end;
  return {w, limit};
}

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
