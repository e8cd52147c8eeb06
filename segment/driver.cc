// SPDX-License-Identifier: MIT
// segment/driver.cc: the outer loop of tavu_get_result. It passes over
// blanks, returns line breaks and lone delimiters by themselves, cuts the
// next run of related characters (at most 127 of them) and hands the run to
// the segmenter that fits it.
#include "segment/driver.h"

#include "base/char_width.h"
#include "base/status.h"
#include "rules/rule_query.h"
#include "rules/rule_set.h"
#include "segment/cjk_run.h"
#include "segment/latin_run.h"
#include "segment/token_sink.h"
#include "segment/web_tokens.h"
#include "segment/word_matrix.h"

namespace tavu {
namespace {

// Short pure letter/digit runs become tokens here; longer ones go to the
// Latin-run segmenter, which cuts them at 33 bytes.
constexpr int kMaxShortAlnum = 32;

enum run_kind { RUN_MULTI_BYTE, RUN_ALNUM, RUN_OTHER };

bool is_blank(unsigned char b) { return b <= 0x20; }
bool is_line_break(unsigned char b) { return b == 0x0A || b == 0x0D; }

bool is_delimiter(unsigned char b) {
  switch (b) {
    case '"':
    case '(':
    case ')':
    case ':':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// Length of the letter/digit piece at pos that may sit inside a multi-byte
// run (1 or 2), or 0 when it may not: the piece has to be closed by the end
// of the text, a blank or the first byte of a multi-byte character, and a
// third letter or digit, or any other byte, keeps it out.
int embedded_piece_length(const unsigned char* s, int len,
                          const char_width_table& widths, int pos) {
  for (int piece = 1; piece <= 2; ++piece) {
    int q = pos + piece;
    if (q >= len || is_blank(s[q]) || char_width_at(widths, s, q, len) > 1)
      return piece;
    if (!is_alnum(s[q])) return 0;
  }
  return 0;
}

// Whether the ASCII digits from start to pos go into the multi-byte run of
// the character of width bytes at pos: with the rule set's numbers option,
// when the character is a rule word that the digits' section may join
// ("1998" before 年), as a full-width number joins it.
bool digits_join_run(const segment_input& in, const unsigned char* s, int len,
                     int start, int pos, int width) {
  const rule_set* rules = in.rules;
  if (rules == nullptr || !(in.options & RULE_OPTION_NUMBERS) ||
      width > len - pos) {
    return false;
  }
  for (int i = start; i < pos; ++i) {
    if (!is_digit(s[i])) return false;
  }
  const char* text = reinterpret_cast<const char*>(s);
  const rule_section* digits = rule_section_of_word(rules, text + start, 1);
  return digits != nullptr &&
         rule_section_of_word(rules, text + pos, width) != nullptr &&
         rule_neighbour_allowed(rules, digits, text + pos, width) == 1;
}

// A run cut out of the text: its kind, where it ends, how many characters
// it holds, and whether its last character was cut off by the end of the
// text (and left out).
struct text_run {
  run_kind kind;
  int end;
  int count;
  bool cut_off;
  bool letter_pair;  // some letter directly follows a letter
  bool digit_pair;   // some digit directly follows a digit
  bool ends_alnum;   // its last character is an ASCII letter or digit
};

// What the walk of a run records while it cuts a multi-byte run, so that
// nothing walks the run again: its cells (as segment_cjk_cells takes
// them), and under the web switch the first web-token start inside it.
struct run_scan {
  const bool web;
  const web_text t;
  const unsigned char* const may;  // web_start_bytes of the charset
  cell_span cells[RUN_MAX_CELLS];
  int cell_count = 0;
  // The first character inside the run where a web token starts, or -1.
  // When the run was multi-byte there already, the walk ended the run
  // before the character, or before the letter/digit piece holding it,
  // as a cut with that limit would have.
  int web_start = -1;

  explicit run_scan(const segment_input& in)
      : web((in.options & RULE_OPTION_WEB) != 0),
        t(web_text_of(in)),
        may(web_start_bytes(t.charset)) {}

  // Whether a web token starts at pos, a character of w bytes inside the
  // run: the first such start is remembered.
  bool web_starts(int pos, int w, bool prev_alnum) {
    if (!web || web_start >= 0) return false;
    if (!web_starts_inside(t, may, pos, w, prev_alnum)) return false;
    web_start = pos;
    return true;
  }

  // The letters and digits from pos up to end, inside a run, after a
  // character that was a letter or digit when prev_alnum.
  bool web_starts_in_bytes(int pos, int end, bool prev_alnum) {
    for (; pos < end; ++pos) {
      if (web_starts(pos, 1, prev_alnum)) return true;
      prev_alnum = true;
    }
    return false;
  }
};

// No byte starts a web token: the table of a walk without the web switch.
constexpr unsigned char kNoWebStarts[256] = {};

// The common steps of a multi-byte run, in a loop of their own: from pos,
// the whole multi-byte characters that end at limit at the latest and at
// which no web token starts (a mark that neither repeats nor may be an
// emoji among them), while the run has room for them; each counted in
// *count and recorded as a cell. Returns where they end, at the first
// character the general steps of cut_run decide (they would join these
// characters the same way).
inline int join_whole_characters(const char_width_table& widths,
                                 const unsigned char* s, int pos, int limit,
                                 int* count, run_scan* scan) {
  const unsigned char* may = scan->web ? scan->may : kNoWebStarts;
  int n = *count;
  int cell = scan->cell_count;
  while (pos < limit) {
    const unsigned char b = s[pos];
    const int w = widths.width[b];
    if (w <= 1 || w > limit - pos || n >= RUN_MAX_CHARS) break;
    // char_width_at's test of the trail bytes, for the usual widths.
    if (!widths.trail[s[pos + 1]]) break;
    if (w >= 3 && !widths.trail[s[pos + 2]]) break;
    if (w >= 4 && char_width_at(widths, s, pos, limit) != w) break;
    if (may[b] && web_multi_byte_may_start(scan->t, may, pos, w)) break;
    ++n;
    scan->cells[cell++] = {pos, pos + w};
    pos += w;
  }
  *count = n;
  scan->cell_count = cell;
  return pos;
}

// The common steps of a run of letters and digits, in a loop of their own:
// from pos, the ASCII letters and digits (bytes of width one) before limit,
// while the run has room for them; each counted in run->count, with its
// letter and digit pairs. Returns where they end, at the first byte the
// general steps of cut_run decide (they would join these bytes the same
// way).
inline int join_letters_and_digits(const char_width_table& widths,
                                   const unsigned char* s, int pos, int limit,
                                   text_run* run) {
  int n = run->count;
  while (pos < limit && n < RUN_MAX_CHARS) {
    const unsigned char b = s[pos];
    if (widths.width[b] != 1) break;
    if (is_letter(b)) {
      if (is_letter(s[pos - 1])) run->letter_pair = true;
    } else if (is_digit(b)) {
      if (is_digit(s[pos - 1])) run->digit_pair = true;
    } else {
      break;
    }
    ++n;
    ++pos;
  }
  run->count = n;
  return pos;
}

// Whether the character at pos, of *step bytes (as char_width_at gives
// them), joins the run cut from start: the run's kind and its letter and
// digit pairs follow the character, and in a multi-byte run a letter/digit
// piece is one step (*step widened to it). The letters and digits before
// the first multi-byte character of a run become its first cell.
bool step_joins(const segment_input& in, int start, int pos, int* step,
                text_run* run, run_scan* scan) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.text);
  const int len = in.text_len;
  const unsigned char b = s[pos];
  switch (run->kind) {
    case RUN_OTHER:
      return *step == 1;
    case RUN_ALNUM:
      if (*step > 1) {
        // One or two letters or digits before a multi-byte character
        // belong to it (a model name, a unit), more stand on their own
        // unless they are a number the rules join to it.
        if (run->count > 2 && !digits_join_run(in, s, len, start, pos, *step)) {
          return false;
        }
        // The cell holds whatever becomes of the character.
        run->kind = RUN_MULTI_BYTE;
        scan->cells[scan->cell_count++] = {start, pos};
        scan->web_starts_in_bytes(start + 1, pos, is_alnum(s[start]));
      } else if (is_letter(b)) {
        if (is_letter(s[pos - 1])) run->letter_pair = true;
      } else if (is_digit(b)) {
        if (is_digit(s[pos - 1])) run->digit_pair = true;
      } else {
        run->kind = RUN_OTHER;
      }
      return true;
    case RUN_MULTI_BYTE:
      if (*step > 1) return true;
      if (!is_alnum(b)) return false;
      *step = embedded_piece_length(s, len, *in.widths, pos);
      return *step > 0;
  }
  return false;
}

// Records the step of a multi-byte run at pos, of step bytes, after a
// letter or digit when last_alnum: a cell, unless a web token starts in it
// and the run was multi-byte before it (was_multi_byte): then the run ends
// before the step, as a cut ending at the web token would end it, and true
// comes back.
bool ends_at_web_start(const char_width_table& widths, const unsigned char* s,
                       int pos, int step, bool last_alnum, bool was_multi_byte,
                       run_scan* scan) {
  const bool web = step == 1 || widths.width[s[pos]] == 1
                       ? scan->web_starts_in_bytes(pos, pos + step, last_alnum)
                       : scan->web_starts(pos, step, last_alnum);
  if (web && was_multi_byte) return true;
  scan->cells[scan->cell_count++] = {pos, pos + step};
  return false;
}

// Cuts the run that starts at start, a byte that is neither blank nor (with
// punctuation kept) a delimiter, ending it at limit at the latest (where a
// web token starts; the text's length otherwise). A multi-byte run's cells
// and web starts are recorded in scan on the way.
text_run cut_run(const segment_input& in, int start, int limit,
                 run_scan* scan) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.text);
  const int len = in.text_len;
  const char_width_table& widths = *in.widths;

  text_run run{RUN_OTHER, start, 1, false, false, false, false};
  // Widths by char_width_at: a lead byte whose later bytes cannot continue
  // it (E4 B8 00) is a byte of its own. Positions are compared with what is
  // left of the text, never added past it, so a text of INT_MAX bytes
  // cannot overflow them.
  int step = char_width_at(widths, s, start, len);
  if (step > len - start) {
    // The first character itself is cut off by the end of the text.
    run.cut_off = true;
    return run;
  }
  // The last character that joined: one byte (or an embedded letter/digit
  // piece) and a letter or digit.
  bool last_alnum = step == 1 && is_alnum(s[start]);
  if (step > 1) {
    run.kind = RUN_MULTI_BYTE;
    scan->cells[scan->cell_count++] = {start, start + step};
  } else if (is_alnum(s[start])) {
    run.kind = RUN_ALNUM;
  }
  int pos = start + step;

  while (pos < limit) {
    if (run.kind == RUN_MULTI_BYTE) {
      const int joined =
          join_whole_characters(widths, s, pos, limit, &run.count, scan);
      if (joined != pos) {
        last_alnum = false;
        pos = joined;
        if (pos >= limit) break;
      }
    } else if (run.kind == RUN_ALNUM) {
      const int joined = join_letters_and_digits(widths, s, pos, limit, &run);
      if (joined != pos) {
        last_alnum = true;
        pos = joined;
        if (pos >= limit) break;
      }
    }
    const unsigned char b = s[pos];
    if (is_blank(b) || is_delimiter(b)) break;
    step = char_width_at(widths, s, pos, len);
    const bool was_multi_byte = run.kind == RUN_MULTI_BYTE;
    if (!step_joins(in, start, pos, &step, &run, scan)) break;
    if (step > limit - pos && limit < len) break;  // a web token starts inside
    if (++run.count > RUN_MAX_CHARS) break;
    if (step > len - pos) {
      // The last character that joined runs past text_len: leave it out, and
      // never read its missing bytes.
      run.cut_off = true;
      break;
    }
    if (run.kind == RUN_MULTI_BYTE &&
        ends_at_web_start(widths, s, pos, step, last_alnum, was_multi_byte,
                          scan)) {
      --run.count;
      break;
    }
    last_alnum = (step <= 2 && is_alnum(b)) &&
                 (run.kind != RUN_MULTI_BYTE || widths.width[b] == 1);
    pos += step;
  }
  run.ends_alnum = last_alnum;
  run.end = pos;
  return run;
}

// Hands the run from start to run.end to its segmenter: false when it
// could not be completed.
bool hand_over(const run_context& ctx, int start, const text_run& run,
               const run_scan& scan) {
  const int n = run.end - start;
  if (run.kind == RUN_MULTI_BYTE) {
    return segment_cjk_cells(ctx, scan.cells, scan.cell_count);
  }
  if (run.kind != RUN_ALNUM || n > kMaxShortAlnum) {
    return segment_latin_run(ctx, start, run.end);
  }
  if (run.letter_pair && run.digit_pair) {
    // Both letters and digits come in groups ("abc123"): the groups are
    // the words, there is no token for the whole.
    return split_alnum_pieces(ctx, start, n);
  }
  if (!append_token(ctx.out, start, latin_weight(n), n, "en")) return false;
  if ((ctx.in.mode & SPLIT_PAIRS) && n > 2) {
    return split_alnum_pieces(ctx, start, n);
  }
  return true;
}

// The run as the web scan sees it.
web_run_shape shape_of(int start, const text_run& run) {
  const bool alnum_only = run.kind == RUN_ALNUM;
  const bool short_word = alnum_only && run.end - start <= kMaxShortAlnum &&
                          !(run.letter_pair && run.digit_pair);
  return {run.end, alnum_only, short_word};
}

// Web text: what the web scan says of the run cut at start. A token that
// starts there is kept whole; one that starts inside the run ends the run
// before it (the walk of a multi-byte run found that start already, and
// ended the run there when it could); a special term of the rules stays
// whole as it is (no token, limit run.end).
web_answer web_answer_for(const segment_input& in, const text_state& state,
                          int start, const text_run& run,
                          const run_scan& scan) {
  const web_run_shape shape = shape_of(start, run);
  web_answer web{web_token_at_run_start(in, state, start, shape), run.end};
  if (web.token.kind == WEB_NONE) {
    if (run.kind != RUN_MULTI_BYTE) {
      web.limit = first_web_start(in, scan.t, start, shape);
    } else if (scan.web_start >= 0) {
      web.limit = scan.web_start;
    }
  }
  if ((web.token.kind != WEB_NONE || web.limit < run.end) &&
      run.kind == RUN_OTHER &&
      latin_special_term(in.rules, scan.t.s + start, run.end - start)) {
    return {{WEB_NONE, 0}, run.end};
  }
  return web;
}

// A run whose tokens could not all be allocated is left out of the
// result; the status says which.
void note_dropped(const segment_input& in, int start, int len) {
  status_set(in.report, TAVU_STATUS_INCOMPLETE,
             "out of memory: the %d bytes at byte %d were left out of the "
             "result",
             len, start);
}

// What one step of the driver came to: tokens added to the sink, none (the
// next step goes on), or the end of the text.
enum step_outcome { STEP_TOKENS, STEP_NONE, STEP_END };

// A line break or delimiter at pos, a token of its own.
step_outcome lone_token(const segment_input& in, token_sink* out, int pos) {
  if (append_token(out, pos, 0.0f, 1, "un")) return STEP_TOKENS;
  note_dropped(in, pos, 1);
  return STEP_NONE;
}

// The run that starts at start, a byte that is neither blank nor (with
// punctuation kept) a delimiter, cut and segmented into out; state moves
// past it.
step_outcome segment_run(const segment_input& in, text_state* state,
                         token_sink* out, int start) {
  const token_mark mark = token_sink_mark(out);
  run_scan scan(in);
  text_run run = cut_run(in, start, in.text_len, &scan);
  if (run.end <= start) {
    // The first character itself is cut off by the end of the text:
    // nothing more comes out of this text.
    return STEP_END;
  }
  const run_context ctx{in, state, out};
  if (in.options & RULE_OPTION_WEB) {
    const web_answer web = web_answer_for(in, *state, start, run, scan);
    if (web.token.kind != WEB_NONE) {
      if (!segment_web_token(ctx, start, web.token)) {
        token_sink_drop_to(out, mark);
        note_dropped(in, start, web.token.len);
      }
      return token_sink_grew(out, mark) ? STEP_TOKENS : STEP_NONE;
    }
    if (web.limit < run.end) {
      scan.cell_count = 0;
      scan.web_start = -1;
      run = cut_run(in, start, web.limit, &scan);
    }
  }
  const int32_t word_end_before = state->word_end_cell;
  if (!hand_over(ctx, start, run, scan)) {
    // One rule for every kind of run: what cannot be completed is
    // dropped whole, and the duality state goes back to where it was.
    token_sink_drop_to(out, mark);
    note_dropped(in, start, run.end - start);
    state->word_end_cell = word_end_before;
    state->lone_cell = -1;
  }
  state->offset = run.cut_off ? in.text_len : run.end;
  state->alnum_end = run.ends_alnum && !run.cut_off ? run.end : -1;
  return token_sink_grew(out, mark) ? STEP_TOKENS : STEP_NONE;
}

// The blanks from state->offset passed over, then a line break or (with
// punctuation kept) a delimiter as a token of its own, or the next run.
step_outcome driver_step(const segment_input& in, text_state* state,
                         token_sink* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.text);
  const int len = in.text_len;
  int start = state->offset;
  if (start < 0) start = 0;
  while (start < len && is_blank(s[start])) {
    if (is_line_break(s[start])) {
      // Returned whatever the mode; the other blanks are passed over.
      state->offset = start + 1;
      return lone_token(in, out, start);
    }
    ++start;
  }
  if (start >= len) return STEP_END;
  state->offset = start;
  if (is_delimiter(s[start]) && !(in.mode & MODE_IGNORE)) {
    state->offset = start + 1;
    return lone_token(in, out, start);
  }
  return segment_run(in, state, out, start);
}

}  // namespace

bool driver_next_run(const segment_input& in, text_state* state,
                     token_sink* out) {
  if (in.text == nullptr) return false;
  // A step without tokens (punctuation dropped, a run that could not be
  // completed) is passed over and the next one tried, in this loop rather
  // than by recursion, so long texts of dropped runs cost no stack.
  for (;;) {
    const step_outcome o = driver_step(in, state, out);
    if (o != STEP_NONE) return o == STEP_TOKENS;
  }
}

tavu_token* driver_next_result(const segment_input& in, text_state* state) {
  token_sink out{nullptr, nullptr, in.tokens};
  return driver_next_run(in, state, &out) ? out.head : nullptr;
}

}  // namespace tavu
