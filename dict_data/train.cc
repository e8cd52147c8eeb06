// SPDX-License-Identifier: MIT
// dict_data/train.cc: counting the words of a segmented corpus in a bounded
// table, and turning the counts into dictionary entries.
#include "dict_data/train.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/char_width.h"
#include "dict_data/count_table.h"
#include "store/xdb.h"

namespace tavu {

namespace {

// What the table keeps for a word. The tag is the majority vote of the
// word's tags (a tag met more often than all others together wins).
struct word_stat {
  uint32_t count = 0;
  uint32_t df = 0;
  uint32_t last_doc = 0;  // the document that last counted toward df
  int32_t tag_votes = 0;
  char tag[2] = {0, 0};
};

// The longest tag taken after a '/': tag sets are short ASCII codes.
constexpr size_t TAG_MAX = 8;

// The byte length of a blank (separator) at s, or 0.
int blank_len(text_charset cs, const unsigned char* s, size_t n) {
  const unsigned char b = s[0];
  if (b == ' ' || b == '\t' || b == '\r' || b == '\v' || b == '\f') return 1;
  if (n < 2) return 0;
  switch (cs) {
    case text_charset::utf8:
      return n >= 3 && b == 0xE3 && s[1] == 0x80 && s[2] == 0x80 ? 3 : 0;
    case text_charset::gbk:
      return b == 0xA1 && s[1] == 0xA1 ? 2 : 0;
    case text_charset::big5:
      return b == 0xA1 && s[1] == 0x40 ? 2 : 0;
  }
  return 0;
}

}  // namespace

// The most words of a line joined when looking for a watched base entry.
constexpr size_t SPLIT_MAX_PARTS = 8;

struct trainer {
  train_options options;
  train_report report;
  count_table<word_stat> table;
  uint32_t doc = 1;         // the current document's number
  bool doc_counted = false; // the current document holds a counted word
  // Watched base entries and how often the corpus wrote each apart; the
  // keys point into the caller's base.
  std::unordered_map<std::string_view, uint32_t> splits;
  size_t split_max_bytes = 0;  // the longest watched entry
  std::vector<std::string_view> line_words;  // the words of the line read
  std::string joined;                        // scratch for a run of them
};

namespace {

void prune(trainer* t) {
  std::vector<uint32_t> counts;
  counts.reserve(t->table.size());
  t->table.for_each(
      [&](std::string_view, const word_stat& s) { counts.push_back(s.count); });
  const size_t half = counts.size() / 2;
  std::nth_element(counts.begin(), counts.begin() + half, counts.end());
  // Dropping every count up to the median frees at least half the table.
  const uint32_t k = counts[half];
  const size_t dropped = t->table.prune(
      [k](std::string_view, const word_stat& s) { return s.count > k; });
  ++t->report.prunes;
  t->report.pruned_words += dropped;
  t->report.prune_bound = std::max(t->report.prune_bound, k);
}

void count_word(trainer* t, std::string_view word, std::string_view tag) {
  bool added = false;
  word_stat& s = *t->table.find_or_add(word, &added);
  ++s.count;
  if (s.last_doc != t->doc) {
    s.last_doc = t->doc;
    ++s.df;
  }
  if (!tag.empty()) {
    const char a = tag[0];
    const char b = tag.size() > 1 ? tag[1] : '\0';
    if (s.tag_votes == 0) {
      s.tag[0] = a;
      s.tag[1] = b;
      s.tag_votes = 1;
    } else if (s.tag[0] == a && s.tag[1] == b) {
      ++s.tag_votes;
    } else {
      --s.tag_votes;
    }
  }
  ++t->report.counted;
  t->doc_counted = true;
  if (added) {
    t->report.peak_entries = std::max(t->report.peak_entries, t->table.size());
    if (t->table.size() >= t->options.max_entries) prune(t);
  }
}

// Counts the runs of neighbouring words of the line just read that spell
// a watched base entry.
void count_splits(trainer* t) {
  const std::vector<std::string_view>& words = t->line_words;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    t->joined.assign(words[i].data(), words[i].size());
    for (size_t j = i + 1; j < words.size() && j - i < SPLIT_MAX_PARTS; ++j) {
      t->joined.append(words[j].data(), words[j].size());
      if (t->joined.size() > t->split_max_bytes) break;
      auto it = t->splits.find(std::string_view(t->joined));
      if (it == t->splits.end()) continue;
      if (it->second++ == 0) ++t->report.split_entries;
    }
  }
}

// One blank-free token: an optional '[' of a bracketed compound, the word,
// an optional "/tag" (letters, then perhaps "]tag" closing the bracket).
void take_token(trainer* t, const unsigned char* s, size_t n) {
  ++t->report.tokens;
  if (n > 1 && s[0] == '[') {
    ++s;
    --n;
  }
  std::string_view tag;
  for (size_t slash = n; slash-- > 1;) {
    if (s[slash] != '/') continue;
    size_t end = slash + 1;
    while (end < n && is_letter(s[end])) ++end;
    const size_t len = end - slash - 1;
    if (len <= TAG_MAX && (end == n || s[end] == ']')) {
      // "生命/" (an empty tag): the word without its slash, untagged.
      if (len > 0) {
        tag = std::string_view(reinterpret_cast<const char*>(s) + slash + 1,
                               len);
      }
      n = slash;
    }
    break;
  }
  if (t->split_max_bytes > 0) {
    t->line_words.emplace_back(reinterpret_cast<const char*>(s), n);
  }
  if (n > static_cast<size_t>(XDB_MAX_KEY)) {
    ++t->report.too_long;
    return;
  }
  bool ascii = true;
  for (size_t i = 0; i < n;) {
    const int len = charset_char_len(t->options.charset, s + i, n - i);
    if (len == 0) {
      ++t->report.invalid;
      return;
    }
    if (len > 1) ascii = false;
    i += static_cast<size_t>(len);
  }
  if (ascii) {
    ++t->report.ascii;
    return;
  }
  count_word(t, std::string_view(reinterpret_cast<const char*>(s), n), tag);
}

}  // namespace

trainer* trainer_create(const train_options& options) {
  trainer* t = new trainer;
  t->options = options;
  if (t->options.max_entries < 16) t->options.max_entries = 16;
  return t;
}

void trainer_destroy(trainer* t) { delete t; }

void trainer_watch_splits(trainer* t, const std::vector<dict_word>& base) {
  t->splits.reserve(base.size());
  for (const dict_word& w : base) {
    const unsigned char* s =
        reinterpret_cast<const unsigned char*>(w.word.data());
    const int first = charset_char_len(t->options.charset, s, w.word.size());
    // A single character is never written apart.
    if (first <= 0 || static_cast<size_t>(first) >= w.word.size()) continue;
    t->splits.emplace(std::string_view(w.word), 0);
    t->split_max_bytes = std::max(t->split_max_bytes, w.word.size());
  }
}

namespace {

// Whether trainer_result leaves the watched entry w out: written apart at
// least min_splits times and more often than whole.
bool split_removed(const trainer* t, std::string_view w) {
  if (t->options.min_splits == 0) return false;
  auto split = t->splits.find(w);
  if (split == t->splits.end() || split->second < t->options.min_splits) {
    return false;
  }
  const word_stat* whole = t->table.find(w);
  return whole == nullptr || whole->count < split->second;
}

}  // namespace

size_t trainer_split_removals(const trainer* t) {
  size_t n = 0;
  for (const auto& s : t->splits) n += split_removed(t, s.first);
  return n;
}

void trainer_add_line(trainer* t, std::string_view line) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  t->line_words.clear();
  size_t start = 0;
  size_t i = 0;
  while (i < n) {
    const int blank = blank_len(t->options.charset, s + i, n - i);
    if (blank > 0) {
      if (i > start) take_token(t, s + start, i - start);
      i += static_cast<size_t>(blank);
      start = i;
      continue;
    }
    // Step by characters so that a double-byte trail is never taken for a
    // blank's first byte; a broken character steps one byte.
    const int len = charset_char_len(t->options.charset, s + i, n - i);
    i += len > 0 ? static_cast<size_t>(len) : 1;
  }
  if (n > start) take_token(t, s + start, n - start);
  if (t->split_max_bytes > 0) count_splits(t);
}

void trainer_end_document(trainer* t) {
  if (t->doc_counted) ++t->report.documents;
  t->doc_counted = false;
  ++t->doc;
}

const train_report& trainer_report(const trainer* t) { return t->report; }

std::vector<dict_word> trainer_result(const trainer* t,
                                      const std::vector<dict_word>* base) {
  const uint64_t documents = t->report.documents + (t->doc_counted ? 1 : 0);
  std::unordered_map<std::string_view, const dict_word*> base_of;
  double base_total = 0;
  if (base != nullptr) {
    base_of.reserve(base->size());
    for (const dict_word& w : *base) {
      base_of[std::string_view(w.word)] = &w;
      base_total += count_from_tf(w.tf);
    }
  }
  const double target =
      base != nullptr && base_total > 0 ? base_total : REFERENCE_WORDS;
  const double scale =
      t->report.counted > 0 ? target / static_cast<double>(t->report.counted)
                            : 0;

  struct counted {
    std::string_view word;
    const word_stat* stat;
  };
  std::vector<counted> order;
  order.reserve(t->table.size());
  t->table.for_each([&](std::string_view w, const word_stat& s) {
    if (s.count >= t->options.min_count && !split_removed(t, w)) {
      order.push_back({w, &s});
    }
  });
  std::sort(order.begin(), order.end(),
            [](const counted& a, const counted& b) {
              if (a.stat->count != b.stat->count) {
                return a.stat->count > b.stat->count;
              }
              return a.word < b.word;
            });

  std::vector<dict_word> out;
  out.reserve(order.size() + (base != nullptr ? base->size() : 0));
  for (const counted& c : order) {
    dict_word w;
    w.word.assign(c.word.data(), c.word.size());
    w.tf = static_cast<float>(tf_from_count(c.stat->count * scale));
    w.idf = static_cast<float>(
        std::log(static_cast<double>(documents) / c.stat->df));
    if (c.stat->tag_votes > 0) {
      dict_word_set_attr(&w, std::string_view(c.stat->tag,
                                              c.stat->tag[1] ? 2 : 1));
    } else {
      auto found = base_of.find(std::string_view(w.word));
      if (found != base_of.end()) {
        std::memcpy(w.attr, found->second->attr, 3);
      } else {
        dict_word_set_attr(&w, "@");
      }
    }
    out.push_back(std::move(w));
  }
  if (base != nullptr) {
    std::vector<const dict_word*> rest;
    for (const dict_word& w : *base) {
      const word_stat* found = t->table.find(w.word);
      if (found != nullptr && found->count >= t->options.min_count) continue;
      // Written apart often enough and never whole: the standard splits it.
      if (split_removed(t, w.word)) continue;
      rest.push_back(&w);
    }
    std::sort(rest.begin(), rest.end(),
              [](const dict_word* a, const dict_word* b) {
                if (a->tf != b->tf) return a->tf > b->tf;
                return a->word < b->word;
              });
    // A word listed twice in the base appears once, with its last entry.
    for (const dict_word* w : rest) {
      if (base_of[std::string_view(w->word)] != w) continue;
      out.push_back(*w);
    }
  }
  return out;
}

}  // namespace tavu
