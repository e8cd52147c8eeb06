/* SPDX-License-Identifier: MIT */
// tools/dict_cmd.h: the commands of tavu-dict and the pieces they share
// (file and charset helpers, option values, output written in one step).
#ifndef TAVU_TOOLS_DICT_CMD_H_
#define TAVU_TOOLS_DICT_CMD_H_

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/char_width.h"
#include "base/platform.h"
#include "dict/dict_stack.h"
#include "dict_data/word_list.h"
#include "option_table.h"
#include "store/hash_tree.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "store/xdb_build.h"
#include "tool_util.h"

namespace tavu_dict_cli {

constexpr int kExitNotFound = 1;
constexpr int kExitError = 2;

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

// A charset named by -c: the width table and the validity rules.
struct charset_choice {
  const tavu::char_width_table* widths;
  tavu::text_charset cs;
};

struct file_closer {
  void operator()(std::FILE* f) const {
    if (f != nullptr && f != stdin) std::fclose(f);
  }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

bool finish_output();

// The width table for -c; utf8 when name is null.
const tavu::char_width_table* widths_for(const char* name);

bool decode_value(const void* value, int value_len, tavu::word_entry* out);

void collect_entry(void* ctx, const char* key, int key_len, void* value,
                   int value_len);

// Every decoded entry of the tree into *all; false when the walk ran out of
// memory.
bool tree_entries(const tavu::hash_tree* tree, std::vector<entry>* all);

// Opens an XDB file for reading, saying why when it cannot.
xdb_ptr open_xdb(const char* path);

// Says why the dictionary at path (a text word list when text is set)
// cannot be loaded: the library's reason, the file and what is wrong with
// it, and for an XDB that is not one, what it looks like instead.
void complain_load(const char* path, bool text,
                   const tavu::char_width_table* widths);

// Every entry of an XDB file, or false (reported).
bool load_xdb(const char* path, xdb_ptr* xdb, std::vector<entry>* all);

// Renames from over to, replacing to in one step; says why when it cannot.
bool replace_file(const std::string& from, const std::string& to);

// Whether a build of out from in (a what: "word list" or "dictionary")
// was done; says why when it was not.
bool report_build(const tavu::xdb_build_result& r, const char* what,
                  const char* in, const std::string& out);

bool charset_from(const char* name, charset_choice* out);

const char* charset_label(const char* name);

// The whole --help text of tavu-dict (tavu_dict.cc).
extern const char kUsage[];

// The row of --help (and -h) that ends every command's option table.
constexpr option_spec kHelpOption = {"help", 'h', nullptr,
                                     "show this help and exit", OPTION_HELP};

// Reads the arguments of the command name by its option table (see
// option_table.h): -1 when the command goes on, with its operands in
// *operands; else the exit status the command ends with: 0 once the
// command's help is written (its part of kUsage and its options),
// kExitError after an error (reported).
int parse_command(const char* name, const option_spec* specs, size_t count,
                  option_handler apply, void* ctx, int argc, char** argv,
                  std::vector<const char*>* operands);

template <size_t N>
int parse_command(const char* name, const option_spec (&specs)[N],
                  option_handler apply, void* ctx, int argc, char** argv,
                  std::vector<const char*>* operands) {
  return parse_command(name, specs, N, apply, ctx, argc, argv, operands);
}

// As parse_command, for a command whose one option is --help.
int parse_operands(const char* name, int argc, char** argv,
                   std::vector<const char*>* operands);

// An option handler for a command whose options each set one text: ctx is
// an array of const char*, the option's id its index.
bool set_text_option(void* ctx, const option_spec& o, const char* shown,
                     const char* value);

// A whole positive number, or false (reported).
bool count_value(const char* option, const char* text, unsigned long long min,
                 unsigned long long* out);

// Loads a dictionary's words (a text word list when its name ends in .txt,
// else XDB); false (reported) when it cannot.
bool load_dict_words(const char* path, const charset_choice& charset,
                     std::vector<tavu::dict_word>* out);

// Opens an input ("-" is standard input), saying why when it cannot.
file_ptr open_input(const char* what, const char* path);

// Writes the words to out: an XDB dictionary when its name ends in .xdb,
// else a text word list (on standard output when out is empty or "-").
// Files are replaced in one step.
bool write_words(const std::vector<tavu::dict_word>& words,
                 const std::string& out, const charset_choice& charset);

// Writes a text file out through write(f), under a temporary name beside
// it that is renamed over out, so out is either the old file or the whole
// new one; standard output when out is empty or "-".
template <class Writer>
bool write_text_output(const std::string& out, Writer write) {
  if (out.empty() || out == "-") return write(stdout) && finish_output();
  if (!check_output_file(out.c_str())) return false;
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

// The commands: each takes the arguments after its name and returns the
// exit status.
int cmd_build(int argc, char** argv);

int cmd_image(int argc, char** argv);

int cmd_dump(int argc, char** argv);

int cmd_lookup(int argc, char** argv);

int cmd_info(int argc, char** argv);

int cmd_train(int argc, char** argv);

int cmd_adapt(int argc, char** argv);

int cmd_discover(int argc, char** argv);

}  // namespace tavu_dict_cli

#endif  // TAVU_TOOLS_DICT_CMD_H_
