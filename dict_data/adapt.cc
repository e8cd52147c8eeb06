// SPDX-License-Identifier: MIT
// dict_data/adapt.cc: removing what a word standard splits, adding its words.
#include "dict_data/adapt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The numerals of split_numbers in each charset (simplified and
// traditional forms where the charset has both).
struct numeral_bytes {
  const char* utf8;
  const char* gbk;
  const char* big5;  // null where Big5 lacks the character
};

constexpr numeral_bytes kNumerals[] = {
    {"\xEF\xBC\x90", "\xA3\xB0", "\xA2\xAF"},  // ０
    {"\xEF\xBC\x91", "\xA3\xB1", "\xA2\xB0"},  // １
    {"\xEF\xBC\x92", "\xA3\xB2", "\xA2\xB1"},  // ２
    {"\xEF\xBC\x93", "\xA3\xB3", "\xA2\xB2"},  // ３
    {"\xEF\xBC\x94", "\xA3\xB4", "\xA2\xB3"},  // ４
    {"\xEF\xBC\x95", "\xA3\xB5", "\xA2\xB4"},  // ５
    {"\xEF\xBC\x96", "\xA3\xB6", "\xA2\xB5"},  // ６
    {"\xEF\xBC\x97", "\xA3\xB7", "\xA2\xB6"},  // ７
    {"\xEF\xBC\x98", "\xA3\xB8", "\xA2\xB7"},  // ８
    {"\xEF\xBC\x99", "\xA3\xB9", "\xA2\xB8"},  // ９
    {"\xE3\x80\x87", "\xA9\x96", nullptr},       // 〇
    {"\xE9\x9B\xB6", "\xC1\xE3", "\xB9\x73"},  // 零
    {"\xE4\xB8\x80", "\xD2\xBB", "\xA4\x40"},  // 一
    {"\xE4\xBA\x8C", "\xB6\xFE", "\xA4\x47"},  // 二
    {"\xE4\xB8\x89", "\xC8\xFD", "\xA4\x54"},  // 三
    {"\xE5\x9B\x9B", "\xCB\xC4", "\xA5\x7C"},  // 四
    {"\xE4\xBA\x94", "\xCE\xE5", "\xA4\xAD"},  // 五
    {"\xE5\x85\xAD", "\xC1\xF9", "\xA4\xBB"},  // 六
    {"\xE4\xB8\x83", "\xC6\xDF", "\xA4\x43"},  // 七
    {"\xE5\x85\xAB", "\xB0\xCB", "\xA4\x4B"},  // 八
    {"\xE4\xB9\x9D", "\xBE\xC5", "\xA4\x45"},  // 九
    {"\xE5\x8D\x81", "\xCA\xAE", "\xA4\x51"},  // 十
    {"\xE7\x99\xBE", "\xB0\xD9", "\xA6\xCA"},  // 百
    {"\xE5\x8D\x83", "\xC7\xA7", "\xA4\x64"},  // 千
    {"\xE4\xB8\x87", "\xCD\xF2", nullptr},       // 万
    {"\xE8\x90\xAC", "\xC8\x66", "\xB8\x55"},  // 萬
    {"\xE4\xBA\xBF", "\xD2\xDA", nullptr},       // 亿
    {"\xE5\x84\x84", "\x83\x7C", "\xBB\xF5"},  // 億
    {"\xE4\xB8\xA4", "\xC1\xBD", nullptr},       // 两
    {"\xE5\x85\xA9", "\x83\xC9", "\xA8\xE2"},  // 兩
    {"\xE5\x87\xA0", "\xBC\xB8", nullptr},       // 几
    {"\xE5\xB9\xBE", "\x8E\xD7", "\xB4\x58"},  // 幾
    {"\xE5\x8D\x8A", "\xB0\xEB", "\xA5\x62"},  // 半
};

bool is_numeral(text_charset cs, std::string_view c) {
  if (c.size() == 1) return c[0] >= '0' && c[0] <= '9';
  for (const numeral_bytes& n : kNumerals) {
    const char* b = cs == text_charset::utf8  ? n.utf8
                    : cs == text_charset::gbk ? n.gbk
                                              : n.big5;
    if (b != nullptr && c == b) return true;
  }
  return false;
}

// Whether the entry d is a number and its classifier or unit: tagged m, mq
// or t, numerals first, then one or two characters that are an entry of
// the dictionary (entries: word to attr) and no verb, direction, adverb,
// pronoun, preposition, conjunction, particle or adjective, which make
// words of their own with a numeral (十分 "very", 一起 "together", 一下).
bool is_number_and_classifier(
    text_charset cs, const dict_word& d, const std::vector<size_t>& ends,
    const std::unordered_map<std::string_view, const char*>& entries) {
  const bool tagged = (d.attr[0] == 'm' && (d.attr[1] == '\0' ||
                                            d.attr[1] == 'q')) ||
                      (d.attr[0] == 't' && d.attr[1] == '\0');
  if (!tagged || ends.size() < 2) return false;
  const std::string_view w(d.word);
  size_t k = 0;  // numerals at the start
  while (k < ends.size() &&
         is_numeral(cs, w.substr(k == 0 ? 0 : ends[k - 1],
                                 ends[k] - (k == 0 ? 0 : ends[k - 1])))) {
    ++k;
  }
  const size_t rest = ends.size() - k;
  if (k == 0 || rest < 1 || rest > 2) return false;
  auto it = entries.find(w.substr(ends[k - 1]));
  return it != entries.end() && std::strchr("vfdrpcua", it->second[0]) ==
                                    nullptr;
}

float median_of(std::vector<float>* v) {
  if (v->empty()) return 0;
  const size_t mid = v->size() / 2;
  std::nth_element(v->begin(), v->begin() + mid, v->end());
  return (*v)[mid];
}

using word_set = std::unordered_set<std::string_view>;

// The standard's words: those of the list that hold a character beyond
// ASCII and are valid in the charset; the others are counted as ignored.
word_set standard_words(const std::vector<std::string>& list, text_charset cs,
                        adapt_report* r) {
  word_set standard;
  standard.reserve(list.size());
  for (const std::string& w : list) {
    if (valid_non_ascii(cs, w)) {
      standard.insert(w);
    } else {
      ++r->ignored;
    }
  }
  return standard;
}

// Counts read back from tf, for the cohesion of a word: the logarithm of
// the dictionary's total and the counts of its single characters.
struct char_counts {
  double log_total = 0;
  std::unordered_map<std::string_view, double> chars;
};

char_counts count_chars(const std::vector<dict_word>& dict, text_charset cs) {
  char_counts counts;
  std::vector<size_t> ends;
  double total = 0;
  for (const dict_word& d : dict) {
    const double c = count_from_tf(d.tf);
    total += c;
    char_ends(cs, d.word, &ends);
    if (ends.size() == 1) counts.chars[d.word] += c;
  }
  counts.log_total = total > 0 ? std::log(total) : 0;
  return counts;
}

// The values of the dictionary's words (all but the numbers removed),
// which added words take after: tf by number of characters, and idf.
struct word_values {
  std::vector<std::vector<float>> tf_by_length;
  std::vector<float> idfs;
};

// What the words of the dictionary become: kept (into out and have), or
// removed because the standard splits them.
class dictionary_filter {
 public:
  dictionary_filter(const std::vector<dict_word>& dict,
                    const word_set& standard, const adapt_options& options)
      : standard_(standard),
        options_(options),
        counts_(count_chars(dict, options.charset)) {
    if (options.split_numbers) {
      entries_.reserve(dict.size());
      for (const dict_word& d : dict) entries_.emplace(d.word, d.attr);
    }
  }

  void run(const std::vector<dict_word>& dict, std::vector<dict_word>* out,
           word_set* have, word_values* values, adapt_report* r) {
    for (const dict_word& d : dict) {
      char_ends(options_.charset, d.word, &ends_);
      const bool listed = standard_.count(d.word) > 0;
      if (options_.split_numbers && !listed &&
          is_number_and_classifier(options_.charset, d, ends_, entries_)) {
        ++r->numbers;
        continue;
      }
      if (ends_.size() >= values->tf_by_length.size()) {
        values->tf_by_length.resize(ends_.size() + 1);
      }
      values->tf_by_length[ends_.size()].push_back(d.tf);
      values->idfs.push_back(d.idf);
      if (ends_.size() >= 2 && !listed &&
          made_of_list_words(d.word, ends_, standard_)) {
        if (!holds_together(d)) {
          ++r->removed;
          continue;
        }
        ++r->bound;
      }
      have->insert(d.word);
      out->push_back(d);
      ++r->kept;
    }
  }

 private:
  // Whether a word of list words is kept all the same: only its single
  // characters make it up, and they hold together (ends_ are its ends).
  bool holds_together(const dict_word& d) const {
    return options_.min_cohesion > 0 &&
           !holds_longer_list_word(d.word, ends_, standard_) &&
           cohesion_of(d.word, ends_, count_from_tf(d.tf), counts_.log_total,
                       counts_.chars) >= options_.min_cohesion;
  }

  const word_set& standard_;
  const adapt_options& options_;
  const char_counts counts_;
  std::unordered_map<std::string_view, const char*> entries_;  // -> attr
  std::vector<size_t> ends_;
};

// The median tf of the words of each number of characters, a length
// without words taking that of the next shorter one.
std::vector<float> median_tf_by_length(word_values* values) {
  std::vector<float> median_tf(values->tf_by_length.size(), 0);
  float last = 0;
  for (size_t k = 1; k < values->tf_by_length.size(); ++k) {
    if (!values->tf_by_length[k].empty()) {
      last = median_of(&values->tf_by_length[k]);
    }
    median_tf[k] = last;
  }
  return median_tf;
}

// Adds each word of the standard that out lacks (have), in the list's
// order, with the values options give or those of words of its length.
void add_list_words(const std::vector<std::string>& list,
                    const word_set& standard, const adapt_options& options,
                    word_values* values, std::vector<dict_word>* out,
                    word_set* have, adapt_report* r) {
  const std::vector<float> median_tf = median_tf_by_length(values);
  const float idf =
      options.new_idf > 0 ? options.new_idf : median_of(&values->idfs);
  std::vector<size_t> ends;
  for (const std::string& w : list) {
    if (standard.count(w) == 0 || have->count(w) > 0) continue;
    have->insert(w);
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
    out->push_back(std::move(d));
    ++r->added;
  }
}

}  // namespace

std::vector<dict_word> adapt_dictionary(const std::vector<dict_word>& dict,
                                        const std::vector<std::string>& list,
                                        const adapt_options& options,
                                        adapt_report* report) {
  adapt_report r;
  const word_set standard = standard_words(list, options.charset, &r);
  std::vector<dict_word> out;
  out.reserve(dict.size() + standard.size());
  word_set have;
  have.reserve(dict.size());
  word_values values;
  dictionary_filter(dict, standard, options).run(dict, &out, &have, &values,
                                                 &r);
  add_list_words(list, standard, options, &values, &out, &have, &r);
  if (report != nullptr) *report = r;
  return out;
}

}  // namespace tavu
