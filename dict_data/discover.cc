// SPDX-License-Identifier: MIT
// dict_data/discover.cc: counting strings with their neighbours in a bounded
// table, and ranking them as new words.
#include "dict_data/discover.h"

#include <algorithm>
#include <cmath>

#include "dict_data/count_table.h"

namespace tavu {

namespace {

// A string's count, its length in characters, and (filled in by the
// ranking) the sums of c log c over the counts of its left and right
// neighbours.
struct gram {
  uint32_t count = 0;
  uint8_t chars = 0;
  float left = 0;
  float right = 0;
};

}  // namespace

struct discoverer {
  discover_options options;
  discover_report report;
  count_table<gram> table;
  std::vector<size_t> ends;   // character ends of the current run
};

namespace {

void prune(discoverer* d) {
  std::vector<uint32_t> counts;
  counts.reserve(d->table.size());
  d->table.for_each([&](std::string_view, const gram& g) {
    if (g.chars > 1) counts.push_back(g.count);
  });
  if (counts.empty()) return;
  const size_t half = counts.size() / 2;
  std::nth_element(counts.begin(), counts.begin() + half, counts.end());
  const uint32_t k = counts[half];
  d->table.prune([k](std::string_view, const gram& g) {
    return g.chars <= 1 || g.count > k;
  });
  ++d->report.prunes;
  d->report.prune_bound = std::max(d->report.prune_bound, k);
}

// Counts every string of 1 to max_chars + 1 characters of the run of
// Chinese characters that ends at the run's character ends (from start).
void count_run(discoverer* d, const char* start) {
  const size_t n = d->ends.size();
  const size_t longest = static_cast<size_t>(d->options.max_chars) + 1;
  d->report.chars += n;
  uint64_t hashes[32];
  for (size_t i = 0; i < n; ++i) {
    const size_t from = i == 0 ? 0 : d->ends[i - 1];
    const size_t last = std::min(longest, n - i);
    // The hashes first, each place asked to load, then the counts: the
    // waits for the strings' places overlap.
    for (size_t len = 1; len <= last; ++len) {
      const size_t to = d->ends[i + len - 1];
      hashes[len] = d->table.hash_of(std::string_view(start + from, to - from));
      d->table.prefetch(hashes[len]);
    }
    for (size_t len = 1; len <= last; ++len) {
      const size_t to = d->ends[i + len - 1];
      bool added = false;
      gram* g = d->table.find_or_add(std::string_view(start + from, to - from),
                                     hashes[len], &added);
      ++g->count;
      if (!added) continue;
      g->chars = static_cast<uint8_t>(len);
      d->report.peak_entries =
          std::max(d->report.peak_entries, d->table.size());
      if (d->table.size() >= d->options.max_entries) prune(d);
    }
  }
}

// The byte length of the first and of the last character of w.
size_t first_char_len(text_charset cs, std::string_view w) {
  const int len = charset_char_len(
      cs, reinterpret_cast<const unsigned char*>(w.data()), w.size());
  return len > 0 ? static_cast<size_t>(len) : 1;
}

size_t last_char_len(text_charset cs, std::string_view w) {
  size_t i = 0;
  size_t last = 0;
  while (i < w.size()) {
    last = first_char_len(cs, w.substr(i));
    i += last;
  }
  return last;
}

double c_log_c(double c) { return c * std::log(c); }

}  // namespace

discoverer* discoverer_create(const discover_options& options) {
  discoverer* d = new discoverer;
  d->options = options;
  if (d->options.min_chars < 2) d->options.min_chars = 2;
  if (d->options.max_chars < d->options.min_chars) {
    d->options.max_chars = d->options.min_chars;
  }
  if (d->options.max_entries < 64) d->options.max_entries = 64;
  return d;
}

void discoverer_destroy(discoverer* d) { delete d; }

void discoverer_add_line(discoverer* d, std::string_view line) {
  ++d->report.lines;
  const text_charset cs = d->options.charset;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  size_t run_start = 0;
  d->ends.clear();
  size_t i = 0;
  while (i < n) {
    const int len = charset_char_len(cs, s + i, n - i);
    const bool ideograph = len > 1 && charset_is_ideograph(cs, s + i, len);
    if (!ideograph) {
      if (!d->ends.empty()) count_run(d, line.data() + run_start);
      d->ends.clear();
      if (len == 0) ++d->report.invalid;
      i += len > 0 ? static_cast<size_t>(len) : 1;
      continue;
    }
    if (d->ends.empty()) run_start = i;
    i += static_cast<size_t>(len);
    d->ends.push_back(i - run_start);
  }
  if (!d->ends.empty()) count_run(d, line.data() + run_start);
  d->ends.clear();
}

const discover_report& discoverer_report(const discoverer* d) {
  return d->report;
}

std::vector<discover_candidate> discoverer_result(
    discoverer* d, const std::unordered_set<std::string_view>& known) {
  const text_charset cs = d->options.charset;
  count_table<gram>& table = d->table;
  // Sums of c log c over each string's left and right neighbours.
  table.for_each([](std::string_view, gram& g) { g.left = g.right = 0; });
  table.for_each([&](std::string_view w, const gram& g) {
    if (g.chars < 2) return;
    const float v = static_cast<float>(c_log_c(g.count));
    if (gram* in = table.find(w.substr(first_char_len(cs, w)))) in->left += v;
    if (gram* in = table.find(w.substr(0, w.size() - last_char_len(cs, w)))) {
      in->right += v;
    }
  });

  const double total = static_cast<double>(d->report.chars);
  std::vector<discover_candidate> out;
  table.for_each([&](std::string_view w, const gram& g) {
    if (g.chars < d->options.min_chars || g.chars > d->options.max_chars ||
        g.count < d->options.min_count || known.count(w) > 0) {
      return;
    }
    const double c = g.count;
    const double hl = std::log(c) - g.left / c;
    const double hr = std::log(c) - g.right / c;
    if (std::min(hl, hr) < d->options.min_entropy) return;
    double cohesion = HUGE_VAL;
    for (size_t at = first_char_len(cs, w); at < w.size();
         at += first_char_len(cs, w.substr(at))) {
      const gram* a = table.find(w.substr(0, at));
      const gram* b = table.find(w.substr(at));
      // A part is at least as frequent as the whole; a dropped part counts
      // as that frequent.
      const double ca = a != nullptr ? a->count : c;
      const double cb = b != nullptr ? b->count : c;
      cohesion = std::min(cohesion, std::log(c * total / (ca * cb)));
    }
    if (cohesion < d->options.min_cohesion) return;
    discover_candidate cand;
    cand.word.assign(w.data(), w.size());
    cand.count = g.count;
    cand.cohesion = cohesion;
    cand.left_entropy = hl;
    cand.right_entropy = hr;
    cand.score = std::sqrt(c) * cohesion * cohesion * std::min(hl, hr);
    out.push_back(std::move(cand));
  });
  std::sort(out.begin(), out.end(),
            [](const discover_candidate& a, const discover_candidate& b) {
              if (a.score != b.score) return a.score > b.score;
              return a.word < b.word;
            });
  return out;
}

std::vector<dict_word> discover_entries(
    const std::vector<discover_candidate>& candidates,
    const discover_report& report) {
  const double words = static_cast<double>(report.chars) / 1.5;
  const double scale = words > 0 ? REFERENCE_WORDS / words : 0;
  std::vector<dict_word> out;
  out.reserve(candidates.size());
  for (const discover_candidate& c : candidates) {
    dict_word w;
    w.word = c.word;
    w.tf = static_cast<float>(tf_from_count(c.count * scale));
    const double idf =
        std::log(static_cast<double>(report.lines) / c.count);
    w.idf = static_cast<float>(idf > 0 ? idf : 0);
    dict_word_set_attr(&w, "nz");
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace tavu
