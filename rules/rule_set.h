/* SPDX-License-Identifier: MIT */
// rules/rule_set.h: a loaded rule file, shared by reference count.
#ifndef TAVU_RULES_RULE_SET_H_
#define TAVU_RULES_RULE_SET_H_

#include <atomic>
#include <cstdint>

namespace tavu {

struct char_width_table;
struct hash_map;
struct status;

constexpr int MAX_RULE_SECTIONS = 32;

enum : uint16_t {
  SECTION_PREFIX = 0x01,   // words join the cells that follow them
  SECTION_SUFFIX = 0x02,   // words join the cells before them
  SECTION_INCLUDE = 0x04,  // neighbours must be in include_mask
  SECTION_EXCLUDE = 0x08,  // neighbours must not be in exclude_mask
};

constexpr uint32_t CLASS_SPECIAL = 0x80000000u;  // section "special"
constexpr uint32_t CLASS_NOSTATS = 0x40000000u;  // section "nostats"

// Fields in this order.
struct rule_section {
  uint16_t section_flags;
  int8_t znum_min;
  int8_t znum_max;
  char name[17];  // 1 to 15 bytes and a zero; empty marks a free slot
  char attr[3];
  float tf;
  float idf;
  uint32_t class_bit;
  uint32_t include_mask;
  uint32_t exclude_mask;
};

// Fields in this order.
struct attr_pair_rule {
  char left_attr[2];   // '*' first matches any; zero second matches any
  char right_attr[2];
  uint8_t left_cells;  // length in cells - 1; 255 matches any length
  uint8_t right_cells;
  int16_t factor;      // at least 1
  attr_pair_rule* next_rule;
};

// Bits of rule_set::options: switches of the whole rule set, given by the
// settings ":web = on", ":new_words = on" and ":numbers = on" in any
// section (a file read by a loader that does not know them loses nothing
// else).
enum : uint32_t {
  RULE_OPTION_WEB = 0x01,        // keep URLs, e-mail, mentions... whole
  RULE_OPTION_NEW_WORDS = 0x02,  // join unknown words by the character model
  // A group of ASCII digits is the rule word of its first digit, and one
  // directly before a character its section may join goes into that
  // character's multi-byte run, as full-width digits do: "1998年".
  RULE_OPTION_NUMBERS = 0x04,
};

// Bits of rule_set::word_filter.
constexpr int RULE_FILTER_BITS = 1 << 15;

// Fields in this order. Never copied or moved once loaded: word_map's
// values point into sections.
struct rule_set {
  hash_map* word_map;  // word bytes -> rule_section* of this set
  attr_pair_rule* pair_rules;
  rule_section sections[MAX_RULE_SECTIONS];
  std::atomic<int32_t> ref_count;  // handles holding the set, any thread
  // One bit for every word of word_map, at rule_filter_bit of its bytes:
  // a word whose bit is clear is in no section, which the segmenter learns
  // without a search for most of the characters it asks about.
  uint64_t word_filter[RULE_FILTER_BITS / 64];
  // One bit for every proper beginning of a word of word_map (its first 1
  // to length - 1 bytes), at rule_filter_bit of those bytes: a string
  // whose bit is clear begins no longer word of the set, so the segmenter
  // asks about a two-cell word only where its first cell's bit is set.
  uint64_t prefix_filter[RULE_FILTER_BITS / 64];
  uint32_t options;  // RULE_OPTION_* bits; the last setting of each wins
  int32_t option_settings;  // switch settings read (rules of their own)
};

// The bit of word_filter for len bytes at word: the word's length (up to
// 7) and six bits of each of its last two bytes, which tell apart the
// characters of a block in every charset.
inline uint32_t rule_filter_bit(const char* word, int len) {
  const unsigned char* w = reinterpret_cast<const unsigned char*>(word);
  const uint32_t last = w[len - 1] & 0x3Fu;
  const uint32_t before = len >= 2 ? w[len - 2] & 0x3Fu : 0u;
  const uint32_t size = len < 7 ? static_cast<uint32_t>(len) : 7u;
  return size << 12 | before << 6 | last;
}

// Reads the rule file at path with the given widths (null: the default
// double-byte table). A new set with ref_count 1, or null when the file
// cannot be opened or read, or memory runs out; nothing is left allocated
// then. Line ends of CR LF read as LF on every platform.
rule_set* rule_set_load(const char* path, const char_width_table* widths);

// Why rule_set_load passes over a line (or part of one) of a rule file.
enum rule_line_problem {
  RULE_LINE_OUTSIDE_SECTION,  // a word or setting before any usable header
  RULE_LINE_BAD_HEADER,       // '[' without ']': the lines after it are
                              // outside any section too
  RULE_LINE_BAD_NAME,         // a section name empty or over 15 bytes
  RULE_LINE_TOO_MANY,         // a section beyond the 32 a file may have
  RULE_LINE_NO_EQUALS,        // a setting without '='
  RULE_LINE_UNKNOWN_KEY,      // a setting other than line, tf, idf, attr,
                              // znum, type, include, exclude, web,
                              // new_words
  RULE_LINE_BAD_VALUE,        // tf, idf or znum not a number, type neither
                              // prefix nor suffix, attr empty, web or
                              // new_words neither on nor off
  RULE_LINE_UNKNOWN_SECTION,  // include or exclude names no section here
  RULE_LINE_BAD_PAIR,         // an [attrs] line that is not A+B=N
  RULE_LINE_BAD_FACTOR,       // an A+B=N line whose N is no number from 1
                              // to 32767 (the rule is kept, read as 1 or
                              // as the low 16 bits)
  RULE_LINE_TOO_LONG,         // over 510 bytes: the rest is read as lines
};

// Told of each line passed over: its number from 1, the problem and the
// line's text (or its first 510 bytes) with its line end.
using rule_line_report = void (*)(void* ctx, int line_no,
                                  rule_line_problem problem, const char* line);

// rule_set_load that also reports, through report (not null), every line
// it passes over. Comments and blank lines are not reported.
rule_set* rule_set_load_reporting(const char* path,
                                  const char_width_table* widths,
                                  rule_line_report report, void* ctx);

// What a problem means, for messages: a short phrase without the line.
const char* rule_line_problem_text(rule_line_problem problem);

// rule_set_load that says in *st (not null) what went wrong: why the file
// could not be read (the set is then null), that it holds no rule
// (TAVU_STATUS_NO_RULE; the empty set is returned all the same) or which
// line was passed over first and how many were (a warning). st is left as
// it is when the file was read whole, every line used.
rule_set* rule_set_load_status(const char* path,
                               const char_width_table* widths, status* st);

// Words of all sections plus attribute-pair rules plus switch settings: 0
// for a file whose every line was passed over. Requires: rules is not null.
long rule_set_rule_count(const rule_set* rules);

// One more reference; returns rules (null stays null).
rule_set* rule_set_retain(rule_set* rules);

// One reference less; at zero the set is freed. Null does nothing.
void rule_set_release(rule_set* rules);

// Slot index (0 to 31) of the section with this name, compared without
// regard to ASCII case, or -1. Requires: rules is not null.
int rule_section_index(const rule_set* rules, const char* name);

}  // namespace tavu

#endif  // TAVU_RULES_RULE_SET_H_
