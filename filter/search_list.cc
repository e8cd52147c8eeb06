// SPDX-License-Identifier: MIT
// filter/search_list.cc: the search filters' token list.
#include "filter/search_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tavu {

search_list::~search_list() {
  std::free(items);
  std::free(bytes);
}

// Makes room in both arrays before it writes anything, so a failed realloc leaves the tokens and
// their bytes as they were. proto and text must not point into this same list, because growing may
// move its memory.
bool search_list_add(search_list* list, const search_token& proto,
                     std::string_view text) {
  if (text.size() > static_cast<size_t>(SEARCH_TOKEN_MAX)) return false;
  const int32_t n = static_cast<int32_t>(text.size());
  if (list->count == list->room) {
    int more = list->room == 0 ? 64 : list->room * 2;
    void* grown = std::realloc(list->items, sizeof(search_token) * more);
    if (grown == nullptr) return false;
    list->items = static_cast<search_token*>(grown);
    list->room = more;
  }
  if (list->bytes_room - list->bytes_len < n) {
    // With 1024 bytes of room, 1000 used and 255 to add, the room becomes 2048.
    int32_t more = list->bytes_room == 0 ? 1024 : list->bytes_room * 2;
    while (more - list->bytes_len < n) more *= 2;
    void* grown = std::realloc(list->bytes, static_cast<size_t>(more));
    if (grown == nullptr) return false;
    list->bytes = static_cast<char*>(grown);
    list->bytes_room = more;
  }
  search_token t = proto;
  // An offset, not a pointer, so it stays right when bytes is moved by a later realloc.
  t.text_off = list->bytes_len;
  t.text_len = n;
  if (n > 0) std::memcpy(list->bytes + list->bytes_len, text.data(), n);
  list->bytes_len += n;
  list->items[list->count++] = t;
  return true;
}

// Stops at the first token of another position, so it finds a duplicate only while the tokens of a
// position stand together at the end.
bool search_list_has(const search_list& list, int32_t position,
                     std::string_view text) {
  for (int i = list.count - 1; i >= 0; --i) {
    if (list.items[i].position != position) break;
    if (search_text(list, i) == text) return true;
  }
  return false;
}

// A duplicate counts as success, so true does not mean the list grew; the earlier token keeps its
// kind, weight and attribute.
bool search_list_put(search_list* list, const search_token& proto,
                     std::string_view text) {
  if (search_list_has(*list, proto.position, text)) return true;
  return search_list_add(list, proto, text);
}

void search_list_sort(search_list* list) {
  std::stable_sort(list->items, list->items + list->count,
                   [](const search_token& a, const search_token& b) {
                     return a.position < b.position;
                   });
  // Compacts in place: kept never passes i, so no unread token is overwritten. Positions 2, 1, 1
  // with texts a, b, b end as b at 1 and a at 2. The bytes of dropped tokens stay in the buffer,
  // unreferenced.
  int kept = 0;
  for (int i = 0; i < list->count; ++i) {
    const search_token& t = list->items[i];
    std::string_view text(list->bytes + t.text_off,
                          static_cast<size_t>(t.text_len));
    bool again = false;
    for (int j = kept - 1; j >= 0 && list->items[j].position == t.position;
         --j) {
      if (search_text(*list, j) == text) {
        again = true;
        break;
      }
    }
    if (!again) list->items[kept++] = t;
  }
  list->count = kept;
}

// Resetting bytes_len makes the next token's offset start at 0, so views taken from the list
// before this must no longer be used.
void search_list_clear(search_list* list) {
  list->count = 0;
  list->bytes_len = 0;
}

// Each buffer must travel with its own length and room; only pointers and counts move, no token is
// copied.
void search_list_swap(search_list* a, search_list* b) {
  std::swap(a->items, b->items);
  std::swap(a->count, b->count);
  std::swap(a->room, b->room);
  std::swap(a->bytes, b->bytes);
  std::swap(a->bytes_len, b->bytes_len);
  std::swap(a->bytes_room, b->bytes_room);
}

}  // namespace tavu
