/* SPDX-License-Identifier: MIT */
// rules/rule_query.h: the questions the segmenter asks of a rule set. All
// of them accept a null rule set and only read.
#ifndef TAVU_RULES_RULE_QUERY_H_
#define TAVU_RULES_RULE_QUERY_H_

#include <cstdint>

namespace tavu {

struct rule_set;
struct rule_section;

// The section whose word list holds exactly these bytes, or null.
const rule_section* rule_section_of_word(const rule_set* rules,
                                         const char* word, int len);

// 1 when the word is listed in a section whose class_bit meets mask.
int rule_word_in_class(const rule_set* rules, const char* word, int len,
                       uint32_t mask);

// The factor of the first pair rule matching the two attributes (two bytes
// each) and the two length bytes (cells - 1 of the left and right word);
// 1 when none matches.
int rule_pair_factor(const rule_set* rules, const char* left_attr,
                     const char* right_attr, const unsigned char* lengths);

// 1 when a neighbour may join a word of section under its include and
// exclude lists; 0 without a rule set. Requires: section is not null.
int rule_neighbour_allowed(const rule_set* rules, const rule_section* section,
                           const char* word, int len);

// rule_neighbour_allowed for a neighbour whose own section
// (rule_section_of_word) is already known: null when it is in none. The
// engine remembers each character's section, so joining it asks no more.
// Requires: section is not null.
int rule_section_allows(const rule_section* section,
                        const rule_section* neighbour);

// False when no word of the set is longer than len bytes and begins with
// these bytes (then no word made of them and more is a rule word); true
// when one may. False without a rule set or for an empty string.
bool rule_may_begin_word(const rule_set* rules, const char* word, int len);

}  // namespace tavu

#endif  // TAVU_RULES_RULE_QUERY_H_
