// SPDX-License-Identifier: MIT
// tools/tavu_dict.cc: the dictionary tool. It builds XDB dictionaries from
// text word lists or other XDB files, writes them back as text, looks words
// up and describes files; the library does the work (store/xdb_build.h for
// builds), the tool parses arguments and reports.
//
//   build [-c CHARSET] IN.txt OUT.xdb   balanced XDB from a word list (or
//                                       from an XDB file)
//   dump IN.xdb                         the words as text, sorted by bytes
//   lookup [-c CHARSET] [-d DICT]... [DICT] WORD...
//                                       each word in each dictionary
//   info IN.xdb                         version line, size and counts
//   image [-o OUT] IN.xdb               the in-memory image beside IN.xdb
//
//   train [OPTION]... CORPUS...         a dictionary from segmented text
//   adapt --words LIST [OPTION]... DICT  DICT fitted to a word standard
//   discover [OPTION]... TEXT...        new-word candidates from raw text
//
// Exit status: 0 done, 1 lookup found some word in no dictionary, 2 any
// error (one line on standard error naming the file and the reason).
#include "dict_check.h"
#include "jieba_dict.h"
#include "tool_util.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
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
#include "dict_data/adapt.h"
#include "dict_data/discover.h"
#include "dict_data/train.h"
#include "dict_data/word_list.h"
#include "store/dict_image.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "store/xdb_build.h"
#include "tavu_ext.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif


const char kToolName[] = "tavu-dict";

namespace {

constexpr int kExitNotFound = 1;
constexpr int kExitError = 2;

const char kUsage[] =
    "Usage: tavu-dict COMMAND [ARGUMENT]...\n"
    "Build, read and query tavu dictionaries.\n"
    "\n"
    "  build [-c CHARSET] IN.txt OUT.xdb\n"
    "      make a balanced XDB dictionary from the text word list IN.txt\n"
    "      (lines of: word tf idf attr) for texts in CHARSET (utf8, the\n"
    "      default, gbk or big5); OUT.xdb is replaced in one step. An XDB\n"
    "      dictionary as IN.txt is rebuilt balanced\n"
    "  dump IN.xdb\n"
    "      write the words of IN.xdb as a text word list, sorted by bytes\n"
    "  lookup [-c CHARSET] [-d DICT]... [DICT] WORD...\n"
    "      show tf, idf, flags and attribute of each WORD in each dictionary\n"
    "      (XDB, or a text word list when the name ends in .txt), the last\n"
    "      given first, and what the whole stack answers; exit status 1\n"
    "      when some WORD is no word of the stack\n"
    "  info IN.xdb\n"
    "      show the version line, file size, and the numbers of words and\n"
    "      of prefix entries (strings that only begin longer words)\n"
    "  image [-o OUT] IN.xdb\n"
    "      write the in-memory image of IN.xdb beside it (IN.xdb.img, or\n"
    "      OUT): loads of IN.xdb into memory map it instead of building\n"
    "      their own in the cache directory, while IN.xdb keeps its size\n"
    "      and content; for packages and read-only systems\n"
    "  train [-c CHARSET] [--base DICT] [--documents line|blank|file]\n"
    "        [--min-count N] [--min-splits N] [--max-entries N] [-q]\n"
    "        [-o OUT] CORPUS...\n"
    "      make a dictionary from segmented text (words separated by\n"
    "      blanks, each perhaps written word/tag; - is standard input).\n"
    "      A word's count, scaled to a corpus of 60 million words, gives\n"
    "      tf = 0.005 * count^0.85 as in the default dictionaries; idf is\n"
    "      ln(documents / documents holding the word), a document being a\n"
    "      line (the default), a stretch between blank lines, or a file;\n"
    "      attr is the word's most frequent tag, else the base's, else @.\n"
    "      --base DICT merges with a dictionary: corpus counts are scaled\n"
    "      to the size of DICT and win for the words they have, the other\n"
    "      words keep their entries, except those the corpus writes as\n"
    "      two or more neighbouring words at least --min-splits times (1)\n"
    "      and more often than as one (0 keeps them all): the corpus's\n"
    "      standard splits them. Words counted fewer than --min-count\n"
    "      times (1) are left out. The count table holds at most\n"
    "      --max-entries words (2000000): when full, the rarer half is\n"
    "      dropped, and the summary says by how much counts may be short.\n"
    "      OUT ending in .xdb is an XDB file, anything else a text word\n"
    "      list; without -o the list goes to standard output\n"
    "  adapt [-c CHARSET] --words LIST [--new-tf TF|median]\n"
    "        [--min-cohesion X] [--split-numbers] [-q] [-o OUT] DICT\n"
    "  adapt [-c CHARSET] --split-numbers [-q] [-o OUT] DICT\n"
    "      fit DICT (XDB, or a text word list ending in .txt) to the word\n"
    "      standard of LIST (the first field of each line): entries LIST\n"
    "      lacks that two or more shorter LIST words spell are removed,\n"
    "      except those no LIST word of two or more characters lies in\n"
    "      whose characters hold together: cohesion, the mutual\n"
    "      information of the characters per joint from DICT's tf, of at\n"
    "      least X (6; 0 removes them all); single characters are kept,\n"
    "      and LIST's words are added: with DICT's values where it has\n"
    "      them, otherwise with tf TF (1), or median: the median tf of\n"
    "      DICT's words of as many characters; DICT's median idf and\n"
    "      attr @. --split-numbers also removes the entries of a number\n"
    "      and its classifier or unit (tagged m, mq or t: numerals, then\n"
    "      one or two characters that are an entry: 一个, 三天, 3日), for\n"
    "      word standards that write them apart; LIST may then be left\n"
    "      out. OUT as for train\n"
    "  check [-c CHARSET] [--rules|--dict] FILE...\n"
    "      list each line of a rule file (.ini, or a file with a [header])\n"
    "      or text word list that is passed over or read otherwise than\n"
    "      written, and why, as FILE:LINE: why: text; exit status 1 when\n"
    "      there is one\n"
    "  import --from jieba [-o OUT] IN\n"
    "      convert jieba's dictionary lines (word [freq] [tag], UTF-8) to a\n"
    "      text word list: tf = 0.005 * max(freq, 1)^0.85 as in the default\n"
    "      dictionaries (no freq: 100000), idf 11.9548 (the median of\n"
    "      jieba's idf table), attr the tag's first two bytes; the mapping\n"
    "      of tavu.load_userdict. Lines the text format cannot hold (a word\n"
    "      with a blank, or starting with ; or #) are named on standard\n"
    "      error and left out. Without -o the list goes to standard output\n"
    "  discover [-c CHARSET] [-d DICT]... [--top N] [--min-count N]\n"
    "           [--max-chars N] [--min-cohesion X] [--min-entropy X]\n"
    "           [--max-entries N] [--explain] [-q] [-o OUT] TEXT...\n"
    "      new-word candidates from raw text, best first, as text\n"
    "      dictionary lines (word tf idf nz count): strings of 2 to N\n"
    "      (6) Chinese characters seen at least --min-count (2) times\n"
    "      whose weakest split has a mutual information of at least X\n"
    "      (1.0) and whose left and right neighbours have an entropy of\n"
    "      at least X (0.6 nats), ranked by sqrt(count) * cohesion^2 *\n"
    "      the lesser entropy; words of the DICTs are left out. tf maps\n"
    "      the count as train does (the text counted as characters / 1.5\n"
    "      words). --explain adds cohesion, entropies and score. The\n"
    "      count table holds at most --max-entries strings (4000000),\n"
    "      dropping the rarer half when full. OUT as for train\n"
    "\n"
    "  --help, --version\n";

bool finish_output() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    complain("cannot write standard output: %s", std::strerror(errno));
    return false;
  }
  return true;
}

// The width table for -c; utf8 when name is null.
const tavu::char_width_table* widths_for(const char* name) {
  if (name == nullptr) return &tavu::utf8_widths;
  if (tavu::canonical_charset_name(name) != nullptr) {
    return tavu::width_table_by_name(name);
  }
  complain("unknown charset '%s' (use utf8, gbk or big5)", name);
  return nullptr;
}

struct tree_deleter {
  void operator()(tavu::hash_tree* t) const { tavu::hash_tree_destroy(t); }
};
using tree_ptr = std::unique_ptr<tavu::hash_tree, tree_deleter>;

struct xdb_deleter {
  void operator()(tavu::xdb_handle* x) const { tavu::xdb_close_file(x); }
};
using xdb_ptr = std::unique_ptr<tavu::xdb_handle, xdb_deleter>;

struct layer_deleter {
  void operator()(tavu::dict_layer* l) const { tavu::dict_stack_release(l); }
};
using layer_ptr = std::unique_ptr<tavu::dict_layer, layer_deleter>;

// One entry of a tree, decoded.
struct entry {
  std::string key;
  tavu::word_entry value;
};

bool decode_value(const void* value, int value_len, tavu::word_entry* out) {
  if (value == nullptr || value_len != tavu::WORD_ENTRY_SIZE) return false;
  *out = tavu::word_entry_decode(static_cast<const unsigned char*>(value));
  return true;
}

void collect_entry(void* ctx, const char* key, int key_len, void* value,
                   int value_len) {
  entry e;
  if (!decode_value(value, value_len, &e.value)) return;
  e.key.assign(key, static_cast<size_t>(key_len));
  static_cast<std::vector<entry>*>(ctx)->push_back(e);
}

// Every decoded entry of the tree into *all; false when the walk ran out of
// memory.
bool tree_entries(const tavu::hash_tree* tree, std::vector<entry>* all) {
  return tavu::hash_tree_walk(tree, &collect_entry, all);
}

// Opens an XDB file for reading, saying why when it cannot.
xdb_ptr open_xdb(const char* path) {
  if (!check_readable("dictionary", path)) return nullptr;
  xdb_ptr xdb(tavu::xdb_open_file(path, 'r'));
  if (xdb == nullptr) {
    complain("'%s' is not a valid XDB dictionary%s", path,
             xdb_failure_hint(path).c_str());
  }
  return xdb;
}

// Every entry of an XDB file, or false (reported).
bool load_xdb(const char* path, xdb_ptr* xdb, std::vector<entry>* all) {
  *xdb = open_xdb(path);
  if (*xdb == nullptr) return false;
  tree_ptr tree(tavu::xdb_load_into_tree(xdb->get(), nullptr));
  if (tree == nullptr) {
    complain("cannot load '%s': not a valid XDB dictionary or out of memory",
             path);
    return false;
  }
  if (!tree_entries(tree.get(), all)) {
    complain("cannot load '%s': out of memory", path);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------
// build

// Renames from over to, replacing to in one step; says why when it cannot.
bool replace_file(const std::string& from, const std::string& to) {
  if (tavu::platform_replace_file(from.c_str(), to.c_str())) return true;
  complain("cannot replace '%s': %s", to.c_str(), std::strerror(errno));
  return false;
}

// Whether a build of out from in (a what: "word list" or "dictionary")
// was done; says why when it was not.
bool report_build(const tavu::xdb_build_result& r, const char* what,
                  const char* in, const std::string& out) {
  switch (r.status) {
    case tavu::xdb_build_status::done:
      return true;
    case tavu::xdb_build_status::cannot_read:
      if (r.error != 0) {
        complain("cannot open %s '%s': %s", what, in, std::strerror(r.error));
      } else {
        complain("cannot load %s '%s': not a valid XDB dictionary", what, in);
      }
      break;
    case tavu::xdb_build_status::no_words:
      complain("%s '%s' holds no words", what, in);
      break;
    case tavu::xdb_build_status::no_memory:
      complain("cannot build '%s': out of memory", out.c_str());
      break;
    case tavu::xdb_build_status::cannot_create:
      complain("cannot create '%s': %s", out.c_str(), std::strerror(r.error));
      break;
    case tavu::xdb_build_status::cannot_write:
      if (r.error == EFBIG) {
        complain("cannot write '%s': file too large (a file size limit?)",
                 out.c_str());
      } else if (r.error != 0) {
        complain("cannot write '%s': %s", out.c_str(), std::strerror(r.error));
      } else {
        complain("cannot write '%s' (disk full?)", out.c_str());
      }
      break;
    case tavu::xdb_build_status::cannot_replace:
      complain("cannot replace '%s': %s", out.c_str(),
               std::strerror(r.error));
      break;
  }
  return false;
}

int cmd_build(int argc, char** argv) {
  const char* charset = nullptr;
  std::vector<const char*> files;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-c") == 0 ||
        std::strcmp(argv[i], "--charset") == 0) {
      if (i + 1 >= argc) {
        complain("option '%s' needs a value", argv[i]);
        return kExitError;
      }
      charset = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      complain("unknown option '%s' for build", argv[i]);
      return kExitError;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) {
    complain("build wants IN.txt and OUT.xdb (see tavu-dict --help)");
    return kExitError;
  }
  const char* in = files[0];
  const std::string out = files[1];
  const tavu::char_width_table* widths = widths_for(charset);
  if (widths == nullptr) return kExitError;
  if (!check_readable("word list", in)) return kExitError;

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
  }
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

int cmd_image(int argc, char** argv) {
  const char* out = nullptr;
  std::vector<const char*> files;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 ||
        std::strcmp(argv[i], "--output") == 0) {
      if (i + 1 >= argc) {
        complain("option '%s' needs a value", argv[i]);
        return kExitError;
      }
      out = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      complain("unknown option '%s' for image", argv[i]);
      return kExitError;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 1) {
    complain("image wants one IN.xdb (see tavu-dict --help)");
    return kExitError;
  }
  const char* in = files[0];
  if (!check_readable("dictionary", in)) return kExitError;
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
  if (layer == nullptr || layer->kind != tavu::STORE_TREE) {
    complain("cannot load dictionary '%s': not a valid XDB dictionary", in);
    return kExitError;
  }
  const tavu::hash_tree* tree =
      static_cast<const tavu::hash_tree*>(layer->store);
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
  if (argc != 1) {
    complain("dump wants one IN.xdb (see tavu-dict --help)");
    return kExitError;
  }
  xdb_ptr xdb;
  std::vector<entry> all;
  if (!load_xdb(argv[0], &xdb, &all)) return kExitError;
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
        static_cast<unsigned long long>(skipped), argv[0]);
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
  const unsigned flags =
      e.flags & ~static_cast<unsigned>(tavu::ENTRY_OWNED_COPY);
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

int cmd_lookup(int argc, char** argv) {
  const char* charset = nullptr;
  std::vector<std::string> dicts;
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    const bool opt_c = std::strcmp(argv[i], "-c") == 0 ||
                       std::strcmp(argv[i], "--charset") == 0;
    const bool opt_d =
        std::strcmp(argv[i], "-d") == 0 || std::strcmp(argv[i], "--dict") == 0;
    if (opt_c || opt_d) {
      if (i + 1 >= argc) {
        complain("option '%s' needs a value", argv[i]);
        return kExitError;
      }
      if (opt_c) {
        charset = argv[++i];
      } else {
        dicts.push_back(argv[++i]);
      }
    } else if (std::strcmp(argv[i], "--") == 0) {
      for (++i; i < argc; ++i) words.push_back(argv[i]);
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      complain("unknown option '%s' for lookup", argv[i]);
      return kExitError;
    } else {
      words.push_back(argv[i]);
    }
  }
  if (dicts.empty() && !words.empty()) {
    // No -d: the first argument is the dictionary.
    dicts.push_back(words.front());
    words.erase(words.begin());
  }
  if (dicts.empty() || words.empty()) {
    complain("lookup wants DICT and at least one WORD (see tavu-dict --help)");
    return kExitError;
  }
  const tavu::char_width_table* widths = widths_for(charset);
  if (widths == nullptr) return kExitError;

  // Layers in the order given: the last ends on top, as with tavu -d.
  layer_ptr stack;
  std::vector<std::pair<const char*, tavu::dict_layer*>> layers;
  for (const std::string& name : dicts) {
    const char* d = name.c_str();
    if (!check_readable("dictionary", d)) return kExitError;
    const bool text = ends_with(d, ".txt");
    tavu::dict_layer* old_top = stack.get();
    tavu::dict_layer* top =
        tavu::dict_stack_add(old_top, d, text ? DICT_TEXT : 0, widths);
    if (top == old_top) {
      complain(
          "cannot load dictionary '%s': %s", d,
          text ? "cannot read the word list" : "not a valid XDB dictionary");
      return kExitError;
    }
    stack.release();
    stack.reset(top);
    layers.insert(layers.begin(), {d, top});
  }

  int status = 0;
  for (const std::string& w : words) {
    // Each layer by itself, then the stack.
    for (const auto& l : layers) {
      tavu::word_entry e;
      if (layer_lookup(l.second, w, &e)) {
        put_found(w, l.first, e);
      } else {
        put_missing(w, l.first);
      }
    }
    tavu::word_entry* merged = tavu::dict_stack_lookup(
        stack.get(), w.data(), static_cast<int>(w.size()));
    if (layers.size() > 1) {
      if (merged != nullptr) {
        put_found(w, "(stack)", *merged);
      } else {
        put_missing(w, "(stack)");
      }
    }
    if (merged == nullptr || !(merged->flags & tavu::ENTRY_IS_WORD)) {
      status = kExitNotFound;
    }
    if (merged != nullptr && (merged->flags & tavu::ENTRY_OWNED_COPY)) {
      std::free(merged);
    }
  }
  if (!finish_output()) return kExitError;
  return status;
}

// ---------------------------------------------------------------------
// info

int cmd_info(int argc, char** argv) {
  if (argc != 1) {
    complain("info wants one IN.xdb (see tavu-dict --help)");
    return kExitError;
  }
  xdb_ptr xdb;
  std::vector<entry> all;
  if (!load_xdb(argv[0], &xdb, &all)) return kExitError;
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

// ---------------------------------------------------------------------
// Commands that make dictionaries from data: shared pieces

// A charset named by -c: the width table and the validity rules.
struct charset_choice {
  const tavu::char_width_table* widths;
  tavu::text_charset cs;
};

bool charset_from(const char* name, charset_choice* out) {
  out->widths = widths_for(name);
  if (out->widths == nullptr) return false;
  const char* canon =
      name != nullptr ? tavu::canonical_charset_name(name) : "utf8";
  out->cs = std::strcmp(canon, "gbk") == 0    ? tavu::text_charset::gbk
            : std::strcmp(canon, "big5") == 0 ? tavu::text_charset::big5
                                              : tavu::text_charset::utf8;
  return true;
}

const char* charset_label(const char* name) {
  return name != nullptr ? name : "utf8";
}

// The value of option argv[*i] into *value; false (reported) when missing.
bool option_value(int argc, char** argv, int* i, const char** value) {
  if (*i + 1 >= argc) {
    complain("option '%s' needs a value", argv[*i]);
    return false;
  }
  *value = argv[++*i];
  return true;
}

bool is_option(const char* arg, const char* short_name, const char* long_name) {
  return (short_name != nullptr && std::strcmp(arg, short_name) == 0) ||
         std::strcmp(arg, long_name) == 0;
}

// A whole positive number, or false (reported).
bool count_value(const char* option, const char* text, unsigned long long min,
                 unsigned long long* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' ||
      v < min) {
    complain("option '%s' wants a whole number of at least %llu, not '%s'",
             option, min, text);
    return false;
  }
  *out = v;
  return true;
}

// Loads a dictionary's words (a text word list when its name ends in .txt,
// else XDB); false (reported) when it cannot.
bool load_dict_words(const char* path, const charset_choice& charset,
                     std::vector<tavu::dict_word>* out) {
  if (!check_readable("dictionary", path)) return false;
  const bool text = ends_with(path, ".txt");
  if (!tavu::word_list_load(path, text, charset.widths, out)) {
    complain("cannot load dictionary '%s': %s", path,
             text ? "cannot read the word list"
                  : "not a valid XDB dictionary");
    return false;
  }
  return true;
}

struct file_closer {
  void operator()(std::FILE* f) const {
    if (f != nullptr && f != stdin) std::fclose(f);
  }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Opens an input ("-" is standard input), saying why when it cannot.
file_ptr open_input(const char* what, const char* path) {
  if (std::strcmp(path, "-") == 0) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return file_ptr(stdin);
  }
  if (!check_readable(what, path)) return nullptr;
  file_ptr f(std::fopen(path, "rb"));
  if (f == nullptr) {
    complain("cannot open %s '%s': %s", what, path, std::strerror(errno));
  }
  return f;
}

// Writes a text file out through write(f), under a temporary name beside
// it that is renamed over out, so out is either the old file or the whole
// new one; standard output when out is empty or "-".
template <class Writer>
bool write_text_output(const std::string& out, Writer write) {
  if (out.empty() || out == "-") return write(stdout) && finish_output();
  const std::string tmp =
      out + ".tmp-" + std::to_string(tavu::platform_process_id());
  std::remove(tmp.c_str());
  std::FILE* f = std::fopen(tmp.c_str(), "wbx");
  if (f == nullptr) {
    complain("cannot create '%s': %s", out.c_str(), std::strerror(errno));
    return false;
  }
  remove_on_signal(tmp.c_str());
  const bool wrote = write(f);
  const int err = errno;
  remove_on_signal(nullptr);
  if (std::fclose(f) != 0 || !wrote) {
    std::remove(tmp.c_str());
    complain("cannot write '%s': %s", out.c_str(),
             std::strerror(wrote ? errno : err));
    return false;
  }
  if (!replace_file(tmp, out)) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// Writes the words to out: an XDB dictionary when its name ends in .xdb,
// else a text word list (on standard output when out is empty or "-").
// Files are replaced in one step.
bool write_words(const std::vector<tavu::dict_word>& words,
                 const std::string& out, const charset_choice& charset) {
  if (ends_with(out, ".xdb")) {
    std::vector<tavu::list_word> view;
    view.reserve(words.size());
    for (const tavu::dict_word& w : words) {
      tavu::list_word l;
      l.word = w.word.data();
      l.word_len = static_cast<int>(w.word.size());
      l.tf = w.tf;
      l.idf = w.idf;
      std::memcpy(l.attr, w.attr, 3);
      view.push_back(l);
    }
    return report_build(tavu::xdb_build_from_words(view.data(), view.size(),
                                                   charset.widths,
                                                   out.c_str()),
                        "word list", "(words)", out);
  }
  size_t skipped = 0;
  if (!write_text_output(out, [&](std::FILE* f) {
        return tavu::word_list_write_text(words, f, &skipped);
      })) {
    return false;
  }
  if (skipped > 0) {
    complain("%llu words hold blanks or start with ';' or '#' and cannot be "
             "written as text; left out",
             static_cast<unsigned long long>(skipped));
  }
  return true;
}

// ---------------------------------------------------------------------
// train

struct train_input {
  tavu::trainer* trainer;
  bool blank_lines_end_documents;
  bool lines_are_documents;
};

void train_line(void* ctx, std::string_view line) {
  train_input* in = static_cast<train_input*>(ctx);
  if (in->blank_lines_end_documents) {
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
        complain("--documents wants line, blank or file, not '%s'",
                 documents);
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
    if (!tavu::for_each_line(f.get(), &train_line, &input)) {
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
    complain("the corpus does not look like %s text: %llu of %llu words are "
             "not valid %s (use -c)",
             charset_label(charset_name),
             static_cast<unsigned long long>(r.invalid),
             static_cast<unsigned long long>(r.tokens),
             charset_label(charset_name));
    return kExitError;
  }
  if (r.counted == 0) {
    complain("the corpus holds no words to count (%llu read, %llu of them "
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
    complain("word list '%s' does not look like %s text: %llu of %llu words "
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
    complain("adapt wants --words LIST and one DICT, or --split-numbers and "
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

void discover_line(void* ctx, std::string_view line) {
  tavu::discoverer_add_line(static_cast<tavu::discoverer*>(ctx), line);
}

struct discoverer_deleter {
  void operator()(tavu::discoverer* d) const { tavu::discoverer_destroy(d); }
};

// Candidates as text dictionary lines with their counts (a fifth field the
// import passes over) and, with explain, what ranked them.
bool write_candidates(const std::vector<tavu::discover_candidate>& cands,
                      const std::vector<tavu::dict_word>& entries,
                      bool explain, std::FILE* out) {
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
    if (!tavu::for_each_line(f.get(), &discover_line, d.get())) {
      complain("cannot read text '%s': %s", t, std::strerror(errno));
      return kExitError;
    }
  }
  // A copy: the report is read again after the discoverer is freed below.
  const tavu::discover_report r = tavu::discoverer_report(d.get());
  if (r.invalid > 0 && r.invalid * 100 > r.chars) {
    complain("the text does not look like %s text: %llu bytes begin no valid "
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
  const bool ok =
      ends_with(out, ".xdb")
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

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Words are bytes: no line-end translation.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  exit_on_out_of_memory();
  setup_signals();
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitError;
  }
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cmd == "--version") {
    std::printf("tavu-dict %s\n", tavu_version());
    return 0;
  }
  const struct {
    const char* name;
    int (*run)(int, char**);
  } kCommands[] = {{"build", &cmd_build},
                   {"dump", &cmd_dump},
                   {"lookup", &cmd_lookup},
                   {"info", &cmd_info},
                   {"image", &cmd_image},
                   {"train", &cmd_train},
                   {"adapt", &cmd_adapt},
                   {"check", &cmd_check},
                   {"import", &cmd_import},
                   {"discover", &cmd_discover}};
  for (const auto& c : kCommands) {
    if (cmd == c.name) return c.run(argc - 2, argv + 2);
  }
  complain("unknown command '%s' (see tavu-dict --help)", cmd.c_str());
  return kExitError;
}
