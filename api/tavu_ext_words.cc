// SPDX-License-Identifier: MIT
// api/tavu_ext_words.cc: words changed at run time, kept in the handle's
// user layer (dict/user_words.h).
#include "tavu_ext.h"

#include <cmath>
#include <cstring>

#include "api/handle.h"
#include "base/char_width.h"
#include "dict/dict_stack.h"
#include "base/status.h"
#include "dict/user_words.h"
#include "segment/word_matrix.h"
#include "store/word_entry.h"
#include "store/xdb.h"

namespace {

// The word's length: len itself, or the zero-terminated length for a
// negative len; 0 when the word cannot be one (NULL, empty, too long).
int word_length(const char* word, int len) {
  if (word == nullptr) return 0;
  if (len < 0) {
    const size_t n = std::strlen(word);
    len = n > static_cast<size_t>(tavu::XDB_MAX_KEY) ? tavu::XDB_MAX_KEY + 1
                                                     : static_cast<int>(n);
  }
  return len > 0 && len <= tavu::XDB_MAX_KEY ? len : 0;
}

bool is_alnum_byte(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
         (b >= 'a' && b <= 'z');
}

// Whether the segmentation can ever give the word as one token: a run of
// multi-byte characters ends at a blank or a single byte that is not a
// letter or digit, and letters and digits join it only as pieces of one or
// two bytes (at its start, when a multi-byte character follows them, or
// between its characters). A word of letters and digits alone is a run of
// its own that the driver makes a token of without asking the
// dictionaries, as before; it is kept. Null when the word can be a token,
// else why not.
const char* why_never_a_token(const char* word, int len,
                              const tavu::char_width_table* widths) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(word);
  bool wide = false;
  for (int i = 0; i < len; ++i) {
    if (s[i] >= 0x80) wide = true;
  }
  if (!wide) {
    for (int i = 0; i < len; ++i) {
      if (!is_alnum_byte(s[i])) {
        return "a word of single-byte characters other than letters and "
               "digits is cut at its blanks and marks";
      }
    }
    return nullptr;
  }
  int piece = 0;
  for (int i = 0; i < len;) {
    // A lead byte that the next bytes do not continue (研 cut short by a
    // zero byte) stands alone in the text, so the word never comes whole.
    const int w = tavu::char_width_at(*widths, s, i, len);
    if (w != widths->width[s[i]] || w > len - i) {
      return "a character is cut short (a lead byte without the bytes that "
             "continue it, or a zero byte inside)";
    }
    if (w > 1) {
      piece = 0;
      i += w;
      continue;
    }
    if (!is_alnum_byte(s[i])) {
      return "a run of Chinese text ends at a blank or a mark (a space, a "
             "hyphen, an asterisk...)";
    }
    if (++piece > 2) {
      return "letters and digits join Chinese text only one or two at a "
             "time";
    }
    ++i;
  }
  return nullptr;
}

}  // namespace

int tavu_add_word(tavu_handle* h, const char* word, int len, float tf,
                  float idf, const char* attr) {
  len = word_length(word, len);
  if (h == nullptr) return -1;
  if (len == 0 || !std::isfinite(tf) || !std::isfinite(idf)) {
    tavu::status_set(&h->status, TAVU_STATUS_BAD_ARGUMENT,
                     len == 0 ? "tavu_add_word: the word is NULL, empty or "
                                "longer than 240 bytes"
                              : "tavu_add_word: tf or idf is not finite");
    return -1;
  }
  if (const char* why = why_never_a_token(word, len, h->char_widths)) {
    tavu::status_set(&h->status, TAVU_STATUS_BAD_ARGUMENT,
                     "tavu_add_word: \"%.*s\" can never be one token: %s "
                     "(the word is not added)",
                     len > 80 ? 80 : len, word, why);
    return -1;
  }
  char a[3] = {'@', 0, 0};
  if (attr != nullptr && attr[0] != '\0') {
    a[0] = attr[0];
    a[1] = attr[1];
  }
  // Remembered answers may be the word's or its prefixes'.
  tavu::run_scratch_forget_answers(h->scratch);
  if (!tavu::user_words_add(&h->dicts, word, len, tf, idf, a,
                            h->char_widths)) {
    tavu::status_set(&h->status, TAVU_STATUS_OUT_OF_MEMORY,
                     "tavu_add_word: out of memory (the word is unchanged)");
    return -1;
  }
  tavu::handle_log_word(h, true, word, len, tf, idf, a);
  return 0;
}

int tavu_del_word(tavu_handle* h, const char* word, int len) {
  len = word_length(word, len);
  if (h == nullptr) return -1;
  if (len == 0) {
    tavu::status_set(&h->status, TAVU_STATUS_BAD_ARGUMENT,
                     "tavu_del_word: the word is NULL, empty or longer than "
                     "240 bytes");
    return -1;
  }
  tavu::run_scratch_forget_answers(h->scratch);
  if (!tavu::user_words_delete(&h->dicts, word, len)) {
    tavu::status_set(&h->status, TAVU_STATUS_OUT_OF_MEMORY,
                     "tavu_del_word: out of memory (the word is unchanged)");
    return -1;
  }
  const char none[3] = {0, 0, 0};
  tavu::handle_log_word(h, false, word, len, 0, 0, none);
  return 0;
}

int tavu_find_word(tavu_handle* h, const char* word, int len, float* tf,
                   float* idf, char* attr) {
  len = word_length(word, len);
  if (h == nullptr || len == 0) return -1;
  tavu::word_entry e;
  if (!tavu::dict_stack_find(h->dicts, word, len, &e) ||
      !(e.flags & tavu::ENTRY_IS_WORD)) {
    return 0;
  }
  if (tf != nullptr) *tf = e.tf;
  if (idf != nullptr) *idf = e.idf;
  if (attr != nullptr) {
    attr[0] = e.attr[0];
    attr[1] = e.attr[0] != '\0' ? e.attr[1] : '\0';
    attr[2] = '\0';
  }
  return 1;
}
