/* SPDX-License-Identifier: MIT */
// tools/jieba_dict.h: jieba's dictionary format ("word [freq] [tag]", UTF-8)
// as the tools recognise and convert it. The Python package's
// tavu.convert_jieba_userdict follows the same rules (a test runs both on
// one file).
//
// A line of jieba's format becomes a line of a text dictionary
// ("word tf idf [attr]"): tf = JIEBA_TF_SCALE * max(freq, 1) ** JIEBA_TF_POWER
// written with %.6g, so user words weigh like the default dictionary's
// words of the same frequency; idf, which jieba's dictionaries lack, is
// JIEBA_DEFAULT_IDF (the median of jieba's idf table); the tag's first two
// bytes are the attribute. A word without a frequency gets
// JIEBA_DEFAULT_FREQ, that of a very frequent word: the user wants it kept
// whole.
#ifndef TAVU_TOOLS_JIEBA_DICT_H_
#define TAVU_TOOLS_JIEBA_DICT_H_

#include <string>

constexpr double JIEBA_TF_SCALE = 0.005;
constexpr double JIEBA_TF_POWER = 0.85;
constexpr double JIEBA_DEFAULT_IDF = 11.9547675029;
constexpr double JIEBA_DEFAULT_FREQ = 100000;

// Whether the n bytes at s are a whole number: an optional sign, digits
// with an optional fraction (or a fraction alone), an optional exponent.
bool jieba_is_number(const char* s, size_t n);

enum jieba_line_kind {
  JIEBA_LINE_ENTRY,        // *out holds the converted line
  JIEBA_LINE_EMPTY,        // nothing but blanks
  JIEBA_LINE_BLANK_IN_WORD,  // more fields than word, freq, tag: the word
                             // holds a blank, which a text dictionary
                             // cannot hold
  JIEBA_LINE_COMMENT_MARK,   // the word starts with ';' or '#', which make
                             // a comment of a text dictionary line
};

// Converts one line (without its line feed; a CR before it is a blank).
// Fields are separated by spaces, tabs and CRs.
jieba_line_kind jieba_line_convert(const std::string& line, std::string* out);

// What a text word list given to the tools looks like.
struct text_dict_shape {
  bool is_text = false;   // no NUL byte and no XDB header in its start
  bool has_bom = false;   // starts with a UTF-8 byte-order mark, which the
                          // library reads as part of the first word
  bool is_jieba = false;  // some line is "word tag" or "word freq tag", a
                          // tag of ASCII letters where the text format has
                          // a number
  int line_no = 0;        // with is_jieba: the first such line, from 1
  std::string line;       // ... its text
  std::string field;      // ... the field that is not a number
};

// Reads the start of the file at path (its first 64 KB). False when it
// cannot be read.
bool text_dict_sniff(const char* path, text_dict_shape* shape);

// What to add to "not a valid XDB dictionary" for the file at path: a
// hint naming what the file looks like and what to do ("; it is a word
// list in jieba's format: convert it with: ..."), or "" when it looks like
// neither kind of word list.
std::string xdb_failure_hint(const char* path);

// The tools' words for a text word list that would be misread: the jieba
// shape stops them (a message for complain, naming the command that
// converts the list), a byte-order mark is warned about (a message for a
// warning). Empty when there is nothing to say.
std::string text_dict_jieba_message(const char* path,
                                    const text_dict_shape& shape);
std::string text_dict_bom_message(const char* path,
                                  const text_dict_shape& shape);

#endif  // TAVU_TOOLS_JIEBA_DICT_H_
