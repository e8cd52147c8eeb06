// SPDX-License-Identifier: MIT
// fuzz/fast_paths_fuzz.cc: the engine's fast paths against their slow
// references (tests/fast_paths_check.h) on a word list and a text made of
// the input: its lines up to the first empty one are the words (valid
// UTF-8 only, at most 64 bytes each), the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "tests/fast_paths_check.h"

namespace {

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80                ? 1
                     : b >= 0xC2 && b < 0xE0 ? 2
                     : b >= 0xE0 && b < 0xF0 ? 3
                     : b >= 0xF0 && b < 0xF5 ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t split = in.find("\n\n");
  const std::string head = in.substr(0, split);
  const std::string text =
      split == std::string::npos ? std::string() : in.substr(split + 2);
  std::vector<std::string> words;
  for (size_t a = 0; a <= head.size();) {
    size_t b = head.find('\n', a);
    if (b == std::string::npos) b = head.size();
    const std::string w = head.substr(a, b - a);
    // The text format's own rules: no blank or comment mark in a word.
    const bool plain = w.find_first_of(" \t\r;#") == std::string::npos;
    if (!w.empty() && w.size() <= 64 && plain && valid_utf8(w)) {
      words.push_back(w);
    }
    a = b + 1;
  }
  if (words.empty() || !valid_utf8(text)) return 0;
  const std::vector<std::string> keys = tavu_test::keys_of(text, words, 9);
  const std::string dir = tavu_fuzz::scratch_dir();
  FUZZ_CHECK(tavu_test::check_index_lookup(words, keys).empty());
  FUZZ_CHECK(tavu_test::check_xdb_memo(words, keys, dir + "/fast_paths.xdb", 3)
                 .empty());
  const std::string list = dir + "/fast_paths.txt";
  FUZZ_CHECK(tavu_fuzz::write_file(list, tavu_test::word_list_text(words)));
  tavu_handle* h = tavu_new();
  if (h == nullptr) return 0;
  tavu_set_charset(h, "utf8");
  if (tavu_set_dict(h, list.c_str(), DICT_TEXT) == 0) {
    FUZZ_CHECK(tavu_test::check_char_answers(h, text).empty());
  }
  tavu_free(h);
  return 0;
}
