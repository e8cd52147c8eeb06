// segment/driver.cc: the outer loop of tavu_get_result. It passes over
// blanks, returns line breaks and lone delimiters by themselves, cuts the
// next run of related characters (at most 127 of them) and hands the run to
// the segmenter that fits it.
#include "segment/driver.h"

#include "dict/char_width.h"
#include "segment/cjk_run.h"
#include "segment/latin_run.h"
#include "segment/token_sink.h"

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
    if (q >= len || is_blank(s[q]) || widths.width[s[q]] > 1) return piece;
    if (!is_alnum(s[q])) return 0;
  }
  return 0;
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
};

// Cuts the run that starts at start, a byte that is neither blank nor (with
// punctuation kept) a delimiter.
text_run cut_run(const segment_input& in, int start) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.text);
  const int len = in.text_len;
  const char_width_table& widths = *in.widths;

  text_run run{RUN_OTHER, 0, 1, false, false, false};
  int step = widths.width[s[start]];
  if (step > 1) {
    run.kind = RUN_MULTI_BYTE;
  } else if (is_alnum(s[start])) {
    run.kind = RUN_ALNUM;
  }
  int pos = start + step;

  while (pos < len) {
    unsigned char b = s[pos];
    if (is_blank(b) || is_delimiter(b)) break;
    step = widths.width[b];
    bool joins = true;
    switch (run.kind) {
      case RUN_OTHER:
        joins = step == 1;
        break;
      case RUN_ALNUM:
        if (step > 1) {
          // One or two letters or digits before a multi-byte character
          // belong to it (a model name, a unit), more stand on their own.
          joins = run.count <= 2;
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
    if (++run.count > RUN_MAX_CHARS) break;
    pos += step;
  }

  run.end = pos;
  if (run.end > len) {
    // The last character that joined runs past text_len: leave it out, and
    // never read its missing bytes.
    run.end -= step;
    run.cut_off = true;
  }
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

}  // namespace

tavu_token* driver_next_result(const segment_input& in, text_state* state) {
  if (in.text == nullptr) return nullptr;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.text);
  const int len = in.text_len;

  // A run without tokens (punctuation dropped, a run that could not be
  // completed) is passed over and the next one tried, in this loop rather
  // than by recursion, so long texts of dropped runs cost no stack.
  for (;;) {
    token_sink out{nullptr, nullptr, in.tokens};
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
      if (append_token(&out, start, 0.0f, 1, "un")) return out.head;
      continue;
    }
    if (start >= len) return nullptr;

    state->offset = start;
    if (is_delimiter(s[start]) && !(in.mode & MODE_IGNORE)) {
      state->offset = start + 1;
      if (append_token(&out, start, 0.0f, 1, "un")) return out.head;
      continue;
    }

    text_run run = cut_run(in, start);
    if (run.end <= start) {
      // The first character itself is cut off by the end of the text:
      // nothing more comes out of this text.
      return nullptr;
    }
    const int32_t word_end_before = state->word_end_cell;
    const run_context ctx{in, state, &out};
    if (!hand_over(ctx, start, run)) {
      // One rule for every kind of run: what cannot be completed is
      // dropped whole, and the duality state goes back to where it was.
      drop_tokens_after(&out, nullptr);
      state->word_end_cell = word_end_before;
      state->lone_cell = -1;
    }
    state->offset = run.cut_off ? len : run.end;
    if (out.head != nullptr) return out.head;
  }
}

}  // namespace tavu
