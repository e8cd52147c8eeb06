// SPDX-License-Identifier: MIT
// fuzz/rules_fuzz.cc: arbitrary bytes as a rule file.
//
// Input layout:
//   byte 0  bit 0 charset (UTF-8 or GBK); bit 1 MODE_IGNORE, bit 2
//           MODE_DUALITY, bits 3-6 SPLIT_SHORT, SPLIT_PAIRS,
//           SPLIT_MAIN_CHARS, SPLIT_ALL_CHARS; bit 7 add the fixed text
//           list to the fixed XDB dictionary
//   byte 1  the filter and limit of the statistics
//   rest    the rule file, at most kMaxFile bytes
//
// The file is loaded with rule_set_load and the loaded set is checked: one
// reference; sections registered from slot 0 on with names of 1 to 15 bytes
// that rule_section_index finds at their own slot; class bits as the names
// give them (special, nostats, else one bit per ordinary section in order);
// include and exclude masks made only of registered classes; pair rules
// with factors of at least 1. The four queries are asked about the words
// and characters of the file's lines, and their answers must agree with
// one another and with the set (a section returned lies inside the set,
// rule_word_in_class follows its class bit, rule_neighbour_allowed follows
// the masks, rule_pair_factor is the first matching rule's factor). Then a
// handle with the fixed dictionaries and these rules segments a short mixed
// text; its lists keep pull_checked's invariants, a pass interrupted by the
// statistics gives the same tokens (outside MODE_DUALITY), and the
// statistics agree with the tokens.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/handle.h"
#include "base/char_width.h"
#include "fuzz/fixtures.h"
#include "fuzz/fuzz_util.h"
#include "rules/rule_query.h"
#include "rules/rule_set.h"
#include "tavu.h"

namespace {

constexpr size_t kMaxFile = 1 << 13;
constexpr size_t kMaxWords = 256;

// Returns the number of registered sections.
int check_sections(const tavu::rule_set* rs) {
  int n = 0;
  while (n < tavu::MAX_RULE_SECTIONS && rs->sections[n].name[0] != '\0') ++n;
  uint32_t all_classes = 0;
  int ordinary = 0;
  for (int i = 0; i < tavu::MAX_RULE_SECTIONS; ++i) {
    const tavu::rule_section& s = rs->sections[i];
    if (i >= n) {
      FUZZ_CHECK(s.name[0] == '\0');
      continue;
    }
    const size_t name_len = strnlen(s.name, sizeof s.name);
    FUZZ_CHECK(name_len >= 1 && name_len <= 15);
    FUZZ_CHECK(!tavu::equal_ignoring_ascii_case(s.name, "attrs"));
    FUZZ_CHECK(tavu::rule_section_index(rs, s.name) == i);
    FUZZ_CHECK((s.section_flags & ~0x0fu) == 0);
    uint32_t want;
    if (tavu::equal_ignoring_ascii_case(s.name, "special")) {
      want = tavu::CLASS_SPECIAL;
    } else if (tavu::equal_ignoring_ascii_case(s.name, "nostats")) {
      want = tavu::CLASS_NOSTATS;
    } else {
      want = 1u << ordinary++;
    }
    FUZZ_CHECK(s.class_bit == want);
    all_classes |= s.class_bit;
    FUZZ_CHECK(s.attr[2] == '\0');
  }
  for (int i = 0; i < n; ++i) {
    const tavu::rule_section& s = rs->sections[i];
    FUZZ_CHECK((s.include_mask & ~all_classes) == 0);
    FUZZ_CHECK((s.exclude_mask & ~all_classes) == 0);
    if (s.include_mask != 0)
      FUZZ_CHECK(s.section_flags & tavu::SECTION_INCLUDE);
    if (s.exclude_mask != 0)
      FUZZ_CHECK(s.section_flags & tavu::SECTION_EXCLUDE);
  }
  FUZZ_CHECK(tavu::rule_section_index(rs, "") == -1);
  return n;
}

bool pattern_matches(const char pattern[2], const char attr[2]) {
  return (pattern[0] == '*' || pattern[0] == attr[0]) &&
         (pattern[1] == '\0' || pattern[1] == attr[1]);
}

int first_matching_factor(const tavu::rule_set* rs, const char* left,
                          const char* right, const unsigned char* lengths) {
  for (const tavu::attr_pair_rule* r = rs->pair_rules; r != nullptr;
       r = r->next_rule) {
    if (pattern_matches(r->left_attr, left) &&
        pattern_matches(r->right_attr, right) &&
        (r->left_cells == 255 || r->left_cells == lengths[0]) &&
        (r->right_cells == 255 || r->right_cells == lengths[1])) {
      return r->factor;
    }
  }
  return 1;
}

void check_pair_rules(const tavu::rule_set* rs, size_t file_size) {
  size_t count = 0;
  for (const tavu::attr_pair_rule* r = rs->pair_rules; r != nullptr;
       r = r->next_rule) {
    FUZZ_CHECK(++count <= file_size + 1);
    FUZZ_CHECK(r->factor >= 1);
  }
  static const char* const kAttrs[] = {"n\0", "nr",   "v\0", "un", "en",
                                       "*\0", "\0\0", "ns",  "mq", "u\0"};
  static const unsigned char kLengths[][2] = {{0, 0},   {1, 0}, {0, 1},
                                              {1, 255}, {2, 3}, {255, 255}};
  for (const char* left : kAttrs) {
    for (const char* right : kAttrs) {
      for (const auto& lengths : kLengths) {
        int f = tavu::rule_pair_factor(rs, left, right, lengths);
        FUZZ_CHECK(f >= 1);
        FUZZ_CHECK(f == first_matching_factor(rs, left, right, lengths));
      }
    }
  }
}

// The trimmed lines of the file and the characters of each: strings that
// may be words of the set.
std::vector<std::string> candidate_words(const std::string& file,
                                         const tavu::char_width_table* w) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < file.size() && out.size() < kMaxWords) {
    size_t nl = file.find('\n', start);
    size_t end = nl == std::string::npos ? file.size() : nl;
    std::string line = file.substr(start, end - start);
    start = end + 1;
    size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos) continue;
    size_t b = line.find_last_not_of(" \t\r\n");
    if (b == std::string::npos || b < a) continue;
    line = line.substr(a, b - a + 1);
    out.push_back(line);
    for (size_t i = 0; i < line.size() && out.size() < kMaxWords;) {
      size_t n = w->width[static_cast<unsigned char>(line[i])];
      if (i + n > line.size()) n = line.size() - i;
      out.push_back(line.substr(i, n));
      i += n;
    }
  }
  return out;
}

void check_queries(const tavu::rule_set* rs, int sections,
                   const std::vector<std::string>& words) {
  const tavu::rule_section* begin = rs->sections;
  const tavu::rule_section* end = rs->sections + sections;
  static const uint32_t kMasks[] = {
      tavu::CLASS_SPECIAL, tavu::CLASS_NOSTATS, 0xffffffffu, 1u, 6u, 0u};
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const int len = static_cast<int>(w.size());
    const tavu::rule_section* s = tavu::rule_section_of_word(rs, w.data(), len);
    if (s != nullptr) FUZZ_CHECK(s >= begin && s < end);
    for (uint32_t mask : kMasks) {
      int in = tavu::rule_word_in_class(rs, w.data(), len, mask);
      FUZZ_CHECK(in == ((s != nullptr && (s->class_bit & mask) != 0) ? 1 : 0));
    }
    if (s == nullptr) continue;
    // The neighbours: the next few candidates.
    for (size_t j = i; j < words.size() && j < i + 4; ++j) {
      const std::string& nb = words[j];
      const int nlen = static_cast<int>(nb.size());
      int want = 1;
      if ((s->section_flags & tavu::SECTION_INCLUDE) &&
          !tavu::rule_word_in_class(rs, nb.data(), nlen, s->include_mask)) {
        want = 0;
      }
      if ((s->section_flags & tavu::SECTION_EXCLUDE) &&
          tavu::rule_word_in_class(rs, nb.data(), nlen, s->exclude_mask)) {
        want = 0;
      }
      FUZZ_CHECK((tavu::rule_neighbour_allowed(rs, s, nb.data(), nlen) != 0) ==
                 (want != 0));
    }
  }
  FUZZ_CHECK(tavu::rule_section_of_word(nullptr, "x", 1) == nullptr);
}

struct handle_deleter {
  void operator()(tavu_handle* h) const { tavu_free(h); }
};
using handle_ptr = std::unique_ptr<tavu_handle, handle_deleter>;

void segment_sample(const std::string& rules_path, uint8_t setup,
                    unsigned selector) {
  const bool utf8 = (setup & 1) == 0;
  const tavu_fuzz::fixture_paths& files = tavu_fuzz::fixtures(utf8);
  handle_ptr source(tavu_new());
  FUZZ_CHECK(source != nullptr);
  tavu_set_charset(source.get(), utf8 ? "utf-8" : "gbk");
  FUZZ_CHECK(tavu_add_dict(source.get(), files.xdb_in_place.c_str(), 0) == 0);
  if (setup & 0x80) {
    FUZZ_CHECK(tavu_add_dict(source.get(), files.text_dict.c_str(),
                             DICT_TEXT | DICT_IN_MEMORY) == 0);
  }
  tavu_set_rule(source.get(), rules_path.c_str());
  FUZZ_CHECK(source->rules != nullptr);
  tavu_set_ignore(source.get(), (setup >> 1) & 1);
  tavu_set_duality(source.get(), (setup >> 2) & 1);
  tavu_set_multi(source.get(), ((setup >> 3) & 0x0f) << 12);
  // A fork outlives its source and keeps the rule set.
  handle_ptr h(tavu_fork(source.get()));
  FUZZ_CHECK(h != nullptr && h->rules == source->rules);
  FUZZ_CHECK(h->rules->ref_count == 2);
  source.reset();
  FUZZ_CHECK(h->rules->ref_count == 1);

  const std::string& sample = files.sample;
  const int len = static_cast<int>(sample.size());
  std::unique_ptr<char[]> text(new char[sample.size()]);
  std::memcpy(text.get(), sample.data(), sample.size());
  const bool duality = (setup & 0x04) != 0;

  const unsigned mode_bits = (duality ? static_cast<unsigned>(MODE_DUALITY) : 0u) |
                             (((setup >> 3) & 0x0fu) << 12);
  const tavu_fuzz::pull_checks checks{false, (setup & 0x02) == 0,
                                      !tavu_fuzz::mode_overlaps(mode_bits)};
  tavu_fuzz::token_lists first =
      tavu_fuzz::pull_checked(h.get(), text.get(), len, checks);
  tavu_fuzz::check_interrupted_pass(h.get(), text.get(), len, checks, first,
                                    first.size() / 2, selector, duality);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size - 2 > kMaxFile) return 0;
  const uint8_t setup = data[0];
  const unsigned selector = data[1];
  const std::string file(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string path = tavu_fuzz::scratch_dir() + "/rules.ini";
  FUZZ_CHECK(tavu_fuzz::write_file(path, file));
  const tavu::char_width_table* widths =
      (setup & 1) == 0 ? &tavu::utf8_widths : &tavu::dbcs_widths;

  tavu::rule_set* rs = tavu::rule_set_load(path.c_str(), widths);
  FUZZ_CHECK(rs != nullptr);
  FUZZ_CHECK(rs->ref_count == 1);
  const int sections = check_sections(rs);
  check_pair_rules(rs, file.size());
  check_queries(rs, sections, candidate_words(file, widths));
  FUZZ_CHECK(tavu::rule_set_retain(rs) == rs && rs->ref_count == 2);
  tavu::rule_set_release(rs);
  FUZZ_CHECK(rs->ref_count == 1);
  tavu::rule_set_release(rs);

  segment_sample(path, setup, selector);
  return 0;
}
