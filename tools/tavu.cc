// SPDX-License-Identifier: MIT
// tools/tavu.cc: the segmenting command. It reads files or standard input,
// hands the text to the library through the public interface only and
// writes what comes back: words, tab-separated tokens, JSON Lines, or the
// keyword statistics of each input.
//
// Inputs are segmented in chunks cut after a line break that the walk by
// the charset's widths lands on (text_chunk.h). No run of the segmenter
// crosses such a break, so the tokens of the chunks are the tokens of the
// whole text; memory stays bounded by the chunk buffer. Only a line longer
// than the buffer (kMaxChunkFactor chunks) is cut elsewhere: after its last
// blank, or failing that at a character boundary.
//
// Exit status: 0 done, 1 --has found no word, 2 any error (one line on
// standard error naming the file and the reason; "out of memory" when an
// allocation failed).
#include "tavu.h"
#include "tavu_ext.h"
#include "jieba_dict.h"
#include "text_charset.h"
#include "text_chunk.h"
#include "tool_util.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <pthread.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef TAVU_DATA_RELATIVE
#define TAVU_DATA_RELATIVE "../share/tavu"
#endif

const char kToolName[] = "tavu";

namespace {

constexpr int kExitNotFound = 1;
constexpr int kExitError = 2;

constexpr size_t kDefaultChunk = 1 << 20;
// At most this many worker threads (-j).
constexpr int kMaxJobs = 1024;
// A line without a break may grow the buffer to this many chunks.
constexpr size_t kMaxChunkFactor = 16;
// Inputs bigger than this show a progress bar on a terminal.
constexpr long long kProgressMinBytes = 8LL << 20;

const char kUsage[] =
    "Usage: tavu [OPTION]... [FILE]...\n"
    "Segment Chinese text into words. Reads each FILE, or standard input\n"
    "when there is none or FILE is -, and writes to standard output.\n"
    "\n"
    "Dictionaries and rules:\n"
    "  -d, --dict PATH      use the dictionary PATH instead of the default\n"
    "                       one; repeatable, the last given is asked first;\n"
    "                       PATH ending in .txt is a text word list (word tf\n"
    "                       idf attr), anything else an XDB file. -d\n"
    "                       replaces the default dictionary: the text to be\n"
    "                       segmented given as -d by mistake leaves a\n"
    "                       dictionary of its lines and cuts the text into\n"
    "                       single characters\n"
    "  -u, --user-dict PATH add the dictionary PATH on top of the default one\n"
    "                       (or of those of -d); repeatable, asked before\n"
    "                       them, the last given first. A jieba user\n"
    "                       dictionary (word freq tag) is converted first:\n"
    "                       tavu-dict import --from jieba -o OUT.txt IN\n"
    "      --dict-mem       load XDB dictionaries into memory: mapped from\n"
    "                       their image when there is one, else loaded\n"
    "                       whole (a private copy) and the image written\n"
    "      --dict-in-place  search XDB dictionaries in the file: no start-up\n"
    "                       cost and no cache file, about a third of the\n"
    "                       speed. Without either, each dictionary is mapped\n"
    "                       from its image in the private cache directory,\n"
    "                       shared by every process (the first run writes\n"
    "                       it); where none can be written, searched in place\n"
    "  -r, --rules PATH     use the rule file PATH instead of the default one\n"
    "                       (a file that holds no rule is an error)\n"
    "      --no-dict        no default dictionary when -d is not given\n"
    "      --no-rules       no default rules when -r is not given\n"
    "  -c, --charset NAME   utf8 (default), gbk or big5; an input whose start\n"
    "                       reads as another charset gets one warning\n"
    "\n"
    "Segmentation:\n"
    "  -I, --ignore         drop punctuation\n"
    "  -D, --duality        pair neighbouring lone characters\n"
    "      --web            keep URLs, e-mail addresses, @mentions, #tags,\n"
    "                       times, numbers, versions, letter-digit words,\n"
    "                       runs of one mark and emoji whole, whatever the\n"
    "                       rule file says (the default rules do)\n"
    "      --no-web         do not, whatever the rule file says\n"
    "      --new-words      join lone characters that look like a word\n"
    "                       (brands, names, slang) and numbers with their\n"
    "                       classifiers into new words (\"nw\", \"mq\")\n"
    "  -M, --multi LIST     also return parts of long words: a comma list of\n"
    "                       short, pairs, main, all, or a number (0x1000\n"
    "                       short, 0x2000 pairs, 0x4000 main, 0x8000 all)\n"
    "\n"
    "Output:\n"
    "  -f, --format FORMAT  words (default): the words of each input line on\n"
    "                       one output line, separated by single spaces;\n"
    "                       tsv: one token a line: offset, length, idf (%g),\n"
    "                       attribute, text (in the input's charset), with\n"
    "                       tab, LF, CR and backslash written as \\t \\n \\r\n"
    "                       \\\\ (single-byte characters only: the second\n"
    "                       byte of a gbk or big5 character is kept as is);\n"
    "                       json: one object a line with the keys offset,\n"
    "                       length, idf, attr, text; the text is UTF-8: gbk\n"
    "                       and big5 text is converted (big5 as Big5-HKSCS\n"
    "                       where the system has it), and a byte that is no\n"
    "                       character of the charset is written as \\u00XX\n"
    "                       Offsets and lengths count bytes of the input as\n"
    "                       read (not of the converted text), from the start\n"
    "                       of each input. A UTF-8 byte-order mark that\n"
    "                       starts an input is skipped (and counted).\n"
    "      --quiet          no progress bar\n"
    "  -j, --jobs N         segment with N threads (default: one a core);\n"
    "                       the input is cut into blocks at line breaks and\n"
    "                       the output is the same as with -j 1, in input\n"
    "                       order. The statistics and -D run in one thread\n"
    "\n"
    "Statistics over each input as a whole (one word a line: word, summed\n"
    "weight, occurrences, attribute; with -f json one object a line):\n"
    "      --tops N         the N words of greatest weight (0: all)\n"
    "      --filter F       with --tops: only attributes in F (\"n,v\";\n"
    "                       \"~un\" for all but un)\n"
    "      --words F        every distinct word whose attribute passes F\n"
    "      --has F          exit status 0 when some word passes F, else 1;\n"
    "                       with several inputs, the names of those that do\n"
    "\n"
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Without -d and -r the default dictionary and rules of the charset\n"
    "(dict-CHARSET.xdb, rules-CHARSET.ini) are taken from $TAVU_DATA when it\n"
    "is set, else from the first of these that holds them:\n";

// ---------------------------------------------------------------------
// Options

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
  OPT_MULTI,
  OPT_FORMAT,
  OPT_TOPS,
  OPT_FILTER,
  OPT_WORDS,
  OPT_HAS,
  OPT_QUIET,
  OPT_JOBS,
  OPT_HELP,
  OPT_VERSION
};

struct option_spec {
  const char* long_name;
  char short_name;  // 0: none
  bool takes_value;
  option_id id;
};

const option_spec kOptions[] = {
    {"dict", 'd', true, OPT_DICT},        {"dict-mem", 0, false, OPT_DICT_MEM},
    {"dict-in-place", 0, false, OPT_DICT_IN_PLACE},
    {"rules", 'r', true, OPT_RULES},      {"no-dict", 0, false, OPT_NO_DICT},
    {"no-rules", 0, false, OPT_NO_RULES}, {"charset", 'c', true, OPT_CHARSET},
    {"ignore", 'I', false, OPT_IGNORE},   {"duality", 'D', false, OPT_DUALITY},
    {"multi", 'M', true, OPT_MULTI},      {"format", 'f', true, OPT_FORMAT},
    {"tops", 0, true, OPT_TOPS},          {"filter", 0, true, OPT_FILTER},
    {"words", 0, true, OPT_WORDS},        {"has", 0, true, OPT_HAS},
    {"quiet", 0, false, OPT_QUIET},       {"help", 0, false, OPT_HELP},
    {"version", 0, false, OPT_VERSION},
    {"user-dict", 'u', true, OPT_USER_DICT},
    {"web", 0, false, OPT_WEB},
    {"no-web", 0, false, OPT_NO_WEB},
    {"new-words", 0, false, OPT_NEW_WORDS},
    {"jobs", 'j', true, OPT_JOBS},
};

// The charset's canonical name, or null when the library does not know it.
const char* canonical_charset(const char* name) {
  struct known {
    const char* name;
    const char* canonical;
  };
#define TAVU_CHARSET_ENTRY(name, canonical) {name, canonical},
  static const known kKnown[] = {TAVU_CHARSET_NAMES(TAVU_CHARSET_ENTRY)};
#undef TAVU_CHARSET_ENTRY
  for (const known& k : kKnown) {
    if (equal_ascii_nocase(name, k.name)) return k.canonical;
  }
  return nullptr;
}

text_charset charset_of(const options& opts) {
  if (opts.charset == "gbk") return TEXT_GBK;
  if (opts.charset == "big5") return TEXT_BIG5;
  return TEXT_UTF8;
}

// Parses a whole decimal or 0x-hexadecimal number without sign into *out.
bool parse_count(const char* s, long* out) {
  if (*s < '0' || *s > '9') return false;
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s, &end, base);
  if (errno != 0 || end == s || *end != '\0' || v < 0 || v > INT_MAX)
    return false;
  *out = v;
  return true;
}

// -M: "short,pairs,main,all" in any combination, or a number whose bits
// lie within SPLIT_MASK.
bool parse_multi(const char* s, int* out) {
  long v = 0;
  if (*s >= '0' && *s <= '9') {
    if (!parse_count(s, &v) || (v & ~static_cast<long>(SPLIT_MASK)) != 0)
      return false;
    *out = static_cast<int>(v);
    return true;
  }
  int mode = 0;
  std::string list(s);
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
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
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *out = mode;
  return true;
}

enum parse_result { PARSE_RUN, PARSE_HELP, PARSE_VERSION, PARSE_ERROR };

bool apply_option(const option_spec& o, const char* value, options* opts) {
  switch (o.id) {
    case OPT_DICT:
      opts->dicts.push_back(value);
      break;
    case OPT_USER_DICT:
      opts->user_dicts.push_back(value);
      break;
    case OPT_DICT_MEM:
      opts->dict_mem = true;
      opts->dict_in_place = false;
      break;
    case OPT_DICT_IN_PLACE:
      opts->dict_in_place = true;
      opts->dict_mem = false;
      break;
    case OPT_RULES:
      opts->have_rules = true;
      opts->rules = value;
      break;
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
    case OPT_IGNORE:
      opts->ignore = true;
      break;
    case OPT_DUALITY:
      opts->duality = true;
      break;
    case OPT_WEB:
    case OPT_NO_WEB:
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
      if (!parse_count(value, &n)) {
        complain("invalid --tops '%s' (want a count, 0 for all)", value);
        return false;
      }
      if (opts->stat != STAT_NONE && opts->stat != STAT_TOPS) {
        complain("--tops, --words and --has cannot be combined");
        return false;
      }
      opts->stat = STAT_TOPS;
      opts->tops = static_cast<int>(n);
      break;
    }
    case OPT_FILTER:
    case OPT_WORDS:
    case OPT_HAS: {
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
      if (!parse_count(value, &n) || n < 1 || n > kMaxJobs) {
        complain("invalid -j '%s' (want a number of threads from 1 to %d)",
                 value, kMaxJobs);
        return false;
      }
      opts->jobs = static_cast<int>(n);
      break;
    }
    case OPT_HELP:
    case OPT_VERSION:
      break;
  }
  return true;
}

parse_result parse_args(int argc, char** argv, options* opts) {
  bool only_files = false;
  bool filter_for_tops = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (only_files || arg[0] != '-' || arg[1] == '\0') {
      opts->inputs.push_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      only_files = true;
      continue;
    }
    const option_spec* opt = nullptr;
    const char* value = nullptr;
    std::string shown;
    if (arg[1] == '-') {
      std::string name(arg + 2);
      size_t eq = name.find('=');
      if (eq != std::string::npos) name.resize(eq);
      for (const option_spec& o : kOptions) {
        if (name == o.long_name) opt = &o;
      }
      shown = "--" + name;
      if (opt == nullptr) {
        complain("unknown option '%s' (see tavu --help)", shown.c_str());
        return PARSE_ERROR;
      }
      if (eq != std::string::npos) {
        if (!opt->takes_value) {
          complain("option '%s' takes no value", shown.c_str());
          return PARSE_ERROR;
        }
        value = arg + 2 + eq + 1;
      }
    } else {
      // Short options; those without a value may be grouped (-ID), and one
      // that takes a value ends the group (-dPATH).
      for (const char* p = arg + 1; *p != '\0'; ++p) {
        const option_spec* s = nullptr;
        for (const option_spec& o : kOptions) {
          if (o.short_name != 0 && o.short_name == *p) s = &o;
        }
        shown = std::string("-") + *p;
        if (s == nullptr) {
          complain("unknown option '%s' (see tavu --help)", shown.c_str());
          return PARSE_ERROR;
        }
        if (s->takes_value) {
          opt = s;
          if (p[1] != '\0') value = p + 1;
          break;
        }
        if (!apply_option(*s, nullptr, opts)) return PARSE_ERROR;
      }
      if (opt == nullptr) continue;
    }
    if (opt->id == OPT_HELP) return PARSE_HELP;
    if (opt->id == OPT_VERSION) return PARSE_VERSION;
    if (opt->takes_value && value == nullptr) {
      if (i + 1 >= argc) {
        complain("option '%s' needs a value", shown.c_str());
        return PARSE_ERROR;
      }
      value = argv[++i];
    }
    if (!apply_option(*opt, value, opts)) return PARSE_ERROR;
    if (opt->id == OPT_FILTER) filter_for_tops = true;
  }

  if (filter_for_tops && opts->stat != STAT_TOPS) {
    complain("--filter goes with --tops (--words and --has take their own)");
    return PARSE_ERROR;
  }
  if (opts->no_dict && !opts->dicts.empty()) {
    complain("--no-dict and --dict cannot be combined");
    return PARSE_ERROR;
  }
  if (opts->no_rules && opts->have_rules) {
    complain("--no-rules and --rules cannot be combined");
    return PARSE_ERROR;
  }
  if (opts->inputs.empty()) opts->inputs.push_back("-");
  return PARSE_RUN;
}

// ---------------------------------------------------------------------
// Files

// The directory holding the running executable, or "" when unknown.
std::string executable_dir(const char* argv0) {
  std::string path;
#ifdef _WIN32
  (void)argv0;
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  if (n > 0 && n < sizeof buf) path.assign(buf, n);
#else
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    path.assign(buf, static_cast<size_t>(n));
  } else if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr) {
    char* real = realpath(argv0, nullptr);
    if (real != nullptr) {
      path = real;
      std::free(real);
    }
  }
#endif
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where the default data is looked for, in order: $TAVU_DATA alone when it
// is set, else beside the installed tool, else the build tree.
struct data_places {
  std::vector<std::string> dirs;
  bool from_env = false;
};

data_places find_data_places(const char* argv0) {
  data_places places;
  const char* env = std::getenv("TAVU_DATA");
  if (env != nullptr && *env != '\0') {
    places.dirs.push_back(env);
    places.from_env = true;
    return places;
  }
  std::string exe = executable_dir(argv0);
  if (!exe.empty()) places.dirs.push_back(exe + "/" TAVU_DATA_RELATIVE);
#ifdef TAVU_BUILD_DATA_DIR
  places.dirs.push_back(TAVU_BUILD_DATA_DIR);
#endif
  return places;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The default data file name in the first data directory holding it. From
// $TAVU_DATA the name is taken whether the file exists or not, so that the
// error names the file the user pointed at.
bool find_data_file(const data_places& places, const char* what,
                    const std::string& name, std::string* path) {
  if (places.from_env) {
    *path = places.dirs[0] + "/" + name;
    return true;
  }
  std::string looked;
  for (const std::string& d : places.dirs) {
    std::string p = d + "/" + name;
    if (is_regular_file(p)) {
      *path = p;
      return true;
    }
    if (!looked.empty()) looked += ", ";
    looked += d;
  }
  complain("no default %s '%s' in %s (set TAVU_DATA, or give %s)", what,
           name.c_str(), looked.empty() ? "any data directory" : looked.c_str(),
           std::strcmp(what, "dictionary") == 0 ? "-d PATH or --no-dict"
                                                : "-r PATH or --no-rules");
  return false;
}

// How the dictionaries are searched: DICT_IN_MEMORY, TAVU_DICT_MAPPED (the
// default) or 0 (in place).
int dict_mode_flags(const options& opts) {
  if (opts.dict_mem) return DICT_IN_MEMORY;
  return opts.dict_in_place ? 0 : TAVU_DICT_MAPPED;
}

bool load_dict(tavu_handle* h, const std::string& path, int mode_flags) {
  if (!check_readable("dictionary", path.c_str())) return false;
  const bool text = ends_with(path, ".txt");
  // A word list in jieba's "word freq tag" shape would be read as
  // "word tf idf attr": the tag as an idf of 0 and the attribute lost.
  text_dict_shape shape;
  if (text && text_dict_sniff(path.c_str(), &shape)) {
    if (shape.is_jieba) {
      complain("%s", text_dict_jieba_message(path.c_str(), shape).c_str());
      return false;
    }
    if (shape.has_bom) {
      complain("%s", text_dict_bom_message(path.c_str(), shape).c_str());
    }
  }
  int flags = text ? DICT_TEXT : 0;
  flags |= mode_flags;
  // The library reports a failed load as -1 alone; an allocation that
  // failed on the way leaves the C library's ENOMEM in errno.
  errno = 0;
  if (tavu_add_dict(h, path.c_str(), flags) != 0) {
    if (errno == ENOMEM) {
      complain("cannot load dictionary '%s': out of memory", path.c_str());
    } else if (text) {
      complain("cannot load dictionary '%s': cannot read the word list",
               path.c_str());
    } else {
      complain("cannot load dictionary '%s': not a valid XDB dictionary%s",
               path.c_str(), xdb_failure_hint(path.c_str()).c_str());
    }
    return false;
  }
  return true;
}

bool setup_handle(tavu_handle* h, const options& opts, const char* argv0) {
  // Dictionaries and rules are read with the widths current when they load.
  tavu_set_charset(h, opts.charset.c_str());
  const data_places places = find_data_places(argv0);

  std::vector<std::string> dicts = opts.dicts;
  if (dicts.empty() && !opts.no_dict) {
    std::string path;
    if (!find_data_file(places, "dictionary", "dict-" + opts.charset + ".xdb",
                        &path)) {
      return false;
    }
    dicts.push_back(path);
  }
  dicts.insert(dicts.end(), opts.user_dicts.begin(), opts.user_dicts.end());
  for (const std::string& d : dicts) {
    if (!load_dict(h, d, dict_mode_flags(opts))) return false;
  }

  std::string rules = opts.rules;
  if (!opts.have_rules && !opts.no_rules) {
    if (!find_data_file(places, "rule file", "rules-" + opts.charset + ".ini",
                        &rules)) {
      return false;
    }
  }
  if (!opts.no_rules) {
    if (!check_readable("rule file", rules.c_str())) return false;
    tavu_set_rule(h, rules.c_str());
    const long count = tavu_rule_count(h);
    if (count < 0) {
      complain("cannot read rule file '%s'", rules.c_str());
      return false;
    }
    if (count == 0) {
      complain(
          "rule file '%s' holds no rule: every line was passed over (see "
          "tavu-dict check %s)",
          rules.c_str(), rules.c_str());
      return false;
    }
  }

  if (opts.ignore) tavu_set_ignore(h, 1);
  if (opts.duality) tavu_set_duality(h, 1);
  if (opts.web >= 0) tavu_set_web(h, opts.web);
  if (opts.new_words) tavu_set_new_words(h, 1);
  if (opts.multi != 0) tavu_set_multi(h, opts.multi);
  return true;
}

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

int close_nothing(std::FILE*) { return 0; }

// An open input: standard input is not closed at the end.
struct input {
  std::string name;  // as shown in messages: the path, or "standard input"
  file_ptr file{nullptr, &std::fclose};
  long long size = -1;  // of a regular file, else -1
};

bool open_input(const std::string& arg, input* in) {
  if (arg == "-") {
    in->name = "standard input";
    in->file = file_ptr(stdin, &close_nothing);
  } else {
    in->name = arg;
    if (!check_input_readable("input", arg.c_str())) return false;
    in->file = file_ptr(std::fopen(arg.c_str(), "rb"), &std::fclose);
    if (in->file == nullptr) {
      complain("cannot open input '%s': %s", arg.c_str(), std::strerror(errno));
      return false;
    }
  }
  struct stat st;
  if (fstat(fileno(in->file.get()), &st) == 0 && S_ISREG(st.st_mode)) {
    in->size = static_cast<long long>(st.st_size);
  }
  return true;
}

bool read_failed(const input& in) {
  if (!std::ferror(in.file.get())) return false;
  if (in.name == "standard input") {
    complain("cannot read standard input: %s", std::strerror(errno));
  } else {
    complain("cannot read input '%s': %s", in.name.c_str(),
             std::strerror(errno));
  }
  return true;
}

// ---------------------------------------------------------------------
// Output

// Output is made in memory, a buffer a block, and written in large
// pieces: a call of the C library's formatted output per field costs more
// than the segmentation.
class out_buf {
 public:
  void append(const char* s, size_t n) {
    if (n == 0) return;  // bytes_ may have no storage yet
    if (n > bytes_.size() - len_) grow(n);
    std::memcpy(bytes_.data() + len_, s, n);
    len_ += n;
  }
  void push_back(char c) {
    if (len_ == bytes_.size()) grow(1);
    bytes_[len_++] = c;
  }
  const char* data() const { return bytes_.data(); }
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  void clear() { len_ = 0; }

 private:
  void grow(size_t n) {
    size_t want = bytes_.size() * 2;
    if (want < len_ + n) want = len_ + n;
    if (want < 4096) want = 4096;
    bytes_.resize(want);
  }

  std::vector<char> bytes_;  // size() is the room; len_ bytes are used
  size_t len_ = 0;
};

void put_bytes(out_buf* o, const char* s, size_t n) { o->append(s, n); }

void put_char(out_buf* o, char c) { o->push_back(c); }

void put_str(out_buf* o, const char* s) { o->append(s, std::strlen(s)); }

void put_int(out_buf* o, long long v) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233"
      "34353637383940414243444546474849505152535455565758596061626364656667"
      "6869707172737475767778798081828384858687888990919293949596979899";
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  const bool negative = v < 0;
  unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v)
                                  : static_cast<unsigned long long>(v);
  while (u >= 100) {
    const unsigned pair = static_cast<unsigned>(u % 100) * 2;
    u /= 100;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  }
  if (u >= 10) {
    const unsigned pair = static_cast<unsigned>(u) * 2;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  if (negative) *--p = '-';
  o->append(p, static_cast<size_t>(end - p));
}

// A float written as printf's %g writes it. A text has few distinct
// weights (the dictionary's), so the formatted ones are remembered in a
// small table keyed by the float's bits.
class float_text {
 public:
  void put(out_buf* o, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    slot& e = slots_[(bits * 2654435761u) >> (32 - kSlotBits)];
    if (!e.used || e.bits != bits) {
      e.len = static_cast<uint8_t>(
          std::snprintf(e.text, sizeof e.text, "%g", static_cast<double>(v)));
      e.bits = bits;
      e.used = true;
    }
    o->append(e.text, e.len);
  }

 private:
  // A text's words have thousands of distinct weights: 32,768 slots
  // (1 MB a writer) keep the formatting of most of them.
  static constexpr int kSlotBits = 15;
  struct slot {
    uint32_t bits = 0;
    bool used = false;
    uint8_t len = 0;
    char text[24];
  };
  std::vector<slot> slots_ = std::vector<slot>(size_t{1} << kSlotBits);
};

// Tab, line feed, carriage return and backslash are written as \t \n \r
// \\, so that every token is one line. Only single-byte characters are
// escaped: the second byte of a GBK or Big5 character may be 0x5C or
// another ASCII value and is copied with its first byte.
// The bytes put_tsv_text stops at: the four it escapes, and in the
// double-byte charsets every byte from 0x80, whose character goes out
// whole.
struct tsv_stops {
  bool utf8[256];
  bool dbcs[256];
};

constexpr tsv_stops make_tsv_stops() {
  tsv_stops t{};
  for (int b : {'\t', '\n', '\r', '\\'}) t.utf8[b] = t.dbcs[b] = true;
  for (int b = 0x80; b < 256; ++b) t.dbcs[b] = true;
  return t;
}

constexpr tsv_stops kTsvStops = make_tsv_stops();

void put_tsv_text(out_buf* o, const char* s, size_t n, text_charset cs) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  const bool* stop = cs == TEXT_UTF8 ? kTsvStops.utf8 : kTsvStops.dbcs;
  for (size_t i = 0; i < n;) {
    // Up to the next byte to escape, everything goes out whole.
    const size_t plain = i;
    for (;;) {
      while (i < n && !stop[u[i]]) ++i;
      if (i < n && u[i] >= 0x80) {
        i += text_char_len(cs, u + i, n - i);
        continue;
      }
      break;
    }
    if (i > n) i = n;
    if (i > plain) put_bytes(o, s + plain, i - plain);
    if (i == n) break;
    switch (s[i]) {
      case '\t':
        put_bytes(o, "\\t", 2);
        break;
      case '\n':
        put_bytes(o, "\\n", 2);
        break;
      case '\r':
        put_bytes(o, "\\r", 2);
        break;
      default:
        put_bytes(o, "\\\\", 2);
        break;
    }
    ++i;
  }
}

void put_json_byte_escape(out_buf* o, unsigned char b) {
  static const char kHex[] = "0123456789abcdef";
  const char e[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
  put_bytes(o, e, 6);
}

// A JSON string, which is UTF-8 whatever the input's charset. UTF-8 text
// passes through; GBK and Big5 characters are converted (to_utf8). A byte
// from 0x80 that is not part of a character of the charset (or that the
// platform cannot convert) becomes \u00XX, so the output is always valid
// UTF-8 and each such escape stands for one byte of the input.
void put_json_string(out_buf* o, const char* text, size_t n, text_charset cs,
                     text_to_utf8* to_utf8) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  std::string converted;
  put_char(o, '"');
  for (size_t i = 0; i < n;) {
    // A stretch that needs no escape and no conversion goes out whole.
    const size_t plain = i;
    while (i < n) {
      const unsigned char c = s[i];
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++i;
      } else if (c >= 0x80 && cs == TEXT_UTF8) {
        const size_t len = text_char_len(cs, s + i, n - i);
        if (len == 0) break;
        i += len;
      } else {
        break;
      }
    }
    if (i > plain) put_bytes(o, text + plain, i - plain);
    if (i == n) break;
    unsigned char b = s[i];
    if (b == '"' || b == '\\') {
      put_char(o, '\\');
      put_char(o, static_cast<char>(b));
      ++i;
      continue;
    }
    if (b < 0x20) {
      switch (b) {
        case '\n':
          put_bytes(o, "\\n", 2);
          break;
        case '\r':
          put_bytes(o, "\\r", 2);
          break;
        case '\t':
          put_bytes(o, "\\t", 2);
          break;
        case '\b':
          put_bytes(o, "\\b", 2);
          break;
        case '\f':
          put_bytes(o, "\\f", 2);
          break;
        default:
          put_json_byte_escape(o, b);
      }
      ++i;
      continue;
    }
    if (b < 0x80) {
      put_char(o, static_cast<char>(b));
      ++i;
      continue;
    }
    if (cs == TEXT_UTF8) {
      size_t len = text_char_len(cs, s + i, n - i);
      if (len == 0) {
        put_json_byte_escape(o, b);
        ++i;
      } else {
        put_bytes(o, text + i, len);
        i += len;
      }
      continue;
    }
    // The run of double-byte characters from here converts as a whole;
    // when that fails, each character alone, so that one bad character
    // costs only its own bytes.
    size_t end = i;
    while (end < n && s[end] >= 0x80 && text_char_len(cs, s + end, n - end) == 2)
      end += 2;
    if (end == i) {
      put_json_byte_escape(o, b);
      ++i;
      continue;
    }
    converted.clear();
    if (to_utf8 != nullptr && to_utf8->convert(text + i, end - i, &converted)) {
      put_bytes(o, converted.data(), converted.size());
      i = end;
      continue;
    }
    for (; i < end; i += 2) {
      converted.clear();
      if (to_utf8 != nullptr && to_utf8->convert(text + i, 2, &converted)) {
        put_bytes(o, converted.data(), converted.size());
      } else {
        put_json_byte_escape(o, s[i]);
        put_json_byte_escape(o, s[i + 1]);
      }
    }
  }
  put_char(o, '"');
}

// JSON has no infinities or NaN.
void put_json_number(out_buf* o, float v, float_text* numbers) {
  if (std::isfinite(v)) {
    numbers->put(o, v);
  } else {
    put_str(o, "null");
  }
}

// The attribute: at most two bytes, ended early by a zero.
std::string attr_text(const char* attr) {
  size_t n = 0;
  while (n < 2 && attr[n] != '\0') ++n;
  return std::string(attr, n);
}

// What the words format needs to join a block's output to the output
// before it. The words format keeps the input's lines, and a block that
// starts in the middle of a line (a line longer than a chunk) continues the
// output line of the block before it.
struct block_lines {
  bool lead_space = false;  // the first word comes before any line break:
                            // it takes a space when the line is open
  bool line_break = false;  // the block ends at least one output line
  bool open = false;        // its last output line has words and no end
};

// Writes the tokens of one block of an input into a buffer. The words
// format keeps the input's lines: the line breaks between tokens are
// counted in the text itself, so what the library returns for them (one
// "un" token per byte, two for CR LF) is not printed, and a line without
// words stays empty. Each block is written as if it started a line;
// output_joiner puts the blocks together.
class token_writer {
 public:
  token_writer(output_format format, text_charset cs)
      : format_(format),
        cs_(cs),
        to_utf8_(format == FORMAT_JSON && cs != TEXT_UTF8 ? new text_to_utf8(cs)
                                                         : nullptr) {}

  // Writes the tokens of one text that starts at byte base of the input.
  block_lines text(tavu_handle* h, const char* text, int len, long long base,
                   out_buf* out) {
    out_ = out;
    cursor_ = 0;
    lines_ = block_lines();
    any_word_ = false;
    tavu_send_text(h, text, len);
    while (tavu_token* list = tavu_get_result(h)) {
      for (const tavu_token* t = list; t != nullptr; t = t->next) {
        if (t->byte_pos < 0 || t->byte_len == 0 ||
            t->byte_pos > len - t->byte_len) {
          continue;
        }
        token(text, *t, base);
      }
      tavu_free_result(list);
    }
    if (format_ == FORMAT_WORDS) line_breaks(text, len);
    tavu_send_text(h, nullptr, 0);
    out_ = nullptr;
    return lines_;
  }

 private:
  void token(const char* text, const tavu_token& t, long long base) {
    const char* bytes = text + t.byte_pos;
    const size_t n = t.byte_len;
    switch (format_) {
      case FORMAT_WORDS:
        if (n == 1 && (bytes[0] == '\n' || bytes[0] == '\r')) return;
        line_breaks(text, t.byte_pos);
        if (!any_word_ && !lines_.line_break) lines_.lead_space = true;
        if (lines_.open) put_char(out_, ' ');
        put_bytes(out_, bytes, n);
        lines_.open = true;
        any_word_ = true;
        if (t.byte_pos + static_cast<int>(n) > cursor_) {
          cursor_ = t.byte_pos + static_cast<int>(n);
        }
        break;
      case FORMAT_TSV:
        put_int(out_, base + t.byte_pos);
        put_char(out_, '\t');
        put_int(out_, t.byte_len);
        put_char(out_, '\t');
        numbers_.put(out_, t.idf);
        put_char(out_, '\t');
        put_tsv_text(out_, t.attr, attr_len(t.attr), cs_);
        put_char(out_, '\t');
        put_tsv_text(out_, bytes, n, cs_);
        put_char(out_, '\n');
        break;
      case FORMAT_JSON:
        put_str(out_, "{\"offset\":");
        put_int(out_, base + t.byte_pos);
        put_str(out_, ",\"length\":");
        put_int(out_, t.byte_len);
        put_str(out_, ",\"idf\":");
        put_json_number(out_, t.idf, &numbers_);
        put_str(out_, ",\"attr\":");
        put_json_string(out_, t.attr, attr_len(t.attr), cs_, to_utf8_.get());
        put_str(out_, ",\"text\":");
        put_json_string(out_, bytes, n, cs_, to_utf8_.get());
        put_str(out_, "}\n");
        break;
    }
  }

  static size_t attr_len(const char* attr) {
    size_t n = 0;
    while (n < 2 && attr[n] != '\0') ++n;
    return n;
  }

  // Ends an output line for every line feed from the cursor up to end.
  void line_breaks(const char* text, int end) {
    for (int i = cursor_; i < end; ++i) {
      if (text[i] == '\n') {
        put_char(out_, '\n');
        lines_.open = false;
        lines_.line_break = true;
      }
    }
    if (end > cursor_) cursor_ = end;
  }

  output_format format_;
  text_charset cs_;
  std::unique_ptr<text_to_utf8> to_utf8_;  // JSON of GBK or Big5 text
  float_text numbers_;
  out_buf* out_ = nullptr;
  int cursor_ = 0;  // bytes of the current text already accounted for
  block_lines lines_;
  bool any_word_ = false;
};

// Writes the blocks' output in input order to standard output, joining
// the words format's lines across blocks as one pass would write them.
class output_joiner {
 public:
  explicit output_joiner(output_format format) : format_(format) {}

  // False when standard output failed (reported by the caller).
  bool put(const out_buf& bytes, const block_lines& lines) {
    if (format_ == FORMAT_WORDS) {
      if (open_ && lines.lead_space) std::fputc(' ', stdout);
      open_ = lines.open || (open_ && !lines.line_break);
    }
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return !std::ferror(stdout);
  }

  // Ends the input: its last line, when it has words but no line break.
  void finish() {
    if (open_) std::fputc('\n', stdout);
    open_ = false;
  }

 private:
  output_format format_;
  bool open_ = false;
};

// Progress of a big file on a terminal, on standard error.
class progress_bar {
 public:
  progress_bar(const input& in, bool quiet)
      : name_(in.name),
        total_(in.size),
        shown_(!quiet && in.size > kProgressMinBytes && isatty(2)) {}

  void update(long long done) {
    if (!shown_) return;
    int percent = static_cast<int>(done * 100 / total_);
    if (percent > 100) percent = 100;
    if (percent == last_) return;
    last_ = percent;
    char bar[41];
    int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = '\0';
    std::fprintf(stderr, "\rtavu: %s [%s] %3d%%", name_.c_str(), bar, percent);
    std::fflush(stderr);
  }

  // Clears the bar's line.
  void finish() {
    if (!shown_ || last_ < 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(name_.size()) + 54, "");
    std::fflush(stderr);
  }

 private:
  std::string name_;
  long long total_;
  bool shown_;
  int last_ = -1;
};

// The chunk size: TAVU_CHUNK_BYTES (for the tests), else 1 MB.
size_t chunk_size() {
  const char* env = std::getenv("TAVU_CHUNK_BYTES");
  long v = 0;
  if (env != nullptr && parse_count(env, &v) && v > 0 && v <= (64L << 20)) {
    return static_cast<size_t>(v);
  }
  return kDefaultChunk;
}

// What the run has told the user once and does not repeat.
struct run_notes {
  bool charset_warned = false;
};

// The bytes at the start of an input that the checks of start_of_input
// look at.
constexpr size_t kHeadBytes = 64 << 10;

const char kUtf8Bom[] = "\xef\xbb\xbf";

// The length of the UTF-8 byte-order mark at the start of an input read
// as UTF-8: it is no text, so it is skipped (offsets still count it).
size_t bom_length(const options& opts, const char* s, size_t n) {
  return opts.charset == "utf8" && n >= 3 && std::memcmp(s, kUtf8Bom, 3) == 0
             ? 3
             : 0;
}

// Warns, once a run, when the start of an input does not read as the
// chosen charset but does as another: text in the wrong charset is
// segmented into nonsense without any error.
void check_charset(const input& in, const options& opts, const char* s,
                   size_t n, run_notes* notes) {
  if (notes->charset_warned) return;
  const char* better = text_charset_better(charset_of(opts), s, n);
  if (better == nullptr) return;
  notes->charset_warned = true;
  const char* name = opts.charset == "utf8" ? "UTF-8"
                     : opts.charset == "gbk" ? "GBK"
                                             : "Big5";
  std::fprintf(stderr,
               "tavu: warning: %s does not read as %s text (try %s)\n",
               in.name == "standard input"
                   ? "standard input"
                   : ("input '" + in.name + "'").c_str(),
               name, better);
}

// One block of an input on its way from the reader to the output.
struct block {
  std::string text;
  long long base = 0;  // offset of text[0] in the input
  out_buf out;
  block_lines lines;
  bool taken = false;  // a worker is on it
  bool done = false;   // out and lines are made
};

// Blocks segmented by worker threads, each with a fork of the handle, and
// handed back in input order. At most `room` blocks are held at once
// (read, being segmented or waiting to be written), so memory stays
// bounded whatever the input's size.
class block_pipeline {
 public:
  block_pipeline(tavu_handle* h, const options& opts, int workers)
      : h_(h), opts_(opts), wanted_(workers), room_(workers + 2) {
    pthread_mutex_init(&mu_, nullptr);
    pthread_cond_init(&work_, nullptr);
    pthread_cond_init(&done_, nullptr);
  }
  block_pipeline(const block_pipeline&) = delete;
  block_pipeline& operator=(const block_pipeline&) = delete;

  ~block_pipeline() {
    pthread_mutex_lock(&mu_);
    closing_ = true;
    pthread_cond_broadcast(&work_);
    pthread_mutex_unlock(&mu_);
    for (pthread_t t : threads_) pthread_join(t, nullptr);
    for (tavu_handle* f : forks_) tavu_free(f);
    pthread_cond_destroy(&done_);
    pthread_cond_destroy(&work_);
    pthread_mutex_destroy(&mu_);
  }

  // Queues a block; first writes, in order, the blocks that are done
  // while the queue is full. False when standard output failed.
  bool add(std::unique_ptr<block> b, output_joiner* out,
           progress_bar* progress) {
    start_workers();
    pthread_mutex_lock(&mu_);
    while (queue_.size() >= room_ && !queue_.empty()) {
      if (!write_done_locked(out, progress)) {
        pthread_mutex_unlock(&mu_);
        return false;
      }
      if (queue_.size() >= room_) pthread_cond_wait(&done_, &mu_);
    }
    queue_.push_back(std::move(b));
    pthread_cond_signal(&work_);
    pthread_mutex_unlock(&mu_);
    return true;
  }

  // Writes every block left, waiting for each. False when standard
  // output failed.
  bool drain(output_joiner* out, progress_bar* progress) {
    pthread_mutex_lock(&mu_);
    bool ok = true;
    while (ok && !queue_.empty()) {
      ok = write_done_locked(out, progress);
      if (ok && !queue_.empty()) pthread_cond_wait(&done_, &mu_);
    }
    pthread_mutex_unlock(&mu_);
    return ok;
  }

  // Whether blocks are segmented by threads; without any (none could be
  // started) the caller segments them itself.
  bool threaded() {
    start_workers();
    return !threads_.empty();
  }

 private:
  // The first block starts the workers; a thread or fork that cannot be
  // made leaves fewer workers.
  void start_workers() {
    if (started_) return;
    started_ = true;
    // Reserved, so that no element moves while the threads read theirs.
    forks_.reserve(static_cast<size_t>(wanted_));
    args_.reserve(static_cast<size_t>(wanted_));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kWorkerStack);
    for (int i = 0; i < wanted_; ++i) {
      tavu_handle* f = tavu_fork(h_);
      if (f == nullptr) break;
      forks_.push_back(f);
      args_.push_back(worker_arg{this, f});
      pthread_t t;
      if (pthread_create(&t, &attr, &block_pipeline::work, &args_.back()) !=
          0) {
        break;
      }
      threads_.push_back(t);
    }
    pthread_attr_destroy(&attr);
  }

  struct worker_arg {
    block_pipeline* self;
    tavu_handle* fork;
  };

  static void* work(void* arg) {
    const worker_arg* a = static_cast<const worker_arg*>(arg);
    a->self->work_loop(a->fork);
    return nullptr;
  }

  void work_loop(tavu_handle* fork) {
    token_writer writer(opts_.format, charset_of(opts_));
    pthread_mutex_lock(&mu_);
    for (;;) {
      block* b = nullptr;
      for (const std::unique_ptr<block>& q : queue_) {
        if (!q->taken) {
          b = q.get();
          break;
        }
      }
      if (b == nullptr) {
        if (closing_) break;
        pthread_cond_wait(&work_, &mu_);
        continue;
      }
      b->taken = true;
      pthread_mutex_unlock(&mu_);
      b->lines = writer.text(fork, b->text.data(),
                             static_cast<int>(b->text.size()), b->base,
                             &b->out);
      pthread_mutex_lock(&mu_);
      b->done = true;
      pthread_cond_broadcast(&done_);
    }
    pthread_mutex_unlock(&mu_);
  }

  // Writes the blocks at the front that are done. Called with mu_ held;
  // the writing itself happens without it.
  bool write_done_locked(output_joiner* out, progress_bar* progress) {
    while (!queue_.empty() && queue_.front()->done) {
      std::unique_ptr<block> b = std::move(queue_.front());
      queue_.pop_front();
      pthread_cond_broadcast(&done_);
      pthread_mutex_unlock(&mu_);
      const bool ok = out->put(b->out, b->lines);
      progress->update(b->base + static_cast<long long>(b->text.size()));
      b.reset();
      pthread_mutex_lock(&mu_);
      if (!ok) return false;
    }
    return true;
  }

  static constexpr size_t kWorkerStack = 1 << 20;

  tavu_handle* h_;
  const options& opts_;
  const int wanted_;
  const size_t room_;
  bool started_ = false;
  std::vector<tavu_handle*> forks_;
  std::vector<worker_arg> args_;
  std::vector<pthread_t> threads_;
  pthread_mutex_t mu_;
  pthread_cond_t work_;  // a block was queued, or closing
  pthread_cond_t done_;  // a block was done or written
  std::deque<std::unique_ptr<block>> queue_;
  bool closing_ = false;
};

// The number of worker threads: -j, or the number of cores. Pairing lone
// characters (-D) carries a word's place from one run to the next through
// the whole input, so that a block's tokens depend on the block before it:
// then one thread.
int worker_count(const options& opts) {
  if (opts.duality) return 1;
  if (opts.jobs > 0) return opts.jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// Segments one input in chunks. False on a read error, already reported.
bool segment_input(tavu_handle* h, input& in, const options& opts,
                   run_notes* notes) {
  const size_t chunk = chunk_size();
  const size_t cap = chunk * kMaxChunkFactor;
  std::vector<char> buf;  // grows to cap only for lines longer than a chunk
  size_t filled = 0;      // bytes in buf
  size_t scanned = 0;     // bytes of buf known to hold no line feed
  long long base = 0;     // offset of buf[0] in the input
  bool eof = false;
  output_joiner joiner(opts.format);
  progress_bar progress(in, opts.quiet);
  const text_chunk_charset charset =
      opts.charset == "utf8" ? TEXT_CHUNK_UTF8 : TEXT_CHUNK_DBCS;
  // With one worker the blocks are segmented here, one after another;
  // with more, the first block that is not the last starts the threads.
  const int workers = worker_count(opts);
  std::unique_ptr<block_pipeline> pipeline;
  std::unique_ptr<token_writer> writer;
  out_buf out;

  // The head of the input first, for its byte-order mark and its charset.
  const size_t head = kHeadBytes < cap ? kHeadBytes : cap;
  buf.resize(head);
  while (!eof && filled < head) {
    size_t got = std::fread(buf.data() + filled, 1, head - filled, in.file.get());
    filled += got;
    if (got == 0) {
      if (read_failed(in)) return false;
      eof = true;
    }
  }
  if (size_t bom = bom_length(opts, buf.data(), filled)) {
    std::memmove(buf.data(), buf.data() + bom, filled - bom);
    filled -= bom;
    base = static_cast<long long>(bom);
  }
  check_charset(in, opts, buf.data(), filled, notes);

  for (;;) {
    size_t want = filled < chunk ? chunk : filled + chunk;
    if (want > cap) want = cap;
    if (buf.size() < want) buf.resize(want);
    while (!eof && filled < want) {
      size_t got =
          std::fread(buf.data() + filled, 1, want - filled, in.file.get());
      filled += got;
      if (got == 0) {
        if (read_failed(in)) return false;
        eof = true;
      }
    }
    if (filled == 0) break;

    size_t cut = eof ? filled
                     : text_chunk_cut(buf.data(), filled, scanned, charset,
                                      filled >= cap);
    scanned = filled;
    if (cut == 0) continue;  // read on to the end of the line

    if (workers > 1 && !eof && pipeline == nullptr) {
      pipeline.reset(new block_pipeline(h, opts, workers));
      if (!pipeline->threaded()) pipeline.reset();
    }
    if (pipeline != nullptr) {
      std::unique_ptr<block> b(new block);
      b->text.assign(buf.data(), cut);
      b->base = base;
      if (!pipeline->add(std::move(b), &joiner, &progress)) break;
    } else {
      if (writer == nullptr) {
        writer.reset(new token_writer(opts.format, charset_of(opts)));
      }
      out.clear();
      const block_lines lines =
          writer->text(h, buf.data(), static_cast<int>(cut), base, &out);
      if (!joiner.put(out, lines)) break;  // reported by the caller
      progress.update(base + static_cast<long long>(cut));
    }
    base += static_cast<long long>(cut);
    // What is left holds no line feed that ends a character: the cut was
    // after the last one.
    std::memmove(buf.data(), buf.data() + cut, filled - cut);
    filled -= cut;
    scanned = filled;
  }
  if (pipeline != nullptr && !pipeline->drain(&joiner, &progress)) {
    return true;  // standard output failed: reported by the caller
  }
  joiner.finish();
  progress.finish();
  return true;
}

// The whole input in memory, for the statistics. False on an error, already
// reported.
bool read_whole(input& in, std::string* text) {
  char buf[1 << 16];
  for (;;) {
    size_t got = std::fread(buf, 1, sizeof buf, in.file.get());
    if (got == 0) break;
    text->append(buf, got);
    if (text->size() > static_cast<size_t>(INT_MAX)) {
      complain("input '%s' is too large for statistics (over %d bytes)",
               in.name.c_str(), INT_MAX);
      return false;
    }
  }
  return !read_failed(in);
}

void put_stat_list(const tavu_word_stat* list, const options& opts,
                   const std::string* file) {
  const text_charset cs = charset_of(opts);
  std::unique_ptr<text_to_utf8> to_utf8(
      opts.format == FORMAT_JSON && cs != TEXT_UTF8 ? new text_to_utf8(cs)
                                                   : nullptr);
  float_text numbers;
  out_buf o;
  for (const tavu_word_stat* s = list; s != nullptr; s = s->next_stat) {
    const char* w = s->word_text != nullptr ? s->word_text : "";
    std::string a = attr_text(s->attr);
    if (opts.format == FORMAT_JSON) {
      put_char(&o, '{');
      if (file != nullptr) {
        put_str(&o, "\"file\":");
        put_json_string(&o, file->data(), file->size(), TEXT_UTF8, nullptr);
        put_char(&o, ',');
      }
      put_str(&o, "\"word\":");
      put_json_string(&o, w, std::strlen(w), cs, to_utf8.get());
      put_str(&o, ",\"weight\":");
      put_json_number(&o, s->weight_sum, &numbers);
      put_str(&o, ",\"count\":");
      put_int(&o, s->occurrences);
      put_str(&o, ",\"attr\":");
      put_json_string(&o, a.data(), a.size(), cs, to_utf8.get());
      put_str(&o, "}\n");
    } else {
      if (file != nullptr) {
        put_tsv_text(&o, file->data(), file->size(), TEXT_UTF8);
        put_char(&o, '\t');
      }
      put_tsv_text(&o, w, std::strlen(w), cs);
      put_char(&o, '\t');
      numbers.put(&o, s->weight_sum);
      put_char(&o, '\t');
      put_int(&o, s->occurrences);
      put_char(&o, '\t');
      put_tsv_text(&o, a.data(), a.size(), cs);
      put_char(&o, '\n');
    }
    if (o.size() >= kDefaultChunk) {
      std::fwrite(o.data(), 1, o.size(), stdout);
      o.clear();
    }
  }
  if (o.size() > 0) std::fwrite(o.data(), 1, o.size(), stdout);
}

// Runs the statistics over one whole input. *found is set when --has finds
// a word. False on an error, already reported.
bool stats_input(tavu_handle* h, input& in, const options& opts, bool several,
                 bool* found, run_notes* notes) {
  std::string text;
  if (!read_whole(in, &text)) return false;
  text.erase(0, bom_length(opts, text.data(), text.size()));
  check_charset(in, opts, text.data(),
                text.size() < kHeadBytes ? text.size() : kHeadBytes, notes);
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  const std::string* file = several ? &in.name : nullptr;
  switch (opts.stat) {
    case STAT_TOPS: {
      tavu_word_stat* list = tavu_get_tops(
          h, opts.tops, opts.have_filter ? opts.filter.c_str() : nullptr);
      put_stat_list(list, opts, file);
      tavu_free_tops(list);
      break;
    }
    case STAT_WORDS: {
      tavu_word_stat* list = tavu_get_words(h, opts.filter.c_str());
      put_stat_list(list, opts, file);
      tavu_free_tops(list);
      break;
    }
    case STAT_HAS:
      if (tavu_has_word(h, opts.filter.c_str()) == 1) {
        *found = true;
        if (several) std::printf("%s\n", in.name.c_str());
      }
      break;
    case STAT_NONE:
      break;
  }
  tavu_send_text(h, nullptr, 0);
  return true;
}

struct handle_deleter {
  void operator()(tavu_handle* h) const { tavu_free(h); }
};

int run(int argc, char** argv) {
  options opts;
  switch (parse_args(argc, argv, &opts)) {
    case PARSE_HELP: {
      std::fputs(kUsage, stdout);
      const data_places places = find_data_places(argv[0]);
      if (places.from_env) {
        std::printf("  (TAVU_DATA is set: %s)\n", places.dirs[0].c_str());
      } else {
        for (const std::string& d : places.dirs)
          std::printf("  %s\n", d.c_str());
      }
      return 0;
    }
    case PARSE_VERSION:
      std::printf("tavu %s\n", tavu_version());
      return 0;
    case PARSE_ERROR:
      return kExitError;
    case PARSE_RUN:
      break;
  }

  // Every named input is checked before anything is written, so a missing
  // file never leaves the output half-done.
  int stdin_uses = 0;
  for (const std::string& arg : opts.inputs) {
    if (arg == "-") {
      ++stdin_uses;
    } else if (!check_input_readable("input", arg.c_str())) {
      return kExitError;
    }
  }
  if (stdin_uses > 1) {
    complain("standard input (-) given more than once");
    return kExitError;
  }

  std::unique_ptr<tavu_handle, handle_deleter> h(tavu_new());
  if (h == nullptr) {
    complain("out of memory");
    return kExitError;
  }
  if (!setup_handle(h.get(), opts, argv[0])) return kExitError;

  const bool several = opts.inputs.size() > 1;
  bool found = false;
  run_notes notes;
  for (const std::string& arg : opts.inputs) {
    input in;
    if (!open_input(arg, &in)) return kExitError;
    bool ok = opts.stat == STAT_NONE
                  ? segment_input(h.get(), in, opts, &notes)
                  : stats_input(h.get(), in, opts, several, &found, &notes);
    if (!ok) return kExitError;
  }

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    complain("cannot write standard output: %s", std::strerror(errno));
    return kExitError;
  }
  if (opts.stat == STAT_HAS && !found) return kExitNotFound;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Texts are bytes: no line-end translation either way.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  exit_on_out_of_memory();
  return run(argc, argv);
}
