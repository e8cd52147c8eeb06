// SPDX-License-Identifier: MIT
// dict_data/adapt.cc: removing what a word standard splits, adding its words.
#include "dict_data/adapt.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tavu {

namespace {

// The byte offsets where the characters of w end, in order; a byte that
// begins no valid character counts as a character of its own.
void char_ends(text_charset cs, std::string_view w, std::vector<size_t>* ends) {
  ends->clear();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(w.data());
  size_t i = 0;
  while (i < w.size()) {
    const int len = charset_char_len(cs, s + i, w.size() - i);
    i += len > 0 ? static_cast<size_t>(len) : 1;
    ends->push_back(i);
  }
}

bool valid_non_ascii(text_charset cs, std::string_view w) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(w.data());
  bool wide = false;
  for (size_t i = 0; i < w.size();) {
    const int len = charset_char_len(cs, s + i, w.size() - i);
    if (len == 0) return false;
    if (len > 1) wide = true;
    i += static_cast<size_t>(len);
  }
  return wide;
}

// Whether list words, two or more, spell w: a walk over character
// boundaries, each step a list word. ends are w's character ends.
bool made_of_list_words(std::string_view w, const std::vector<size_t>& ends,
                        const std::unordered_set<std::string_view>& list) {
  const size_t n = ends.size();
  // reach[k]: the first k characters are list words laid end to end.
  std::vector<char> reach(n + 1, 0);
  reach[0] = 1;
  for (size_t k = 0; k < n; ++k) {
    if (!reach[k]) continue;
    const size_t from = k == 0 ? 0 : ends[k - 1];
    for (size_t j = k + 1; j <= n; ++j) {
      if (k == 0 && j == n) break;  // the whole word is no part of itself
      if (reach[j]) continue;
      if (list.count(w.substr(from, ends[j - 1] - from)) > 0) reach[j] = 1;
    }
  }
  return reach[n] != 0;
}

// Whether a list word of two or more characters lies inside w (w itself
// aside): then the list shows how the standard cuts w.
bool holds_longer_list_word(std::string_view w, const std::vector<size_t>& ends,
                            const std::unordered_set<std::string_view>& list) {
  const size_t n = ends.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t from = k == 0 ? 0 : ends[k - 1];
    for (size_t j = k + 2; j <= n; ++j) {
      if (k == 0 && j == n) break;
      if (list.count(w.substr(from, ends[j - 1] - from)) > 0) return true;
    }
  }
  return false;
}

// How much more often w's characters occur together than their own counts
// predict, per joint: ln(count(w) N^(n-1) / prod count(c)) / (n-1). A
// character with no entry of its own gives +infinity (nothing to weigh).
double cohesion_of(std::string_view w, const std::vector<size_t>& ends,
                   double count, double log_total,
                   const std::unordered_map<std::string_view, double>& chars) {
  if (!(count > 0)) return -std::numeric_limits<double>::infinity();
  double v = std::log(count);
  size_t from = 0;
  for (size_t end : ends) {
    auto it = chars.find(w.substr(from, end - from));
    if (it == chars.end() || !(it->second > 0)) {
      return std::numeric_limits<double>::infinity();
    }
    v += log_total - std::log(it->second);
    from = end;
  }
  // One N too many was added: n characters, n - 1 joints.
  v -= log_total;
  return v / static_cast<double>(ends.size() - 1);
}

float median_of(std::vector<float>* v) {
  if (v->empty()) return 0;
  const size_t mid = v->size() / 2;
  std::nth_element(v->begin(), v->begin() + mid, v->end());
  return (*v)[mid];
}

}  // namespace

std::vector<dict_word> adapt_dictionary(const std::vector<dict_word>& dict,
                                        const std::vector<std::string>& list,
                                        const adapt_options& options,
                                        adapt_report* report) {
  adapt_report r;
  std::unordered_set<std::string_view> standard;
  standard.reserve(list.size());
  for (const std::string& w : list) {
    if (valid_non_ascii(options.charset, w)) {
      standard.insert(w);
    } else {
      ++r.ignored;
    }
  }

  std::vector<dict_word> out;
  out.reserve(dict.size() + standard.size());
  std::unordered_set<std::string_view> have;
  have.reserve(dict.size());
  std::vector<std::vector<float>> tf_by_length;
  std::vector<float> idfs;
  std::vector<size_t> ends;
  // Counts read back from tf: the dictionary's total and its characters'.
  double total = 0;
  std::unordered_map<std::string_view, double> chars;
  for (const dict_word& d : dict) {
    const double c = count_from_tf(d.tf);
    total += c;
    char_ends(options.charset, d.word, &ends);
    if (ends.size() == 1) chars[d.word] += c;
  }
  const double log_total = total > 0 ? std::log(total) : 0;
  for (const dict_word& d : dict) {
    char_ends(options.charset, d.word, &ends);
    if (ends.size() >= tf_by_length.size()) tf_by_length.resize(ends.size() + 1);
    tf_by_length[ends.size()].push_back(d.tf);
    idfs.push_back(d.idf);
    if (ends.size() >= 2 && standard.count(d.word) == 0 &&
        made_of_list_words(d.word, ends, standard)) {
      const bool bound =
          options.min_cohesion > 0 &&
          !holds_longer_list_word(d.word, ends, standard) &&
          cohesion_of(d.word, ends, count_from_tf(d.tf), log_total, chars) >=
              options.min_cohesion;
      if (!bound) {
        ++r.removed;
        continue;
      }
      ++r.bound;
    }
    have.insert(d.word);
    out.push_back(d);
    ++r.kept;
  }

  std::vector<float> median_tf(tf_by_length.size(), 0);
  float last = 0;
  for (size_t k = 1; k < tf_by_length.size(); ++k) {
    if (!tf_by_length[k].empty()) last = median_of(&tf_by_length[k]);
    median_tf[k] = last;
  }
  const float idf = options.new_idf > 0 ? options.new_idf : median_of(&idfs);
  for (const std::string& w : list) {
    if (standard.count(w) == 0 || have.count(w) > 0) continue;
    have.insert(w);
    dict_word d;
    d.word = w;
    if (options.new_tf > 0) {
      d.tf = static_cast<float>(options.new_tf);
    } else {
      char_ends(options.charset, w, &ends);
      const size_t k = std::min(ends.size(), median_tf.size() - 1);
      d.tf = median_tf.empty() ? static_cast<float>(tf_from_count(1))
                               : median_tf[k];
      if (!(d.tf > 0)) d.tf = static_cast<float>(tf_from_count(1));
    }
    d.idf = idf;
    dict_word_set_attr(&d, options.new_attr);
    out.push_back(std::move(d));
    ++r.added;
  }
  if (report != nullptr) *report = r;
  return out;
}

}  // namespace tavu
