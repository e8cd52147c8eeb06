// SPDX-License-Identifier: MIT
// tools/dict_cmd.cc: the pieces the commands of tavu-dict share.
#include "dict_cmd.h"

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

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace tavu_dict_cli {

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

void complain_load(const char* path, bool text,
                   const tavu::char_width_table* widths) {
  tavu::status st = {};
  tavu::dict_layer* layer =
      tavu::dict_stack_add(nullptr, path, text ? DICT_TEXT : 0, widths, &st);
  if (layer != nullptr) {
    // It loads now: what failed before was memory.
    tavu::dict_stack_release(layer);
    complain("cannot load dictionary: %s: out of memory", path);
    return;
  }
  std::string hint;
  if (st.code == TAVU_STATUS_NOT_XDB) {
    hint = xdb_failure_hint(path);
    if (!hint.empty() && ends_with(path, ".txt") &&
        hint.find("jieba") == std::string::npos) {
      hint = "; it is a text word list: make an XDB of it with tavu-dict "
             "build " + std::string(path) + " OUT.xdb";
    }
  }
  complain("cannot load dictionary: %s%s", st.message, hint.c_str());
  tavu::status_clear(&st);
}

// Opens an XDB file for reading, saying why when it cannot.
xdb_ptr open_xdb(const char* path) {
  xdb_ptr xdb(tavu::xdb_open_file(path, 'r'));
  if (xdb == nullptr) complain_load(path, false, nullptr);
  return xdb;
}

// Every entry of an XDB file, or false (reported).
bool load_xdb(const char* path, xdb_ptr* xdb, std::vector<entry>* all) {
  *xdb = open_xdb(path);
  if (*xdb == nullptr) return false;
  tree_ptr tree(tavu::xdb_load_into_tree(xdb->get(), nullptr));
  if (tree == nullptr) {
    complain("cannot load dictionary: %s: its entries cannot be read "
             "(damaged, or out of memory)",
             path);
    return false;
  }
  if (!tree_entries(tree.get(), all)) {
    complain("cannot load dictionary: %s: out of memory", path);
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

namespace {

// The bytes as a message shows them: control bytes and \ as \xNN.
std::string shown_bytes(const char* p, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b == 0x7F || b == '\\') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", b);
      out += esc;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace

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
      complain("cannot replace '%s': %s", out.c_str(), std::strerror(r.error));
      break;
    case tavu::xdb_build_status::key_unplaceable:
      complain(
          "cannot build '%s': the entry '%s' cannot be stored in an XDB "
          "file (its bytes begin with another entry's key and value, so "
          "the file's key order cannot place it)",
          out.c_str(), shown_bytes(r.key, r.key_len).c_str());
      break;
  }
  return false;
}

// ---------------------------------------------------------------------
// Commands that make dictionaries from data: shared pieces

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

namespace {

// The part of kUsage for one command: "Usage: tavu-dict " and its lines,
// from the one that names it to the next command.
std::string command_usage(const char* name) {
  const std::string usage = kUsage;
  const std::string head = std::string("\n  ") + name;
  size_t at = usage.find(head + " ");
  if (at == std::string::npos) at = usage.find(head + "\n");
  if (at == std::string::npos) return usage;
  at += 3;
  size_t end = at;
  // A command's own lines go on while they are indented deeper than two
  // or name it again (a second form of the command).
  for (;;) {
    end = usage.find('\n', end);
    if (end == std::string::npos || end + 3 >= usage.size()) break;
    if (usage.compare(end, head.size() + 1, head + " ") == 0) {
      ++end;
      continue;
    }
    ++end;
    if (!(usage[end] == ' ' && usage[end + 1] == ' ' && usage[end + 2] == ' '))
      break;
  }
  std::string own = usage.substr(at, end - at);
  // A second form of the command: "or: tavu-dict adapt ...".
  for (size_t form = own.find(head + " "); form != std::string::npos;
       form = own.find(head + " ", form + head.size())) {
    own.replace(form, 3, "\n   or: tavu-dict ");
  }
  return "Usage: tavu-dict " + own;
}

bool no_option(void*, const option_spec&, const char*, const char*) {
  return true;
}

}  // namespace

int parse_command(const char* name, const option_spec* specs, size_t count,
                  option_handler apply, void* ctx, int argc, char** argv,
                  std::vector<const char*>* operands) {
  const std::string help_name = std::string(kToolName) + " " + name;
  const option_command cmd = {help_name.c_str(), name, specs, count};
  switch (options_parse(cmd, argc, argv, apply, ctx, operands)) {
    case OPTIONS_RUN:
      return -1;
    case OPTIONS_HELP: {
      const std::string help =
          command_usage(name) + "\nOptions:\n" + options_help(cmd);
      std::fputs(help.c_str(), stdout);
      return finish_output() ? 0 : kExitError;
    }
    case OPTIONS_VERSION:
    case OPTIONS_ERROR:
      break;
  }
  return kExitError;
}

int parse_operands(const char* name, int argc, char** argv,
                   std::vector<const char*>* operands) {
  static const option_spec kOnlyHelp[] = {kHelpOption};
  return parse_command(name, kOnlyHelp, &no_option, nullptr, argc, argv,
                       operands);
}

bool set_text_option(void* ctx, const option_spec& o, const char*,
                     const char* value) {
  static_cast<const char**>(ctx)[o.id] = value;
  return true;
}

// A whole positive number, or false (reported).
bool count_value(const char* option, const char* text, unsigned long long min,
                 unsigned long long* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v < min) {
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
  const bool text = ends_with(path, ".txt");
  if (!tavu::word_list_load(path, text, charset.widths, out)) {
    complain_load(path, text, charset.widths);
    return false;
  }
  return true;
}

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

// Writes the words to out: an XDB dictionary when its name ends in .xdb,
// else a text word list (on standard output when out is empty or "-").
// Files are replaced in one step.
bool write_words(const std::vector<tavu::dict_word>& words,
                 const std::string& out, const charset_choice& charset) {
  if (ends_with(out, ".xdb")) {
    if (!check_output_file(out.c_str())) return false;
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
                                                   charset.widths, out.c_str()),
                        "word list", "(words)", out);
  }
  size_t skipped = 0;
  if (!write_text_output(out, [&](std::FILE* f) {
        return tavu::word_list_write_text(words, f, &skipped);
      })) {
    return false;
  }
  if (skipped > 0) {
    complain(
        "%llu words hold blanks or start with ';' or '#' and cannot be "
        "written as text; left out",
        static_cast<unsigned long long>(skipped));
  }
  return true;
}

}  // namespace tavu_dict_cli
