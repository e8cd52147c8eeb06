// dict/discover.cc: counting strings with their neighbours in a bounded
// table, and ranking them as new words.
#include "dict/discover.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tavu {

namespace {

// Counts strings of neighbouring ideographs in lines of text and picks out those that behave like
// words. Each line is cut into runs of ideographs, and every run adds its strings to one table,
// which is thinned whenever it reaches its limit. The ranking step reads that table without
// changing it, so it covers just the lines added before it. Its candidates, together with the same
// discoverer's report, are then turned into dictionary entries.
struct gram {
  uint32_t count = 0;
  uint8_t chars = 0;
};

}  // namespace

struct discoverer {
  discover_options options;
  discover_report report;
  std::unordered_map<std::string, gram> table;
  std::string key;            // reused for lookups
  // Byte offsets from the run's start, so character i begins at ends[i - 1]; three 3-byte
  // characters give 3, 6, 9.
  std::vector<size_t> ends;   // character ends of the current run
};

namespace {

// Drops the longer strings whose count is at or below the upper median, and keeps single
// characters whatever their count. Counts 1, 1, 2, 5 give half = 2 and k = 2, so only the 5
// survives; if all counts are equal, all those strings go.
void prune(discoverer* d) {
  std::vector<uint32_t> counts;
  counts.reserve(d->table.size());
  for (const auto& kv : d->table) {
    if (kv.second.chars > 1) counts.push_back(kv.second.count);
  }
  if (counts.empty()) return;
  const size_t half = counts.size() / 2;
  std::nth_element(counts.begin(), counts.begin() + half, counts.end());
  const uint32_t k = counts[half];
  for (auto it = d->table.begin(); it != d->table.end();) {
    if (it->second.chars > 1 && it->second.count <= k) {
      it = d->table.erase(it);
    } else {
      ++it;
    }
  }
  ++d->report.prunes;
  d->report.prune_bound = std::max(d->report.prune_bound, k);
}

// Counts every string of 1 to max_chars + 1 characters of the run of
// Chinese characters that ends at the run's character ends (from start).
void count_run(discoverer* d, const char* start) {
  const size_t n = d->ends.size();
  // One character beyond the longest word, because a word's neighbours are found as strings one
  // character longer than it.
  const size_t longest = static_cast<size_t>(d->options.max_chars) + 1;
  d->report.chars += n;
  for (size_t i = 0; i < n; ++i) {
    const size_t from = i == 0 ? 0 : d->ends[i - 1];
    for (size_t len = 1; len <= longest && i + len <= n; ++len) {
      const size_t to = d->ends[i + len - 1];
      d->key.assign(start + from, to - from);
      auto it = d->table.find(d->key);
      if (it != d->table.end()) {
        ++it->second.count;
        continue;
      }
      gram g;
      g.count = 1;
      g.chars = static_cast<uint8_t>(len);
      d->table.emplace(d->key, g);
      d->report.peak_entries =
          std::max(d->report.peak_entries, d->table.size());
      // Only an insertion can reach the limit, so hits skip this check. Pruning may erase the
      // string just added; no iterator is used afterwards.
      if (d->table.size() >= d->options.max_entries) prune(d);
    }
  }
}

// The byte length of the first and of the last character of w.
size_t first_char_len(text_charset cs, std::string_view w) {
  const int len = charset_char_len(
      cs, reinterpret_cast<const unsigned char*>(w.data()), w.size());
  // At least 1, so that loops stepping by this length always advance.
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
  // A candidate needs a place to split it, or its cohesion would stay at HUGE_VAL.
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
    // Set before i moves on, since the ends are measured from the run's first byte.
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
    const discoverer* d, const std::unordered_set<std::string_view>& known) {
  const text_charset cs = d->options.charset;
  // The views point at the table's own keys, so the table must not change while they are in use.
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(d->table.size());
  std::vector<std::pair<std::string_view, const gram*>> grams;
  grams.reserve(d->table.size());
  for (const auto& kv : d->table) {
    index.emplace(std::string_view(kv.first), grams.size());
    grams.emplace_back(std::string_view(kv.first), &kv.second);
  }
  // Sums of c log c over each string's left and right neighbours.
  std::vector<double> left(grams.size(), 0), right(grams.size(), 0);
  // A string xAB adds to the left sum of AB and, with its last character removed, to the right sum
  // of xA. A shorter string that was pruned is skipped.
  for (const auto& g : grams) {
    if (g.second->chars < 2) continue;
    const std::string_view w = g.first;
    const double v = c_log_c(g.second->count);
    auto in = index.find(w.substr(first_char_len(cs, w)));
    if (in != index.end()) left[in->second] += v;
    in = index.find(w.substr(0, w.size() - last_char_len(cs, w)));
    if (in != index.end()) right[in->second] += v;
  }

  const double total = static_cast<double>(d->report.chars);
  std::vector<discover_candidate> out;
  for (size_t k = 0; k < grams.size(); ++k) {
    const std::string_view w = grams[k].first;
    const gram& g = *grams[k].second;
    if (g.chars < d->options.min_chars || g.chars > d->options.max_chars ||
        g.count < d->options.min_count || known.count(w) > 0) {
      continue;
    }
    const double c = g.count;
    // Entropy of the left neighbours: for c = 4 and two neighbours seen twice each, ln 4 - (4 ln
    // 2) / 4 = ln 2. Occurrences at a run's edge, or whose longer string was pruned, add nothing
    // to the sum and so weigh like neighbours seen once.
    const double hl = std::log(c) - left[k] / c;
    const double hr = std::log(c) - right[k] / c;
    if (std::min(hl, hr) < d->options.min_entropy) continue;
    double cohesion = HUGE_VAL;
    // Tries each split into two parts and keeps the weakest. With c = 10, total = 1000 and parts
    // seen 20 and 50 times, the ratio is 10 and the cohesion ln 10.
    for (size_t at = first_char_len(cs, w); at < w.size();
         at += first_char_len(cs, w.substr(at))) {
      auto a = index.find(w.substr(0, at));
      auto b = index.find(w.substr(at));
      // A part is at least as frequent as the whole; a dropped part counts
      // as that frequent.
      const double ca = a != index.end() ? grams[a->second].second->count : c;
      const double cb = b != index.end() ? grams[b->second].second->count : c;
      cohesion = std::min(cohesion, std::log(c * total / (ca * cb)));
    }
    if (cohesion < d->options.min_cohesion) continue;
    discover_candidate cand;
    cand.word.assign(w.data(), w.size());
    cand.count = g.count;
    cand.cohesion = cohesion;
    cand.left_entropy = hl;
    cand.right_entropy = hr;
    cand.score = std::sqrt(c) * cohesion * cohesion * std::min(hl, hr);
    out.push_back(std::move(cand));
  }
  std::sort(out.begin(), out.end(),
            [](const discover_candidate& a, const discover_candidate& b) {
              // Equal scores fall back to the word, so the order doesn't depend on the hash
              // table's.
              if (a.score != b.score) return a.score > b.score;
              return a.word < b.word;
            });
  return out;
}

std::vector<dict_word> discover_entries(
    const std::vector<discover_candidate>& candidates,
    const discover_report& report) {
  const double words = static_cast<double>(report.chars) / 1.5;
  // Scales counts to a text of REFERENCE_WORDS words, taking 1.5 characters per word: 3000
  // characters count as 2000 words. An empty report gives 0 instead of a division by zero.
  const double scale = words > 0 ? REFERENCE_WORDS / words : 0;
  std::vector<dict_word> out;
  out.reserve(candidates.size());
  for (const discover_candidate& c : candidates) {
    dict_word w;
    w.word = c.word;
    w.tf = static_cast<float>(tf_from_count(c.count * scale));
    const double idf =
        std::log(static_cast<double>(report.lines) / c.count);
    // The count is of occurrences, not of lines, so it can exceed the number of lines and make the
    // logarithm negative; that becomes 0.
    w.idf = static_cast<float>(idf > 0 ? idf : 0);
    dict_word_set_attr(&w, "nz");
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace tavu
