// SPDX-License-Identifier: MIT
// rules/rule_set.cc: reading a rule file into a rule_set.
//
// A rule file is read twice. The first reading registers the sections, in
// the order their headers first appear, so that include and exclude lists
// may name sections whose headers come later. The second reading attaches
// settings, words and attribute-pair lines to them.
#include "rules/rule_set.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/char_width.h"
#include "base/decimal.h"
#include "base/hash_map.h"
#include "base/platform.h"
#include "base/status.h"

namespace tavu {

namespace {

// One read takes at most this many bytes; a longer line is read as
// several lines of its own (what fgets does with a 511-byte buffer).
constexpr int RULE_PIECE_MAX = 510;
constexpr int RULE_NAME_MAX = 15;

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Reads the next piece of a line into buf (RULE_PIECE_MAX bytes at most,
// zero-terminated), keeping its line feed. A carriage return directly
// before a line feed is dropped, so files with CR LF line ends read as
// files with LF ones on every platform. False at the end of the file.
bool read_piece(std::FILE* in, char (&buf)[RULE_PIECE_MAX + 1]) {
  int n = 0;
  while (n < RULE_PIECE_MAX) {
    int c = std::getc(in);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::getc(in);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, in);
      }
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n > 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_line_end_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The slot of the section named by the len bytes at name, or -1.
int section_index(const rule_set* rules, const char* name, size_t len) {
  for (int i = 0; i < MAX_RULE_SECTIONS; ++i) {
    const char* slot_name = rules->sections[i].name;
    if (slot_name[0] == '\0') return -1;
    if (equal_ignoring_ascii_case(name, len, slot_name)) return i;
  }
  return -1;
}

// The header's name, from the second byte to the first ']'; false for a
// line without one.
bool header_name(const char* line, const char** name, size_t* len) {
  const char* close = std::strchr(line + 1, ']');
  if (close == nullptr) return false;
  *name = line + 1;
  *len = static_cast<size_t>(close - (line + 1));
  return true;
}

// First reading: one section per registrable header, at most 32.
void register_sections(std::FILE* in, rule_set* rules) {
  char line[RULE_PIECE_MAX + 1];
  int slots = 0;
  int ordinary = 0;
  while (slots < MAX_RULE_SECTIONS && read_piece(in, line)) {
    const char* name;
    size_t len;
    if (line[0] != '[' || !header_name(line, &name, &len)) continue;
    if (len == 0 || len > RULE_NAME_MAX) continue;
    if (equal_ignoring_ascii_case(name, len, "attrs")) continue;
    if (section_index(rules, name, len) >= 0) continue;
    rule_section& s = rules->sections[slots++];
    std::memcpy(s.name, name, len);
    s.name[len] = '\0';
    s.tf = 5.0f;
    s.idf = 3.5f;
    s.attr[0] = 'u';
    s.attr[1] = 'n';
    s.attr[2] = '\0';
    if (equal_ignoring_ascii_case(name, len, "special")) {
      s.class_bit = CLASS_SPECIAL;
    } else if (equal_ignoring_ascii_case(name, len, "nostats")) {
      s.class_bit = CLASS_NOSTATS;
    } else {
      s.class_bit = 1u << ordinary++;
    }
  }
}

// ORs into *mask the class bits of the sections named in a comma-separated
// list; names of no registered section add nothing. False when the list
// names such a section.
bool parse_section_list(const rule_set* rules, const char* p, uint32_t* mask) {
  bool all_known = true;
  const char* comma;
  while ((comma = std::strchr(p, ',')) != nullptr) {
    const char* e = comma;
    while (e > p && is_blank(e[-1])) --e;
    int i = section_index(rules, p, static_cast<size_t>(e - p));
    if (i >= 0) {
      *mask |= rules->sections[i].class_bit;
    } else {
      all_known = false;
    }
    p = comma + 1;
    while (is_blank(*p) || *p == ',') ++p;
  }
  const char* e = p + std::strlen(p);
  while (e > p && is_line_end_blank(e[-1])) --e;
  if (e == p) return all_known;
  int i = section_index(rules, p, static_cast<size_t>(e - p));
  if (i < 0) return false;
  *mask |= rules->sections[i].class_bit;
  return all_known;
}

// No problem with a line (the values of rule_line_problem are 0 and up).
constexpr int RULE_LINE_FINE = -1;

// Whether s starts with a number decimal_to_double reads.
bool starts_with_number(const char* s) {
  const char* end = s;
  decimal_to_double(s, &end);
  return end != s;
}

int8_t low_byte(long long v) {
  return static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF));
}

// An on/off value: "on", "yes", "true" or "1" sets bit, "off", "no",
// "false" or "0" clears it (ASCII case ignored, the word ends at a blank,
// a ';' or the line end); any other value changes nothing and gives false.
bool parse_option(const char* value, uint32_t bit, uint32_t* options) {
  size_t n = 0;
  while (value[n] != '\0' && !is_blank(value[n]) && value[n] != '\n' &&
         value[n] != '\r' && value[n] != ';')
    ++n;
  static const char* const kOn[] = {"on", "yes", "true", "1"};
  static const char* const kOff[] = {"off", "no", "false", "0"};
  for (const char* word : kOn) {
    if (equal_ignoring_ascii_case(value, n, word)) {
      *options |= bit;
      return true;
    }
  }
  for (const char* word : kOff) {
    if (equal_ignoring_ascii_case(value, n, word)) {
      *options &= ~bit;
      return true;
    }
  }
  return false;
}

// A setting line ":key = value" of the current section. per_line is the
// reading's one-word-per-line mode, which "line" switches. Returns
// RULE_LINE_FINE or the rule_line_problem of a line passed over in part or
// whole.
int parse_setting(rule_set* rules, const char* line, rule_section* section,
                  bool* per_line) {
  const char* eq = std::strchr(line + 1, '=');
  if (eq == nullptr) return RULE_LINE_NO_EQUALS;
  const char* key = line + 1;
  const char* key_end = eq;
  while (key < key_end && is_blank(*key)) ++key;
  while (key_end > key && is_blank(key_end[-1])) --key_end;
  size_t key_len = static_cast<size_t>(key_end - key);
  const char* value = eq + 1;
  while (is_blank(*value)) ++value;
  // The value keeps its line end: it is never trimmed at its end.
  auto key_is = [&](const char* k) {
    return key_len == std::strlen(k) && std::memcmp(key, k, key_len) == 0;
  };
  int problem = RULE_LINE_FINE;
  if (key_is("line")) {
    *per_line = !(value[0] == 'N' || value[0] == 'n');
  } else if (key_is("tf")) {
    if (!starts_with_number(value)) problem = RULE_LINE_BAD_VALUE;
    section->tf = static_cast<float>(decimal_to_double(value, nullptr));
  } else if (key_is("idf")) {
    if (!starts_with_number(value)) problem = RULE_LINE_BAD_VALUE;
    section->idf = static_cast<float>(decimal_to_double(value, nullptr));
  } else if (key_is("attr")) {
    if (is_line_end_blank(value[0]) || value[0] == '\0') {
      problem = RULE_LINE_BAD_VALUE;
    }
    // The first two bytes as they stand, so a one-character code directly
    // before the line end takes the line feed as its second byte.
    section->attr[0] = value[0];
    section->attr[1] = value[0] != '\0' ? value[1] : '\0';
    section->attr[2] = '\0';
  } else if (key_is("znum")) {
    if (!starts_with_number(value)) problem = RULE_LINE_BAD_VALUE;
    const char* comma = std::strchr(value, ',');
    if (comma != nullptr) {
      const char* upper = comma + 1;
      while (is_blank(*upper)) ++upper;
      section->znum_max = low_byte(decimal_to_long(upper, nullptr));
    }
    section->znum_min = low_byte(decimal_to_long(value, nullptr));
  } else if (key_is("type")) {
    if (std::strncmp(value, "prefix", 6) == 0) {
      section->section_flags |= SECTION_PREFIX;
    } else if (std::strncmp(value, "suffix", 6) == 0) {
      section->section_flags |= SECTION_SUFFIX;
    } else {
      problem = RULE_LINE_BAD_VALUE;
    }
  } else if (key_is("include")) {
    section->section_flags |= SECTION_INCLUDE;
    if (!parse_section_list(rules, value, &section->include_mask)) {
      problem = RULE_LINE_UNKNOWN_SECTION;
    }
  } else if (key_is("exclude")) {
    section->section_flags |= SECTION_EXCLUDE;
    if (!parse_section_list(rules, value, &section->exclude_mask)) {
      problem = RULE_LINE_UNKNOWN_SECTION;
    }
  } else if (key_is("web") || key_is("new_words")) {
    const uint32_t bit =
        key_is("web") ? RULE_OPTION_WEB : RULE_OPTION_NEW_WORDS;
    if (parse_option(value, bit, &rules->options)) {
      ++rules->option_settings;
    } else {
      problem = RULE_LINE_BAD_VALUE;
    }
  } else if (key_is("numbers")) {
    if (!parse_option(value, RULE_OPTION_NUMBERS, &rules->options)) {
      problem = RULE_LINE_BAD_VALUE;
    }
  } else {
    problem = RULE_LINE_UNKNOWN_KEY;
  }
  return problem;
}

// A word line of the current section: the whole trimmed line as one word,
// or, in one-word-per-character mode, each character as a word. False when
// a word could not be stored.
bool parse_word_line(rule_set* rules, const char* line, rule_section* section,
                     bool per_line, const char_width_table* widths) {
  const char* p = line;
  while (is_blank(*p)) ++p;
  const char* e = p + std::strlen(p);
  while (e > p && is_line_end_blank(e[-1])) --e;
  int len = static_cast<int>(e - p);
  if (len == 0) return true;
  if (per_line) {
    return hash_map_put(rules->word_map, p, len, section);
  }
  for (int i = 0; i < len;) {
    int w = widths->width[static_cast<unsigned char>(p[i])];
    if (w < 1) w = 1;
    // A last character whose first byte announces more bytes than the line
    // has left becomes a word of the bytes that remain.
    if (w > len - i) w = len - i;
    if (!hash_map_put(rules->word_map, p + i, w, section)) {
      return false;
    }
    i += w;
  }
  return true;
}

// The attribute pattern at the start of part (one or two bytes) and its
// optional "(k)" length, k cells stored as k - 1 (255, any length, when k
// is absent or its low 8 bits are zero).
void parse_pair_side(const char* part, const char* part_end, char attr[2],
                     uint8_t* cells) {
  attr[0] = part[0];
  const char* p = part + 1;
  if (p < part_end && *p != '(' && !is_blank(*p)) attr[1] = *p;
  const char* open = static_cast<const char*>(
      std::memchr(p, '(', static_cast<size_t>(part_end - p)));
  if (open == nullptr) return;
  const char* close = static_cast<const char*>(
      std::memchr(open + 1, ')', static_cast<size_t>(part_end - open - 1)));
  if (close == nullptr) return;
  // Reading stops at the ')' at the latest: it can neither continue a
  // number nor be skipped as a blank.
  uint8_t k = static_cast<uint8_t>(decimal_to_long(open + 1, nullptr) & 0xFF);
  if (k != 0) *cells = static_cast<uint8_t>(k - 1);
}

// A pair line "A(k)+B(k)=N". False only when the rule could not be
// allocated; lines that describe no pair are passed over, *no_pair set.
bool parse_pair_line(const char* line, attr_pair_rule** last, rule_set* rules,
                     bool* no_pair, bool* bad_factor) {
  *no_pair = true;
  *bad_factor = false;
  const char* left = line;
  while (is_blank(*left)) ++left;
  const char* plus = std::strchr(left, '+');
  if (plus == nullptr) return true;
  const char* eq = std::strchr(plus + 1, '=');
  if (eq == nullptr) return true;
  const char* right = plus + 1;
  while (right < eq && is_blank(*right)) ++right;
  // Nothing before the '+' or between it and the '=': such a line names no
  // attribute on one side, and a pattern of a zero byte would match none.
  if (left == plus || right == eq) return true;
  *no_pair = false;
  attr_pair_rule* rule =
      static_cast<attr_pair_rule*>(std::calloc(1, sizeof(attr_pair_rule)));
  if (rule == nullptr) return false;
  rule->left_cells = 255;
  rule->right_cells = 255;
  long long n = decimal_to_long(eq + 1, nullptr);
  rule->factor = static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFF));
  // A factor that is no number, or none of at least 1, is read as 1.
  const char* digits = eq + 1;
  while (is_blank(*digits)) ++digits;
  if (*digits == '+') ++digits;
  *bad_factor = !(*digits >= '0' && *digits <= '9') || rule->factor < 1 ||
                n != rule->factor;
  if (rule->factor < 1) rule->factor = 1;
  parse_pair_side(left, plus, rule->left_attr, &rule->left_cells);
  parse_pair_side(right, eq, rule->right_attr, &rule->right_cells);
  if (*last == nullptr) {
    rules->pair_rules = rule;
  } else {
    (*last)->next_rule = rule;
  }
  *last = rule;
  return true;
}

// Where the lines passed over go, and the number of the line being read.
struct line_reporter {
  rule_line_report report;  // null: nobody asked
  void* ctx;
  int line_no;
  bool piece_starts_line;  // the previous piece ended with a line feed

  void tell(int problem, const char* line) {
    if (report != nullptr && problem != RULE_LINE_FINE) {
      report(ctx, line_no, static_cast<rule_line_problem>(problem), line);
    }
  }
};

bool is_blank_line(const char* line) {
  while (is_line_end_blank(*line)) ++line;
  return *line == '\0';
}

// Second reading: settings, words and pair lines. False when memory ran
// out.
bool read_contents(std::FILE* in, rule_set* rules,
                   const char_width_table* widths, line_reporter* lines) {
  char line[RULE_PIECE_MAX + 1];
  rule_section* section = nullptr;
  bool pair_mode = false;
  bool per_line = false;
  attr_pair_rule* last_rule = nullptr;
  while (read_piece(in, line)) {
    // Pieces after the first of a long line are read as lines of their
    // own; the report counts them under the line they belong to.
    if (lines->piece_starts_line) {
      ++lines->line_no;
    } else {
      lines->tell(RULE_LINE_TOO_LONG, line);
    }
    const size_t n = std::strlen(line);
    lines->piece_starts_line = n > 0 && line[n - 1] == '\n';
    if (line[0] == ';') continue;
    if (line[0] == '[') {
      section = nullptr;
      pair_mode = false;
      const char* name;
      size_t len;
      if (!header_name(line, &name, &len)) {
        lines->tell(RULE_LINE_BAD_HEADER, line);
        continue;
      }
      if (equal_ignoring_ascii_case(name, len, "attrs")) {
        pair_mode = true;
      } else {
        int i = section_index(rules, name, len);
        if (i >= 0) {
          section = &rules->sections[i];
          per_line = true;
        } else {
          lines->tell(len == 0 || len > RULE_NAME_MAX ? RULE_LINE_BAD_NAME
                                                      : RULE_LINE_TOO_MANY,
                      line);
        }
      }
      continue;
    }
    if (pair_mode) {
      bool no_pair = false;
      bool bad_factor = false;
      if (!parse_pair_line(line, &last_rule, rules, &no_pair, &bad_factor)) {
        return false;
      }
      if (bad_factor) lines->tell(RULE_LINE_BAD_FACTOR, line);
      if (no_pair && !is_blank_line(line)) {
        lines->tell(RULE_LINE_BAD_PAIR, line);
      }
      continue;
    }
    if (section == nullptr) {
      if (!is_blank_line(line)) lines->tell(RULE_LINE_OUTSIDE_SECTION, line);
      continue;
    }
    if (line[0] == ':') {
      lines->tell(parse_setting(rules, line, section, &per_line), line);
    } else if (!parse_word_line(rules, line, section, per_line, widths)) {
      return false;
    }
  }
  return true;
}

rule_set* load(const char* path, const char_width_table* widths,
               line_reporter* lines) {
  if (path == nullptr) return nullptr;
  // Without a table the handle's default one applies.
  if (widths == nullptr) widths = &dbcs_widths;
  // Read as bytes; read_piece drops the carriage return of CR LF line ends
  // itself, so the result is the same on every platform.
  // Only a regular file: a FIFO would block the open, a device the reads.
  file_ptr in(platform_open_text(path), &std::fclose);
  if (in == nullptr) return nullptr;
  rule_set* rules = static_cast<rule_set*>(std::calloc(1, sizeof(rule_set)));
  if (rules == nullptr) return nullptr;
  rules->ref_count = 1;
  // A stream that opens but fails to read (a directory, say) is a file
  // that cannot be read, not an empty one.
  register_sections(in.get(), rules);
  bool read_failed = std::ferror(in.get()) != 0;
  std::rewind(in.get());
  rules->word_map = read_failed ? nullptr : hash_map_create();
  if (rules->word_map == nullptr ||
      !read_contents(in.get(), rules, widths, lines) ||
      std::ferror(in.get()) != 0) {
    rule_set_release(rules);
    return nullptr;
  }
  in.reset();
  // The set never changes once loaded; the filter makes most of the
  // segmenter's questions cheap without a search.
  const hash_map_entry* entries = hash_map_entries(rules->word_map);
  for (uint32_t i = 0, n = hash_map_count(rules->word_map); i < n; ++i) {
    const char* key = entries[i].key;
    const int len = entries[i].key_len;
    const uint32_t bit = rule_filter_bit(key, len);
    rules->word_filter[bit / 64] |= uint64_t{1} << (bit % 64);
    for (int p = 1; p < len; ++p) {
      const uint32_t head = rule_filter_bit(key, p);
      rules->prefix_filter[head / 64] |= uint64_t{1} << (head % 64);
    }
  }
  return rules;
}

}  // namespace

rule_set* rule_set_load(const char* path, const char_width_table* widths) {
  line_reporter lines = {nullptr, nullptr, 0, true};
  return load(path, widths, &lines);
}

rule_set* rule_set_load_reporting(const char* path,
                                  const char_width_table* widths,
                                  rule_line_report report, void* ctx) {
  line_reporter lines = {report, ctx, 0, true};
  return load(path, widths, &lines);
}

const char* rule_line_problem_text(rule_line_problem problem) {
  switch (problem) {
    case RULE_LINE_OUTSIDE_SECTION:
      return "outside any section (no usable [header] before it)";
    case RULE_LINE_BAD_HEADER:
      return "header without ']' (the lines after it are outside any "
             "section)";
    case RULE_LINE_BAD_NAME:
      return "section name empty or longer than 15 bytes (its lines are "
             "passed over)";
    case RULE_LINE_TOO_MANY:
      return "section beyond the 32 a rule file may have (its lines are "
             "passed over)";
    case RULE_LINE_NO_EQUALS:
      return "setting without '='";
    case RULE_LINE_UNKNOWN_KEY:
      return "unknown setting (known: line, tf, idf, attr, znum, type, "
             "include, exclude, web, new_words, numbers)";
    case RULE_LINE_BAD_VALUE:
      return "setting without a usable value (tf, idf, znum: a number; "
             "type: prefix or suffix; attr: a code; web, new_words, "
             "numbers: on or off)";
    case RULE_LINE_UNKNOWN_SECTION:
      return "names a section the file does not have";
    case RULE_LINE_BAD_PAIR:
      return "not an attribute pair line A+B=N";
    case RULE_LINE_BAD_FACTOR:
      return "factor not a whole number from 1 to 32767 (read as 1, or as "
             "its low 16 bits)";
    case RULE_LINE_TOO_LONG:
      return "longer than 510 bytes: this part is read as a line of its own";
  }
  return "passed over";
}

namespace {

// The lines passed over: the first one, how many, and each of them in the
// status's details.
struct skipped_lines {
  const char* path;
  status* st;
  int count;
  int first_line;
  rule_line_problem first_problem;
  char first_text[64];
};

void note_skipped(void* ctx, int line_no, rule_line_problem problem,
                  const char* line) {
  skipped_lines* s = static_cast<skipped_lines*>(ctx);
  // The line as it reads, without its end, cut to fit.
  char text[64];
  size_t n = std::strcspn(line, "\r\n");
  if (n > sizeof text - 1) n = sizeof text - 1;
  std::memcpy(text, line, n);
  text[n] = '\0';
  if (s->count < STATUS_DETAIL_LINES_MAX) {
    // Without room for a line the details are shorter; the count is not.
    (void)status_add_detail(s->st, "%s:%d: %s: \"%s\"", s->path, line_no,
                            rule_line_problem_text(problem), text);
  }
  if (s->count++ > 0) return;
  s->first_line = line_no;
  s->first_problem = problem;
  std::memcpy(s->first_text, text, n + 1);
}

}  // namespace

rule_set* rule_set_load_status(const char* path,
                               const char_width_table* widths, status* st) {
  skipped_lines skipped = {};
  skipped.path = path;
  skipped.st = st;
  rule_set* rules = rule_set_load_reporting(path, widths, note_skipped,
                                            &skipped);
  if (skipped.count > STATUS_DETAIL_LINES_MAX) {
    (void)status_add_detail(st, "%s: %d more lines passed over", path,
                            skipped.count - STATUS_DETAIL_LINES_MAX);
  }
  if (rules == nullptr) {
    status_clear(st);
    if (!status_explain_path(st, path)) {
      status_set(st, TAVU_STATUS_OUT_OF_MEMORY,
                 "%s: could not be read whole (read error or out of memory)",
                 path);
    }
    return nullptr;
  }
  const long count = rule_set_rule_count(rules);
  if (count == 0) {
    if (skipped.count == 0) {
      status_set(st, TAVU_STATUS_NO_RULE,
                 "%s: holds no rule (no section, no setting)", path);
    } else {
      status_set(st, TAVU_STATUS_NO_RULE,
                 "%s: holds no rule (%d line%s passed over; the first, line "
                 "%d: %s)",
                 path, skipped.count, skipped.count == 1 ? "" : "s",
                 skipped.first_line,
                 rule_line_problem_text(skipped.first_problem));
    }
  } else if (skipped.count > 0) {
    status_set(st, TAVU_STATUS_RULE_LINES_SKIPPED,
               "%s:%d: %s: \"%s\" (%d line%s passed over or misread in "
               "all)",
               path, skipped.first_line,
               rule_line_problem_text(skipped.first_problem),
               skipped.first_text, skipped.count,
               skipped.count == 1 ? "" : "s");
  }
  return rules;
}

long rule_set_rule_count(const rule_set* rules) {
  assert(rules != nullptr);
  long count = static_cast<long>(hash_map_count(rules->word_map));
  for (const attr_pair_rule* r = rules->pair_rules; r != nullptr;
       r = r->next_rule) {
    ++count;
  }
  return count + rules->option_settings;
}

rule_set* rule_set_retain(rule_set* rules) {
  if (rules != nullptr) {
    rules->ref_count.fetch_add(1, std::memory_order_relaxed);
  }
  return rules;
}

void rule_set_release(rule_set* rules) {
  if (rules == nullptr) return;
  // The last holder frees the set, after everything the others did with it.
  if (rules->ref_count.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  hash_map_destroy(rules->word_map);
  attr_pair_rule* r = rules->pair_rules;
  while (r != nullptr) {
    attr_pair_rule* next = r->next_rule;
    std::free(r);
    r = next;
  }
  std::free(rules);
}

int rule_section_index(const rule_set* rules, const char* name) {
  assert(rules != nullptr);
  if (rules == nullptr || name == nullptr) return -1;
  return section_index(rules, name, std::strlen(name));
}

}  // namespace tavu
