// SPDX-License-Identifier: MIT
// tools/tavu_dict.cc: the dictionary tool. It builds XDB dictionaries from
// text word lists or other XDB files, writes them back as text, looks words
// up and describes files; the library does the work (store/xdb_build.h for
// builds), the tool parses arguments and reports.
//
//   build [-c CHARSET] IN.txt OUT.xdb   balanced XDB from a word list (or
//                                       from an XDB file)
//   dump IN.xdb                         the words as text, sorted by bytes
//   lookup [-c CHARSET] [-d DICT]... [DICT] WORD...
//                                       each word in each dictionary
//   info IN.xdb                         version line, size and counts
//   image [-o OUT] IN.xdb               the in-memory image beside IN.xdb
//
//   train [OPTION]... CORPUS...         a dictionary from segmented text
//   adapt --words LIST [OPTION]... DICT  DICT fitted to a word standard
//   discover [OPTION]... TEXT...        new-word candidates from raw text
//
// Exit status: 0 done, 1 lookup found some word in no dictionary, 2 any
// error (one line on standard error naming the file and the reason).
#include <cstring>
#include <cstdio>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "dict_check.h"
#include "dict_cmd.h"
#include "tavu_ext.h"
#include "tool_util.h"

const char kToolName[] = "tavu-dict";

namespace tavu_dict_cli {

const char kUsage[] =
    "Usage: tavu-dict COMMAND [ARGUMENT]...\n"
    "Build, read and query tavu dictionaries.\n"
    "\n"
    "  build [-c CHARSET] IN.txt OUT.xdb\n"
    "      make a balanced XDB dictionary from the text word list IN.txt\n"
    "      (lines of: word tf idf attr) for texts in CHARSET (utf8, the\n"
    "      default, gbk or big5); OUT.xdb is replaced in one step. An XDB\n"
    "      dictionary as IN.txt is rebuilt balanced\n"
    "  dump IN.xdb\n"
    "      write the words of IN.xdb as a text word list, sorted by bytes\n"
    "  lookup [-c CHARSET] [-d DICT]... [DICT] WORD...\n"
    "      show tf, idf, flags and attribute of each WORD in each dictionary\n"
    "      (XDB, or a text word list when the name ends in .txt), the last\n"
    "      given first, and what the whole stack answers; exit status 1\n"
    "      when some WORD is no word of the stack\n"
    "  info IN.xdb\n"
    "      show the version line, file size, and the numbers of words and\n"
    "      of prefix entries (strings that only begin longer words)\n"
    "  image [-o OUT] IN.xdb\n"
    "      write the in-memory image of IN.xdb beside it (IN.xdb.img, or\n"
    "      OUT): loads of IN.xdb into memory map it instead of building\n"
    "      their own in the cache directory, while IN.xdb keeps its size\n"
    "      and content; for packages and read-only systems\n"
    "  train [-c CHARSET] [--base DICT] [--documents line|blank|file]\n"
    "        [--min-count N] [--min-splits N] [--max-entries N] [-q]\n"
    "        [-o OUT] CORPUS...\n"
    "      make a dictionary from segmented text (words separated by\n"
    "      blanks, each perhaps written word/tag; - is standard input).\n"
    "      A word's count, scaled to a corpus of 60 million words, gives\n"
    "      tf = 0.005 * count^0.85 as in the default dictionaries; idf is\n"
    "      ln(documents / documents holding the word), a document being a\n"
    "      line (the default), a stretch between blank lines, or a file;\n"
    "      attr is the word's most frequent tag, else the base's, else @.\n"
    "      --base DICT merges with a dictionary: corpus counts are scaled\n"
    "      to the size of DICT and win for the words they have, the other\n"
    "      words keep their entries, except those the corpus writes as\n"
    "      two or more neighbouring words at least --min-splits times (1)\n"
    "      and more often than as one (0 keeps them all): the corpus's\n"
    "      standard splits them. Words counted fewer than --min-count\n"
    "      times (1) are left out. The count table holds at most\n"
    "      --max-entries words (2000000): when full, the rarer half is\n"
    "      dropped, and the summary says by how much counts may be short.\n"
    "      OUT ending in .xdb is an XDB file, anything else a text word\n"
    "      list; without -o the list goes to standard output\n"
    "  adapt [-c CHARSET] --words LIST [--new-tf TF|median]\n"
    "        [--min-cohesion X] [--split-numbers] [-q] [-o OUT] DICT\n"
    "  adapt [-c CHARSET] --split-numbers [-q] [-o OUT] DICT\n"
    "      fit DICT (XDB, or a text word list ending in .txt) to the word\n"
    "      standard of LIST (the first field of each line): entries LIST\n"
    "      lacks that two or more shorter LIST words spell are removed,\n"
    "      except those no LIST word of two or more characters lies in\n"
    "      whose characters hold together: cohesion, the mutual\n"
    "      information of the characters per joint from DICT's tf, of at\n"
    "      least X (6; 0 removes them all); single characters are kept,\n"
    "      and LIST's words are added: with DICT's values where it has\n"
    "      them, otherwise with tf TF (1), or median: the median tf of\n"
    "      DICT's words of as many characters; DICT's median idf and\n"
    "      attr @. --split-numbers also removes the entries of a number\n"
    "      and its classifier or unit (tagged m, mq or t: numerals, then\n"
    "      one or two characters that are an entry: 一个, 三天, 3日), for\n"
    "      word standards that write them apart; LIST may then be left\n"
    "      out. OUT as for train\n"
    "  check [-c CHARSET] [--rules|--dict] FILE...\n"
    "      list each line of a rule file (.ini, or a file with a [header])\n"
    "      or text word list that is passed over or read otherwise than\n"
    "      written, and why, as FILE:LINE: why: text; exit status 1 when\n"
    "      there is one\n"
    "  import --from jieba [-o OUT] IN\n"
    "      convert jieba's dictionary lines (word [freq] [tag], UTF-8) to a\n"
    "      text word list: tf = 0.005 * max(freq, 1)^0.85 as in the default\n"
    "      dictionaries (no freq: 100000), idf 11.9548 (the median of\n"
    "      jieba's idf table), attr the tag's first two bytes; the mapping\n"
    "      of tavu.load_userdict. Lines the text format cannot hold (a word\n"
    "      with a blank, or starting with ; or #) are named on standard\n"
    "      error and left out. Without -o the list goes to standard output\n"
    "  discover [-c CHARSET] [-d DICT]... [--top N] [--min-count N]\n"
    "           [--max-chars N] [--min-cohesion X] [--min-entropy X]\n"
    "           [--max-entries N] [--explain] [-q] [-o OUT] TEXT...\n"
    "      new-word candidates from raw text, best first, as text\n"
    "      dictionary lines (word tf idf nz count): strings of 2 to N\n"
    "      (6) Chinese characters seen at least --min-count (2) times\n"
    "      whose weakest split has a mutual information of at least X\n"
    "      (1.0) and whose left and right neighbours have an entropy of\n"
    "      at least X (0.6 nats), ranked by sqrt(count) * cohesion^2 *\n"
    "      the lesser entropy; words of the DICTs are left out. tf maps\n"
    "      the count as train does (the text counted as characters / 1.5\n"
    "      words). --explain adds cohesion, entropies and score. The\n"
    "      count table holds at most --max-entries strings (4000000),\n"
    "      dropping the rarer half when full. OUT as for train\n"
    "\n"
    "  --help, --version\n"
    "\n"
    "Every command takes --help (its usage and options). Options and\n"
    "operands come in any order; --NAME=VALUE is --NAME VALUE, short\n"
    "options without a value go together (-qc gbk), and -- ends the\n"
    "options.\n";

}  // namespace tavu_dict_cli

using namespace tavu_dict_cli;

int main(int argc, char** argv) {
#ifdef _WIN32
  // Words are bytes: no line-end translation.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  exit_on_out_of_memory();
  setup_signals();
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitError;
  }
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cmd == "--version") {
    std::printf("tavu-dict %s\n", tavu_version());
    return 0;
  }
  // Each command reads its own arguments, --help among them.
  const struct {
    const char* name;
    int (*run)(int, char**);
  } kCommands[] = {{"build", &cmd_build},   {"dump", &cmd_dump},
                   {"lookup", &cmd_lookup}, {"info", &cmd_info},
                   {"image", &cmd_image},   {"train", &cmd_train},
                   {"adapt", &cmd_adapt},   {"check", &cmd_check},
                   {"import", &cmd_import}, {"discover", &cmd_discover}};
  for (const auto& c : kCommands) {
    if (cmd == c.name) return c.run(argc - 2, argv + 2);
  }
  complain("unknown command '%s' (see tavu-dict --help)", cmd.c_str());
  return kExitError;
}
