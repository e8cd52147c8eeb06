// SPDX-License-Identifier: MIT
// tools/dict_cmd_data.cc: the tavu-dict commands that make dictionaries
// from data: train, adapt, discover.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/char_width.h"
#include "base/decimal.h"
#include "base/platform.h"
#include "dict/dict_stack.h"
#include "dict_check.h"
#include "dict_cmd.h"
#include "dict_data/adapt.h"
#include "dict_data/discover.h"
#include "dict_data/train.h"
#include "dict_data/word_list.h"
#include "jieba_dict.h"
#include "store/dict_image.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "store/xdb_build.h"
#include "tavu_ext.h"

namespace tavu_dict_cli {

// ---------------------------------------------------------------------
// train

struct train_input {
  tavu::trainer* trainer;
  bool blank_lines_end_documents;
  bool lines_are_documents;
  bool continued = false;  // the line read came in parts before this one
};

// The most of a line train and discover hold at once: a longer line comes
// in parts (cut at blanks, or between characters), so memory stays bounded
// whatever a line's length.
constexpr size_t kLinePiece = 1 << 20;

void train_line(void* ctx, std::string_view line, bool line_end) {
  train_input* in = static_cast<train_input*>(ctx);
  if (!line_end) {
    tavu::trainer_add_line(in->trainer, line);
    in->continued = true;
    return;
  }
  const bool continued = in->continued;
  in->continued = false;
  if (in->blank_lines_end_documents && !continued) {
    bool blank = true;
    for (char c : line) {
      if (c != ' ' && c != '\t' && c != '\r') {
        blank = false;
        break;
      }
    }
    if (blank) {
      tavu::trainer_end_document(in->trainer);
      return;
    }
  }
  tavu::trainer_add_line(in->trainer, line);
  if (in->lines_are_documents) tavu::trainer_end_document(in->trainer);
}

struct trainer_deleter {
  void operator()(tavu::trainer* t) const { tavu::trainer_destroy(t); }
};

int cmd_train(int argc, char** argv) {
  const char* charset_name = nullptr;
  const char* base_path = nullptr;
  const char* documents = "line";
  std::string out;
  bool quiet = false;
  tavu::train_options options;
  std::vector<const char*> corpora;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = nullptr;
    if (is_option(a, "-c", "--charset")) {
      if (!option_value(argc, argv, &i, &charset_name)) return kExitError;
    } else if (is_option(a, nullptr, "--base")) {
      if (!option_value(argc, argv, &i, &base_path)) return kExitError;
    } else if (is_option(a, "-o", "--output")) {
      if (!option_value(argc, argv, &i, &v)) return kExitError;
      out = v;
    } else if (is_option(a, nullptr, "--documents")) {
      if (!option_value(argc, argv, &i, &documents)) return kExitError;
      if (std::strcmp(documents, "line") != 0 &&
          std::strcmp(documents, "blank") != 0 &&
          std::strcmp(documents, "file") != 0) {
        complain("--documents wants line, blank or file, not '%s'", documents);
        return kExitError;
      }
    } else if (is_option(a, nullptr, "--min-splits")) {
      unsigned long long n = 0;
      if (!option_value(argc, argv, &i, &v) || !count_value(a, v, 0, &n)) {
        return kExitError;
      }
      options.min_splits = static_cast<uint32_t>(std::min(n, 0xffffffffULL));
    } else if (is_option(a, nullptr, "--min-count") ||
               is_option(a, nullptr, "--max-entries")) {
      unsigned long long n = 0;
      const bool min = std::strcmp(a, "--min-count") == 0;
      if (!option_value(argc, argv, &i, &v) ||
          !count_value(a, v, min ? 1 : 16, &n)) {
        return kExitError;
      }
      if (min) {
        options.min_count = static_cast<uint32_t>(std::min(n, 0xffffffffULL));
      } else {
        options.max_entries = static_cast<size_t>(n);
      }
    } else if (is_option(a, "-q", "--quiet")) {
      quiet = true;
    } else if (a[0] == '-' && a[1] != '\0') {
      complain("unknown option '%s' for train", a);
      return kExitError;
    } else {
      corpora.push_back(a);
    }
  }
  if (corpora.empty()) {
    complain("train wants at least one CORPUS (see tavu-dict --help)");
    return kExitError;
  }
  charset_choice charset;
  if (!charset_from(charset_name, &charset)) return kExitError;
  options.charset = charset.cs;
  for (const char* c : corpora) {
    if (std::strcmp(c, "-") != 0 && !check_readable("corpus", c)) {
      return kExitError;
    }
  }
  std::vector<tavu::dict_word> base;
  if (base_path != nullptr && !load_dict_words(base_path, charset, &base)) {
    return kExitError;
  }

  std::unique_ptr<tavu::trainer, trainer_deleter> trainer(
      tavu::trainer_create(options));
  if (base_path != nullptr) tavu::trainer_watch_splits(trainer.get(), base);
  train_input input{trainer.get(), std::strcmp(documents, "blank") == 0,
                    std::strcmp(documents, "line") == 0};
  for (const char* c : corpora) {
    file_ptr f = open_input("corpus", c);
    if (f == nullptr) return kExitError;
    if (!tavu::for_each_line_piece(f.get(), charset.cs, kLinePiece,
                                   &train_line, &input)) {
      complain("cannot read corpus '%s': %s", c, std::strerror(errno));
      return kExitError;
    }
    tavu::trainer_end_document(trainer.get());
  }
  // A copy: the report is read again after the trainer is freed below.
  const tavu::train_report r = tavu::trainer_report(trainer.get());
  // Text in another charset breaks into invalid characters in most words;
  // a stray broken byte in a large corpus does not stop the training.
  if (r.invalid > 0 && r.invalid * 100 > r.counted) {
    complain(
        "the corpus does not look like %s text: %llu of %llu words are "
        "not valid %s (use -c)",
        charset_label(charset_name), static_cast<unsigned long long>(r.invalid),
        static_cast<unsigned long long>(r.tokens), charset_label(charset_name));
    return kExitError;
  }
  if (r.counted == 0) {
    complain(
        "the corpus holds no words to count (%llu read, %llu of them "
        "ASCII only)",
        static_cast<unsigned long long>(r.tokens),
        static_cast<unsigned long long>(r.ascii));
    return kExitError;
  }
  const size_t split_removed = tavu::trainer_split_removals(trainer.get());
  std::vector<tavu::dict_word> words =
      tavu::trainer_result(trainer.get(), base_path ? &base : nullptr);
  if (words.empty()) {
    complain("no word is counted %u times or more", options.min_count);
    return kExitError;
  }
  trainer.reset();
  if (!write_words(words, out, charset)) return kExitError;
  if (!quiet) {
    std::fprintf(stderr,
                 "%s: %llu words read, %llu counted in %llu documents; "
                 "%llu distinct words written",
                 kToolName, static_cast<unsigned long long>(r.tokens),
                 static_cast<unsigned long long>(r.counted),
                 static_cast<unsigned long long>(r.documents),
                 static_cast<unsigned long long>(words.size()));
    if (base_path != nullptr) {
      std::fprintf(stderr,
                   "; %llu base entries left out (the corpus writes them "
                   "apart)",
                   static_cast<unsigned long long>(split_removed));
    }
    if (r.ascii + r.invalid + r.too_long > 0) {
      std::fprintf(stderr,
                   "; left out: %llu ASCII only, %llu invalid, %llu too long",
                   static_cast<unsigned long long>(r.ascii),
                   static_cast<unsigned long long>(r.invalid),
                   static_cast<unsigned long long>(r.too_long));
    }
    if (r.prunes > 0) {
      std::fprintf(stderr,
                   "; table pruned %llu times (%llu entries dropped), counts "
                   "short by at most %u",
                   static_cast<unsigned long long>(r.prunes),
                   static_cast<unsigned long long>(r.pruned_words),
                   r.prune_bound);
    }
    std::fputc('\n', stderr);
  }
  return 0;
}

// ---------------------------------------------------------------------
// adapt

struct list_input {
  std::vector<std::string>* words;
  tavu::text_charset cs;
  size_t invalid;
};

// The first field of each line; lines without one are passed over.
void list_line(void* ctx, std::string_view line) {
  list_input* in = static_cast<list_input*>(ctx);
  size_t b = 0;
  while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
  size_t e = b;
  while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
  if (e == b) return;
  std::string_view w = line.substr(b, e - b);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(w.data());
  for (size_t i = 0; i < w.size();) {
    const int len = tavu::charset_char_len(in->cs, s + i, w.size() - i);
    if (len == 0) {
      ++in->invalid;
      return;
    }
    i += static_cast<size_t>(len);
  }
  in->words->emplace_back(w);
}

// The words of a word list (the first field of each line); false
// (reported) when it cannot be read, holds no word, or is not in the
// charset.
bool read_word_list(const char* path, const charset_choice& charset,
                    const char* charset_name, std::vector<std::string>* out) {
  file_ptr f = open_input("word list", path);
  if (f == nullptr) return false;
  list_input in{out, charset.cs, 0};
  if (!tavu::for_each_line(f.get(), &list_line, &in)) {
    complain("cannot read word list '%s': %s", path, std::strerror(errno));
    return false;
  }
  if (in.invalid > 0 && in.invalid * 100 > out->size()) {
    complain(
        "word list '%s' does not look like %s text: %llu of %llu words "
        "are not valid %s (use -c)",
        path, charset_label(charset_name),
        static_cast<unsigned long long>(in.invalid),
        static_cast<unsigned long long>(in.invalid + out->size()),
        charset_label(charset_name));
    return false;
  }
  if (out->empty()) {
    complain("word list '%s' holds no words", path);
    return false;
  }
  return true;
}

// A positive number, or false (reported).
bool positive_value(const char* option, const char* text, double* out) {
  const char* end = nullptr;
  const double v = tavu::decimal_to_double(text, &end);
  if (end == text || *end != '\0' || !(v > 0) || !std::isfinite(v)) {
    complain("option '%s' wants a positive number, not '%s'", option, text);
    return false;
  }
  *out = v;
  return true;
}

int cmd_adapt(int argc, char** argv) {
  const char* charset_name = nullptr;
  const char* list_path = nullptr;
  std::string out;
  bool quiet = false;
  tavu::adapt_options options;
  std::vector<const char*> dicts;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = nullptr;
    if (is_option(a, "-c", "--charset")) {
      if (!option_value(argc, argv, &i, &charset_name)) return kExitError;
    } else if (is_option(a, "-w", "--words")) {
      if (!option_value(argc, argv, &i, &list_path)) return kExitError;
    } else if (is_option(a, "-o", "--output")) {
      if (!option_value(argc, argv, &i, &v)) return kExitError;
      out = v;
    } else if (is_option(a, nullptr, "--new-tf")) {
      if (!option_value(argc, argv, &i, &v)) return kExitError;
      if (std::strcmp(v, "median") == 0) {
        options.new_tf = 0;
      } else if (!positive_value(a, v, &options.new_tf)) {
        return kExitError;
      }
    } else if (is_option(a, nullptr, "--min-cohesion")) {
      if (!option_value(argc, argv, &i, &v)) return kExitError;
      const char* end = nullptr;
      options.min_cohesion = tavu::decimal_to_double(v, &end);
      if (end == v || *end != '\0' || !std::isfinite(options.min_cohesion)) {
        complain("option '%s' wants a number, not '%s'", a, v);
        return kExitError;
      }
    } else if (is_option(a, nullptr, "--split-numbers")) {
      options.split_numbers = true;
    } else if (is_option(a, "-q", "--quiet")) {
      quiet = true;
    } else if (a[0] == '-' && a[1] != '\0') {
      complain("unknown option '%s' for adapt", a);
      return kExitError;
    } else {
      dicts.push_back(a);
    }
  }
  if ((list_path == nullptr && !options.split_numbers) || dicts.size() != 1) {
    complain(
        "adapt wants --words LIST and one DICT, or --split-numbers and "
        "one DICT (see tavu-dict --help)");
    return kExitError;
  }
  charset_choice charset;
  if (!charset_from(charset_name, &charset)) return kExitError;
  options.charset = charset.cs;
  std::vector<tavu::dict_word> dict;
  std::vector<std::string> list;
  if (!load_dict_words(dicts[0], charset, &dict) ||
      (list_path != nullptr &&
       !read_word_list(list_path, charset, charset_name, &list))) {
    return kExitError;
  }
  tavu::adapt_report r;
  std::vector<tavu::dict_word> words =
      tavu::adapt_dictionary(dict, list, options, &r);
  dict.clear();
  if (!write_words(words, out, charset)) return kExitError;
  if (!quiet) {
    std::fprintf(stderr,
                 "%s: %llu entries kept, %llu removed (made of shorter list "
                 "words), %llu list words added, %llu list words left out "
                 "(ASCII only); of the kept, %llu are spelled by single "
                 "list characters that hold together\n",
                 kToolName, static_cast<unsigned long long>(r.kept),
                 static_cast<unsigned long long>(r.removed),
                 static_cast<unsigned long long>(r.added),
                 static_cast<unsigned long long>(r.ignored),
                 static_cast<unsigned long long>(r.bound));
    if (options.split_numbers) {
      std::fprintf(stderr,
                   "%s: %llu entries of a number and its classifier "
                   "removed\n",
                   kToolName, static_cast<unsigned long long>(r.numbers));
    }
  }
  return 0;
}

// ---------------------------------------------------------------------
// discover

void discover_line(void* ctx, std::string_view line, bool) {
  tavu::discoverer_add_line(static_cast<tavu::discoverer*>(ctx), line);
}

struct discoverer_deleter {
  void operator()(tavu::discoverer* d) const { tavu::discoverer_destroy(d); }
};

// Candidates as text dictionary lines with their counts (a fifth field the
// import passes over) and, with explain, what ranked them.
bool write_candidates(const std::vector<tavu::discover_candidate>& cands,
                      const std::vector<tavu::dict_word>& entries, bool explain,
                      std::FILE* out) {
  for (size_t i = 0; i < cands.size(); ++i) {
    const tavu::dict_word& w = entries[i];
    std::fwrite(w.word.data(), 1, w.word.size(), out);
    std::fprintf(out, " %.4g %.4g %s %lu", static_cast<double>(w.tf),
                 static_cast<double>(w.idf), w.attr,
                 static_cast<unsigned long>(cands[i].count));
    if (explain) {
      std::fprintf(out, " %.4f %.4f %.4f %.4g", cands[i].cohesion,
                   cands[i].left_entropy, cands[i].right_entropy,
                   cands[i].score);
    }
    std::fputc('\n', out);
  }
  return !std::ferror(out);
}

int cmd_discover(int argc, char** argv) {
  const char* charset_name = nullptr;
  std::vector<const char*> known_dicts;
  std::string out;
  bool quiet = false;
  bool explain = false;
  unsigned long long top = 0;
  tavu::discover_options options;
  std::vector<const char*> texts;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = nullptr;
    unsigned long long n = 0;
    if (is_option(a, "-c", "--charset")) {
      if (!option_value(argc, argv, &i, &charset_name)) return kExitError;
    } else if (is_option(a, "-d", "--dict")) {
      if (!option_value(argc, argv, &i, &v)) return kExitError;
      known_dicts.push_back(v);
    } else if (is_option(a, "-o", "--output")) {
      if (!option_value(argc, argv, &i, &v)) return kExitError;
      out = v;
    } else if (is_option(a, "-n", "--top")) {
      if (!option_value(argc, argv, &i, &v) || !count_value(a, v, 1, &top)) {
        return kExitError;
      }
    } else if (is_option(a, nullptr, "--min-count")) {
      if (!option_value(argc, argv, &i, &v) || !count_value(a, v, 1, &n)) {
        return kExitError;
      }
      options.min_count = static_cast<uint32_t>(std::min(n, 0xffffffffULL));
    } else if (is_option(a, nullptr, "--max-entries")) {
      if (!option_value(argc, argv, &i, &v) || !count_value(a, v, 64, &n)) {
        return kExitError;
      }
      options.max_entries = static_cast<size_t>(n);
    } else if (is_option(a, nullptr, "--max-chars")) {
      if (!option_value(argc, argv, &i, &v) || !count_value(a, v, 2, &n)) {
        return kExitError;
      }
      if (n > 16) {
        complain("option '%s' wants at most 16", a);
        return kExitError;
      }
      options.max_chars = static_cast<int>(n);
    } else if (is_option(a, nullptr, "--min-cohesion") ||
               is_option(a, nullptr, "--min-entropy")) {
      double x = 0;
      if (!option_value(argc, argv, &i, &v) || !positive_value(a, v, &x)) {
        return kExitError;
      }
      (std::strcmp(a, "--min-cohesion") == 0 ? options.min_cohesion
                                             : options.min_entropy) = x;
    } else if (is_option(a, nullptr, "--explain")) {
      explain = true;
    } else if (is_option(a, "-q", "--quiet")) {
      quiet = true;
    } else if (a[0] == '-' && a[1] != '\0') {
      complain("unknown option '%s' for discover", a);
      return kExitError;
    } else {
      texts.push_back(a);
    }
  }
  if (texts.empty()) {
    complain("discover wants at least one TEXT (see tavu-dict --help)");
    return kExitError;
  }
  charset_choice charset;
  if (!charset_from(charset_name, &charset)) return kExitError;
  options.charset = charset.cs;
  for (const char* t : texts) {
    if (std::strcmp(t, "-") != 0 && !check_readable("text", t)) {
      return kExitError;
    }
  }
  std::vector<tavu::dict_word> known_words;
  for (const char* k : known_dicts) {
    if (!load_dict_words(k, charset, &known_words)) return kExitError;
  }
  std::unordered_set<std::string_view> known;
  known.reserve(known_words.size());
  for (const tavu::dict_word& w : known_words) known.insert(w.word);

  std::unique_ptr<tavu::discoverer, discoverer_deleter> d(
      tavu::discoverer_create(options));
  for (const char* t : texts) {
    file_ptr f = open_input("text", t);
    if (f == nullptr) return kExitError;
    if (!tavu::for_each_line_piece(f.get(), charset.cs, kLinePiece,
                                   &discover_line, d.get())) {
      complain("cannot read text '%s': %s", t, std::strerror(errno));
      return kExitError;
    }
  }
  // A copy: the report is read again after the discoverer is freed below.
  const tavu::discover_report r = tavu::discoverer_report(d.get());
  if (r.invalid > 0 && r.invalid * 100 > r.chars) {
    complain(
        "the text does not look like %s text: %llu bytes begin no valid "
        "character (use -c)",
        charset_label(charset_name),
        static_cast<unsigned long long>(r.invalid));
    return kExitError;
  }
  if (r.chars == 0) {
    complain("the text holds no Chinese characters in %s (use -c)",
             charset_label(charset_name));
    return kExitError;
  }
  std::vector<tavu::discover_candidate> cands =
      tavu::discoverer_result(d.get(), known);
  if (top > 0 && cands.size() > top) cands.resize(static_cast<size_t>(top));
  if (cands.empty()) {
    complain("no candidate passes the bounds (%llu characters read)",
             static_cast<unsigned long long>(r.chars));
    return kExitError;
  }
  std::vector<tavu::dict_word> entries = tavu::discover_entries(cands, r);
  d.reset();
  const bool ok = ends_with(out, ".xdb")
                      ? write_words(entries, out, charset)
                      : write_text_output(out, [&](std::FILE* f) {
                          return write_candidates(cands, entries, explain, f);
                        });
  if (!ok) return kExitError;
  if (!quiet) {
    std::fprintf(stderr,
                 "%s: %llu characters in %llu lines; %llu candidates "
                 "written; table of at most %llu strings",
                 kToolName, static_cast<unsigned long long>(r.chars),
                 static_cast<unsigned long long>(r.lines),
                 static_cast<unsigned long long>(cands.size()),
                 static_cast<unsigned long long>(r.peak_entries));
    if (r.prunes > 0) {
      std::fprintf(stderr, ", pruned %llu times (counts short by at most %u)",
                   static_cast<unsigned long long>(r.prunes), r.prune_bound);
    }
    std::fputc('\n', stderr);
  }
  return 0;
}

}  // namespace tavu_dict_cli
