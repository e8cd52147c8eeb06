// SPDX-License-Identifier: MIT
#include "dict_check.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/char_width.h"
#include "base/decimal.h"
#include "jieba_dict.h"
#include "rules/rule_set.h"
#include "text_charset.h"
#include "tool_util.h"

namespace {

constexpr int kExitFound = 1;
constexpr int kExitError = 2;

// The text dictionary reader takes a line in pieces of at most this many
// bytes (it reads with a buffer of one byte more).
constexpr size_t kTextPieceMax = 1022;

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A line's text as shown in a report: without its line end, control bytes
// as \xNN so that one report stays one line.
// The most of a line a message shows.
constexpr size_t kShownMax = 120;

std::string shown(const std::string& line) {
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  std::string more;
  if (s.size() > kShownMax) {
    // Cut before a UTF-8 continuation byte never, then say how long it was.
    size_t cut = kShownMax;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    more = "... (" + std::to_string(s.size()) + " bytes)";
    s.resize(cut);
  }
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 && c != '\t') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + more;
}

struct report {
  const char* path;
  int problems = 0;

  void line(int line_no, const std::string& why, const std::string& text) {
    ++problems;
    std::printf("%s:%d: %s: %s\n", path, line_no, why.c_str(),
                shown(text).c_str());
  }
};

// ---------------------------------------------------------------------
// Rule files: the loader itself tells which lines it passes over.

void on_rule_line(void* ctx, int line_no, tavu::rule_line_problem problem,
                  const char* line) {
  static_cast<report*>(ctx)->line(line_no, tavu::rule_line_problem_text(problem), line);
}

bool check_rules(const char* path, const tavu::char_width_table* widths,
                 report* r) {
  tavu::rule_set* rules =
      tavu::rule_set_load_reporting(path, widths, &on_rule_line, r);
  if (rules == nullptr) {
    complain("cannot read rule file '%s'", path);
    return false;
  }
  const long count = tavu::rule_set_rule_count(rules);
  tavu::rule_set_release(rules);
  if (count == 0) {
    ++r->problems;
    std::printf("%s: holds no rule: tavu refuses it\n", path);
  }
  return true;
}

// ---------------------------------------------------------------------
// Text dictionaries: the reader rejects only lines with a number that is
// not finite; otherwise what is checked is what it reads otherwise than
// written.

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::vector<std::string> fields_of(const std::string& piece) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < piece.size()) {
    while (i < piece.size() && is_separator(piece[i])) ++i;
    size_t start = i;
    while (i < piece.size() && !is_separator(piece[i])) ++i;
    if (i > start) out.push_back(piece.substr(start, i - start));
  }
  return out;
}

// What the reader makes of a number field, when that is not the field as
// written: "" when the whole field is a number.
std::string number_misread(const std::string& field) {
  const char* end = nullptr;
  double v = tavu::decimal_to_double(field.c_str(), &end);
  if (*end == '\0' && end != field.c_str()) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

bool check_text_dict(const char* path, text_charset cs, report* r) {
  file_ptr in(std::fopen(path, "rb"), &std::fclose);  // checked regular
  if (in == nullptr) {
    complain("cannot open dictionary '%s'", path);
    return false;
  }
  std::map<std::string, int> first_line;  // word -> line it was first on
  std::string piece;
  int line_no = 0;
  bool piece_starts_line = true;
  char buf[kTextPieceMax + 1];
  static const char* const kFieldNames[] = {"word", "tf", "idf", "attr"};
  while (std::fgets(buf, sizeof buf, in.get()) != nullptr) {
    piece = buf;
    if (piece_starts_line) {
      ++line_no;
    } else {
      r->line(line_no,
              "longer than 1022 bytes: this part is read as a line of its own",
              piece);
    }
    piece_starts_line = !piece.empty() && piece.back() == '\n';
    if (piece.empty() || piece[0] == ';' || piece[0] == '#') continue;
    std::vector<std::string> f = fields_of(piece);
    if (f.empty()) continue;
    if (line_no == 1 && f[0].compare(0, 3, "\xef\xbb\xbf") == 0) {
      r->line(line_no,
              "starts with a byte-order mark, which becomes part of the "
              "first word",
              piece);
    }
    // jieba's "word freq tag" and "word tag" put a tag where a number
    // belongs; that is one mistake, not one per field.
    const size_t tag_at = f.size() - 1;
    bool skipped = false;
    const bool jieba_shape =
        (f.size() == 2 || (f.size() == 3 && number_misread(f[1]).empty())) &&
        !number_misread(f[tag_at]).empty() &&
        f[tag_at].find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
            std::string::npos;
    if (jieba_shape) {
      r->line(line_no,
              std::string("jieba's 'word freq tag' format: the ") +
                  kFieldNames[tag_at] + " '" + f[tag_at] +
                  "' is read as 0 and the attribute as @ (convert the file "
                  "with tavu-dict import --from jieba)",
              piece);
    } else {
      for (size_t i = 1; i < f.size() && i < 3; ++i) {
        // Stored as a float: 1e39 is an infinity there too.
        const float stored =
            static_cast<float>(tavu::decimal_to_double(f[i].c_str(), nullptr));
        if (!std::isfinite(stored)) {
          r->line(line_no,
                  std::string(kFieldNames[i]) + " '" + f[i] +
                      "' is not a finite number: the line is skipped",
                  piece);
          skipped = true;
          continue;
        }
        std::string v = number_misread(f[i]);
        if (!v.empty()) {
          r->line(line_no,
                  std::string(kFieldNames[i]) + " '" + f[i] +
                      "' is not a number: read as " + v,
                  piece);
        }
      }
    }
    if (f.size() > 3 && f[3].size() > 2) {
      r->line(line_no,
              "attribute '" + f[3] + "' is cut to its first two bytes '" +
                  f[3].substr(0, 2) + "'",
              piece);
    }
    if (f.size() > 4) {
      r->line(line_no, "fields after the fourth are ignored", piece);
    }
    const std::string& w = f[0];
    const unsigned char* u = reinterpret_cast<const unsigned char*>(w.data());
    for (size_t i = 0; i < w.size();) {
      size_t len = text_char_len(cs, u + i, w.size() - i);
      if (len == 0 || (cs != TEXT_UTF8 && u[i] >= 0x80 && len == 1)) {
        r->line(line_no,
                std::string("the word is not valid ") +
                    (cs == TEXT_UTF8 ? "UTF-8"
                     : cs == TEXT_GBK ? "GBK"
                                      : "Big5") +
                    " (give -c with the charset of the texts)",
                piece);
        break;
      }
      i += len;
    }
    if (skipped) continue;
    auto seen = first_line.emplace(w, line_no);
    if (!seen.second) {
      r->line(line_no,
              "the word is given again (first on line " +
                  std::to_string(seen.first->second) +
                  "): this line's values win",
              piece);
    }
  }
  if (std::ferror(in.get())) {
    complain("cannot read dictionary '%s'", path);
    return false;
  }
  return true;
}

text_charset charset_for(const char* canonical) {
  if (std::strcmp(canonical, "gbk") == 0) return TEXT_GBK;
  if (std::strcmp(canonical, "big5") == 0) return TEXT_BIG5;
  return TEXT_UTF8;
}

}  // namespace

int cmd_check(int argc, char** argv) {
  const char* charset = "utf8";
  enum { KIND_BY_NAME, KIND_RULES, KIND_DICT } kind = KIND_BY_NAME;
  std::vector<const char*> files;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-c") == 0 || std::strcmp(a, "--charset") == 0) {
      if (i + 1 >= argc) {
        complain("option '%s' needs a value", a);
        return kExitError;
      }
      charset = argv[++i];
    } else if (std::strcmp(a, "--rules") == 0) {
      kind = KIND_RULES;
    } else if (std::strcmp(a, "--dict") == 0) {
      kind = KIND_DICT;
    } else if (a[0] == '-' && a[1] != '\0') {
      complain("unknown option '%s' for check (see tavu-dict --help)", a);
      return kExitError;
    } else {
      files.push_back(a);
    }
  }
  const char* canonical = tavu::canonical_charset_name(charset);
  if (canonical == nullptr) {
    complain("unknown charset '%s' (use utf8, gbk or big5)", charset);
    return kExitError;
  }
  if (files.empty()) {
    complain("check wants a rule file or text dictionary (see tavu-dict "
             "--help)");
    return kExitError;
  }
  int problems = 0;
  for (const char* path : files) {
    if (!check_readable("file", path)) return kExitError;
    bool rules = kind == KIND_RULES;
    if (kind == KIND_BY_NAME) {
      if (ends_with(path, ".ini")) {
        rules = true;
      } else if (!ends_with(path, ".txt")) {
        text_dict_shape shape;
        if (text_dict_sniff(path, &shape) && !shape.is_text) {
          complain(
              "'%s' is no text file (an XDB dictionary is checked with "
              "tavu-dict info)",
              path);
          return kExitError;
        }
        // A text file of another name: a rule file when it has a header.
        file_ptr in(std::fopen(path, "rb"), &std::fclose);
        char line[512];
        while (in != nullptr && std::fgets(line, sizeof line, in.get())) {
          if (line[0] == '[') {
            rules = true;
            break;
          }
        }
      }
    }
    report r{path};
    bool ok = rules ? check_rules(path, tavu::width_table_by_name(canonical),
                                  &r)
                    : check_text_dict(path, charset_for(canonical), &r);
    if (!ok) return kExitError;
    problems += r.problems;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    complain("cannot write standard output");
    return kExitError;
  }
  return problems > 0 ? kExitFound : 0;
}

namespace {

// The longest line import takes: a word of 240 bytes (the most a
// dictionary key holds), a frequency and a tag, with room to spare.
constexpr size_t kImportLineMax = 1024;

// Whether s is UTF-8: lead bytes C2..F4 with their continuation bytes.
bool valid_utf8(const std::string& s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp;
    const int n = tavu::utf8_sequence(p + i, s.size() - i, &cp);
    if (n == 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int cmd_import(int argc, char** argv) {
  const char* from = nullptr;
  const char* out_path = nullptr;
  std::vector<const char*> files;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    const bool is_from = std::strcmp(a, "--from") == 0;
    if (is_from || std::strcmp(a, "-o") == 0) {
      if (i + 1 >= argc) {
        complain("option '%s' needs a value", a);
        return kExitError;
      }
      (is_from ? from : out_path) = argv[++i];
    } else if (std::strncmp(a, "--from=", 7) == 0) {
      from = a + 7;
    } else if (a[0] == '-' && a[1] != '\0') {
      complain("unknown option '%s' for import (see tavu-dict --help)", a);
      return kExitError;
    } else {
      files.push_back(a);
    }
  }
  if (from == nullptr || std::strcmp(from, "jieba") != 0) {
    complain("import wants --from jieba (the one format it reads)");
    return kExitError;
  }
  if (files.size() != 1) {
    complain("import wants one IN (see tavu-dict --help)");
    return kExitError;
  }
  const char* in_path = files[0];
  const bool from_stdin = std::strcmp(in_path, "-") == 0;
  if (!from_stdin && !check_readable("dictionary", in_path)) return kExitError;
  file_ptr in(from_stdin ? stdin : std::fopen(in_path, "rb"),
              from_stdin ? [](std::FILE*) { return 0; } : &std::fclose);
  if (in == nullptr) {
    complain("cannot open dictionary '%s'", in_path);
    return kExitError;
  }
  // The output is written beside OUT and renamed at the end, so a failed
  // import never leaves half a dictionary under OUT's name.
  if (out_path != nullptr && !check_output_file(out_path)) return kExitError;
  const std::string tmp = out_path ? std::string(out_path) + ".tmp" : "";
  file_ptr out(out_path ? std::fopen(tmp.c_str(), "wb") : stdout,
               out_path ? &std::fclose : [](std::FILE*) { return 0; });
  if (out == nullptr) {
    complain("cannot write '%s'", tmp.c_str());
    return kExitError;
  }
  if (out_path) remove_on_signal(tmp.c_str());
  const char* shown_in = from_stdin ? "standard input" : in_path;
  std::string line;
  std::string converted;
  long line_no = 0;
  long words = 0;
  long left_out = 0;
  int c;
  bool more = true;
  while (more) {
    line.clear();
    // A line is kept up to kImportLineMax bytes (no word, frequency and tag
    // take more); the rest is counted, not held.
    size_t line_bytes = 0;
    while ((c = std::getc(in.get())) != EOF && c != '\n') {
      if (++line_bytes <= kImportLineMax) line += static_cast<char>(c);
    }
    more = c != EOF;
    if (!more && line_bytes == 0) break;
    ++line_no;
    if (line_no == 1 && line.compare(0, 3, "\xef\xbb\xbf") == 0) {
      line.erase(0, 3);
    }
    if (line_bytes > kImportLineMax) {
      ++left_out;
      complain("%s:%ld: left out: a line of %zu bytes, longer than any "
               "word, frequency and tag (%zu bytes at most): %s",
               shown_in, line_no, line_bytes, kImportLineMax,
               shown(line).c_str());
      continue;
    }
    if (!valid_utf8(line)) {
      ++left_out;
      complain("%s:%ld: left out: not UTF-8 text (jieba's dictionaries are "
               "UTF-8): %s",
               shown_in, line_no, shown(line).c_str());
      continue;
    }
    switch (jieba_line_convert(line, &converted)) {
      case JIEBA_LINE_ENTRY:
        converted += '\n';
        std::fwrite(converted.data(), 1, converted.size(), out.get());
        ++words;
        break;
      case JIEBA_LINE_EMPTY:
        break;
      case JIEBA_LINE_BLANK_IN_WORD:
        ++left_out;
        complain("%s:%ld: left out: the word holds a blank, which a text "
                 "dictionary cannot hold: %s",
                 shown_in, line_no, shown(line).c_str());
        break;
      case JIEBA_LINE_COMMENT_MARK:
        ++left_out;
        complain("%s:%ld: left out: the word starts with ';' or '#', which "
                 "make a comment: %s",
                 shown_in, line_no, shown(line).c_str());
        break;
    }
  }
  remove_on_signal(nullptr);
  if (std::ferror(in.get())) {
    complain("cannot read dictionary '%s'", shown_in);
    if (out_path) std::remove(tmp.c_str());
    return kExitError;
  }
  const bool written =
      std::fflush(out.get()) == 0 && !std::ferror(out.get());
  if (out_path) {
    std::FILE* f = out.release();
    if (std::fclose(f) != 0 || !written ||
        std::rename(tmp.c_str(), out_path) != 0) {
      std::remove(tmp.c_str());
      complain("cannot write '%s'", out_path);
      return kExitError;
    }
  } else if (!written) {
    complain("cannot write standard output");
    return kExitError;
  }
  if (out_path) {
    std::fprintf(stderr, "tavu-dict: %ld words written to %s", words,
                 out_path);
    if (left_out > 0) std::fprintf(stderr, ", %ld lines left out", left_out);
    std::fputc('\n', stderr);
  }
  return 0;
}
