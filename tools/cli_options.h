/* SPDX-License-Identifier: MIT */
// tools/cli_options.h: the options of the tavu command and their parser.
#ifndef TAVU_TOOLS_CLI_OPTIONS_H_
#define TAVU_TOOLS_CLI_OPTIONS_H_

#include <string>
#include <vector>

#include "text_charset.h"

namespace tavu_cli {

enum output_format { FORMAT_WORDS, FORMAT_TSV, FORMAT_JSON };
enum stat_kind { STAT_NONE, STAT_TOPS, STAT_WORDS, STAT_HAS };

struct options {
  std::vector<std::string> dicts;
  std::vector<std::string> user_dicts;  // -u: on top of the main ones
  bool dict_mem = false;
  bool dict_in_place = false;
  bool no_dict = false;
  bool have_rules = false;
  std::string rules;
  bool no_rules = false;
  std::string charset = "utf8";  // canonical: utf8, gbk or big5
  bool ignore = false;
  bool duality = false;
  int web = -1;  // --web 1, --no-web 0, neither: the rule file's
  bool new_words = false;
  bool pinyin = false;  // --pinyin: words written as their toneless pinyin
  // --search LIST, --query, --stop-words, --synonyms: the tokens of the
  // library's search filters (tavu_get_search_tokens), with positions.
  bool search = false;
  int search_options = 0;
  bool query = false;
  std::string stop_words;
  std::string synonyms;
  int multi = 0;
  output_format format = FORMAT_WORDS;
  stat_kind stat = STAT_NONE;
  int tops = 0;
  bool have_filter = false;
  std::string filter;  // --filter, or the argument of --words / --has
  bool quiet = false;
  int jobs = 0;  // -j: worker threads; 0: the number of cores
  std::vector<std::string> inputs;  // "-" is standard input
};

enum parse_result { PARSE_RUN, PARSE_HELP, PARSE_VERSION, PARSE_ERROR };

// The command's --help text, up to the list of data places tavu.cc adds.
std::string usage();

// The charset of the options as text_charset names it.
text_charset charset_of(const options& opts);

// Parses a whole decimal or 0x-hexadecimal number without sign into *out.
bool parse_count(const char* s, long* out);

// Reads the command line into *opts; complains of what it cannot read.
parse_result parse_args(int argc, char** argv, options* opts);

}  // namespace tavu_cli

#endif  // TAVU_TOOLS_CLI_OPTIONS_H_
