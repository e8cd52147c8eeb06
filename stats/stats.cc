// SPDX-License-Identifier: MIT
// stats/stats.cc: keyword statistics. Each call segments the handle's whole
// text again through the result driver, from offset 0 to the end, and puts
// the text's state back afterwards (the offset and the duality state), so
// ordinary result pulls before and after it are undisturbed.
#include "stats/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/char_width.h"
#include "base/hash_map.h"
#include "base/mem_pool.h"
#include "base/status.h"
#include "rules/rule_query.h"
#include "rules/rule_set.h"
#include "segment/driver.h"
#include "segment/token_sink.h"
#include "segment/web_run.h"

namespace tavu {
namespace {

// Tokens lighter than this carry too little meaning to rank.
constexpr double kMinTopWeight = 0.2;

// Latin words up to this length are never checked against the nostats
// class; the check is for long words such as "because".
constexpr int kNostatsMinLength = 7;

constexpr uint16_t kMaxOccurrences = 0xFFFF;

// A list element as the statistics allocate it: the caller's record first
// (freed by its address, as tavu_free_tops does), the full count after.
struct counted_stat {
  tavu_word_stat stat;
  uint64_t count;
};

// The parsed filter string: codes of one or two characters, each with a
// terminating zero, and the inversion flag. Entries live in a heap array.
struct attr_filter {
  char (*entries)[3];
  int count;
  bool inverted;
};

// Parses a filter string ("en,nr", "~un"). Returns false when there is no
// filter: a null or empty string, or a lone '~'. An item keeps its first
// two bytes; empty items (",," or a leading ',') are skipped, so a string of
// commas is a filter without entries. When the entries cannot be allocated
// the result is false and *failed is set.
bool attr_filter_parse(const char* text, attr_filter* filter, bool* failed) {
  filter->entries = nullptr;
  filter->count = 0;
  filter->inverted = false;
  *failed = false;
  if (text == nullptr) return false;
  if (*text == '~') {
    filter->inverted = true;
    ++text;
  }
  if (*text == '\0') return false;

  int items = 1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ',') ++items;
  }
  filter->entries = static_cast<char(*)[3]>(
      std::malloc(sizeof(*filter->entries) * static_cast<size_t>(items)));
  if (filter->entries == nullptr) {
    *failed = true;
    return false;
  }
  const char* item = text;
  for (;;) {
    const char* stop = std::strchr(item, ',');
    const size_t n =
        stop != nullptr ? static_cast<size_t>(stop - item) : std::strlen(item);
    if (n > 0) {
      char* e = filter->entries[filter->count++];
      e[0] = item[0];
      e[1] = n > 1 ? item[1] : '\0';
      e[2] = '\0';
    }
    if (stop == nullptr) break;
    item = stop + 1;
  }
  return true;
}

void attr_filter_free(attr_filter* filter) {
  std::free(filter->entries);
  filter->entries = nullptr;
}

// 1 when the attribute (a zero-terminated code of up to two characters)
// equals an entry exactly; a filter without entries matches everything.
int attr_filter_match(const char* attr, const attr_filter& filter) {
  if (filter.count == 0) return 1;
  const char a0 = attr[0];
  const char a1 = a0 != '\0' ? attr[1] : '\0';
  for (int i = 0; i < filter.count; ++i) {
    const char* e = filter.entries[i];
    if (e[0] == a0 && e[1] == a1) return 1;
  }
  return 0;
}

bool filter_passes(const tavu_token& t, const attr_filter* filter) {
  if (filter == nullptr) return true;
  const int match = attr_filter_match(t.attr, *filter);
  return filter->inverted ? match == 0 : match == 1;
}

// Saves the text's state and sets its offset to 0 for a whole-text pass;
// the whole state is put back when the guard goes out of scope.
class state_guard {
 public:
  explicit state_guard(text_state* state) : state_(state), saved_(*state) {
    state->offset = 0;
  }
  ~state_guard() { *state_ = saved_; }
  state_guard(const state_guard&) = delete;
  state_guard& operator=(const state_guard&) = delete;

 private:
  text_state* state_;
  text_state saved_;
};

struct map_deleter {
  void operator()(hash_map* map) const { hash_map_destroy(map); }
};
using map_ptr = std::unique_ptr<hash_map, map_deleter>;

struct filter_owner {
  attr_filter filter{};
  bool present = false;
  ~filter_owner() { attr_filter_free(&filter); }
  const attr_filter* get() const { return present ? &filter : nullptr; }
};

// A counted word of tavu_get_tops, allocated zeroed from the map's pool;
// the word itself is the map's key. first_seen breaks ties between equal
// sums so that the earlier word comes first.
struct stat_record {
  float weight_sum;
  uint16_t occurrences;
  char attr[2];
  uint32_t first_seen;
  uint32_t count_high;  // the full count: count_high << 32 | count_low
  uint32_t count_low;
};
static_assert(sizeof(stat_record) == 20, "stat_record is five 4-byte words");

struct ranked_word {
  const stat_record* record;
  const char* word;
  int len;
};

// True when a ranks before b: the greater sum first; equal sums (and sums
// that do not compare, such as NaN, which go last) in order of first
// appearance. A strict total order, so the sort is well defined.
bool stat_weight_order(const ranked_word& a, const ranked_word& b) {
  const float wa = a.record->weight_sum;
  const float wb = b.record->weight_sum;
  const bool a_nan = std::isnan(wa);
  const bool b_nan = std::isnan(wb);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && wa != wb) return wa > wb;
  return a.record->first_seen < b.record->first_seen;
}

// A new list element holding a copy of len bytes at word, its full count
// behind it (stats_full_count); null when the heap is exhausted.
tavu_word_stat* new_word_stat(const char* word, int len, float weight_sum,
                              uint64_t count, const char* attr) {
  counted_stat* c =
      static_cast<counted_stat*>(std::malloc(sizeof(counted_stat)));
  if (c == nullptr) return nullptr;
  c->count = count;
  tavu_word_stat* e = &c->stat;
  const uint16_t occurrences =
      count < kMaxOccurrences ? static_cast<uint16_t>(count) : kMaxOccurrences;
  e->word_text = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
  if (e->word_text == nullptr) {
    std::free(e);
    return nullptr;
  }
  std::memcpy(e->word_text, word, static_cast<size_t>(len));
  e->word_text[len] = '\0';
  e->weight_sum = weight_sum;
  e->occurrences = occurrences;
  e->attr[0] = attr[0];
  e->attr[1] = attr[0] != '\0' ? attr[1] : '\0';
  e->next_stat = nullptr;
  return e;
}

// A long Latin word listed in the nostats class, compared in lower case.
bool is_nostats_word(const segment_input& in, const tavu_token& t) {
  if (t.attr[0] != 'e' || t.attr[1] != 'n' || t.byte_len < kNostatsMinLength)
    return false;
  char lower[256];  // a token holds at most 255 bytes
  std::memcpy(lower, in.text + t.byte_pos, t.byte_len);
  lower[t.byte_len] = '\0';
  copy_lower(lower, lower);
  return rule_word_in_class(in.rules, lower, t.byte_len, CLASS_NOSTATS) == 1;
}

bool counts_for_tops(const segment_input& in, const tavu_token& t,
                     const attr_filter* filter) {
  if (static_cast<double>(t.idf) < kMinTopWeight) return false;
  if (t.attr[0] == '#') return false;
  // Web tokens (a URL, an emoji) are no keywords of a text unless the
  // filter names their attribute.
  if ((in.options & RULE_OPTION_WEB) && web_attr_is_web(t.attr) &&
      (filter == nullptr || filter->inverted ||
       attr_filter_match(t.attr, *filter) != 1)) {
    return false;
  }
  if (!filter_passes(t, filter)) return false;
  return !is_nostats_word(in, t);
}

void add_occurrence(float weight, uint16_t* occurrences, float* weight_sum) {
  *weight_sum = *weight_sum + weight;
  if (*occurrences < kMaxOccurrences) ++*occurrences;
}

// Builds the list of tavu_get_tops from the counted records.
tavu_word_stat* build_tops(const hash_map* map, int distinct, int limit) {
  ranked_word* words = static_cast<ranked_word*>(
      std::malloc(sizeof(ranked_word) * static_cast<size_t>(distinct)));
  if (words == nullptr) return nullptr;
  int count = 0;
  const hash_map_entry* entries = hash_map_entries(map);
  for (uint32_t i = 0, n = hash_map_count(map); i < n && count < distinct;
       ++i) {
    if (entries[i].value == nullptr) continue;
    words[count++] = {static_cast<const stat_record*>(entries[i].value),
                      entries[i].key, entries[i].key_len};
  }
  std::sort(words, words + count, &stat_weight_order);

  const int n = (limit != 0 && limit <= count) ? limit : count;
  tavu_word_stat* head = nullptr;
  tavu_word_stat* tail = nullptr;
  int built = 0;
  for (int i = 0; i < count && (built == 0 || built < n); ++i) {
    const ranked_word& w = words[i];
    const uint64_t count = static_cast<uint64_t>(w.record->count_high) << 32 |
                           w.record->count_low;
    tavu_word_stat* e =
        new_word_stat(w.word, w.len, w.record->weight_sum, count,
                      w.record->attr);
    if (e == nullptr) break;
    if (tail == nullptr) {
      head = e;
    } else {
      tail->next_stat = e;
    }
    tail = e;
    ++built;
  }
  std::free(words);
  return head;
}

}  // namespace

namespace {

// Occurrences that could not be counted for lack of memory are reported.
void note_lost(const segment_input& in, long lost) {
  if (lost <= 0) return;
  status_set(in.report, TAVU_STATUS_INCOMPLETE,
             "statistics: out of memory, %ld occurrence%s not counted", lost,
             lost == 1 ? "" : "s");
}

}  // namespace

tavu_word_stat* stats_get_tops(const segment_input& in, text_state* state,
                               int limit, const char* filter) {
  if (in.text == nullptr) return nullptr;
  map_ptr map(hash_map_create());
  if (map == nullptr) return nullptr;
  filter_owner f;
  bool failed = false;
  f.present = attr_filter_parse(filter, &f.filter, &failed);
  if (failed) return nullptr;

  mem_pool* pool = hash_map_pool(map.get());
  int distinct = 0;
  long lost = 0;
  {
    state_guard guard(state);
    while (tavu_token* list = driver_next_result(in, state)) {
      for (tavu_token* t = list; t != nullptr; t = t->next) {
        if (!counts_for_tops(in, *t, f.get())) continue;
        const char* word = in.text + t->byte_pos;
        bool added = false;
        void** place =
            hash_map_find_or_add(map.get(), word, t->byte_len, &added);
        if (place == nullptr) {
          ++lost;
          continue;
        }
        stat_record* r = static_cast<stat_record*>(*place);
        if (r != nullptr) {
          add_occurrence(t->idf, &r->occurrences, &r->weight_sum);
          if (++r->count_low == 0) ++r->count_high;
          continue;
        }
        // A word whose record could not be allocated stays without one
        // until an occurrence gets it.
        r = static_cast<stat_record*>(
            mem_pool_alloc_zeroed(pool, sizeof(stat_record)));
        if (r == nullptr) {
          ++lost;
          continue;
        }
        r->weight_sum = t->idf;
        r->occurrences = 1;
        r->count_low = 1;
        r->attr[0] = t->attr[0];
        r->attr[1] = t->attr[1];
        r->first_seen = static_cast<uint32_t>(distinct);
        *place = r;
        ++distinct;
      }
      token_list_free(list);
    }
  }
  note_lost(in, lost);
  if (distinct == 0) return nullptr;
  tavu_word_stat* tops = build_tops(map.get(), distinct, limit);
  if (tops == nullptr) {
    status_set(in.report, TAVU_STATUS_OUT_OF_MEMORY,
               "statistics: out of memory building the list of %d words",
               distinct);
  }
  return tops;
}

tavu_word_stat* stats_get_words(const segment_input& in, text_state* state,
                                const char* filter) {
  if (in.text == nullptr) return nullptr;
  map_ptr map(hash_map_create());
  if (map == nullptr) return nullptr;
  filter_owner f;
  bool failed = false;
  f.present = attr_filter_parse(filter, &f.filter, &failed);
  if (failed) return nullptr;

  tavu_word_stat* head = nullptr;
  tavu_word_stat* tail = nullptr;
  long lost = 0;
  {
    state_guard guard(state);
    while (tavu_token* list = driver_next_result(in, state)) {
      for (tavu_token* t = list; t != nullptr; t = t->next) {
        if (!filter_passes(*t, f.get())) continue;
        const char* word = in.text + t->byte_pos;
        bool added = false;
        void** place =
            hash_map_find_or_add(map.get(), word, t->byte_len, &added);
        // Unmapped, a later occurrence would make a second element.
        if (place == nullptr) {
          ++lost;
          continue;
        }
        tavu_word_stat* e = static_cast<tavu_word_stat*>(*place);
        if (e != nullptr) {
          add_occurrence(t->idf, &e->occurrences, &e->weight_sum);
          ++reinterpret_cast<counted_stat*>(e)->count;
          continue;
        }
        e = new_word_stat(word, t->byte_len, t->idf, 1, t->attr);
        if (e == nullptr) {
          ++lost;
          continue;
        }
        *place = e;
        if (tail == nullptr) {
          head = e;
        } else {
          tail->next_stat = e;
        }
        tail = e;
      }
      token_list_free(list);
    }
  }
  note_lost(in, lost);
  return head;
}

int stats_has_word(const segment_input& in, text_state* state,
                   const char* filter) {
  if (in.text == nullptr) return 0;
  filter_owner f;
  bool failed = false;
  f.present = attr_filter_parse(filter, &f.filter, &failed);
  if (failed) return 0;

  state_guard guard(state);
  int found = 0;
  while (tavu_token* list = driver_next_result(in, state)) {
    if (f.present) {
      for (tavu_token* t = list; t != nullptr; t = t->next) {
        if (filter_passes(*t, f.get())) {
          found = 1;
          break;
        }
      }
    }
    token_list_free(list);
    if (found) break;
  }
  return found;
}

uint64_t stats_full_count(const tavu_word_stat* element) {
  return reinterpret_cast<const counted_stat*>(element)->count;
}

void stats_free_list(tavu_word_stat* list) {
  while (list != nullptr) {
    tavu_word_stat* next = list->next_stat;
    std::free(list->word_text);
    std::free(list);
    list = next;
  }
}

}  // namespace tavu
