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
bool digits_join_run(const segment_input& in, const unsigned char* s,
                     int len, int start, int pos, int width) {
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

// Cuts the run that starts at start, a byte that is neither blank nor (with
// punctuation kept) a delimiter, ending it at limit at the latest (where a
// web token starts; the text's length otherwise).
text_run cut_run(const segment_input& in, int start, int limit) {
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
  } else if (is_alnum(s[start])) {
    run.kind = RUN_ALNUM;
  }
  int pos = start + step;

  while (pos < limit) {
    unsigned char b = s[pos];
    if (is_blank(b) || is_delimiter(b)) break;
    step = char_width_at(widths, s, pos, len);
    bool joins = true;
    switch (run.kind) {
      case RUN_OTHER:
        joins = step == 1;
        break;
      case RUN_ALNUM:
        if (step > 1) {
          // One or two letters or digits before a multi-byte character
          // belong to it (a model name, a unit), more stand on their own
          // unless they are a number the rules join to it.
          joins = run.count <= 2 ||
                  digits_join_run(in, s, len, start, pos, step);
          if (joins) run.kind = RUN_MULTI_BYTE;
        } else if (is_letter(b)) {
          if (is_letter(s[pos - 1])) run.letter_pair = true;
        } else if (is_digit(b)) {
          if (is_digit(s[pos - 1])) run.digit_pair = true;
        } else {
          run.kind = RUN_OTHER;
        }
        break;
      case RUN_MULTI_BYTE:
        if (step == 1) {
          if (is_alnum(b)) {
            step = embedded_piece_length(s, len, widths, pos);
            joins = step > 0;
          } else {
            joins = false;
          }
        }
        break;
    }
    if (!joins) break;
    if (step > limit - pos && limit < len) break;  // a web token starts inside
    if (++run.count > RUN_MAX_CHARS) break;
    if (step > len - pos) {
      // The last character that joined runs past text_len: leave it out, and
      // never read its missing bytes.
      run.cut_off = true;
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
bool hand_over(const run_context& ctx, int start, const text_run& run) {
  const int n = run.end - start;
  if (run.kind == RUN_MULTI_BYTE) {
    return segment_cjk_run(ctx, start, run.end, run.count);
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

// A run whose tokens could not all be allocated is left out of the
// result; the status says which.
void note_dropped(const segment_input& in, int start, int len) {
  status_set(in.report, TAVU_STATUS_INCOMPLETE,
             "out of memory: the %d bytes at byte %d were left out of the "
             "result",
             len, start);
}

}  // namespace

bool driver_next_run(const segment_input& in, text_state* state,
                     token_sink* out) {
  if (in.text == nullptr) return false;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.text);
  const int len = in.text_len;

  // A run without tokens (punctuation dropped, a run that could not be
  // completed) is passed over and the next one tried, in this loop rather
  // than by recursion, so long texts of dropped runs cost no stack.
  for (;;) {
    const token_mark mark = token_sink_mark(out);
    int start = state->offset;
    if (start < 0) start = 0;

    bool line_break = false;
    while (start < len && is_blank(s[start])) {
      if (is_line_break(s[start])) {
        line_break = true;
        break;
      }
      ++start;
    }
    if (line_break) {
      // Returned whatever the mode; the other blanks are passed over.
      state->offset = start + 1;
      if (append_token(out, start, 0.0f, 1, "un")) return true;
      note_dropped(in, start, 1);
      continue;
    }
    if (start >= len) return false;

    state->offset = start;
    if (is_delimiter(s[start]) && !(in.mode & MODE_IGNORE)) {
      state->offset = start + 1;
      if (append_token(out, start, 0.0f, 1, "un")) return true;
      note_dropped(in, start, 1);
      continue;
    }

    text_run run = cut_run(in, start, len);
    if (run.end <= start) {
      // The first character itself is cut off by the end of the text:
      // nothing more comes out of this text.
      return false;
    }
    const run_context ctx{in, state, out};
    if (in.options & RULE_OPTION_WEB) {
      // Web text: a token that starts here is kept whole; one that starts
      // inside the run ends the run before it. A special term of the rules
      // stays whole as it is.
      const web_answer web =
          web_scan_run(in, *state, start, shape_of(start, run));
      if ((web.token.kind != WEB_NONE || web.limit < run.end) &&
          !(run.kind == RUN_OTHER &&
            latin_special_term(in.rules, s + start, run.end - start))) {
        if (web.token.kind != WEB_NONE) {
          if (!segment_web_token(ctx, start, web.token)) {
            token_sink_drop_to(out, mark);
            note_dropped(in, start, web.token.len);
          }
          if (token_sink_grew(out, mark)) return true;
          continue;
        }
        run = cut_run(in, start, web.limit);
      }
    }
    const int32_t word_end_before = state->word_end_cell;
    if (!hand_over(ctx, start, run)) {
      // One rule for every kind of run: what cannot be completed is
      // dropped whole, and the duality state goes back to where it was.
      token_sink_drop_to(out, mark);
      note_dropped(in, start, run.end - start);
      state->word_end_cell = word_end_before;
      state->lone_cell = -1;
    }
    state->offset = run.cut_off ? len : run.end;
    state->alnum_end = run.ends_alnum && !run.cut_off ? run.end : -1;
    if (token_sink_grew(out, mark)) return true;
  }
}

tavu_token* driver_next_result(const segment_input& in, text_state* state) {
  token_sink out{nullptr, nullptr, in.tokens};
  return driver_next_run(in, state, &out) ? out.head : nullptr;
}

}  // namespace tavu
