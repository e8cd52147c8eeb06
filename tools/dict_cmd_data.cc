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

enum {
  TRAIN_CHARSET,
  TRAIN_BASE,
  TRAIN_DOCUMENTS,
  TRAIN_MIN_COUNT,
  TRAIN_MIN_SPLITS,
  TRAIN_MAX_ENTRIES,
  TRAIN_QUIET,
  TRAIN_OUTPUT
};

const option_spec kTrainOptions[] = {
    {"charset", 'c', "CHARSET",
     "the charset of the corpus: utf8 (the default), gbk\nor big5",
     TRAIN_CHARSET},
    {"base", 0, "DICT", "merge with the dictionary DICT", TRAIN_BASE},
    {"documents", 0, "KIND",
     "what a document is: line (the default), blank (a\nstretch between "
     "blank lines) or file",
     TRAIN_DOCUMENTS},
    {"min-count", 0, "N", "leave out words counted fewer than N times (1)",
     TRAIN_MIN_COUNT},
    {"min-splits", 0, "N",
     "with --base: leave out the entries the corpus\nwrites apart at least "
     "N times (1; 0 keeps them)",
     TRAIN_MIN_SPLITS},
    {"max-entries", 0, "N",
     "the most words the count table holds (2000000,\nat least 16)",
     TRAIN_MAX_ENTRIES},
    {"quiet", 'q', nullptr, "no summary on standard error", TRAIN_QUIET},
    {"output", 'o', "OUT",
     "write to OUT: XDB when it ends in .xdb, else a\ntext word list "
     "(default: standard output)",
     TRAIN_OUTPUT},
    kHelpOption};

struct train_args {
  const char* charset = nullptr;
  const char* base = nullptr;
  const char* documents = "line";
  std::string out;
  bool quiet = false;
  tavu::train_options options;
};

uint32_t clamp_u32(unsigned long long n) {
  return static_cast<uint32_t>(std::min(n, 0xffffffffULL));
}

bool apply_train(void* ctx, const option_spec& o, const char* shown,
                 const char* value) {
  train_args* a = static_cast<train_args*>(ctx);
  unsigned long long n = 0;
  switch (o.id) {
    case TRAIN_CHARSET:
      a->charset = value;
      break;
    case TRAIN_BASE:
      a->base = value;
      break;
    case TRAIN_DOCUMENTS:
      if (std::strcmp(value, "line") != 0 && std::strcmp(value, "blank") != 0 &&
          std::strcmp(value, "file") != 0) {
        complain("--documents wants line, blank or file, not '%s'", value);
        return false;
      }
      a->documents = value;
      break;
    case TRAIN_MIN_COUNT:
      if (!count_value(shown, value, 1, &n)) return false;
      a->options.min_count = clamp_u32(n);
      break;
    case TRAIN_MIN_SPLITS:
      if (!count_value(shown, value, 0, &n)) return false;
      a->options.min_splits = clamp_u32(n);
      break;
    case TRAIN_MAX_ENTRIES:
      if (!count_value(shown, value, 16, &n)) return false;
      a->options.max_entries = static_cast<size_t>(n);
      break;
    case TRAIN_QUIET:
      a->quiet = true;
      break;
    case TRAIN_OUTPUT:
      a->out = value;
      break;
  }
  return true;
}

// Counts the words of each corpus; false (reported) when one cannot be
// read.
bool train_corpora(tavu::trainer* trainer,
                   const std::vector<const char*>& corpora,
                   tavu::text_charset cs, const char* documents) {
  train_input input{trainer, std::strcmp(documents, "blank") == 0,
                    std::strcmp(documents, "line") == 0};
  for (const char* c : corpora) {
    file_ptr f = open_input("corpus", c);
    if (f == nullptr) return false;
    if (!tavu::for_each_line_piece(f.get(), cs, kLinePiece, &train_line,
                                   &input)) {
      complain("cannot read corpus '%s': %s", c, std::strerror(errno));
      return false;
    }
    tavu::trainer_end_document(trainer);
  }
  return true;
}

// Whether the corpus gave words to count; false (reported) when not.
bool corpus_counted(const tavu::train_report& r, const char* charset_name) {
  // Text in another charset breaks into invalid characters in most words;
  // a stray broken byte in a large corpus does not stop the training.
  if (r.invalid > 0 && r.invalid * 100 > r.counted) {
    complain(
        "the corpus does not look like %s text: %llu of %llu words are "
        "not valid %s (use -c)",
        charset_label(charset_name), static_cast<unsigned long long>(r.invalid),
        static_cast<unsigned long long>(r.tokens), charset_label(charset_name));
    return false;
  }
  if (r.counted == 0) {
    complain(
        "the corpus holds no words to count (%llu read, %llu of them "
        "ASCII only)",
        static_cast<unsigned long long>(r.tokens),
        static_cast<unsigned long long>(r.ascii));
    return false;
  }
  return true;
}

// The summary line of a training on standard error.
void put_train_summary(const tavu::train_report& r, size_t written,
                       bool with_base, size_t split_removed) {
  std::fprintf(stderr,
               "%s: %llu words read, %llu counted in %llu documents; "
               "%llu distinct words written",
               kToolName, static_cast<unsigned long long>(r.tokens),
               static_cast<unsigned long long>(r.counted),
               static_cast<unsigned long long>(r.documents),
               static_cast<unsigned long long>(written));
  if (with_base) {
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

int cmd_train(int argc, char** argv) {
  train_args a;
  std::vector<const char*> corpora;
  const int done = parse_command("train", kTrainOptions, &apply_train, &a,
                                 argc, argv, &corpora);
  if (done >= 0) return done;
  if (corpora.empty()) {
    complain("train wants at least one CORPUS (see tavu-dict --help)");
    return kExitError;
  }
  charset_choice charset;
  if (!charset_from(a.charset, &charset)) return kExitError;
  a.options.charset = charset.cs;
  for (const char* c : corpora) {
    if (std::strcmp(c, "-") != 0 && !check_readable("corpus", c)) {
      return kExitError;
    }
  }
  std::vector<tavu::dict_word> base;
  if (a.base != nullptr && !load_dict_words(a.base, charset, &base)) {
    return kExitError;
  }

  std::unique_ptr<tavu::trainer, trainer_deleter> trainer(
      tavu::trainer_create(a.options));
  if (a.base != nullptr) tavu::trainer_watch_splits(trainer.get(), base);
  if (!train_corpora(trainer.get(), corpora, charset.cs, a.documents)) {
    return kExitError;
  }
  // A copy: the report is read again after the trainer is freed below.
  const tavu::train_report r = tavu::trainer_report(trainer.get());
  if (!corpus_counted(r, a.charset)) return kExitError;
  const size_t split_removed = tavu::trainer_split_removals(trainer.get());
  std::vector<tavu::dict_word> words =
      tavu::trainer_result(trainer.get(), a.base ? &base : nullptr);
  if (words.empty()) {
    complain("no word is counted %u times or more", a.options.min_count);
    return kExitError;
  }
  trainer.reset();
  if (!write_words(words, a.out, charset)) return kExitError;
  if (!a.quiet) {
    put_train_summary(r, words.size(), a.base != nullptr, split_removed);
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

enum {
  ADAPT_CHARSET,
  ADAPT_WORDS,
  ADAPT_NEW_TF,
  ADAPT_MIN_COHESION,
  ADAPT_SPLIT_NUMBERS,
  ADAPT_QUIET,
  ADAPT_OUTPUT
};

const option_spec kAdaptOptions[] = {
    {"charset", 'c', "CHARSET",
     "the charset of DICT and LIST: utf8 (the default),\ngbk or big5",
     ADAPT_CHARSET},
    {"words", 'w', "LIST",
     "the word standard: the first field of each line\nof LIST",
     ADAPT_WORDS},
    {"new-tf", 0, "TF|median",
     "the tf of the LIST words DICT lacks: TF (1), or\nmedian: the median "
     "tf of DICT's words as long",
     ADAPT_NEW_TF},
    {"min-cohesion", 0, "X",
     "keep the entries whose characters hold together\nwith a cohesion of "
     "at least X (6; 0 keeps none)",
     ADAPT_MIN_COHESION},
    {"split-numbers", 0, nullptr,
     "also remove the entries of a number and its\nclassifier or unit",
     ADAPT_SPLIT_NUMBERS},
    {"quiet", 'q', nullptr, "no summary on standard error", ADAPT_QUIET},
    {"output", 'o', "OUT",
     "write to OUT: XDB when it ends in .xdb, else a\ntext word list "
     "(default: standard output)",
     ADAPT_OUTPUT},
    kHelpOption};

struct adapt_args {
  const char* charset = nullptr;
  const char* list = nullptr;
  std::string out;
  bool quiet = false;
  tavu::adapt_options options;
};

bool apply_adapt(void* ctx, const option_spec& o, const char* shown,
                 const char* value) {
  adapt_args* a = static_cast<adapt_args*>(ctx);
  switch (o.id) {
    case ADAPT_CHARSET:
      a->charset = value;
      break;
    case ADAPT_WORDS:
      a->list = value;
      break;
    case ADAPT_NEW_TF:
      if (std::strcmp(value, "median") == 0) {
        a->options.new_tf = 0;
      } else if (!positive_value(shown, value, &a->options.new_tf)) {
        return false;
      }
      break;
    case ADAPT_MIN_COHESION: {
      const char* end = nullptr;
      a->options.min_cohesion = tavu::decimal_to_double(value, &end);
      if (end == value || *end != '\0' ||
          !std::isfinite(a->options.min_cohesion)) {
        complain("option '%s' wants a number, not '%s'", shown, value);
        return false;
      }
      break;
    }
    case ADAPT_SPLIT_NUMBERS:
      a->options.split_numbers = true;
      break;
    case ADAPT_QUIET:
      a->quiet = true;
      break;
    case ADAPT_OUTPUT:
      a->out = value;
      break;
  }
  return true;
}

// The summary lines of an adaptation on standard error.
void put_adapt_summary(const tavu::adapt_report& r, bool split_numbers) {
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
  if (split_numbers) {
    std::fprintf(stderr,
                 "%s: %llu entries of a number and its classifier "
                 "removed\n",
                 kToolName, static_cast<unsigned long long>(r.numbers));
  }
}

int cmd_adapt(int argc, char** argv) {
  adapt_args a;
  std::vector<const char*> dicts;
  const int done = parse_command("adapt", kAdaptOptions, &apply_adapt, &a,
                                 argc, argv, &dicts);
  if (done >= 0) return done;
  if ((a.list == nullptr && !a.options.split_numbers) || dicts.size() != 1) {
    complain(
        "adapt wants --words LIST and one DICT, or --split-numbers and "
        "one DICT (see tavu-dict --help)");
    return kExitError;
  }
  charset_choice charset;
  if (!charset_from(a.charset, &charset)) return kExitError;
  a.options.charset = charset.cs;
  std::vector<tavu::dict_word> dict;
  std::vector<std::string> list;
  if (!load_dict_words(dicts[0], charset, &dict) ||
      (a.list != nullptr &&
       !read_word_list(a.list, charset, a.charset, &list))) {
    return kExitError;
  }
  tavu::adapt_report r;
  std::vector<tavu::dict_word> words =
      tavu::adapt_dictionary(dict, list, a.options, &r);
  dict.clear();
  if (!write_words(words, a.out, charset)) return kExitError;
  if (!a.quiet) put_adapt_summary(r, a.options.split_numbers);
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

enum {
  DISCOVER_CHARSET,
  DISCOVER_DICT,
  DISCOVER_TOP,
  DISCOVER_MIN_COUNT,
  DISCOVER_MAX_CHARS,
  DISCOVER_MIN_COHESION,
  DISCOVER_MIN_ENTROPY,
  DISCOVER_MAX_ENTRIES,
  DISCOVER_EXPLAIN,
  DISCOVER_QUIET,
  DISCOVER_OUTPUT
};

const option_spec kDiscoverOptions[] = {
    {"charset", 'c', "CHARSET",
     "the charset of the text: utf8 (the default), gbk\nor big5",
     DISCOVER_CHARSET},
    {"dict", 'd', "DICT", "leave out the words of DICT; repeatable",
     DISCOVER_DICT},
    {"top", 'n', "N", "the N best candidates only", DISCOVER_TOP},
    {"min-count", 0, "N", "seen at least N times (2)", DISCOVER_MIN_COUNT},
    {"max-chars", 0, "N", "of at most N characters (6; 2 to 16)",
     DISCOVER_MAX_CHARS},
    {"min-cohesion", 0, "X",
     "whose weakest split has a mutual information of\nat least X (1.0)",
     DISCOVER_MIN_COHESION},
    {"min-entropy", 0, "X",
     "whose neighbours on each side have an entropy of\nat least X (0.6 "
     "nats)",
     DISCOVER_MIN_ENTROPY},
    {"max-entries", 0, "N",
     "the most strings the count table holds (4000000,\nat least 64)",
     DISCOVER_MAX_ENTRIES},
    {"explain", 0, nullptr, "add cohesion, entropies and score to each line",
     DISCOVER_EXPLAIN},
    {"quiet", 'q', nullptr, "no summary on standard error", DISCOVER_QUIET},
    {"output", 'o', "OUT",
     "write to OUT: XDB when it ends in .xdb, else text\n(default: standard "
     "output)",
     DISCOVER_OUTPUT},
    kHelpOption};

struct discover_args {
  const char* charset = nullptr;
  std::vector<const char*> known_dicts;
  std::string out;
  bool quiet = false;
  bool explain = false;
  unsigned long long top = 0;
  tavu::discover_options options;
};

// The options of discover that take a number.
bool apply_discover_number(discover_args* a, int id, const char* shown,
                           const char* value) {
  unsigned long long n = 0;
  double x = 0;
  switch (id) {
    case DISCOVER_TOP:
      return count_value(shown, value, 1, &a->top);
    case DISCOVER_MIN_COUNT:
      if (!count_value(shown, value, 1, &n)) return false;
      a->options.min_count = clamp_u32(n);
      return true;
    case DISCOVER_MAX_ENTRIES:
      if (!count_value(shown, value, 64, &n)) return false;
      a->options.max_entries = static_cast<size_t>(n);
      return true;
    case DISCOVER_MAX_CHARS:
      if (!count_value(shown, value, 2, &n)) return false;
      if (n > 16) {
        complain("option '%s' wants at most 16", shown);
        return false;
      }
      a->options.max_chars = static_cast<int>(n);
      return true;
    default:
      if (!positive_value(shown, value, &x)) return false;
      (id == DISCOVER_MIN_COHESION ? a->options.min_cohesion
                                   : a->options.min_entropy) = x;
      return true;
  }
}

bool apply_discover(void* ctx, const option_spec& o, const char* shown,
                    const char* value) {
  discover_args* a = static_cast<discover_args*>(ctx);
  switch (o.id) {
    case DISCOVER_CHARSET:
      a->charset = value;
      break;
    case DISCOVER_DICT:
      a->known_dicts.push_back(value);
      break;
    case DISCOVER_EXPLAIN:
      a->explain = true;
      break;
    case DISCOVER_QUIET:
      a->quiet = true;
      break;
    case DISCOVER_OUTPUT:
      a->out = value;
      break;
    default:
      return apply_discover_number(a, o.id, shown, value);
  }
  return true;
}

// Feeds each text to the discoverer; false (reported) when one cannot be
// read.
bool read_texts(tavu::discoverer* d, const std::vector<const char*>& texts,
                tavu::text_charset cs) {
  for (const char* t : texts) {
    file_ptr f = open_input("text", t);
    if (f == nullptr) return false;
    if (!tavu::for_each_line_piece(f.get(), cs, kLinePiece, &discover_line,
                                   d)) {
      complain("cannot read text '%s': %s", t, std::strerror(errno));
      return false;
    }
  }
  return true;
}

// Whether the text held Chinese characters of the charset; false
// (reported) when not.
bool text_counted(const tavu::discover_report& r, const char* charset_name) {
  if (r.invalid > 0 && r.invalid * 100 > r.chars) {
    complain(
        "the text does not look like %s text: %llu bytes begin no valid "
        "character (use -c)",
        charset_label(charset_name),
        static_cast<unsigned long long>(r.invalid));
    return false;
  }
  if (r.chars == 0) {
    complain("the text holds no Chinese characters in %s (use -c)",
             charset_label(charset_name));
    return false;
  }
  return true;
}

// The summary line of a discovery on standard error.
void put_discover_summary(const tavu::discover_report& r, size_t written) {
  std::fprintf(stderr,
               "%s: %llu characters in %llu lines; %llu candidates "
               "written; table of at most %llu strings",
               kToolName, static_cast<unsigned long long>(r.chars),
               static_cast<unsigned long long>(r.lines),
               static_cast<unsigned long long>(written),
               static_cast<unsigned long long>(r.peak_entries));
  if (r.prunes > 0) {
    std::fprintf(stderr, ", pruned %llu times (counts short by at most %u)",
                 static_cast<unsigned long long>(r.prunes), r.prune_bound);
  }
  std::fputc('\n', stderr);
}

int cmd_discover(int argc, char** argv) {
  discover_args a;
  std::vector<const char*> texts;
  const int done = parse_command("discover", kDiscoverOptions,
                                 &apply_discover, &a, argc, argv, &texts);
  if (done >= 0) return done;
  if (texts.empty()) {
    complain("discover wants at least one TEXT (see tavu-dict --help)");
    return kExitError;
  }
  charset_choice charset;
  if (!charset_from(a.charset, &charset)) return kExitError;
  a.options.charset = charset.cs;
  for (const char* t : texts) {
    if (std::strcmp(t, "-") != 0 && !check_readable("text", t)) {
      return kExitError;
    }
  }
  std::vector<tavu::dict_word> known_words;
  for (const char* k : a.known_dicts) {
    if (!load_dict_words(k, charset, &known_words)) return kExitError;
  }
  std::unordered_set<std::string_view> known;
  known.reserve(known_words.size());
  for (const tavu::dict_word& w : known_words) known.insert(w.word);

  std::unique_ptr<tavu::discoverer, discoverer_deleter> d(
      tavu::discoverer_create(a.options));
  if (!read_texts(d.get(), texts, charset.cs)) return kExitError;
  // A copy: the report is read again after the discoverer is freed below.
  const tavu::discover_report r = tavu::discoverer_report(d.get());
  if (!text_counted(r, a.charset)) return kExitError;
  std::vector<tavu::discover_candidate> cands =
      tavu::discoverer_result(d.get(), known);
  if (a.top > 0 && cands.size() > a.top) {
    cands.resize(static_cast<size_t>(a.top));
  }
  if (cands.empty()) {
    complain("no candidate passes the bounds (%llu characters read)",
             static_cast<unsigned long long>(r.chars));
    return kExitError;
  }
  std::vector<tavu::dict_word> entries = tavu::discover_entries(cands, r);
  d.reset();
  const bool ok = ends_with(a.out, ".xdb")
                      ? write_words(entries, a.out, charset)
                      : write_text_output(a.out, [&](std::FILE* f) {
                          return write_candidates(cands, entries, a.explain,
                                                  f);
                        });
  if (!ok) return kExitError;
  if (!a.quiet) put_discover_summary(r, cands.size());
  return 0;
}

}  // namespace tavu_dict_cli
