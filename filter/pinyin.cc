// SPDX-License-Identifier: MIT
// filter/pinyin.cc: pinyin readings of words.
#include "filter/pinyin.h"

#include <cstring>

#include "filter/char_tables.h"
#include "filter/filter_input.h"
#include "filter/search_list.h"

namespace tavu {
namespace {

// Adds romanised readings beside words written in CJK characters. The filter copies every token,
// then for suitable words of a UTF-8 document has pinyin_of_word look up each character's
// syllables, spell a limited number of distinct readings and pass each to a callback that adds it
// to the list. The readings lie in a local buffer of pinyin_of_word, so a visitor must not keep
// the view after it returns.
constexpr int kMaxWordChars = 64;
constexpr int kReadingsPerChar = 3;

struct word_readings {
  const char* syl[kMaxWordChars][kReadingsPerChar];
  int count[kMaxWordChars];
  int chars = 0;
};

bool read_word(std::string_view word, word_readings* r) {
  const int len = static_cast<int>(word.size());
  for (int a = 0; a < len;) {
    int n;
    int32_t cp = utf8_decode(word.data() + a, len - a, &n);
    // An undecodable byte or a character beyond kMaxWordChars fails the whole word; it is not read
    // in part.
    if (cp < 0 || r->chars == kMaxWordChars) return false;
    int k = pinyin_readings(cp, r->syl[r->chars], kReadingsPerChar);
    if (k == 0) {
      // A traditional character without a reading of its own reads as
      // its simplified form.
      k = pinyin_readings(fold_char(cp), r->syl[r->chars], kReadingsPerChar);
    }
    if (k == 0) return false;
    r->count[r->chars++] = k;
    a += n;
  }
  return r->chars > 0;
}

// The reading that takes choice[c] of each character c.
bool spell(const word_readings& r, const int* choice, bool initials,
           char* out, int* len) {
  int o = 0;
  for (int c = 0; c < r.chars; ++c) {
    const char* s = r.syl[c][choice[c]];
    // An initial is one letter, so "zhong" gives "z" and not "zh".
    int n = initials ? 1 : static_cast<int>(std::strlen(s));
    if (o + n > SEARCH_TOKEN_MAX) return false;
    std::memcpy(out + o, s, static_cast<size_t>(n));
    o += n;
  }
  *len = o;
  return true;
}

}  // namespace

bool pinyin_of_word(std::string_view word, bool initials,
                    void (*visit)(void* ctx, std::string_view reading),
                    void* ctx) {
  word_readings r;
  if (word.empty() || !read_word(word, &r)) return false;
  char found[PINYIN_MAX_READINGS][SEARCH_TOKEN_MAX];
  int found_len[PINYIN_MAX_READINGS];
  int found_count = 0;
  int choice[kMaxWordChars] = {0};
  // The main reading, then each character's other readings in turn, the
  // others keeping their main one.
  for (int c = -1; c < r.chars && found_count < PINYIN_MAX_READINGS; ++c) {
    // The pass with c = -1 runs once for the main reading; later passes start at k = 1 because 0
    // was that reading. Characters with 2, 1 and 3 syllables give 1 + 1 + 0 + 2 = 4 spellings, not
    // the 6 of all combinations.
    for (int k = c < 0 ? 0 : 1;
         k < (c < 0 ? 1 : r.count[c]) && found_count < PINYIN_MAX_READINGS;
         ++k) {
      if (c >= 0) choice[c] = k;
      int len;
      bool ok = spell(r, choice, initials, found[found_count], &len);
      // Back to the main syllable, so that the next spelling differs from the main one in a single
      // character.
      if (c >= 0) choice[c] = 0;
      if (!ok) {
        // Without a main reading the word has none, but another reading that is too long is just
        // passed over.
        if (c < 0) return false;
        continue;
      }
      // Different syllables can share a first letter, so initials often repeat. The new spelling
      // already lies in slot found_count and is kept only when the count moves past it.
      bool again = false;
      for (int f = 0; f < found_count; ++f) {
        if (found_len[f] == len &&
            std::memcmp(found[f], found[found_count], len) == 0) {
          again = true;
        }
      }
      if (!again) found_len[found_count++] = len;
    }
  }
  for (int f = 0; f < found_count; ++f) {
    visit(ctx, std::string_view(found[f], static_cast<size_t>(found_len[f])));
  }
  return true;
}

namespace {

struct adder {
  search_list* out;
  search_token proto;
  bool ok = true;
};

void add_reading(void* ctx, std::string_view reading) {
  adder* a = static_cast<adder*>(ctx);
  // The visitor cannot stop the loop, so after a failed add ok stays false and the remaining
  // readings are ignored.
  if (a->ok) a->ok = search_list_put(a->out, a->proto, reading);
}

bool all_cjk(std::string_view s) {
  const int len = static_cast<int>(s.size());
  for (int a = 0; a < len;) {
    int n;
    int32_t cp = utf8_decode(s.data() + a, len - a, &n);
    // An undecodable byte gives -1, which is in no CJK range, so it is refused here as well.
    if (!is_cjk_char(cp)) return false;
    a += n;
  }
  return len > 0;
}

bool has_two_chars(std::string_view s) {
  int n;
  utf8_decode(s.data(), static_cast<int>(s.size()), &n);
  return static_cast<int>(s.size()) > n;
}

}  // namespace

bool filter_pinyin(const filter_input& in, const search_list& src,
                   search_list* out) {
  const bool want[2] = {(in.options & SEARCH_PINYIN) != 0,
                        (in.options & SEARCH_INITIALS) != 0};
  for (int i = 0; i < src.count; ++i) {
    const search_token& t = src.items[i];
    std::string_view s = search_text(src, i);
    if (!search_list_put(out, t, s)) return false;
    if (in.query || !in.utf8) continue;
    // Tokens of other kinds, such as parts and folded forms, are copied but get no readings.
    if (t.kind != KIND_SEGMENT && t.kind != KIND_SUB_WORD) continue;
    // A word of one character reads as a syllable that most texts hold:
    // no search for it finds anything in particular.
    if (!all_cjk(s) || !has_two_chars(s)) continue;
    for (int w = 0; w < 2; ++w) {
      if (!want[w]) continue;
      adder a{out, t};
      a.proto.kind = w == 0 ? KIND_PINYIN : KIND_INITIALS;
      a.proto.attr[0] = 'p';
      a.proto.attr[1] = w == 0 ? 'y' : 'i';
      a.proto.attr[2] = '\0';
      // The result is not needed: a word without a reading adds nothing and is no error. Only a.ok
      // tells of a failed add.
      pinyin_of_word(s, w == 1, add_reading, &a);
      if (!a.ok) return false;
    }
  }
  return true;
}

}  // namespace tavu
