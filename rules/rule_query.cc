// SPDX-License-Identifier: MIT
// rules/rule_query.cc: the four questions asked of a loaded rule set. None
// of them allocates or changes the set.
#include "rules/rule_query.h"

#include <cassert>

#include "base/char_width.h"
#include "base/hash_map.h"
#include "rules/rule_set.h"

namespace tavu {

namespace {

// One side of a pair rule: '*' first matches any first byte, a zero second
// byte matches any second byte.
bool attr_matches(const char pattern[2], const char* attr) {
  return (pattern[0] == '*' || pattern[0] == attr[0]) &&
         (pattern[1] == '\0' || pattern[1] == attr[1]);
}

}  // namespace

const rule_section* rule_section_of_word(const rule_set* rules,
                                         const char* word, int len) {
  if (rules == nullptr || word == nullptr || len <= 0) return nullptr;
  if ((rules->options & RULE_OPTION_NUMBERS) && len > 1 &&
      is_digit(static_cast<unsigned char>(word[0]))) {
    // A group of ASCII digits answers as its first digit.
    int i = 1;
    while (i < len && is_digit(static_cast<unsigned char>(word[i]))) ++i;
    if (i == len) len = 1;
  }
  const uint32_t bit = rule_filter_bit(word, len);
  if (!(rules->word_filter[bit / 64] & (uint64_t{1} << (bit % 64)))) {
    return nullptr;
  }
  return static_cast<const rule_section*>(
      hash_map_get(rules->word_map, word, len));
}

int rule_word_in_class(const rule_set* rules, const char* word, int len,
                       uint32_t mask) {
  const rule_section* s = rule_section_of_word(rules, word, len);
  return s != nullptr && (s->class_bit & mask) != 0 ? 1 : 0;
}

int rule_pair_factor(const rule_set* rules, const char* left_attr,
                     const char* right_attr, const unsigned char* lengths) {
  if (rules == nullptr || left_attr == nullptr || right_attr == nullptr ||
      lengths == nullptr) {
    return 1;
  }
  // The first matching rule in file order decides, not the most specific.
  for (const attr_pair_rule* r = rules->pair_rules; r != nullptr;
       r = r->next_rule) {
    if (attr_matches(r->left_attr, left_attr) &&
        attr_matches(r->right_attr, right_attr) &&
        (r->left_cells == 255 || r->left_cells == lengths[0]) &&
        (r->right_cells == 255 || r->right_cells == lengths[1])) {
      return r->factor;
    }
  }
  return 1;
}

int rule_neighbour_allowed(const rule_set* rules, const rule_section* section,
                           const char* word, int len) {
  assert(section != nullptr);
  if (rules == nullptr || section == nullptr) return 0;
  if ((section->section_flags & (SECTION_INCLUDE | SECTION_EXCLUDE)) == 0) {
    return 1;  // every neighbour, without a search
  }
  return rule_section_allows(section, rule_section_of_word(rules, word, len));
}

int rule_section_allows(const rule_section* section,
                        const rule_section* neighbour) {
  assert(section != nullptr);
  if (section == nullptr) return 0;
  const uint32_t class_bit = neighbour != nullptr ? neighbour->class_bit : 0;
  if ((section->section_flags & SECTION_INCLUDE) != 0 &&
      (class_bit & section->include_mask) == 0) {
    return 0;
  }
  if ((section->section_flags & SECTION_EXCLUDE) != 0 &&
      (class_bit & section->exclude_mask) != 0) {
    return 0;
  }
  return 1;
}

bool rule_may_begin_word(const rule_set* rules, const char* word, int len) {
  if (rules == nullptr || word == nullptr || len <= 0) return false;
  // A group of digits answers as its first digit (rule_section_of_word):
  // a digit may begin such a group.
  if ((rules->options & RULE_OPTION_NUMBERS) &&
      is_digit(static_cast<unsigned char>(word[0]))) {
    return true;
  }
  const uint32_t bit = rule_filter_bit(word, len);
  return (rules->prefix_filter[bit / 64] & (uint64_t{1} << (bit % 64))) != 0;
}

}  // namespace tavu
