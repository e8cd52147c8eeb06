// SPDX-License-Identifier: MIT
// tools/cli_options.cc: the options of the tavu command: the table (read by
// option_table.h, which makes the help text from it) and what each option
// sets.
#include "cli_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "option_table.h"
#include "tavu.h"
#include "tavu_ext.h"
#include "tool_util.h"

namespace tavu_cli {
namespace {

// At most this many worker threads (-j).
constexpr int kMaxJobs = 1024;

// Each id ties a row of kOptions to one case in the chain apply_option, apply_text_option,
// apply_output_option. The heading rows of the table carry 0 as well, which is the value of
// OPT_DICT, so the id alone does not tell a heading from --dict; the null name does.
enum option_id {
  OPT_DICT,
  OPT_USER_DICT,
  OPT_DICT_MEM,
  OPT_DICT_IN_PLACE,
  OPT_RULES,
  OPT_NO_DICT,
  OPT_NO_RULES,
  OPT_CHARSET,
  OPT_IGNORE,
  OPT_DUALITY,
  OPT_WEB,
  OPT_NO_WEB,
  OPT_NEW_WORDS,
  OPT_PINYIN,
  OPT_SEARCH,
  OPT_QUERY,
  OPT_STOP_WORDS,
  OPT_SYNONYMS,
  OPT_MULTI,
  OPT_FORMAT,
  OPT_TOPS,
  OPT_FILTER,
  OPT_WORDS,
  OPT_HAS,
  OPT_QUIET,
  OPT_JOBS
};

// The fields of a row are the long name, the short letter or 0, the name of the argument or null,
// the help text and the id. A row needs an argument name when its case reads value, and a case
// that ignores value has null there.
const option_spec kOptions[] = {
    {nullptr, 0, nullptr, "Dictionaries and rules:\n", 0},
    {"dict", 'd', "PATH",
     "use the dictionary PATH instead of the default\n"
     "one; repeatable, the last given is asked first;\n"
     "PATH ending in .txt is a text word list (word tf\n"
     "idf attr), anything else an XDB file. -d\n"
     "replaces the default dictionary: the text to be\n"
     "segmented given as -d by mistake leaves a\n"
     "dictionary of its lines and cuts the text into\n"
     "single characters",
     OPT_DICT},
    {"user-dict", 'u', "PATH",
     "add the dictionary PATH on top of the default one\n"
     "(or of those of -d); repeatable, asked before\n"
     "them, the last given first. A jieba user\n"
     "dictionary (word freq tag) is converted first:\n"
     "tavu-dict import --from jieba -o OUT.txt IN",
     OPT_USER_DICT},
    {"dict-mem", 0, nullptr,
     "load XDB dictionaries into memory: mapped from\n"
     "their image when there is one, else loaded\n"
     "whole (a private copy) and the image written",
     OPT_DICT_MEM},
    {"dict-in-place", 0, nullptr,
     "search XDB dictionaries in the file: no start-up\n"
     "cost and no cache file, about a third of the\n"
     "speed. Without either, each dictionary is mapped\n"
     "from its image in the private cache directory,\n"
     "shared by every process (the first run writes\n"
     "it); where none can be written, searched in place",
     OPT_DICT_IN_PLACE},
    {"rules", 'r', "PATH",
     "use the rule file PATH instead of the default one\n"
     "(a file that holds no rule is an error)",
     OPT_RULES},
    {"no-dict", 0, nullptr, "no default dictionary when -d is not given",
     OPT_NO_DICT},
    {"no-rules", 0, nullptr, "no default rules when -r is not given",
     OPT_NO_RULES},
    {"charset", 'c', "NAME",
     "utf8 (default), gbk or big5; an input whose start\n"
     "reads as another charset gets one warning",
     OPT_CHARSET},
    {nullptr, 0, nullptr, "Segmentation:\n", 0},
    {"ignore", 'I', nullptr, "drop punctuation", OPT_IGNORE},
    {"duality", 'D', nullptr, "pair neighbouring lone characters", OPT_DUALITY},
    {"web", 0, nullptr,
     "keep URLs, e-mail addresses, @mentions, #tags,\n"
     "times, numbers, versions, letter-digit words,\n"
     "runs of one mark and emoji whole, whatever the\n"
     "rule file says (the default rules do)",
     OPT_WEB},
    {"no-web", 0, nullptr, "do not, whatever the rule file says", OPT_NO_WEB},
    {"new-words", 0, nullptr,
     "join lone characters that look like a word\n"
     "(brands, names, slang) and numbers with their\n"
     "classifiers into new words (\"nw\", \"mq\")",
     OPT_NEW_WORDS},
    {"search", 0, "LIST",
     "the tokens for a search index: after the\n"
     "library's search filters, a comma list of\n"
     "parts, chars, query_units, fold, pinyin,\n"
     "initials (or all, none); tsv and json add each\n"
     "token's position (tokens of one position are\n"
     "alternatives)",
     OPT_SEARCH},
    {"query", 0, nullptr, "the tokens for a query instead (with --search)",
     OPT_QUERY},
    {"stop-words", 0, "FILE", "leave out the words of FILE (one a line)",
     OPT_STOP_WORDS},
    {"synonyms", 0, "FILE",
     "add the words of each word's group (a group a\n"
     "line, words separated by commas)",
     OPT_SYNONYMS},
    {"pinyin", 0, nullptr,
     "write each word as its toneless pinyin, the\n"
     "syllables of a word joined (北京 beijing),\n"
     "other words as they are (UTF-8, words format)",
     OPT_PINYIN},
    {"multi", 'M', "LIST",
     "also return parts of long words: a comma list of\n"
     "short, pairs, main, all, or a number (0x1000\n"
     "short, 0x2000 pairs, 0x4000 main, 0x8000 all)",
     OPT_MULTI},
    {nullptr, 0, nullptr, "Output:\n", 0},
    {"format", 'f', "FORMAT",
     "words (default): the words of each input line on\n"
     "one output line, separated by single spaces;\n"
     "tsv: one token a line: offset, length, idf (%g),\n"
     "attribute, text (in the input's charset), with\n"
     "tab, LF, CR and backslash written as \\t \\n \\r\n"
     "\\\\ (single-byte characters only: the second\n"
     "byte of a gbk or big5 character is kept as is);\n"
     "json: one object a line with the keys offset,\n"
     "length, idf, attr, text; the text is UTF-8: gbk\n"
     "and big5 text is converted (big5 as Big5-HKSCS\n"
     "where the system has it), and a byte that is no\n"
     "character of the charset is written as \\u00XX\n"
     "Offsets and lengths count bytes of the input as\n"
     "read (not of the converted text), from the start\n"
     "of each input. A UTF-8 byte-order mark that\n"
     "starts an input is skipped (and counted).",
     OPT_FORMAT},
    {"quiet", 0, nullptr, "no progress bar", OPT_QUIET},
    {"jobs", 'j', "N",
     "segment with N threads (default: one a core);\n"
     "the input is cut into blocks at line breaks and\n"
     "the output is the same as with -j 1, in input\n"
     "order. The statistics and -D run in one thread",
     OPT_JOBS},
    {nullptr, 0, nullptr,
     "Statistics over each input as a whole (one word a line: word, "
     "summed\nweight, occurrences, attribute; with -f json one object a "
     "line):\n",
     0},
    {"tops", 0, "N", "the N words of greatest weight (0: all)", OPT_TOPS},
    {"filter", 0, "F",
     "with --tops: only attributes in F (\"n,v\";\n"
     "\"~un\" for all but un)",
     OPT_FILTER},
    {"words", 0, "F", "every distinct word whose attribute passes F",
     OPT_WORDS},
    {"has", 0, "F",
     "exit status 0 when some word passes F, else 1;\n"
     "with several inputs, the names of those that do",
     OPT_HAS},
    {nullptr, 0, nullptr, "", 0},
    {"help", 0, nullptr, "show this help and exit", OPTION_HELP},
    {"version", 0, nullptr, "show the version and exit", OPTION_VERSION},
};

// The charset's canonical name, or null when the library does not know it.
const char* canonical_charset(const char* name) {
  struct known {
    const char* name;
    const char* canonical;
  };
// The list macro calls the macro it is handed once for each pair, so every pair becomes one row of
// kKnown and a name added to that list is known here without a change.
#define TAVU_CHARSET_ENTRY(name, canonical) {name, canonical},
  static const known kKnown[] = {TAVU_CHARSET_NAMES(TAVU_CHARSET_ENTRY)};
#undef TAVU_CHARSET_ENTRY
  // Case is ignored for ASCII letters, so GBK and gbk find the same row. Callers store the
  // canonical spelling, because charset_of and options_combine compare it exactly.
  for (const known& k : kKnown) {
    if (equal_ascii_nocase(name, k.name)) return k.canonical;
  }
  return nullptr;
}

// -M: "short,pairs,main,all" in any combination, or a number whose bits
// lie within SPLIT_MASK.
bool parse_multi(const char* s, int* out) {
  long v = 0;
  // A leading digit picks the number form. None of the four names starts with a digit, so the two
  // forms cannot be confused.
  if (*s >= '0' && *s <= '9') {
    // Any bit outside the mask refuses the whole number instead of being dropped: 0x3000 gives
    // short and pairs, while 12 has only low bits and fails. A plain 0 passes and asks for no
    // parts.
    if (!parse_count(s, &v) || (v & ~static_cast<long>(SPLIT_MASK)) != 0)
      return false;
    *out = static_cast<int>(v);
    return true;
  }
  int mode = 0;
  std::string list(s);
  size_t start = 0;
  // For "short,main" the first pass finds the comma at 5, takes "short" and moves start to 6; the
  // second finds no comma, takes "main" and leaves the loop. Repeated names do no harm, as their
  // bits are or-ed in.
  for (;;) {
    size_t comma = list.find(',', start);
    // After a trailing comma start equals the length of the list, which substr allows: it gives an
    // empty item. That matches no name, so "short," is refused, and so is an empty list.
    std::string item = list.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item == "short") {
      mode |= SPLIT_SHORT;
    } else if (item == "pairs") {
      mode |= SPLIT_PAIRS;
    } else if (item == "main") {
      mode |= SPLIT_MAIN_CHARS;
    } else if (item == "all") {
      mode |= SPLIT_ALL_CHARS;
    } else {
      // *out is still untouched here, so a bad list leaves the earlier mode in place. The
      // complaint is left to the caller, which has the whole value to show.
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *out = mode;
  return true;
}

// --search: a comma list of the option names, or "all" or "none", into
// *out; false (reported) on a name it does not know.
bool parse_search_list(const char* value, int* out) {
  // The value for "all" is written out and not made from the rows above it, so a new row does not
  // widen it by itself. "none" adds no bits but clears none either: "none,fold" means the same as
  // "fold".
  static const struct {
    const char* name;
    int bit;
  } kNames[] = {{"parts", TAVU_SEARCH_PARTS},
                {"chars", TAVU_SEARCH_CHARS},
                {"query_units", TAVU_SEARCH_QUERY_UNITS},
                {"fold", TAVU_SEARCH_FOLD},
                {"pinyin", TAVU_SEARCH_PINYIN},
                {"initials", TAVU_SEARCH_INITIALS},
                {"all", 0x3f},
                {"none", 0}};
  std::string list(value);
  int bits = 0;
  size_t start = 0;
  // The bound includes the length itself, so an empty value still gets one pass and is reported as
  // an unknown, empty name instead of being taken as no options.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string item = list.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    bool known = false;
    for (const auto& n : kNames) {
      if (item == n.name) {
        bits |= n.bit;
        known = true;
      }
    }
    // Reported here, where the single bad item is known. apply_text_option therefore returns false
    // without a message of its own, unlike its case for --multi.
    if (!known) {
      complain(
          "unknown search option '%s' (use parts, chars, "
          "query_units, fold, pinyin, initials, all or none)",
          item.c_str());
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *out = bits;
  return true;
}

// The options of output and statistics, and -j.
bool apply_output_option(const option_spec& o, const char* value,
                         options* opts) {
  switch (o.id) {
    case OPT_FORMAT:
      if (std::strcmp(value, "words") == 0) {
        opts->format = FORMAT_WORDS;
      } else if (std::strcmp(value, "tsv") == 0) {
        opts->format = FORMAT_TSV;
      } else if (std::strcmp(value, "json") == 0) {
        opts->format = FORMAT_JSON;
      } else {
        complain("unknown format '%s' (use words, tsv or json)", value);
        return false;
      }
      break;
    case OPT_TOPS: {
      long n = 0;
      // parse_count lets nothing above INT_MAX through, so the cast to int below loses nothing.
      if (!parse_count(value, &n)) {
        complain("invalid --tops '%s' (want a count, 0 for all)", value);
        return false;
      }
      // Only a different statistic clashes, whichever came first. Giving --tops twice is accepted
      // and the later count replaces the earlier one.
      if (opts->stat != STAT_NONE && opts->stat != STAT_TOPS) {
        complain("--tops, --words and --has cannot be combined");
        return false;
      }
      opts->stat = STAT_TOPS;
      opts->tops = static_cast<int>(n);
      break;
    }
    // The three options share opts->filter. --words and --has also choose the statistic, while
    // --filter only marks that it was given, so that options_combine can later ask for --tops.
    case OPT_FILTER:
    case OPT_WORDS:
    case OPT_HAS: {
      // A repeated --words or --has replaces the filter of the one before, but a second --filter
      // is an error.
      if (o.id != OPT_FILTER) {
        stat_kind kind = o.id == OPT_WORDS ? STAT_WORDS : STAT_HAS;
        if (opts->stat != STAT_NONE && opts->stat != kind) {
          complain("--tops, --words and --has cannot be combined");
          return false;
        }
        opts->stat = kind;
      } else if (opts->have_filter) {
        complain("--filter given twice");
        return false;
      }
      if (o.id == OPT_FILTER) opts->have_filter = true;
      opts->filter = value;
      break;
    }
    case OPT_QUIET:
      opts->quiet = true;
      break;
    case OPT_JOBS: {
      long n = 0;
      // 0 is refused because opts->jobs uses it for "not given", which means one thread a core.
      if (!parse_count(value, &n) || n < 1 || n > kMaxJobs) {
        complain("invalid -j '%s' (want a number of threads from 1 to %d)",
                 value, kMaxJobs);
        return false;
      }
      opts->jobs = static_cast<int>(n);
      break;
    }
    // The end of the chain: an id that none of the three functions has a case for is accepted here
    // without effect, so a new option needs a case in one of them.
    default:
      return true;
  }
  return true;
}

// The options of segmentation and search.
bool apply_text_option(const option_spec& o, const char* value, options* opts) {
  switch (o.id) {
    case OPT_IGNORE:
      opts->ignore = true;
      break;
    case OPT_DUALITY:
      opts->duality = true;
      break;
    case OPT_WEB:
    case OPT_NO_WEB:
      // web has three states: -1 until one of the pair is given, then 1 or 0. The test looks for
      // the opposite value, so --web after --no-web fails in either order, while the same option
      // twice passes.
      if (opts->web == (o.id == OPT_WEB ? 0 : 1)) {
        complain("--web and --no-web cannot be combined");
        return false;
      }
      opts->web = o.id == OPT_WEB ? 1 : 0;
      break;
    case OPT_NEW_WORDS:
      opts->new_words = true;
      break;
    case OPT_MULTI:
      if (!parse_multi(value, &opts->multi)) {
        complain(
            "invalid --multi '%s' (use short,pairs,main,all or a "
            "number within 0xff000)",
            value);
        return false;
      }
      break;
    case OPT_PINYIN:
      opts->pinyin = true;
      break;
    case OPT_SEARCH:
      // A second --search replaces the bits of the first; the lists are not merged. On a bad list
      // search_options keeps its old value.
      if (!parse_search_list(value, &opts->search_options)) return false;
      opts->search = true;
      break;
    // --query, --stop-words and --synonyms each turn search on by themselves, so they work without
    // --search, with search_options left at 0. options_combine then needs to test only the one
    // flag.
    case OPT_QUERY:
      opts->query = true;
      opts->search = true;
      break;
    case OPT_STOP_WORDS:
      opts->stop_words = value;
      opts->search = true;
      break;
    case OPT_SYNONYMS:
      opts->synonyms = value;
      opts->search = true;
      break;
    default:
      // Ids not handled here go on to the options of output and statistics, and their result is
      // passed back unchanged.
      return apply_output_option(o, value, opts);
  }
  return true;
}

// Applies one option and its value to *opts: false (reported) when the
// value is not one the option takes or the option clashes with another.
bool apply_option(const option_spec& o, const char* value, options* opts) {
  switch (o.id) {
    // The value is copied into a string and kept in the order of the command line, so whoever
    // reads the list can tell which dictionary came last.
    case OPT_DICT:
      opts->dicts.push_back(value);
      break;
    case OPT_USER_DICT:
      opts->user_dicts.push_back(value);
      break;
    // Each of the two dictionary modes switches the other off, so the last one given wins and both
    // flags are never set together. This differs from --web and --no-web, which refuse each other.
    case OPT_DICT_MEM:
      opts->dict_mem = true;
      opts->dict_in_place = false;
      break;
    case OPT_DICT_IN_PLACE:
      opts->dict_in_place = true;
      opts->dict_mem = false;
      break;
    case OPT_RULES:
      // A flag of its own records that -r was given, so even an empty PATH counts when
      // options_combine looks for a clash with --no-rules.
      opts->have_rules = true;
      opts->rules = value;
      break;
    // Only noted here. The clash with --dict is looked for once the whole command line is read, so
    // the order of the two does not matter.
    case OPT_NO_DICT:
      opts->no_dict = true;
      break;
    case OPT_NO_RULES:
      opts->no_rules = true;
      break;
    case OPT_CHARSET: {
      const char* cs = canonical_charset(value);
      if (cs == nullptr) {
        complain("unknown charset '%s' (use utf8, gbk or big5)", value);
        return false;
      }
      opts->charset = cs;
      break;
    }
    default:
      return apply_text_option(o, value, opts);
  }
  return true;
}

}  // namespace

// Expects the canonical name that apply_option stores. Any other spelling, such as "GBK", would
// fall through to UTF-8.
text_charset charset_of(const options& opts) {
  if (opts.charset == "gbk") return TEXT_GBK;
  if (opts.charset == "big5") return TEXT_BIG5;
  return TEXT_UTF8;
}

bool parse_count(const char* s, long* out) {
  // strtol would skip leading blanks and take a sign; asking for a digit first rules out both, and
  // the empty string too.
  if (*s < '0' || *s > '9') return false;
  // The base is chosen here and not left to strtol, whose base 0 would read a leading zero as
  // octal: "010" is ten, "0x10" is sixteen.
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a failure.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s, &end, base);
  // The whole string must be used up: "12k" stops at the k, and a bare "0x" stops at the x after
  // reading 0. The limit of INT_MAX lets callers cast the result to int. On failure *out is not
  // written.
  if (errno != 0 || end == s || *end != '\0' || v < 0 || v > INT_MAX)
    return false;
  *out = v;
  return true;
}

namespace {

// Whether the options given go together; false (reported) when not.
bool options_combine(const options& o) {
  // This also catches --filter beside --words or --has, where the later of the two has already
  // overwritten the shared filter.
  if (o.have_filter && o.stat != STAT_TOPS) {
    complain("--filter goes with --tops (--words and --has take their own)");
    return false;
  }
  // Only --dict clashes: --no-dict with --user-dict is allowed and leaves the user dictionaries
  // alone.
  if (o.no_dict && !o.dicts.empty()) {
    complain("--no-dict and --dict cannot be combined");
    return false;
  }
  if (o.no_rules && o.have_rules) {
    complain("--no-rules and --rules cannot be combined");
    return false;
  }
  if (o.new_words && o.duality) {
    // The library pairs lone characters under duality and joins none.
    complain(
        "--new-words and -D (--duality) cannot be combined: duality pairs "
        "lone characters its own way");
    return false;
  }
  if (o.search && (o.stat != STAT_NONE || o.pinyin)) {
    complain(
        "--search, --query, --stop-words and --synonyms do not go with "
        "statistics or --pinyin");
    return false;
  }
  // The values are tested, not whether the options were given, so -f words or a -c that resolves
  // to utf8 is accepted with --pinyin.
  if (o.pinyin && (o.format != FORMAT_WORDS || o.stat != STAT_NONE ||
                   o.charset != "utf8")) {
    complain(
        "--pinyin goes with the words format of UTF-8 text (no -f, "
        "-c or statistics)");
    return false;
  }
  return true;
}

// The option handler of the table: *ctx is the options.
bool apply(void* ctx, const option_spec& o, const char*, const char* value) {
  // The cast undoes the conversion to void* in parse_args, so the context handed to options_parse
  // there must stay a pointer to options; the compiler would not notice another type.
  return apply_option(o, value, static_cast<options*>(ctx));
}

// parse_args and usage both work from this one description, so the help lists the options that are
// parsed. The row count is computed, so a new row needs no other change here.
const option_command kCommand = {"tavu", nullptr, kOptions,
                                 sizeof kOptions / sizeof kOptions[0]};

}  // namespace

std::string usage() {
  return "Usage: tavu [OPTION]... [FILE]...\n"
         "Segment Chinese text into words. Reads each FILE, or standard "
         "input\n"
         "when there is none or FILE is -, and writes to standard output.\n" +
         options_help(kCommand) +
         "\n"
         "Without -d and -r the default dictionary and rules of the charset\n"
         "(dict-CHARSET.xdb, rules-CHARSET.ini) are taken from $TAVU_DATA "
         "when it\n"
         "is set, else from the first of these that holds them:\n";
}

parse_result parse_args(int argc, char** argv, options* opts) {
  std::vector<const char*> inputs;
  // The program's name is skipped. apply fills *opts one option at a time, so after an error *opts
  // may hold the options read before it.
  switch (options_parse(kCommand, argc - 1, argv + 1, &apply, opts, &inputs)) {
    case OPTIONS_HELP:
      return PARSE_HELP;
    case OPTIONS_VERSION:
      return PARSE_VERSION;
    case OPTIONS_ERROR:
      return PARSE_ERROR;
    case OPTIONS_RUN:
      break;
  }
  // Runs after the last option, since a pair such as --filter and --tops may come in either order.
  // Help and version have returned by now, so a clash does not stop them.
  if (!options_combine(*opts)) return PARSE_ERROR;
  opts->inputs.assign(inputs.begin(), inputs.end());
  // On PARSE_RUN the list therefore has at least one entry, and no FILE means the same as a single
  // "-".
  if (opts->inputs.empty()) opts->inputs.push_back("-");
  return PARSE_RUN;
}

}  // namespace tavu_cli
