// SPDX-License-Identifier: MIT
#include "dict_check.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/char_width.h"
#include "dict_cmd.h"
#include "jieba_dict.h"
#include "rules/rule_set.h"
#include "store/text_dict.h"
#include "text_charset.h"
#include "tool_util.h"

namespace {

constexpr int kExitFound = 1;
constexpr int kExitError = 2;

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

text_charset charset_for(const char* canonical) {
  if (std::strcmp(canonical, "gbk") == 0) return TEXT_GBK;
  if (std::strcmp(canonical, "big5") == 0) return TEXT_BIG5;
  return TEXT_UTF8;
}

// ---------------------------------------------------------------------
// Text dictionaries: the library's list reader itself tells what it takes
// from each line and what it passes over or reads otherwise than written;
// check words that and adds what the reader cannot know (the texts'
// charset, a byte-order mark, jieba's format, a word given again).

// What check keeps over a whole list.
struct list_check {
  report* r;
  text_charset cs;
  std::map<std::string, int> first_line;  // word -> line it was first on
};

const char* const kFieldNames[] = {"word", "tf", "idf", "attr"};

std::string number_text(float value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(value));
  return buf;
}

bool is_ascii_letters(const char* s) {
  for (; *s != '\0'; ++s) {
    if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z'))) return false;
  }
  return true;
}

// The note of jieba's "word freq tag" or "word tag", where a tag stands in
// the place of a number (the last field, after a number or none), or
// null: that is one mistake, said once, not one per field.
const tavu::list_line_note* jieba_tag(const tavu::list_line_report& part) {
  if (part.word == nullptr || (part.fields != 2 && part.fields != 3)) {
    return nullptr;
  }
  const tavu::list_line_note* tag = nullptr;
  for (int i = 0; i < part.note_count; ++i) {
    const tavu::list_line_note& n = part.notes[i];
    if (n.problem != tavu::LIST_LINE_NOT_NUMBER) continue;
    if (n.field != part.fields - 1) return nullptr;  // tf misread too
    tag = &n;
  }
  return tag != nullptr && is_ascii_letters(tag->text) ? tag : nullptr;
}

// The message of a note about one field.
std::string field_message(const tavu::list_line_note& n,
                          const tavu::list_line_note* jieba) {
  const std::string field =
      n.text != nullptr ? "'" + std::string(n.text) + "'" : "";
  switch (n.problem) {
    case tavu::LIST_LINE_NOT_FINITE:
      return std::string(kFieldNames[n.field]) + " " + field +
             " is not a finite number: the line is skipped";
    case tavu::LIST_LINE_NOT_NUMBER:
      if (&n == jieba) {
        return std::string("jieba's 'word freq tag' format: the ") +
               kFieldNames[n.field] + " " + field + " is read as " +
               number_text(n.value) +
               " and the attribute as @ (convert the file with tavu-dict "
               "import --from jieba)";
      }
      return std::string(kFieldNames[n.field]) + " " + field +
             " is not a number: read as " + number_text(n.value);
    case tavu::LIST_LINE_ATTR_CUT:
      return "attribute " + field + " is cut to its first two bytes '" +
             std::string(n.text, 2) + "'";
    case tavu::LIST_LINE_EXTRA_FIELDS:
      return "fields after the fourth are ignored";
    case tavu::LIST_LINE_CONTINUED:
    case tavu::LIST_LINE_ZERO_BYTE:
      break;
  }
  return "";
}

// What check adds about the word a part gave: its bytes in the charset of
// the texts, and whether an earlier line gave it already.
void check_word(list_check* c, const tavu::list_line_report& part,
                const std::string& line) {
  const std::string w(part.word->word,
                      static_cast<size_t>(part.word->word_len));
  const unsigned char* u = reinterpret_cast<const unsigned char*>(w.data());
  for (size_t i = 0; i < w.size();) {
    const size_t len = text_char_len(c->cs, u + i, w.size() - i);
    if (len == 0 || (c->cs != TEXT_UTF8 && u[i] >= 0x80 && len == 1)) {
      c->r->line(part.line_no,
                 std::string("the word is not valid ") +
                     (c->cs == TEXT_UTF8  ? "UTF-8"
                      : c->cs == TEXT_GBK ? "GBK"
                                          : "Big5") +
                     " (give -c with the charset of the texts)",
                 line);
      break;
    }
    i += len;
  }
  auto seen = c->first_line.emplace(w, part.line_no);
  if (!seen.second) {
    c->r->line(part.line_no,
               "the word is given again (first on line " +
                   std::to_string(seen.first->second) +
                   "): this line's values win",
               line);
  }
}

// One part of the list as the reader read it: what it says about the part
// as a whole, a byte-order mark in the first word, what it says about the
// fields, then the word.
void on_list_part(void* ctx, const tavu::list_line_report& part) {
  list_check* c = static_cast<list_check*>(ctx);
  const std::string line(part.line, static_cast<size_t>(part.line_len));
  int i = 0;
  for (; i < part.note_count; ++i) {
    const tavu::list_line_problem p = part.notes[i].problem;
    if (p == tavu::LIST_LINE_CONTINUED) {
      c->r->line(part.line_no,
                 "longer than 1022 bytes: this part is read as a line of "
                 "its own",
                 line);
    } else if (p == tavu::LIST_LINE_ZERO_BYTE) {
      c->r->line(part.line_no,
                 "holds a zero byte: the bytes after it are not read", line);
    } else {
      break;
    }
  }
  const bool continued =
      part.note_count > 0 && part.notes[0].problem == tavu::LIST_LINE_CONTINUED;
  if (part.word != nullptr && part.line_no == 1 && !continued &&
      std::string(part.word->word, part.word->word_len)
              .compare(0, 3, "\xef\xbb\xbf") == 0) {
    c->r->line(part.line_no,
               "starts with a byte-order mark, which becomes part of the "
               "first word",
               line);
  }
  const tavu::list_line_note* jieba = jieba_tag(part);
  for (; i < part.note_count; ++i) {
    c->r->line(part.line_no, field_message(part.notes[i], jieba), line);
  }
  if (part.word != nullptr) check_word(c, part, line);
}

bool check_text_dict(const char* path, const char* charset, report* r) {
  list_check c{r, charset_for(charset), {}};
  if (!tavu::text_dict_read_reporting(path, &on_list_part, &c)) {
    complain("cannot read dictionary '%s'", path);
    return false;
  }
  return true;
}

}  // namespace

namespace {

enum { CHECK_CHARSET, CHECK_RULES, CHECK_DICT };

const option_spec kCheckOptions[] = {
    {"charset", 'c', "CHARSET",
     "the charset of the files: utf8 (the default), gbk\nor big5",
     CHECK_CHARSET},
    {"rules", 0, nullptr, "read each FILE as a rule file", CHECK_RULES},
    {"dict", 0, nullptr, "read each FILE as a text word list", CHECK_DICT},
    tavu_dict_cli::kHelpOption};

enum check_kind { KIND_BY_NAME, KIND_RULES, KIND_DICT };

struct check_args {
  const char* charset = "utf8";
  check_kind kind = KIND_BY_NAME;
};

bool apply_check(void* ctx, const option_spec& o, const char*,
                 const char* value) {
  check_args* a = static_cast<check_args*>(ctx);
  if (o.id == CHECK_CHARSET) {
    a->charset = value;
  } else {
    a->kind = o.id == CHECK_RULES ? KIND_RULES : KIND_DICT;
  }
  return true;
}

}  // namespace

int cmd_check(int argc, char** argv) {
  check_args args;
  std::vector<const char*> files;
  const int done = tavu_dict_cli::parse_command(
      "check", kCheckOptions, &apply_check, &args, argc, argv, &files);
  if (done >= 0) return done;
  const char* charset = args.charset;
  const check_kind kind = args.kind;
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
                    : check_text_dict(path, canonical, &r);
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

enum { IMPORT_FROM, IMPORT_OUTPUT };

const option_spec kImportOptions[] = {
    {"from", 0, "FORMAT", "the format of IN: jieba (the one it reads)",
     IMPORT_FROM},
    {"output", 'o', "OUT", "write to OUT (default: standard output)",
     IMPORT_OUTPUT},
    tavu_dict_cli::kHelpOption};

// Where an import writes: standard output, or OUT through a file beside it
// that is renamed over OUT at the end, so a failed import never leaves half
// a dictionary under OUT's name.
class import_output {
 public:
  explicit import_output(const char* out_path) : path_(out_path) {
    if (path_ != nullptr) tmp_ = std::string(path_) + ".tmp";
  }
  import_output(const import_output&) = delete;
  import_output& operator=(const import_output&) = delete;
  ~import_output() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  }

  // False, with the reason said, when OUT may not or cannot be written.
  bool open() {
    if (path_ == nullptr) {
      file_ = stdout;
      return true;
    }
    if (!check_output_file(path_)) return false;
    file_ = std::fopen(tmp_.c_str(), "wb");
    if (file_ == nullptr) {
      complain("cannot write '%s'", tmp_.c_str());
      return false;
    }
    remove_on_signal(tmp_.c_str());
    return true;
  }

  std::FILE* file() const { return file_; }

  // Leaves nothing of a failed import behind.
  void discard() {
    if (path_ != nullptr) std::remove(tmp_.c_str());
  }

  // Every byte written and OUT in place; false, with the reason said,
  // otherwise.
  bool commit() {
    const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    if (path_ == nullptr) {
      if (!written) complain("cannot write standard output");
      return written;
    }
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0 || !written ||
        std::rename(tmp_.c_str(), path_) != 0) {
      std::remove(tmp_.c_str());
      complain("cannot write '%s'", path_);
      return false;
    }
    return true;
  }

 private:
  const char* path_;
  std::string tmp_;
  std::FILE* file_ = nullptr;
};

struct import_counts {
  long words = 0;
  long left_out = 0;
};

// Reads the next line of in into *line without its line feed, keeping up
// to kImportLineMax bytes (no word, frequency and tag take more); the rest
// is counted in *line_bytes, not held. False at the end of the input.
bool read_import_line(std::FILE* in, std::string* line, size_t* line_bytes) {
  line->clear();
  *line_bytes = 0;
  int c;
  while ((c = std::getc(in)) != EOF && c != '\n') {
    if (++*line_bytes <= kImportLineMax) *line += static_cast<char>(c);
  }
  return c != EOF || *line_bytes > 0;
}

// Converts one line (line_no from 1) to out, or says on standard error why
// it is left out.
void import_line(const std::string& line, size_t line_bytes, long line_no,
                 const char* shown_in, std::FILE* out, import_counts* n) {
  if (line_bytes > kImportLineMax) {
    ++n->left_out;
    complain("%s:%ld: left out: a line of %zu bytes, longer than any "
             "word, frequency and tag (%zu bytes at most): %s",
             shown_in, line_no, line_bytes, kImportLineMax,
             shown(line).c_str());
    return;
  }
  if (!valid_utf8(line)) {
    ++n->left_out;
    complain("%s:%ld: left out: not UTF-8 text (jieba's dictionaries are "
             "UTF-8): %s",
             shown_in, line_no, shown(line).c_str());
    return;
  }
  std::string converted;
  switch (jieba_line_convert(line, &converted)) {
    case JIEBA_LINE_ENTRY:
      converted += '\n';
      std::fwrite(converted.data(), 1, converted.size(), out);
      ++n->words;
      break;
    case JIEBA_LINE_EMPTY:
      break;
    case JIEBA_LINE_BLANK_IN_WORD:
      ++n->left_out;
      complain("%s:%ld: left out: the word holds a blank, which a text "
               "dictionary cannot hold: %s",
               shown_in, line_no, shown(line).c_str());
      break;
    case JIEBA_LINE_COMMENT_MARK:
      ++n->left_out;
      complain("%s:%ld: left out: the word starts with ';' or '#', which "
               "make a comment: %s",
               shown_in, line_no, shown(line).c_str());
      break;
  }
}

// Converts every line of in; a read error shows in in's error flag.
void convert_lines(std::FILE* in, const char* shown_in, std::FILE* out,
                   import_counts* n) {
  std::string line;
  size_t line_bytes;
  long line_no = 0;
  while (read_import_line(in, &line, &line_bytes)) {
    if (++line_no == 1 && line.compare(0, 3, "\xef\xbb\xbf") == 0) {
      line.erase(0, 3);
    }
    import_line(line, line_bytes, line_no, shown_in, out, n);
  }
}

}  // namespace

int cmd_import(int argc, char** argv) {
  // Indexed by the options' ids.
  const char* texts[2] = {nullptr, nullptr};
  std::vector<const char*> files;
  const int done =
      tavu_dict_cli::parse_command("import", kImportOptions,
                                   &tavu_dict_cli::set_text_option, texts,
                                   argc, argv, &files);
  if (done >= 0) return done;
  const char* from = texts[IMPORT_FROM];
  const char* out_path = texts[IMPORT_OUTPUT];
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
  import_output out(out_path);
  if (!out.open()) return kExitError;
  const char* shown_in = from_stdin ? "standard input" : in_path;
  import_counts counts;
  convert_lines(in.get(), shown_in, out.file(), &counts);
  remove_on_signal(nullptr);
  if (std::ferror(in.get())) {
    complain("cannot read dictionary '%s'", shown_in);
    out.discard();
    return kExitError;
  }
  if (!out.commit()) return kExitError;
  if (out_path) {
    std::fprintf(stderr, "tavu-dict: %ld words written to %s", counts.words,
                 out_path);
    if (counts.left_out > 0) {
      std::fprintf(stderr, ", %ld lines left out", counts.left_out);
    }
    std::fputc('\n', stderr);
  }
  return 0;
}
