// SPDX-License-Identifier: MIT
// tools/dict_cmd_files.cc: the tavu-dict commands over dictionary files:
// build, dump, lookup, info.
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
#include "base/status.h"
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

namespace {

// Warns of the lines of the word list at path longer than the 1022 bytes
// the library reads a line in: the rest of such a line is read as a line
// of its own, whose first field becomes a word (often from the middle of a
// character). The first few are named, then how many there were.
void warn_long_lines(const char* path) {
  constexpr long kPiece = 1022;
  constexpr int kNamed = 5;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"),
                                                    &std::fclose);
  if (f == nullptr) return;
  long line = 1, length = 0, count = 0;
  int c;
  while ((c = std::getc(f.get())) != EOF) {
    if (c != '\n') {
      ++length;
      continue;
    }
    if (length + 1 > kPiece) {
      if (++count <= kNamed) {
        complain("warning: %s:%ld: line of %ld bytes, longer than %ld: its "
                 "rest is read as a line of its own (see tavu-dict check)",
                 path, line, length, kPiece);
      }
    }
    ++line;
    length = 0;
  }
  if (length + 1 > kPiece && ++count <= kNamed) {
    complain("warning: %s:%ld: line of %ld bytes, longer than %ld: its rest "
             "is read as a line of its own (see tavu-dict check)",
             path, line, length, kPiece);
  }
  if (count > kNamed) {
    complain("warning: %s: %ld lines longer than %ld bytes in all", path,
             count, kPiece);
  }
}

}  // namespace

const option_spec kBuildOptions[] = {
    {"charset", 'c', "CHARSET",
     "the charset of the words: utf8 (the default), gbk\nor big5", 0},
    kHelpOption};

int cmd_build(int argc, char** argv) {
  const char* charset = nullptr;
  std::vector<const char*> files;
  const int done = parse_command("build", kBuildOptions, &set_text_option,
                                 &charset, argc, argv, &files);
  if (done >= 0) return done;
  if (files.size() != 2) {
    complain("build wants IN.txt and OUT.xdb (see tavu-dict --help)");
    return kExitError;
  }
  const char* in = files[0];
  const std::string out = files[1];
  const tavu::char_width_table* widths = widths_for(charset);
  if (widths == nullptr) return kExitError;
  if (!check_readable("word list", in)) return kExitError;
  if (!check_output_file(out.c_str())) return kExitError;

  // An XDB file is rebuilt; anything else is read as a word list.
  xdb_ptr source(tavu::xdb_open_file(in, 'r'));
  const bool from_xdb = source != nullptr;
  source.reset();
  // A word list that would be misread: jieba's shape stops the build, a
  // byte-order mark is warned about.
  text_dict_shape shape;
  if (!from_xdb && text_dict_sniff(in, &shape)) {
    if (shape.is_jieba) {
      complain("%s", text_dict_jieba_message(in, shape).c_str());
      return kExitError;
    }
    if (shape.has_bom) complain("%s", text_dict_bom_message(in, shape).c_str());
    warn_long_lines(in);
  }
  // Words of another charset (a list meant for -c gbk, or no word list at
  // all) would make a dictionary that matches nothing: refused, as the
  // library refuses to load one.
  tavu::status st = {};
  const bool fits = tavu::dict_file_fits_charset(
      in, from_xdb ? 0 : DICT_TEXT, widths, &st);
  if (!fits) {
    complain("cannot build %s: %s", out.c_str(), st.message);
    tavu::status_clear(&st);
    return kExitError;
  }
  tavu::status_clear(&st);
  // The temporary the build writes beside OUT (store/xdb_build.h).
  const std::string tmp =
      out + ".tmp-" + std::to_string(tavu::platform_process_id());
  remove_on_signal(tmp.c_str());
  const tavu::xdb_build_result r =
      from_xdb ? tavu::xdb_build_from_xdb(in, out.c_str())
               : tavu::xdb_build_from_text(in, widths, out.c_str());
  remove_on_signal(nullptr);
  return report_build(r, from_xdb ? "dictionary" : "word list", in, out)
             ? 0
             : kExitError;
}

// ---------------------------------------------------------------------
// image

const option_spec kImageOptions[] = {
    {"output", 'o', "OUT", "write the image to OUT (default: IN.xdb.img)", 0},
    kHelpOption};

int cmd_image(int argc, char** argv) {
  const char* out = nullptr;
  std::vector<const char*> files;
  const int done = parse_command("image", kImageOptions, &set_text_option,
                                 &out, argc, argv, &files);
  if (done >= 0) return done;
  if (files.size() != 1) {
    complain("image wants one IN.xdb (see tavu-dict --help)");
    return kExitError;
  }
  const char* in = files[0];
  if (!check_readable("dictionary", in)) return kExitError;
  if (out != nullptr && !check_output_file(out)) return kExitError;
  char full[tavu::DICT_PATH_MAX];
  tavu::platform_file_info info;
  if (!tavu::dict_full_path(in, full) ||
      !tavu::platform_file_info_path(full, &info)) {
    complain("cannot open dictionary '%s': path too long or unknown", in);
    return kExitError;
  }
  char beside[tavu::DICT_PATH_MAX + 40];
  if (out == nullptr) {
    if (!tavu::dict_image_beside_path(full, beside, sizeof beside)) {
      complain("cannot name the image of '%s': path too long", in);
      return kExitError;
    }
    out = beside;
  }
  std::unique_ptr<tavu::dict_layer, void (*)(tavu::dict_layer*)> layer(
      tavu::dict_layer_from_xdb(tavu::xdb_open_file(full, 'r'), DICT_IN_MEMORY),
      &tavu::dict_stack_release);
  const tavu::hash_tree* tree = tavu::dict_layer_tree(layer.get());
  if (tree == nullptr) {
    complain("cannot load dictionary '%s': not a valid XDB dictionary", in);
    return kExitError;
  }
  const std::string tmp =
      std::string(out) + ".tmp-" + std::to_string(tavu::platform_process_id());
  remove_on_signal(tmp.c_str());
  const bool wrote = tavu::dict_image_write_beside(tree, full, info, out);
  remove_on_signal(nullptr);
  if (!wrote) {
    complain("cannot write '%s': %s", out,
             errno == EFBIG ? "file too large (a file size limit?)"
                            : std::strerror(errno));
    return kExitError;
  }
  return 0;
}

// ---------------------------------------------------------------------
// dump

bool entry_order(const entry& a, const entry& b) { return a.key < b.key; }

// The attribute bytes up to the first zero.
std::string attr_text(const tavu::word_entry& e) {
  size_t n = 0;
  while (n < 2 && e.attr[n] != '\0') ++n;
  return std::string(e.attr, n);
}

// A word the text format can hold: no zero and no field separator.
bool writable_word(const std::string& w) {
  for (char c : w) {
    if (c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      return false;
    }
  }
  return true;
}

int cmd_dump(int argc, char** argv) {
  std::vector<const char*> files;
  const int done = parse_operands("dump", argc, argv, &files);
  if (done >= 0) return done;
  if (files.size() != 1) {
    complain("dump wants one IN.xdb (see tavu-dict --help)");
    return kExitError;
  }
  xdb_ptr xdb;
  std::vector<entry> all;
  if (!load_xdb(files[0], &xdb, &all)) return kExitError;
  std::sort(all.begin(), all.end(), &entry_order);
  size_t skipped = 0;
  for (const entry& e : all) {
    if (!(e.value.flags & tavu::ENTRY_IS_WORD)) continue;
    if (!writable_word(e.key)) {
      ++skipped;
      continue;
    }
    // A first byte ';' or '#' would make a comment; after a blank it is
    // part of the word.
    if (e.key[0] == ';' || e.key[0] == '#') std::putchar(' ');
    std::fwrite(e.key.data(), 1, e.key.size(), stdout);
    // %.9g gives back the same 32-bit float when read again.
    std::printf(" %.9g %.9g", static_cast<double>(e.value.tf),
                static_cast<double>(e.value.idf));
    std::string a = attr_text(e.value);
    if (!a.empty()) {
      std::putchar(' ');
      std::fwrite(a.data(), 1, a.size(), stdout);
    }
    std::putchar('\n');
  }
  if (!finish_output()) return kExitError;
  if (skipped > 0) {
    complain(
        "%llu words of '%s' hold blanks and cannot be written as text; "
        "left out",
        static_cast<unsigned long long>(skipped), files[0]);
  }
  return 0;
}

// ---------------------------------------------------------------------
// lookup

// "word,longer,owned" for the flag bits, "-" for none.
std::string flag_names(unsigned flags) {
  std::string s;
  const struct {
    unsigned bit;
    const char* name;
  } kNames[] = {{tavu::ENTRY_IS_WORD, "word"},
                {tavu::ENTRY_HAS_LONGER, "longer"}};
  for (const auto& n : kNames) {
    if (flags & n.bit) {
      if (!s.empty()) s += ',';
      s += n.name;
    }
  }
  return s.empty() ? "-" : s;
}

void put_found(const std::string& word, const char* source,
               const tavu::word_entry& e) {
  const unsigned flags = e.flags;
  std::fwrite(word.data(), 1, word.size(), stdout);
  std::printf("\t%s\ttf=%.9g\tidf=%.9g\tflags=0x%02x(%s)\tattr=%s\n", source,
              static_cast<double>(e.tf), static_cast<double>(e.idf), flags,
              flag_names(flags).c_str(), attr_text(e).c_str());
}

void put_missing(const std::string& word, const char* source) {
  std::fwrite(word.data(), 1, word.size(), stdout);
  std::printf("\t%s\tnot found\n", source);
}

// The entry of one layer by itself, without the stack's merging.
bool layer_lookup(const tavu::dict_layer* layer, const std::string& w,
                  tavu::word_entry* out) {
  return tavu::dict_layer_find(layer, w.data(), static_cast<int>(w.size()),
                               out);
}

enum { LOOKUP_CHARSET, LOOKUP_DICT };

const option_spec kLookupOptions[] = {
    {"charset", 'c', "CHARSET",
     "the charset of the words: utf8 (the default), gbk\nor big5",
     LOOKUP_CHARSET},
    {"dict", 'd', "DICT",
     "look in DICT too; repeatable, the last given asked\nfirst", LOOKUP_DICT},
    kHelpOption};

struct lookup_args {
  const char* charset = nullptr;
  std::vector<const char*> dicts;
};

bool apply_lookup(void* ctx, const option_spec& o, const char*,
                  const char* value) {
  lookup_args* a = static_cast<lookup_args*>(ctx);
  if (o.id == LOOKUP_CHARSET) {
    a->charset = value;
  } else {
    a->dicts.push_back(value);
  }
  return true;
}

// The layers of the dictionaries in the order given, the last on top as
// with tavu -d, into *stack, and each with its name, the top first, into
// *layers; false (reported) when one cannot be loaded.
bool load_layers(
    const std::vector<const char*>& dicts, const tavu::char_width_table* widths,
    layer_ptr* stack,
    std::vector<std::pair<const char*, tavu::dict_layer*>>* layers) {
  for (const char* d : dicts) {
    const bool text = ends_with(d, ".txt");
    tavu::dict_layer* old_top = stack->get();
    tavu::dict_layer* top =
        tavu::dict_stack_add(old_top, d, text ? DICT_TEXT : 0, widths);
    if (top == old_top) {
      complain_load(d, text, widths);
      return false;
    }
    stack->release();
    stack->reset(top);
    layers->insert(layers->begin(), {d, top});
  }
  return true;
}

int cmd_lookup(int argc, char** argv) {
  lookup_args args;
  std::vector<const char*> words;
  const int done = parse_command("lookup", kLookupOptions, &apply_lookup,
                                 &args, argc, argv, &words);
  if (done >= 0) return done;
  std::vector<const char*>& dicts = args.dicts;
  if (dicts.empty() && !words.empty()) {
    // No -d: the first argument is the dictionary.
    dicts.push_back(words.front());
    words.erase(words.begin());
  }
  if (dicts.empty() || words.empty()) {
    complain("lookup wants DICT and at least one WORD (see tavu-dict --help)");
    return kExitError;
  }
  const tavu::char_width_table* widths = widths_for(args.charset);
  if (widths == nullptr) return kExitError;
  layer_ptr stack;
  std::vector<std::pair<const char*, tavu::dict_layer*>> layers;
  if (!load_layers(dicts, widths, &stack, &layers)) return kExitError;

  int status = 0;
  for (const std::string w : words) {
    // Each layer by itself, then the stack.
    for (const auto& l : layers) {
      tavu::word_entry e;
      if (layer_lookup(l.second, w, &e)) {
        put_found(w, l.first, e);
      } else {
        put_missing(w, l.first);
      }
    }
    tavu::word_entry merged;
    const bool found = tavu::dict_stack_find(
        stack.get(), w.data(), static_cast<int>(w.size()), &merged);
    if (layers.size() > 1) {
      if (found) {
        put_found(w, "(stack)", merged);
      } else {
        put_missing(w, "(stack)");
      }
    }
    if (!found || !(merged.flags & tavu::ENTRY_IS_WORD)) {
      status = kExitNotFound;
    }
  }
  if (!finish_output()) return kExitError;
  return status;
}

// ---------------------------------------------------------------------
// info

int cmd_info(int argc, char** argv) {
  std::vector<const char*> files;
  const int done = parse_operands("info", argc, argv, &files);
  if (done >= 0) return done;
  if (files.size() != 1) {
    complain("info wants one IN.xdb (see tavu-dict --help)");
    return kExitError;
  }
  xdb_ptr xdb;
  std::vector<entry> all;
  if (!load_xdb(files[0], &xdb, &all)) return kExitError;
  size_t words = 0;
  size_t prefixes = 0;
  for (const entry& e : all) {
    if (e.value.flags & tavu::ENTRY_IS_WORD) {
      ++words;
    } else if (e.value.flags & tavu::ENTRY_HAS_LONGER) {
      ++prefixes;
    }
  }
  tavu::xdb_print_version(xdb.get(), stdout);
  std::printf("size: %lu bytes\n",
              static_cast<unsigned long>(tavu::xdb_logical_size(xdb.get())));
  std::printf("words: %llu\n", static_cast<unsigned long long>(words));
  std::printf("prefixes: %llu\n", static_cast<unsigned long long>(prefixes));
  return finish_output() ? 0 : kExitError;
}

}  // namespace tavu_dict_cli
