// SPDX-License-Identifier: MIT
// filter/parts.cc: parts of the tokens no dictionary holds.
#include "filter/parts.h"

#include "base/char_width.h"
#include "dict/dict_stack.h"
#include "filter/char_tables.h"
#include "filter/filter_input.h"
#include "filter/search_list.h"
#include "rules/rule_query.h"
#include "rules/rule_set.h"
#include "store/word_entry.h"

namespace tavu {
namespace {

// Adds parts of tokens to the list in one pass over src. Each token is copied first; a segment is
// then walked into characters and their kinds. A token of digits looks ahead to its neighbour,
// while a longer token is cut where the kind changes or where the rules know a prefix or suffix. A
// part starts as a copy of its token and so keeps its position. A failed add returns false through
// every level and ends the pass.
constexpr int kMaxChars = 128;  // a token holds at most 255 bytes

// A token's characters: their offsets in it and kinds. A decimal point or
// thousands separator between digits counts as a digit.
struct char_walk {
  // One slot more than there are characters: start[count] is the end offset, so character c spans
  // start[c] to start[c + 1], the last one included.
  int start[kMaxChars + 1];
  char_kind kind[kMaxChars];
  int count = 0;
};

void walk(const filter_input& in, std::string_view s, char_walk* w) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data());
  const int len = static_cast<int>(s.size());
  int i = 0;
  while (i < len && w->count < kMaxChars) {
    int n = in.widths->width[u[i]];
    // A width below 1 would leave i where it is and repeat the same byte.
    if (n < 1) n = 1;
    // A character cut off by the end of s is shortened, so kind_of_char reads nothing beyond it.
    if (i + n > len) n = len - i;
    w->start[w->count] = i;
    w->kind[w->count] = kind_of_char(s.data() + i, n, in.utf8);
    ++w->count;
    i += n;
  }
  w->start[w->count] = i;
  // In 3.14 the point has a digit on both sides and becomes one, leaving a single run. The first
  // and last characters are not looked at, so the point of "3." stays CHAR_OTHER.
  for (int c = 1; c + 1 < w->count; ++c) {
    const char b = s[w->start[c]];
    if (w->kind[c] == CHAR_OTHER && (b == '.' || b == ',') &&
        w->kind[c - 1] == CHAR_DIGIT && w->kind[c + 1] == CHAR_DIGIT) {
      w->kind[c] = CHAR_DIGIT;
    }
  }
}

bool is_dict_word(const filter_input& in, std::string_view s) {
  word_entry e;
  // Being found is not enough: an entry without ENTRY_IS_WORD does not count as a word.
  return dict_stack_find(in.dicts, s.data(), static_cast<int>(s.size()), &e) &&
         (e.flags & ENTRY_IS_WORD);
}

bool in_section(const filter_input& in, std::string_view s, uint16_t flag) {
  const rule_section* sec =
      rule_section_of_word(in.rules, s.data(), static_cast<int>(s.size()));
  return sec != nullptr && (sec->section_flags & flag);
}

// Adds the bytes [a, b) of token t (whose bytes are s) as a part.
bool add_part(search_list* out, const search_token& t, std::string_view s,
              int a, int b) {
  if (a <= 0 && b >= static_cast<int>(s.size())) return true;  // itself
  search_token p = t;
  p.byte_pos = t.byte_pos + a;
  p.byte_len = b - a;
  p.kind = KIND_PART;
  p.attr[0] = 'p';
  p.attr[1] = 't';
  p.attr[2] = '\0';
  return search_list_put(out, p, s.substr(a, b - a));
}

bool mixed_parts(search_list* out, const search_token& t, std::string_view s,
                 const char_walk& w) {
  int runs = 0;
  bool alnum = false;
  for (int c = 0; c < w.count; ++c) {
    if (c == 0 || w.kind[c] != w.kind[c - 1]) ++runs;
    if (w.kind[c] == CHAR_LETTER || w.kind[c] == CHAR_DIGIT) alnum = true;
  }
  // A single run has nothing to cut, and a token without letters or digits gets no parts here.
  if (runs < 2 || !alnum) return true;
  for (int c = 0; c < w.count;) {
    int e = c + 1;
    while (e < w.count && w.kind[e] == w.kind[c]) ++e;
    // Runs of other marks separate parts but are not added: iPhone-15 gives iPhone and 15.
    if (w.kind[c] != CHAR_OTHER &&
        !add_part(out, t, s, w.start[c], w.start[e])) {
      return false;
    }
    // In 30万平方米 the digit run ends at e = 2, so this part ends at start[3], after 万. e < w.count
    // guarantees that start[e + 1] is set.
    if (w.kind[c] == CHAR_DIGIT && e < w.count && w.kind[e] == CHAR_WIDE &&
        !add_part(out, t, s, w.start[c], w.start[e + 1])) {
      return false;
    }
    c = e;
  }
  return true;
}

bool rule_parts(const filter_input& in, search_list* out,
                const search_token& t, std::string_view s,
                const char_walk& w) {
  if (in.rules == nullptr || w.count < 2) return true;
  for (int c = 0; c < w.count; ++c) {
    if (w.kind[c] != CHAR_WIDE) return true;
  }
  // k stays below w.count, so the rest after a prefix or before a suffix is never empty.
  for (int k = 1; k <= 2 && k < w.count; ++k) {
    if (in_section(in, s.substr(0, w.start[k]), SECTION_PREFIX) &&
        !add_part(out, t, s, w.start[k], w.start[w.count])) {
      return false;
    }
    // With three characters of three bytes and k = 1, cut is 6: bytes 6 to 9 are tried as the
    // suffix and bytes 0 to 6 become the part.
    const int cut = w.start[w.count - k];
    if (in_section(in, s.substr(cut), SECTION_SUFFIX) &&
        !add_part(out, t, s, 0, cut)) {
      return false;
    }
  }
  return true;
}

bool all_digits(const char_walk& w) {
  for (int c = 0; c < w.count; ++c) {
    if (w.kind[c] != CHAR_DIGIT) return false;
  }
  return w.count > 0;
}

// The number t (bytes s) with the token of the segmentation that follows
// it directly in the text, when that one begins with a CJK character.
bool number_with_next(const filter_input& in, const search_list& src, int i,
                      search_list* out) {
  const search_token& t = src.items[i];
  for (int j = i + 1; j < src.count; ++j) {
    const search_token& n = src.items[j];
    // Words inside a token may stand between two segments in the list; only the next segment
    // matters.
    if (n.kind != KIND_SEGMENT) continue;
    // A gap, such as a space, means the two do not touch in the text, and no later token can.
    if (n.byte_pos != t.byte_pos + t.byte_len) return true;
    std::string_view ns = search_text(src, j);
    char_walk nw;
    walk(in, ns, &nw);
    if (nw.count == 0 || nw.kind[0] != CHAR_WIDE) return true;
    const int32_t end = n.byte_pos + n.byte_len;
    if (end > in.text_len) return true;
    // The pair spans two tokens, so its bytes come from the caller's text, where they are
    // adjacent.
    std::string_view whole(in.text + t.byte_pos,
                           static_cast<size_t>(end - t.byte_pos));
    search_token p = t;
    p.kind = KIND_PART;
    p.attr[0] = 'p';
    p.attr[1] = 't';
    p.attr[2] = '\0';
    // For 30 followed by 万平方米 in UTF-8, start[1] is 3 and the part is 2 + 3 = 5 bytes long.
    p.byte_len = t.byte_len + nw.start[1];
    if (!search_list_put(out, p, whole.substr(0, p.byte_len))) return false;
    // When the next token is one character, the whole pair is the part just added.
    if (nw.count > 1) {
      p.byte_len = end - t.byte_pos;
      if (p.byte_len <= SEARCH_TOKEN_MAX && !search_list_put(out, p, whole)) {
        return false;
      }
    }
    return true;
  }
  return true;
}

}  // namespace

bool filter_parts(const filter_input& in, const search_list& src,
                  search_list* out) {
  for (int i = 0; i < src.count; ++i) {
    const search_token& t = src.items[i];
    std::string_view s = search_text(src, i);
    if (!search_list_put(out, t, s)) return false;
    if (t.kind != KIND_SEGMENT) continue;
    char_walk w;
    walk(in, s, &w);
    if (all_digits(w)) {
      if (!number_with_next(in, src, i, out)) return false;
      continue;
    }
    if (w.count < 2) continue;
    // A name the dictionary holds is split as the surname rules would
    // split it.
    const bool name = t.attr[0] == 'n' && t.attr[1] == 'r';
    const bool word = is_dict_word(in, s);
    // At most one of the two calls adds parts to a token: mixed_parts needs a letter or digit,
    // rule_parts needs every character to be CHAR_WIDE.
    if (!word && !mixed_parts(out, t, s, w)) return false;
    if ((!word || name) && !rule_parts(in, out, t, s, w)) return false;
  }
  return true;
}

}  // namespace tavu
