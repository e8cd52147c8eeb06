// dict/adapt.h: fitting a dictionary to a word standard given as a word
// list. Entries the list lacks that two or more shorter list words make up
// are removed (the standard splits them); the list's words are added;
// single characters are always kept.
#ifndef TAVU_DICT_ADAPT_H_
#define TAVU_DICT_ADAPT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "dict/word_list.h"

namespace tavu {

struct adapt_options {
  text_charset charset = text_charset::utf8;
  // tf of a list word the dictionary lacks: a positive value is used as it
  // is; 0 or less takes the median tf of the dictionary's words of the
  // same number of characters (of the longest length it has, for longer).
  double new_tf = 0;
  float new_idf = 0;       // idf of an added word; 0: the median idf
  const char* new_attr = "@";
};

struct adapt_report {
  size_t kept = 0;     // entries of the dictionary kept
  size_t removed = 0;  // entries removed: shorter list words make them
  size_t added = 0;    // list words the dictionary lacked
  size_t ignored = 0;  // list words left out: ASCII only or invalid
};

// The adapted dictionary: the kept entries in their order, then the added
// words in the list's order. list holds the standard's words (repeats are
// fine).
std::vector<dict_word> adapt_dictionary(const std::vector<dict_word>& dict,
                                        const std::vector<std::string>& list,
                                        const adapt_options& options,
                                        adapt_report* report);

}  // namespace tavu

#endif  // TAVU_DICT_ADAPT_H_
