// SPDX-License-Identifier: MIT
#include "tests/test_util.h"

#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/handle.h"
#include "store/word_entry.h"

namespace tavu_test {

// Drives a tokenizer handle from tests and turns its results into plain strings and vectors that
// are easy to compare, with helpers for scratch directories, environment variables, files and
// encoded entries. Text goes in whole through tavu_send_text, then lists are pulled until a null
// one ends the loop, each freed after its contents are copied. Words are cut from the caller's
// string by byte position and length, so the same string must serve for sending and for reading
// back. The scratch directory and the environment guard undo their effects in their destructors.
handle_ptr make_handle(const char* charset) {
  handle_ptr h(tavu_new());
  if (charset != nullptr) tavu_set_charset(h.get(), charset);
  return h;
}

std::vector<std::vector<token_view>> all_lists(tavu_handle* h,
                                               const std::string& text) {
  std::vector<std::vector<token_view>> lists;
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  while (tavu_token* list = tavu_get_result(h)) {
    std::vector<token_view> one;
    for (tavu_token* t = list; t != nullptr; t = t->next) {
      one.push_back({text.substr(t->byte_pos, t->byte_len), t->byte_pos,
                     t->byte_len, t->idf, std::string(t->attr)});
    }
    tavu_free_result(list);
    lists.push_back(one);
  }
  return lists;
}

namespace {

// Flattens the lists into one line, so list boundaries are lost: tokens "ab" and "c" with
// attributes "n" and "v" give "ab/n c/v", or "ab c" without attributes.
std::string join(tavu_handle* h, const std::string& text, bool with_attr) {
  std::string out;
  for (const auto& list : all_lists(h, text)) {
    for (const token_view& t : list) {
      if (!out.empty()) out += ' ';
      out += t.text;
      if (with_attr) out += "/" + t.attr;
    }
  }
  return out;
}

}  // namespace

std::string all_words(tavu_handle* h, const std::string& text) {
  return join(h, text, false);
}

std::string all_words_attr(tavu_handle* h, const std::string& text) {
  return join(h, text, true);
}

// Adds the byte offset to each token, as in "ab/n@0 c/v@2" for the text "abc".
std::string dump_list(const std::string& text, const tavu_token* list) {
  std::string out;
  for (const tavu_token* t = list; t != nullptr; t = t->next) {
    if (!out.empty()) out += ' ';
    out += text.substr(t->byte_pos, t->byte_len) + "/" + t->attr + "@" +
           std::to_string(t->byte_pos);
  }
  return out;
}

std::string all_lists_dump(tavu_handle* h, const std::string& text) {
  std::string out;
  for (const list_trace& l : trace_lists(h, text)) {
    if (!out.empty()) out += " | ";
    out += l.dump;
  }
  return out;
}

std::vector<list_trace> trace_lists(tavu_handle* h, const std::string& text) {
  std::vector<list_trace> lists;
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  while (tavu_token* list = tavu_get_result(h)) {
    // The offset must be read here, before the next tavu_get_result call can move it, so that each
    // trace pairs a list with the handle's position right after it.
    lists.push_back({dump_list(text, list), h->state.offset});
    tavu_free_result(list);
  }
  return lists;
}

scratch_dir::scratch_dir() {
#ifdef _WIN32
  // No mkdtemp here: the process id and a serial number make the name, and
  // create_directory refuses one that exists.
  static std::atomic<unsigned> serial{0};
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  // An empty path_ means no directory yet. A name already taken makes create_directory return
  // false, and the next try uses a new serial number.
  for (int tries = 0; tries < 1000 && path_.empty(); ++tries) {
    std::filesystem::path p =
        base / ("tavu-test-" + std::to_string(_getpid()) + "-" +
                std::to_string(serial++));
    if (std::filesystem::create_directory(p, ec)) path_ = p.string();
  }
#else
  std::string tmpl =
      (std::filesystem::temp_directory_path() / "tavu-test-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
#endif
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing a filesystem_error out of the
  // destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string scratch_dir::write(const std::string& name,
                               const std::string& bytes) const {
  std::string full = path_ + "/" + name;
  // Binary mode keeps newline bytes unchanged; the stream closes on return, which flushes the data
  // before the caller opens the file.
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable
#else
  unsetenv(name);
#endif
}

scoped_env::scoped_env(const char* name) : name_(name) {
  const char* old = std::getenv(name);
  // Kept apart from the value so that a variable set to an empty string differs from an unset one.
  had_value_ = old != nullptr;
  if (had_value_) old_value_ = old;
}

// Delegating first saves the old value before set_env replaces it.
scoped_env::scoped_env(const char* name, const std::string& value)
    : scoped_env(name) {
  set_env(name, value);
}

scoped_env::~scoped_env() {
  if (had_value_) {
    set_env(name_.c_str(), old_value_);
  } else {
    unset_env(name_.c_str());
  }
}

// A file that can't be opened gives an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> dir_names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that can't be opened gives an empty result, and an error midway ends the loop with
  // the names found so far.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Directory iteration order is unspecified, so sorting makes comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string entry_bytes(float tf, float idf, unsigned char flags,
                        const char* attr) {
  tavu::word_entry e = {tf, idf, flags, {0, 0, 0}};
  // Copies at most two bytes, leaving the last zero as terminator: "abc" is stored as "ab".
  for (int i = 0; i < 2 && attr[i] != '\0'; ++i) e.attr[i] = attr[i];
  unsigned char out[tavu::WORD_ENTRY_SIZE];
  tavu::word_entry_encode(e, out);
  // The explicit length keeps zero bytes inside the encoded entry.
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

}  // namespace tavu_test
