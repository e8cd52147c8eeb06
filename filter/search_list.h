/* SPDX-License-Identifier: MIT */
// filter/search_list.h: the token stream the search filters pass along:
// tokens with bytes of their own (a folded form, a pinyin reading), each
// standing for a stretch of the caller's text and holding a position.
#ifndef TAVU_FILTER_SEARCH_LIST_H_
#define TAVU_FILTER_SEARCH_LIST_H_

#include <cstdint>
#include <string_view>

namespace tavu {

// Which filter made a token; the segmenter's own tokens are KIND_SEGMENT.
enum search_kind : uint8_t {
  KIND_SEGMENT = 0,   // a token of the segmentation
  KIND_SUB_WORD = 1,  // a dictionary word inside one (index mode)
  KIND_PART = 2,      // a part of a token the rules or the model made
  KIND_CHAR = 3,      // one character of a longer token
  KIND_FOLDED = 4,    // the folded form of a token
  KIND_SYNONYM = 5,   // a word of the token's synonym group
  KIND_PINYIN = 6,    // the toneless reading of a token
  KIND_INITIALS = 7,  // the initials of that reading
};

// Positions: a token of a new position follows the tokens of the one
// before; the tokens of one position are alternatives for the same words
// of the text (a token and what the filters added for it).
struct search_token {
  int32_t byte_pos;  // the stretch of the caller's text it stands for
  int32_t byte_len;
  int32_t text_off;  // its bytes: search_list::bytes + text_off
  int32_t text_len;
  int32_t position;
  float idf;
  char attr[3];
  uint8_t kind;  // search_kind
};

// A growing list of tokens and their bytes, on the general heap. Owns its
// memory; copying is deleted.
struct search_list {
  search_token* items = nullptr;
  int count = 0;
  int room = 0;
  char* bytes = nullptr;
  int32_t bytes_len = 0;
  int32_t bytes_room = 0;

  search_list() = default;
  search_list(const search_list&) = delete;
  search_list& operator=(const search_list&) = delete;
  ~search_list();
};

// The bytes of token i. Requires: 0 <= i < list.count.
inline std::string_view search_text(const search_list& list, int i) {
  const search_token& t = list.items[i];
  return std::string_view(list.bytes + t.text_off,
                          static_cast<size_t>(t.text_len));
}

// Appends a token like proto (its stretch, position, weight, attribute and
// kind) whose bytes are text. False, the list unchanged, when the heap is
// exhausted or the text is longer than SEARCH_TOKEN_MAX bytes.
inline constexpr int SEARCH_TOKEN_MAX = 255;
[[nodiscard]] bool search_list_add(search_list* list,
                                   const search_token& proto,
                                   std::string_view text);

// Whether a token of this position and these bytes is in the list, looking
// back from its end over the tokens of that position only.
bool search_list_has(const search_list& list, int32_t position,
                     std::string_view text);

// search_list_add unless search_list_has finds the token already: the
// filters add through it, so a position never holds the same bytes twice.
[[nodiscard]] bool search_list_put(search_list* list,
                                   const search_token& proto,
                                   std::string_view text);

// Orders the tokens by position, keeping the order of the tokens of one
// position, and drops a token whose position and bytes an earlier one has.
void search_list_sort(search_list* list);

// Empties the list and keeps its memory.
void search_list_clear(search_list* list);

// Exchanges the contents of two lists.
void search_list_swap(search_list* a, search_list* b);

}  // namespace tavu

#endif  // TAVU_FILTER_SEARCH_LIST_H_
