// SPDX-License-Identifier: MIT
#include "fuzz/fuzz_util.h"

#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "api/handle.h"
#include "rules/rule_query.h"
#include "rules/rule_set.h"
#include "segment/web_run.h"

namespace tavu_fuzz {

void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

namespace {

std::string* g_scratch = nullptr;

void remove_scratch() {
  if (g_scratch == nullptr) return;
  std::error_code ec;
  std::filesystem::remove_all(*g_scratch, ec);
}

}  // namespace

const std::string& scratch_dir() {
  if (g_scratch != nullptr) return *g_scratch;
#ifdef _WIN32
  // No mkdtemp: the process id and a serial number name the directory, and
  // create_directory refuses one that exists. The library asks
  // GetTempPathA for its cache directory, which reads TMP.
  std::error_code base_ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(base_ec);
  if (base_ec) fail(__FILE__, __LINE__, "temp_directory_path");
  for (int i = 0; i < 1000 && g_scratch == nullptr; ++i) {
    std::filesystem::path p = base / ("tavu-fuzz-" + std::to_string(_getpid()) +
                                      "-" + std::to_string(i));
    std::error_code made_ec;
    if (std::filesystem::create_directory(p, made_ec)) {
      g_scratch = new std::string(p.string());
    }
  }
  if (g_scratch == nullptr) fail(__FILE__, __LINE__, "create scratch");
#else
  const char* base = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
      "/tavu-fuzz-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) fail(__FILE__, __LINE__, "mkdtemp");
  g_scratch = new std::string(buf.data());
#endif
  std::string tmp = *g_scratch + "/tmp";
  std::error_code ec;
  std::filesystem::create_directory(tmp, ec);
  if (ec) fail(__FILE__, __LINE__, "create tmp directory");
#ifdef _WIN32
  _putenv_s("TMP", tmp.c_str());
#else
  setenv("TMPDIR", tmp.c_str(), 1);
#endif
  std::atexit(remove_scratch);
  return *g_scratch;
}

bool write_file(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

bool write_file(const std::string& path, const std::string& bytes) {
  return write_file(path, bytes.data(), bytes.size());
}

namespace {

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// Checks one list against the text and the lists before it (prev_end: the
// greatest end of their tokens, 0 before the first list) and moves
// prev_end past it.
// A token of ASCII letters and digits only, marked "en": a Latin word or
// one of its letter and digit pieces.
bool is_alnum_piece(const char* text, const tavu_token& t) {
  if (std::memcmp(t.attr, "en", 3) != 0) return false;
  for (int i = 0; i < t.byte_len; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[t.byte_pos + i]);
    if (!((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') ||
          (b >= 'A' && b <= 'Z'))) {
      return false;
    }
  }
  return true;
}

void check_list(const tavu_token* list, const char* text, int len,
                bool attr_nonempty, bool no_overlap, int* prev_end,
                std::vector<token_record>* out) {
  FUZZ_CHECK(list != nullptr);
  const int32_t first_pos = list->byte_pos;
  int max_end = *prev_end;
  int last_end = 0;               // the furthest end in this list so far
  const tavu_token* last = list;  // the token that reaches it
  size_t count = 0;
  for (const tavu_token* t = list; t != nullptr; t = t->next) {
    FUZZ_CHECK(++count <= 64u * static_cast<unsigned>(len) + 64u);
    FUZZ_CHECK(t->byte_pos >= 0);
    FUZZ_CHECK(t->byte_len > 0);
    FUZZ_CHECK(t->byte_pos + t->byte_len <= len);
    FUZZ_CHECK(t->byte_pos >= first_pos);
    FUZZ_CHECK(t->byte_pos >= *prev_end);
    // The letter and digit pieces of a Latin token overlap each other by
    // design ("ab1c22": ab, ab1, 1c, c22, 22) whatever the mode.
    if (no_overlap && t->byte_pos < last_end) {
      FUZZ_CHECK(is_alnum_piece(text, *t) && is_alnum_piece(text, *last));
    }
    if (t->byte_pos + t->byte_len > last_end) {
      last_end = t->byte_pos + t->byte_len;
      last = t;
    }
    // No token holds a zero byte: a zero is a blank, and front ends (the
    // SQLite tokenizer, Python's joined token bytes) split at it.
    FUZZ_CHECK(std::memchr(text + t->byte_pos, 0, t->byte_len) == nullptr);
    FUZZ_CHECK(t->attr[2] == '\0');
    if (attr_nonempty) FUZZ_CHECK(t->attr[0] != '\0');
    if (is_line_break(text[t->byte_pos])) {
      FUZZ_CHECK(t == list && t->next == nullptr);
      FUZZ_CHECK(t->byte_len == 1);
      FUZZ_CHECK(std::memcmp(t->attr, "un", 3) == 0);
    }
    token_record r;
    r.pos = t->byte_pos;
    r.len = t->byte_len;
    r.idf = t->idf;
    std::memcpy(&r.idf_bits, &t->idf, sizeof r.idf_bits);
    std::memcpy(r.attr, t->attr, 3);
    out->push_back(r);
    max_end = std::max(max_end, t->byte_pos + t->byte_len);
  }
  *prev_end = max_end;
}

int lists_end(const token_lists& lists) {
  int end = 0;
  for (const auto& l : lists) {
    for (const token_record& r : l) end = std::max(end, r.pos + r.len);
  }
  return end;
}

// Every byte but blanks and the last five lies inside some token.
void check_every_byte(const char* text, int len, const token_lists& lists) {
  std::vector<bool> covered(static_cast<size_t>(len), false);
  for (const auto& l : lists) {
    for (const token_record& r : l) {
      for (int i = r.pos; i < r.pos + r.len; ++i) covered[i] = true;
    }
  }
  for (int i = 0; i < len - 5; ++i) {
    if (static_cast<unsigned char>(text[i]) > 0x20) FUZZ_CHECK(covered[i]);
  }
}

}  // namespace

bool pull_more_checked(tavu_handle* h, const char* text, int len,
                       const pull_checks& checks, size_t max_lists,
                       token_lists* lists) {
  int prev_end = lists_end(*lists);
  for (size_t n = 0; n < max_lists; ++n) {
    tavu_token* list = tavu_get_result(h);
    if (list == nullptr) {
      // Once the end is reached it stays reached.
      FUZZ_CHECK(tavu_get_result(h) == nullptr);
      if (checks.every_byte) check_every_byte(text, len, *lists);
      return true;
    }
    FUZZ_CHECK(lists->size() < static_cast<size_t>(len));
    std::vector<token_record> one;
    check_list(list, text, len, checks.attr_nonempty, checks.no_overlap,
               &prev_end, &one);
    tavu_free_result(list);
    lists->push_back(std::move(one));
  }
  return false;
}

bool mode_overlaps(unsigned mode_bits) {
  return (mode_bits & (SPLIT_MASK | MODE_DUALITY)) != 0;
}

token_lists pull_checked(tavu_handle* h, const char* text, int len,
                         const pull_checks& checks) {
  token_lists lists;
  tavu_send_text(h, text, len);
  pull_more_checked(h, text, len, checks, SIZE_MAX, &lists);
  return lists;
}

bool same_tokens(const token_lists& a, const token_lists& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j) {
      const token_record& x = a[i][j];
      const token_record& y = b[i][j];
      if (x.pos != y.pos || x.len != y.len || x.idf_bits != y.idf_bits ||
          std::memcmp(x.attr, y.attr, 3) != 0) {
        return false;
      }
    }
  }
  return true;
}

namespace {

// A filter string as the statistics read it, for the filters whose meaning
// is fixed (no empty items).
struct filter_model {
  bool none;  // no filter at all
  bool invert;
  std::vector<std::string> entries;

  bool match(const char* attr) const {
    std::string a(attr, strnlen(attr, 2));
    for (const std::string& e : entries) {
      if (e == a) return true;
    }
    return false;
  }
  // Whether a token with this attribute passes; without a filter every
  // token passes (has_word treats "no filter" separately).
  bool passes(const char* attr) const {
    if (none) return true;
    return invert ? !match(attr) : match(attr);
  }
};

struct filter_case {
  const char* filter;
  bool modelled;  // false: items whose meaning is left open
};

const filter_case kFilters[] = {
    {"en", true},     {"un", true},     {"n", true},       {"nr,ns", true},
    {"~en", true},    {"~un,en", true}, {"@", true},       {"nt,nz,n,v", true},
    {"abc,de", true}, {"~", true},      {"", true},        {nullptr, true},
    {"mq,nr", true},  {"#x,u", true},   {"~u,w,un", true}, {"ur,al,pu", true},
    {"nw,ej", true},  {",", false},
    {",,n", false},   {"n,", false},    {"~,", false},     {"~n,,v", false},
};

filter_model parse_filter(const char* s) {
  filter_model m{false, false, {}};
  if (s == nullptr) {
    m.none = true;
    return m;
  }
  if (*s == '~') {
    m.invert = true;
    ++s;
  }
  if (*s == '\0') {
    m.none = true;
    return m;
  }
  std::string rest(s);
  size_t start = 0;
  for (;;) {
    size_t comma = rest.find(',', start);
    std::string item = rest.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    m.entries.push_back(item.substr(0, 2));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return m;
}

struct word_count {
  int occurrences = 0;
  std::string attr;  // of the first counted occurrence, up to two bytes
};

// The distinct words of the counted tokens in order of first appearance.
struct word_model {
  std::vector<std::string> order;
  std::map<std::string, word_count> counts;
  int total = 0;
  bool has_nul = false;  // a counted token holds a zero byte

  void add(const std::string& w, const char* attr) {
    ++total;
    if (w.find('\0') != std::string::npos) has_nul = true;
    auto it = counts.find(w);
    if (it == counts.end()) {
      order.push_back(w);
      word_count c;
      c.occurrences = 1;
      c.attr.assign(attr, strnlen(attr, 2));
      counts.emplace(w, c);
    } else {
      ++it->second.occurrences;
    }
  }
};

int list_length(const tavu_word_stat* list) {
  int n = 0;
  for (const tavu_word_stat* s = list; s != nullptr; s = s->next_stat) {
    FUZZ_CHECK(++n <= 1 << 20);
  }
  return n;
}

// What holds for an element of any statistics list.
void check_element(const tavu_word_stat* s, const filter_model* f) {
  FUZZ_CHECK(s->word_text != nullptr);
  FUZZ_CHECK(std::strlen(s->word_text) <= 255);
  FUZZ_CHECK(s->occurrences >= 1);
  if (f != nullptr && !f->none) {
    char attr[3] = {s->attr[0], s->attr[1], '\0'};
    FUZZ_CHECK(f->passes(attr));
  }
}

// The element's word as the model keys it: its zero-terminated copy.
std::string element_word(const tavu_word_stat* s) {
  return std::string(s->word_text);
}

void check_against_model(const tavu_word_stat* list, const word_model& m,
                         bool ordered) {
  if (m.total >= 65535 || m.has_nul) {
    return;  // occurrences saturate; zero bytes leave the map's keys open
  }
  FUZZ_CHECK(list_length(list) == static_cast<int>(m.counts.size()));
  int sum = 0;
  size_t i = 0;
  for (const tavu_word_stat* s = list; s != nullptr; s = s->next_stat, ++i) {
    std::string w = element_word(s);
    if (ordered) FUZZ_CHECK(i < m.order.size() && m.order[i] == w);
    auto it = m.counts.find(w);
    FUZZ_CHECK(it != m.counts.end());
    FUZZ_CHECK(s->occurrences == it->second.occurrences);
    std::string attr(s->attr, strnlen(s->attr, 2));
    FUZZ_CHECK(attr == it->second.attr);
    sum += s->occurrences;
  }
  FUZZ_CHECK(sum == m.total);
}

}  // namespace

void check_stats(tavu_handle* h, const char* text, const token_lists& lists,
                 unsigned selector, bool exact) {
  const int nfilters = static_cast<int>(sizeof kFilters / sizeof kFilters[0]);
  const filter_case& fc = kFilters[selector % nfilters];
  const filter_model f = parse_filter(fc.filter);
  const filter_model* fm = fc.modelled ? &f : nullptr;
  const bool model = exact && fc.modelled;

  // tavu_has_word: without a filter nothing counts, in any pass.
  int has = tavu_has_word(h, fc.filter);
  FUZZ_CHECK(has == 0 || has == 1);
  if (fc.modelled && f.none) FUZZ_CHECK(has == 0);

  word_model words;  // tokens that pass the filter
  word_model tops;   // tokens that get_tops counts
  bool nan_weight = false;
  if (model) {
    for (const auto& l : lists) {
      for (const token_record& r : l) {
        std::string w(text + r.pos, static_cast<size_t>(r.len));
        if (std::isnan(r.idf)) nan_weight = true;
        if (f.passes(r.attr)) words.add(w, r.attr);
        if (r.idf < 0.2 || r.attr[0] == '#' || !f.passes(r.attr)) continue;
        // Web tokens count only where the filter names their attribute.
        if ((tavu::handle_options(h) & tavu::RULE_OPTION_WEB) &&
            tavu::web_attr_is_web(r.attr) &&
            (f.none || f.invert || !f.match(r.attr))) {
          continue;
        }
        if (r.attr[0] == 'e' && r.attr[1] == 'n' && r.len > 6) {
          std::string lower = w;
          for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          }
          if (tavu::rule_word_in_class(h->rules, lower.c_str(), r.len,
                                       tavu::CLASS_NOSTATS)) {
            continue;
          }
        }
        tops.add(w, r.attr);
      }
    }
    if (!f.none) FUZZ_CHECK(has == (words.total > 0 ? 1 : 0));
  }

  tavu_word_stat* wl = tavu_get_words(h, fc.filter);
  for (const tavu_word_stat* s = wl; s != nullptr; s = s->next_stat) {
    check_element(s, fm);
  }
  if (fc.modelled && !f.none && has == 0) FUZZ_CHECK(wl == nullptr);
  if (model) {
    FUZZ_CHECK((wl == nullptr) == (words.total == 0));
    check_against_model(wl, words, true);
  }
  tavu_free_tops(wl);

  tavu_word_stat* all = tavu_get_tops(h, 0, fc.filter);
  const int distinct = list_length(all);
  bool finite = true;
  for (const tavu_word_stat* s = all; s != nullptr; s = s->next_stat) {
    check_element(s, fm);
    FUZZ_CHECK(s->attr[0] != '#');
    if (!std::isfinite(s->weight_sum)) finite = false;
  }
  if (finite) {
    for (const tavu_word_stat* s = all; s != nullptr && s->next_stat != nullptr;
         s = s->next_stat) {
      FUZZ_CHECK(s->weight_sum >= s->next_stat->weight_sum);
    }
  }
  if (model && !nan_weight) {
    FUZZ_CHECK((all == nullptr) == (tops.total == 0));
    check_against_model(all, tops, false);
  }
  tavu_free_tops(all);

  static const int kLimits[] = {-1, 1, 2, 3, 7, 1000};
  const int limit = kLimits[(selector / nfilters) % 6];
  tavu_word_stat* some = tavu_get_tops(h, limit, fc.filter);
  const int n = list_length(some);
  if (exact && distinct > 0) {
    int want = limit < 0 ? 1 : (limit > distinct ? distinct : limit);
    FUZZ_CHECK(n == want);
  }
  if (limit > 0) FUZZ_CHECK(n <= limit);
  if (limit < 0) FUZZ_CHECK(n <= 1);
  tavu_free_tops(some);
}

void check_interrupted_pass(tavu_handle* h, const char* text, int len,
                            const pull_checks& checks, const token_lists& first,
                            size_t stop, unsigned selector, bool duality) {
  token_lists second;
  tavu_send_text(h, text, len);
  pull_more_checked(h, text, len, checks, stop, &second);
  check_stats(h, text, first, selector, !duality);
  pull_more_checked(h, text, len, checks, SIZE_MAX, &second);
  if (!duality) FUZZ_CHECK(same_tokens(first, second));
}

}  // namespace tavu_fuzz
