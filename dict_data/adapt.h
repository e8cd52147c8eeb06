/* SPDX-License-Identifier: MIT */
// dict_data/adapt.h: fitting a dictionary to a word standard given as a word
// list. Entries the list lacks that two or more shorter list words make up
// are removed (the standard splits them), unless only single characters
// make them up and those characters hold together (the list says nothing
// about such a word: names and terms the standard's corpus never used);
// the list's words are added; single characters are always kept.
#ifndef TAVU_DICT_DATA_ADAPT_H_
#define TAVU_DICT_DATA_ADAPT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "dict_data/word_list.h"

namespace tavu {

struct adapt_options {
  text_charset charset = text_charset::utf8;
  // tf of a list word the dictionary lacks: a positive value is used as it
  // is; 0 or less takes the median tf of the dictionary's words of the
  // same number of characters (of the longest length it has, for longer).
  // The default 1 (about 500 in 60 million words) lets a word of the
  // standard win over the parts the dictionary has for it.
  double new_tf = 1;
  // An entry the list lacks that no list word of two or more characters
  // lies in, only its single characters, is kept when its cohesion is at
  // least this: ln(count(w) * N^(n-1) / (count(c1) ... count(cn))) / (n-1)
  // for its n characters, counts read back from tf and N their sum over
  // the dictionary (a character with no entry of its own: kept). A
  // pointwise mutual information of 6 is a pair seen 400 times as often as
  // its characters' frequencies predict. 0 or less: never kept.
  double min_cohesion = 6;
  float new_idf = 0;       // idf of an added word; 0: the median idf
  const char* new_attr = "@";
  // The word standard writes a number apart from its classifier or unit
  // (一 个, 三 天, 3 日): entries tagged m, mq or t that are numerals (digits,
  // 一 ... 十, 百, 千, 万, 亿, 两, 几, 半) followed by one or two characters
  // that are an entry of their own are removed, unless the list has them.
  bool split_numbers = false;
};

struct adapt_report {
  size_t kept = 0;     // entries of the dictionary kept
  size_t removed = 0;  // entries removed: shorter list words make them
  size_t numbers = 0;  // entries removed: a number and its classifier
  size_t bound = 0;    // kept (counted in kept too): single characters
                       // make them up but hold together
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

#endif  // TAVU_DICT_DATA_ADAPT_H_
