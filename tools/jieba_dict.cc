// SPDX-License-Identifier: MIT
#include "jieba_dict.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Turns lines of a jieba word list into text dictionary lines, and inspects the start of a file to
// tell whether it is such a list. Conversion and detection share the same field splitter and
// number test, so a line is cut the same way in both. The sniffing function fills a
// text_dict_shape, and the two message functions only word what that shape records. The hint
// function runs the sniff itself, from a path.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_field_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Runs of blanks count as one separator and leading or trailing ones yield no field, so a line of
// blanks gives an empty vector.
std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_field_blank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !is_field_blank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The value of a field that jieba_is_number accepts, without the locale
// (a decimal comma must not change it): digits and fraction summed exactly
// as text, then scaled.
double number_value(const std::string& s) {
  // "-1.5e3" collects the digits "15" with exponent -1, adds 3 and converts "-15e2", which is
  // -1500.
  size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  std::string digits;
  long exponent = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) digits += s[i];
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && is_digit(s[i]); ++i) {
      digits += s[i];
      --exponent;
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg_exp = false;
    // Reading s[i] needs no bounds check here, because an accepted number has at least one digit
    // after its 'e'.
    if (s[i] == '+' || s[i] == '-') neg_exp = s[i++] == '-';
    long e = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      // Once e reaches 100000 further digits are skipped, so it stays below a million and cannot
      // overflow however long the exponent is.
      if (e < 100000) e = e * 10 + (s[i] - '0');
    }
    exponent += neg_exp ? -e : e;
  }
  // "C" formatting of a plain decimal string reads back exactly with the
  // C library's own correctly rounded conversion; the string holds no
  // decimal point, so no locale applies.
  std::string text = (negative ? "-" : "") + (digits.empty() ? "0" : digits) +
                     "e" + std::to_string(exponent);
  return std::strtod(text.c_str(), nullptr);
}

// A part-of-speech tag as jieba's dictionaries write them: ASCII letters,
// but not the words the text format reads as numbers (inf, nan, infinity).
bool is_tag(const std::string& s) {
  // The limit of 8 bytes still lets "infinity" through to the word test below.
  if (s.empty() || s.size() > 8) return false;
  std::string lower;
  for (char c : s) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  if (lower == "inf" || lower == "nan" || lower == "infinity") return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

bool jieba_is_number(const char* s, size_t n) {
  size_t i = 0;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0;
  while (i < n && is_digit(s[i])) ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) ++i, ++frac_digits;
  }
  // Either side of the point may be empty, so "5." and ".5" pass, but a lone sign or "." does not.
  if (int_digits + frac_digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < n && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == n;
}

// Leaves *out untouched unless the result is JIEBA_LINE_ENTRY.
jieba_line_kind jieba_line_convert(const std::string& line, std::string* out) {
  std::vector<std::string> fields = split_fields(line);
  if (fields.empty()) return JIEBA_LINE_EMPTY;
  size_t next = 1;
  double freq = JIEBA_DEFAULT_FREQ;
  std::string tag;
  if (next < fields.size() &&
      jieba_is_number(fields[next].data(), fields[next].size())) {
    freq = number_value(fields[next++]);
  }
  // A second number is not taken as a tag: "word 5 7" leaves "7" unread and ends as
  // JIEBA_LINE_BLANK_IN_WORD, as does "word n 5".
  if (next < fields.size() &&
      !jieba_is_number(fields[next].data(), fields[next].size())) {
    tag = fields[next++];
  }
  if (next < fields.size()) return JIEBA_LINE_BLANK_IN_WORD;
  const std::string& word = fields[0];
  if (word[0] == ';' || word[0] == '#') return JIEBA_LINE_COMMENT_MARK;
  // Raising freq to at least 1 keeps tf from falling below the scale. The default 100000 gives
  // 0.005 * 100000^0.85, written as 88.914.
  const double tf = JIEBA_TF_SCALE *
                    std::pow(freq > 1.0 ? freq : 1.0, JIEBA_TF_POWER);
  char values[64];
  std::snprintf(values, sizeof values, " %.6g %.6g", tf, JIEBA_DEFAULT_IDF);
  *out = word + values;
  if (!tag.empty()) *out += " " + tag.substr(0, 2);
  return JIEBA_LINE_ENTRY;
}

bool text_dict_sniff(const char* path, text_dict_shape* shape) {
  *shape = text_dict_shape();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path, "rb"),
                                                     &std::fclose);
  if (in == nullptr) return false;
  std::string head(64 << 10, '\0');
  head.resize(std::fread(&head[0], 1, head.size(), in.get()));
  // A short read is normal for a small file; only the error flag tells it from a failed one.
  if (std::ferror(in.get())) return false;
  // Returns true with is_text still false: the file was readable, but is no text.
  if (head.compare(0, 3, "XDB") == 0 ||
      head.find('\0') != std::string::npos) {
    return true;
  }
  shape->is_text = true;
  size_t start = 0;
  // Skipping the mark lets the first line's ';' or '#' be seen as its first byte.
  if (head.compare(0, 3, "\xef\xbb\xbf") == 0) {
    start = 3;
    shape->has_bom = true;
  }
  int line_no = 0;
  while (start < head.size()) {
    size_t end = head.find('\n', start);
    // A line cut off by the end of what was read is not judged.
    if (end == std::string::npos) break;
    // Counted before comments and empty lines are skipped, so the number matches the line's place
    // in the file.
    ++line_no;
    std::string line = head.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // "word tag" or "word freq tag": the tag is where a number belongs.
    std::vector<std::string> fields = split_fields(line);
    // For a line of blanks this wraps around to a huge index, which is harmless because the size
    // tests below come before its use.
    const size_t tag = fields.size() - 1;
    if ((fields.size() == 2 ||
         (fields.size() == 3 &&
          jieba_is_number(fields[1].data(), fields[1].size()))) &&
        is_tag(fields[tag])) {
      shape->is_jieba = true;
      shape->line_no = line_no;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      shape->line = line;
      shape->field = fields[tag];
      return true;
    }
  }
  return true;
}

std::string xdb_failure_hint(const char* path) {
  // An empty file is no word list either.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"),
                                                   &std::fclose);
  // The sniff reports an empty file as text, so without this test it would get the hint about word
  // lists.
  if (f == nullptr || std::fgetc(f.get()) == EOF) return "";
  text_dict_shape shape;
  if (!text_dict_sniff(path, &shape) || !shape.is_text) return "";
  if (shape.is_jieba) {
    return std::string("; it is a word list in jieba's format: convert it "
                       "with: tavu-dict import --from jieba -o OUT.txt ") +
           path;
  }
  return "; it looks like a text word list, which is read as one only with "
         "a name ending in .txt";
}

std::string text_dict_jieba_message(const char* path,
                                    const text_dict_shape& shape) {
  // line_no and field are filled only together with is_jieba, so the message depends on this test.
  if (!shape.is_jieba) return "";
  return std::string("dictionary '") + path +
         "' is in jieba's format, not 'word tf idf attr' (line " +
         std::to_string(shape.line_no) + ": '" + shape.field +
         "' is not a number); convert it with: tavu-dict import --from "
         "jieba -o OUT.txt " + path;
}

std::string text_dict_bom_message(const char* path,
                                  const text_dict_shape& shape) {
  if (!shape.has_bom) return "";
  return std::string("warning: dictionary '") + path +
         "' starts with a UTF-8 byte-order mark, which becomes part of its "
         "first word; save it without one";
}
