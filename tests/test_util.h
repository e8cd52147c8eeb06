/* SPDX-License-Identifier: MIT */
// tests/test_util.h: helpers shared by the tests: owned handles, token
// dumps and scratch files.
#ifndef TAVU_TESTS_TEST_UTIL_H_
#define TAVU_TESTS_TEST_UTIL_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tavu.h"

namespace tavu_test {

struct handle_deleter {
  void operator()(tavu_handle* h) const { tavu_free(h); }
};
using handle_ptr = std::unique_ptr<tavu_handle, handle_deleter>;

// A new handle with the given charset (null keeps the default).
handle_ptr make_handle(const char* charset = nullptr);

// One token as the tests see it.
struct token_view {
  std::string text;  // the token's bytes in the text
  int pos;
  int len;
  float idf;
  std::string attr;
};

// Sends text and pulls every list; each inner vector is one list.
std::vector<std::vector<token_view>> all_lists(tavu_handle* h,
                                               const std::string& text);

// Sends text and pulls every list; the token bytes joined by single spaces.
std::string all_words(tavu_handle* h, const std::string& text);

// The same with "/attr" after each token.
std::string all_words_attr(tavu_handle* h, const std::string& text);

// One list of tokens of text: each token as bytes/attr@pos, joined by
// single spaces.
std::string dump_list(const std::string& text, const tavu_token* list);

// Sends text and pulls every list: each list as dump_list writes it, the
// lists joined by " | ".
std::string all_lists_dump(tavu_handle* h, const std::string& text);

// One list of a pass as all_lists_dump writes it, with the handle's offset
// right after the call that returned it (the end of the run it came from).
struct list_trace {
  std::string dump;
  int offset_after;
};
std::vector<list_trace> trace_lists(tavu_handle* h, const std::string& text);

// A private scratch directory, removed with everything in it at the end.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return path_; }
  // Writes bytes to name inside the directory; returns the full path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// The environment variable that names the temporary directory the library
// puts dictionary caches in: TMPDIR on POSIX; on Windows GetTempPathA reads
// TMP first.
#ifdef _WIN32
constexpr const char* kTempDirEnv = "TMP";
#else
constexpr const char* kTempDirEnv = "TMPDIR";
#endif

// Sets or removes an environment variable of this process.
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

// Sets an environment variable of this process (or only remembers it, when
// no value is given) and puts it back as it was, set to its old value or
// removed, when it goes out of scope.
class scoped_env {
 public:
  explicit scoped_env(const char* name);
  scoped_env(const char* name, const std::string& value);
  ~scoped_env();
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  std::string name_;
  bool had_value_;
  std::string old_value_;
};

// The 12 stored bytes of a dictionary entry (word_entry_encode): tf, idf,
// flags and the first two bytes of attr.
std::string entry_bytes(float tf, float idf, unsigned char flags,
                        const char* attr);

// Whether this machine stores integers lowest byte first (values pinned
// for that order are skipped elsewhere).
inline bool little_endian() {
  const uint32_t one = 1;
  unsigned char b;
  std::memcpy(&b, &one, 1);
  return b == 1;
}

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

// The names of a directory's entries (no . or ..), sorted by bytes; empty
// when it cannot be read.
std::vector<std::string> dir_names(const std::string& dir);

}  // namespace tavu_test

#endif  // TAVU_TESTS_TEST_UTIL_H_
