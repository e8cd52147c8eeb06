/* SPDX-License-Identifier: MIT */
// tools/dict_check.h: the tavu-dict commands that look at files users
// write by hand: check (the lines a rule file or text dictionary loses) and
// import (word lists of other formats as text dictionaries).
#ifndef TAVU_TOOLS_DICT_CHECK_H_
#define TAVU_TOOLS_DICT_CHECK_H_

// tavu-dict check [-c CHARSET] [--rules|--dict] FILE...: one line on
// standard output for each line of FILE that is passed over or read
// otherwise than it looks ("FILE:LINE: why: text"). Exit status 0 when
// every line reads as written, 1 when some does not, 2 on an error.
int cmd_check(int argc, char** argv);

// tavu-dict import --from jieba [-o OUT] IN: jieba's "word [freq] [tag]"
// lines as a text dictionary (jieba_dict.h has the mapping), to OUT or
// standard output; the lines left out are named on standard error.
int cmd_import(int argc, char** argv);

#endif  // TAVU_TOOLS_DICT_CHECK_H_
