// segment/driver.cc: the outer loop of tavu_get_result. It passes over
// blanks, returns line breaks and lone delimiters by themselves, cuts the
// next run of related characters (at most 127 of them) and hands the run to
// the segmenter that fits it.
#include "segment/driver.h"

#include <cmath>
#include <cstdlib>

#include "api/handle.h"
#include "dict/char_width.h"
#include "segment/cjk_run.h"
#include "segment/latin_run.h"
#include "segment/token_block.h"

namespace tavu {
namespace {

// A run holds at most this many characters; the CJK engine sizes its
// count-by-count tables with the driver's count, so the bound matters.
constexpr int kMaxRunChars = 127;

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
text_run cut_run(const tavu_handle* h, int start) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(h->text);
  const int len = h->text_len;
  const char_width_table& widths = *h->char_widths;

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
    if (++run.count > kMaxRunChars) break;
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

// Hands a run from h->offset to run.end to its segmenter.
void hand_over(tavu_handle* h, const text_run& run) {
  const int n = run.end - h->offset;
  if (run.kind == RUN_MULTI_BYTE) {
    segment_cjk_run(h, run.end, run.count);
  } else if (run.kind == RUN_ALNUM && n <= kMaxShortAlnum) {
    if (run.letter_pair && run.digit_pair) {
      // Both letters and digits come in groups ("abc123"): the groups are
      // the words, there is no token for the whole.
      split_alnum_pieces(h, h->offset, n);
    } else {
      append_token(h, h->offset, latin_weight(n), n, "en");
      if ((h->mode & SPLIT_PAIRS) && n > 2) split_alnum_pieces(h, h->offset, n);
    }
  } else {
    segment_latin_run(h, run.end);
  }
}

}  // namespace

float latin_weight(int n) {
  return static_cast<float>(std::log(static_cast<double>(n)) * 2.5);
}

bool append_token(tavu_handle* h, int pos, float weight, int len,
                  const char* attr) {
  tavu_token* t = token_block_take(&h->tokens);
  if (t == nullptr) return false;
  t->byte_pos = pos;
  t->idf = weight;
  t->byte_len = static_cast<uint8_t>(len);
  t->attr[0] = t->attr[1] = t->attr[2] = '\0';
  if (attr != nullptr && attr[0] != '\0') {
    t->attr[0] = attr[0];
    t->attr[1] = attr[1];
  }
  t->next = nullptr;
  if (h->res_tail == nullptr) {
    h->res_head = t;
  } else {
    h->res_tail->next = t;
  }
  h->res_tail = t;
  return true;
}

tavu_token* driver_next_result(tavu_handle* h) {
  if (h->text == nullptr) return nullptr;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(h->text);
  const int len = h->text_len;

  // A run without tokens (punctuation dropped, a token that could not be
  // allocated) is passed over and the next one tried, in this loop rather
  // than by recursion, so long texts of dropped runs cost no stack.
  for (;;) {
    h->res_head = nullptr;
    h->res_tail = nullptr;
    int start = h->offset;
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
      h->offset = start + 1;
      append_token(h, start, 0.0f, 1, "un");
      if (h->res_head != nullptr) return h->res_head;
      continue;
    }
    if (start >= len) return nullptr;

    h->offset = start;
    if (is_delimiter(s[start]) && !(h->mode & MODE_IGNORE)) {
      h->offset = start + 1;
      append_token(h, start, 0.0f, 1, "un");
      if (h->res_head != nullptr) return h->res_head;
      continue;
    }

    text_run run = cut_run(h, start);
    if (run.end <= start) {
      // The first character itself is cut off by the end of the text:
      // nothing more comes out of this text.
      return nullptr;
    }
    hand_over(h, run);
    h->offset = run.cut_off ? len : run.end;
    if (h->res_head != nullptr) return h->res_head;
  }
}

void token_list_free(tavu_token* list) { token_block_free_list(list); }

int driver_fill_tokens(tavu_handle* h, int32_t* byte_pos, int32_t* byte_len,
                       float* idf, char* attr, int cap) {
  int n = 0;
  while (n < cap) {
    tavu_token* list = h->pending;
    h->pending = nullptr;
    if (list == nullptr) list = driver_next_result(h);
    if (list == nullptr) break;
    tavu_token* t = list;
    for (; t != nullptr && n < cap; t = t->next, ++n) {
      if (byte_pos != nullptr) byte_pos[n] = t->byte_pos;
      if (byte_len != nullptr) byte_len[n] = t->byte_len;
      if (idf != nullptr) idf[n] = t->idf;
      if (attr != nullptr) {
        attr[2 * n] = t->attr[0];
        attr[2 * n + 1] = t->attr[1];
      }
    }
    if (t != nullptr) {
      // The rest of the run waits for the next call; the copied head goes.
      tavu_token* rest = list;
      while (rest->next != t) rest = rest->next;
      rest->next = nullptr;
      h->pending = t;
    }
    token_list_free(list);
  }
  return n;
}

}  // namespace tavu
