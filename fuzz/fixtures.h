/* SPDX-License-Identifier: MIT */
// fuzz/fixtures.h: the fixed dictionaries and rule file that the text and
// rules targets segment with, written once per process into the scratch
// directory.
#ifndef TAVU_FUZZ_FIXTURES_H_
#define TAVU_FUZZ_FIXTURES_H_

#include <string>

namespace tavu_fuzz {

struct fixture_paths {
  std::string text_dict;      // a text word list
  std::string xdb_in_place;   // an XDB file, to be searched in place
  std::string xdb_in_memory;  // another, to be loaded with DICT_IN_MEMORY
  std::string rules;          // a rule file
  std::string sample;         // a short mixed text that uses all of them
};

// The files in UTF-8 (utf8) or in GBK. Aborts when they cannot be made.
const fixture_paths& fixtures(bool utf8);

}  // namespace tavu_fuzz

#endif  // TAVU_FUZZ_FIXTURES_H_
