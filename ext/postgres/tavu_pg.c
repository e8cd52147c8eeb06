/* SPDX-License-Identifier: MIT */
/*
 * tavu: a PostgreSQL text-search parser and dictionary over libtavu.
 *
 * The parser cuts a text with tavu_get_index_result (tavu_get_result in
 * plain mode) and returns every byte of it as tokens: the library's tokens,
 * typed by their attributes (noun, verb, name, place, Latin word,
 * number...), and the bytes between them as punctuation or blanks, so that
 * ts_headline gives the text back whole. The words index mode adds inside
 * a token are not tokens of their own: they are handed to the dictionary.
 *
 * The dictionary template gives each token as a lexeme and, in index mode,
 * every dictionary word inside it too, all at the token's position: a
 * document holding 上海市浦东新区 is found by 浦东, 新区 or 上海市. A query
 * goes through the same configuration; the words inside a query word are
 * joined to it with AND at its position, which asks nothing more than the
 * word itself, so to_tsquery, plainto_tsquery, phraseto_tsquery and
 * websearch_to_tsquery work as with any dictionary.
 *
 * Each backend opens the dictionary (an XDB file read in place) on first
 * use and keeps it; parsers and dictionaries work on forks of that handle.
 * Uses the library only through its public headers.
 */
#include "postgres.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/xact.h"
#include "catalog/pg_collation.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "mb/pg_wchar.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_utils.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include "tavu_ext.h"
#include "../ext_util.h"

PG_MODULE_MAGIC;

#ifndef TAVU_PG_DEFAULT_DICT
#define TAVU_PG_DEFAULT_DICT "/usr/local/share/tavu/dict-utf8.xdb"
#endif
#ifndef TAVU_PG_DEFAULT_RULES
#define TAVU_PG_DEFAULT_RULES "/usr/local/share/tavu/rules-utf8.ini"
#endif

/* ---- settings ---------------------------------------------------------- */

enum { TAVU_MODE_INDEX = 0, TAVU_MODE_PLAIN = 1 };

static const struct config_enum_entry mode_options[] = {
    {"index", TAVU_MODE_INDEX, false},
    {"plain", TAVU_MODE_PLAIN, false},
    {NULL, 0, false}};

/* How the dictionary is searched: the library's flags. */
static const struct config_enum_entry dict_search_options[] = {
    {"mapped", TAVU_DICT_MAPPED, false},
    {"in_place", 0, false},
    {"memory", DICT_IN_MEMORY, false},
    {NULL, 0, false}};

/* What PostgreSQL keeps for each setting; the code reads them through the
 * names below, which put an override first (see take_placeholder_values). */
static char* guc_dictionary = NULL;
static int guc_dict_search = TAVU_DICT_MAPPED;
static char* guc_rules = NULL;
static int guc_mode = TAVU_MODE_INDEX;
static char* guc_search = NULL;
static char* guc_user_words = NULL;
static char* guc_stopwords = NULL;
static char* guc_synonyms = NULL;

enum {
  S_DICTIONARY, S_DICT_SEARCH, S_RULES, S_MODE, S_SEARCH, S_USER_WORDS,
  S_STOPWORDS, S_SYNONYMS, N_SETTINGS
};

/* A value PostgreSQL could not apply when the module was loaded, used in
 * its place until the setting is set again; and the value a RESET should
 * give (the server's configuration), lost the same way. */
static struct {
  bool on;
  char* text;
  int value;
  bool reset_on;
  char* reset_text;
  int reset_value;
} overrides[N_SETTINGS];

/* The assign hooks: a new value drops the override, but one that is the
 * built-in default (a RESET) takes the reset value kept for it. */
static void text_assigned(int i, const char* v) {
  overrides[i].on = overrides[i].reset_on && (v == NULL || v[0] == '\0');
  if (overrides[i].on) overrides[i].text = overrides[i].reset_text;
}
static void value_assigned(int i, int v, int boot) {
  overrides[i].on = overrides[i].reset_on && v == boot;
  if (overrides[i].on) overrides[i].value = overrides[i].reset_value;
}

#define OVERRIDDEN_TEXT(i, guc) (overrides[i].on ? overrides[i].text : (guc))
#define OVERRIDDEN_VALUE(i, guc) (overrides[i].on ? overrides[i].value : (guc))
#define dictionary_setting OVERRIDDEN_TEXT(S_DICTIONARY, guc_dictionary)
#define dict_search_setting OVERRIDDEN_VALUE(S_DICT_SEARCH, guc_dict_search)
#define rules_setting OVERRIDDEN_TEXT(S_RULES, guc_rules)
#define mode_setting OVERRIDDEN_VALUE(S_MODE, guc_mode)
#define search_setting OVERRIDDEN_TEXT(S_SEARCH, guc_search)
#define user_words_setting OVERRIDDEN_TEXT(S_USER_WORDS, guc_user_words)
#define stopwords_setting OVERRIDDEN_TEXT(S_STOPWORDS, guc_stopwords)
#define synonyms_setting OVERRIDDEN_TEXT(S_SYNONYMS, guc_synonyms)

/* The assign hooks, one a setting. */
#define TEXT_HOOK(i)                                     \
  static void assign_##i(const char* v, void* extra) { \
    (void)extra;                                       \
    text_assigned(i, v);                               \
  }
#define VALUE_HOOK(i, boot)                          \
  static void assign_##i(int v, void* extra) {     \
    (void)extra;                                   \
    value_assigned(i, v, boot);                    \
  }
TEXT_HOOK(S_DICTIONARY)
VALUE_HOOK(S_DICT_SEARCH, TAVU_DICT_MAPPED)
TEXT_HOOK(S_RULES)
VALUE_HOOK(S_MODE, TAVU_MODE_INDEX)
TEXT_HOOK(S_SEARCH)
TEXT_HOOK(S_USER_WORDS)
TEXT_HOOK(S_STOPWORDS)
TEXT_HOOK(S_SYNONYMS)
/* The longest text the parser takes, in kilobytes (tavu.max_text_size). */
static int max_text_kb = 64 * 1024;

static bool check_search(char** value, void** extra, GucSource source) {
  (void)extra;
  (void)source;
  if (ext_parse_search(*value) < 0) {
    GUC_check_errdetail(
        "tavu.search is a comma list of parts, chars, query_units, fold, "
        "pinyin, initials, or all or none.");
    return false;
  }
  return true;
}

void _PG_init(void);

/* The settings' names, by S_*. */
static const char* const setting_names[N_SETTINGS] = {
    "tavu.dictionary", "tavu.dictionary_search", "tavu.rules",
    "tavu.mode",       "tavu.search",            "tavu.user_words",
    "tavu.stopwords",  "tavu.synonyms",
};

static const struct config_enum_entry* options_of(int i) {
  return i == S_DICT_SEARCH ? dict_search_options
         : i == S_MODE      ? mode_options
                            : NULL;
}

/* The module loaded during a parallel operation (a session whose first
 * use of the parser is inside a parallel plan: in its workers, or in the
 * leader computing above a Gather) finds the session's tavu.* values as
 * placeholders, which the definitions below cannot apply then: PostgreSQL
 * warns and keeps the defaults, and the parser would cut with another
 * dictionary than the session's, for that query and the rest of the
 * session. The values are taken before the definitions and, where they
 * did not take, kept as overrides until the setting is set again. */
/* The enum value of name among options; -1 for none. */
static int enum_value(const struct config_enum_entry* e, const char* name) {
  while (e->name != NULL && pg_strcasecmp(e->name, name) != 0) ++e;
  return e->name == NULL ? -1 : e->val;
}

static void take_placeholder_values(char* held[N_SETTINGS]) {
  for (int i = 0; i < N_SETTINGS; ++i) {
    const char* v = GetConfigOption(setting_names[i], true, false);
    held[i] = v ? MemoryContextStrdup(TopMemoryContext, v) : NULL;
    if (v == NULL) continue;
    const char* r = GetConfigOptionResetString(setting_names[i]);
    if (r == NULL || r[0] == '\0') continue;
    const struct config_enum_entry* e = options_of(i);
    if (e == NULL) {
      overrides[i].reset_text = MemoryContextStrdup(TopMemoryContext, r);
      overrides[i].reset_on = true;
    } else if (enum_value(e, r) >= 0) {
      overrides[i].reset_value = enum_value(e, r);
      overrides[i].reset_on = true;
    }
  }
}

static void apply_placeholder_values(char* held[N_SETTINGS]) {
  for (int i = 0; i < N_SETTINGS; ++i) {
    if (held[i] == NULL) continue;
    const char* now = GetConfigOption(setting_names[i], true, false);
    if (now != NULL && strcmp(now, held[i]) == 0) continue;
    const struct config_enum_entry* e = options_of(i);
    if (e == NULL) {
      overrides[i].text = held[i];
      overrides[i].on = true;
      continue;
    }
    const int v = enum_value(e, held[i]);
    if (v < 0) {
      ereport(ERROR,
              (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
               errmsg("invalid value \"%s\" for %s", held[i],
                      setting_names[i])));
    }
    overrides[i].value = v;
    overrides[i].on = true;
  }
}

void _PG_init(void) {
  char* held[N_SETTINGS];
  const bool parallel = IsInParallelMode();
  if (parallel) take_placeholder_values(held);
  DefineCustomStringVariable(
      "tavu.dictionary",
      "XDB dictionary (or a text word list ending in .txt) of the tavu "
      "parser; empty for the installed default.",
      NULL, &guc_dictionary, "", PGC_SUSET, 0, NULL, assign_S_DICTIONARY, NULL);
  DefineCustomEnumVariable(
      "tavu.dictionary_search",
      "mapped: the dictionary through its image, mapped and shared by every "
      "backend; in_place: read in the file by each backend; memory: loaded, "
      "a copy of each backend's own where there is no image.",
      NULL, &guc_dict_search, TAVU_DICT_MAPPED, dict_search_options,
      PGC_SUSET, 0, NULL, assign_S_DICT_SEARCH, NULL);
  DefineCustomStringVariable(
      "tavu.rules",
      "Rule file of the tavu parser; empty for the installed default, "
      "\"none\" for no rules.",
      NULL, &guc_rules, "", PGC_SUSET, 0, NULL, assign_S_RULES, NULL);
  DefineCustomEnumVariable(
      "tavu.mode",
      "index: the tavu dictionary adds the words inside each token at its "
      "position; plain: each token alone.",
      NULL, &guc_mode, TAVU_MODE_INDEX, mode_options, PGC_SUSET, 0, NULL,
      assign_S_MODE, NULL);
  DefineCustomStringVariable(
      "tavu.search",
      "Search options of the tavu parser in index mode: a comma list of "
      "parts, chars, query_units, fold, pinyin, initials (or all, none).",
      NULL, &guc_search, "", PGC_SUSET, 0, check_search, assign_S_SEARCH, NULL);
  DefineCustomStringVariable(
      "tavu.user_words",
      "A text word list (word tf idf attr) put on top of the tavu "
      "dictionary; empty for none. Changes to the file are seen at the "
      "next text, or at once with tavu_reload().",
      NULL, &guc_user_words, "", PGC_SUSET, 0, NULL, assign_S_USER_WORDS, NULL);
  DefineCustomStringVariable(
      "tavu.stopwords",
      "A stop-word file (one word a line) of the tavu parser's search "
      "filters; empty for none.",
      NULL, &guc_stopwords, "", PGC_SUSET, 0, NULL, assign_S_STOPWORDS, NULL);
  DefineCustomStringVariable(
      "tavu.synonyms",
      "A synonym file (one group a line, words separated by commas) of the "
      "tavu parser's search filters; empty for none.",
      NULL, &guc_synonyms, "", PGC_SUSET, 0, NULL, assign_S_SYNONYMS, NULL);
  DefineCustomIntVariable(
      "tavu.max_text_size",
      "The longest text the tavu parser takes; a longer one is an error "
      "(54000) instead of a long, uncancellable cut.",
      NULL, &max_text_kb, 64 * 1024, 1, MAX_KILOBYTES, PGC_USERSET,
      GUC_UNIT_KB, NULL, NULL, NULL);
  MarkGUCPrefixReserved("tavu");
  if (parallel) apply_placeholder_values(held);
}

/* ---- the backend's handle ---------------------------------------------- */

/* The handle that holds the backend's dictionaries and rules, opened for
 * the settings it was opened with; parsers and dictionaries fork it. */
static tavu_handle* base_handle = NULL;
static char* base_key = NULL; /* TopMemoryContext copy of the settings */
static uint64 base_generation = 0;
static bool reload_wanted = false;

/* What a file was when the handle read it: a change of any of these is a
 * new file (rewritten, replaced by a rename, or touched). */
typedef struct file_identity {
  bool present;
  dev_t dev;
  ino_t ino;
  off_t size;
  int64 mtime_ns;
} file_identity;

enum { FILE_DICT, FILE_RULES, FILE_USER, FILE_STOP, FILE_SYNONYMS, N_FILES };
static file_identity base_files[N_FILES];

static file_identity identity_of(const char* path) {
  file_identity id;
  memset(&id, 0, sizeof id);
  struct stat st;
  if (path != NULL && path[0] && stat(path, &st) == 0) {
    id.present = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime_ns = (int64)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  }
  return id;
}

static bool same_identity(const file_identity* a, const file_identity* b) {
  return a->present == b->present && a->dev == b->dev && a->ino == b->ino &&
         a->size == b->size && a->mtime_ns == b->mtime_ns;
}

static const char* dict_path(void) {
  return (dictionary_setting && dictionary_setting[0]) ? dictionary_setting
                                                       : TAVU_PG_DEFAULT_DICT;
}

static const char* setting_or_empty(const char* s) { return s ? s : ""; }

/* Whether path is a regular file that can be read, found out without
 * waiting: opening a FIFO for reading blocks until a writer comes, and a
 * backend blocked in open() answers neither cancel nor statement_timeout.
 * (The library opens files the same way and refuses what is not a regular
 * file.) */
static bool file_readable(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return ok;
}

/* The files the handle reads, by FILE_*: NULL or "" when none. */
static void file_paths(const char* paths[N_FILES]) {
  const char* rules = setting_or_empty(rules_setting);
  paths[FILE_DICT] = dict_path();
  paths[FILE_RULES] = strcmp(rules, "none") == 0 ? NULL
                      : rules[0]                 ? rules
                                                 : TAVU_PG_DEFAULT_RULES;
  paths[FILE_USER] = setting_or_empty(user_words_setting);
  paths[FILE_STOP] = setting_or_empty(stopwords_setting);
  paths[FILE_SYNONYMS] = setting_or_empty(synonyms_setting);
}

/* Every setting the handle depends on, in one string. */
static char* settings_key(void) {
  return psprintf("%s\n%d\n%s\n%s\n%s\n%s\n%s", dict_path(),
                  dict_search_setting,
                  setting_or_empty(rules_setting),
                  setting_or_empty(search_setting),
                  setting_or_empty(user_words_setting),
                  setting_or_empty(stopwords_setting),
                  setting_or_empty(synonyms_setting));
}

static void file_error(tavu_handle* h, const char* what, const char* path,
                       const char* detail) {
  tavu_free(h);
  ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FILE),
                  errmsg("could not open the tavu %s \"%s\"", what, path),
                  detail ? errdetail("%s", detail) : 0));
}

/* A file that h could not load (the library's status says why), as an SQL
 * error naming the file, with the reason as detail and a hint of what to
 * change in setting. Frees h. */
static void load_error(tavu_handle* h, const char* what, const char* setting,
                       const char* path) {
  const int code = tavu_status(h);
  char* why = pstrdup(tavu_status_message(h));
  tavu_free(h);
  const char* hint;
  switch (code) {
    case TAVU_STATUS_NOT_FOUND:
      hint = "Set %s to the path of an existing file.";
      break;
    case TAVU_STATUS_NOT_REGULAR:
      hint = "Set %s to a regular file, not a directory, device or pipe.";
      break;
    case TAVU_STATUS_UNREADABLE:
      hint = "The server's operating-system user must be able to read the "
             "file %s names.";
      break;
    case TAVU_STATUS_NOT_XDB:
      hint = "%s names an XDB dictionary, or a text word list whose name "
             "ends in .txt; tavu-dict build makes an XDB of a word list.";
      break;
    case TAVU_STATUS_DAMAGED:
      hint = "Rebuild the dictionary %s names with tavu-dict build.";
      break;
    case TAVU_STATUS_NO_RULE:
      hint = "%s names a rule file (tavu-dict check lists the lines it "
             "passes over), or \"none\" for no rules.";
      break;
    case TAVU_STATUS_RULE_LINES_SKIPPED:
      hint = "Mend the lines (tavu-dict check lists them all), or set %s to "
             "\"none\".";
      break;
    default:
      hint = "Check the file %s names.";
      break;
  }
  ereport(ERROR,
          (errcode(code == TAVU_STATUS_OUT_OF_MEMORY ? ERRCODE_OUT_OF_MEMORY
                   : code == TAVU_STATUS_NOT_FOUND ? ERRCODE_UNDEFINED_FILE
                   : ERRCODE_INVALID_PARAMETER_VALUE),
           errmsg("could not load the tavu %s \"%s\"", what, path),
           errdetail("%s", why), errhint(hint, setting)));
}

/* The backend's handle for the current settings, opened when there is none,
 * the settings changed, one of its files changed (a stat of each, cheap
 * beside the text it cuts) or tavu_reload() asked for it. Errors (a file
 * that cannot be opened, a database that is not UTF-8) are SQL errors. */
static tavu_handle* backend_handle(void) {
  const char* paths[N_FILES];
  file_paths(paths);
  char* key = settings_key();
  if (base_handle != NULL && !reload_wanted && strcmp(base_key, key) == 0) {
    bool same = true;
    for (int i = 0; i < N_FILES && same; ++i) {
      file_identity now = identity_of(paths[i]);
      same = same_identity(&now, &base_files[i]);
    }
    if (same) {
      pfree(key);
      return base_handle;
    }
  }
  if (GetDatabaseEncoding() != PG_UTF8) {
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
             errmsg("the tavu parser needs a UTF-8 database"),
             errdetail("This database's encoding is %s; any client encoding "
                       "works on a UTF-8 database.",
                       GetDatabaseEncodingName())));
  }
  file_identity ids[N_FILES];
  for (int i = 0; i < N_FILES; ++i) ids[i] = identity_of(paths[i]);
  tavu_handle* h = tavu_new();
  if (h == NULL) {
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
  }
  tavu_set_charset(h, "utf8");
  const char* dict = paths[FILE_DICT];
  int flags =
      (ext_ends_with(dict, ".txt") ? DICT_TEXT : 0) | dict_search_setting;
  if (tavu_add_dict(h, dict, flags) != 0) {
    load_error(h, "dictionary", "tavu.dictionary", dict);
  }
  const char* rules = setting_or_empty(rules_setting);
  if (paths[FILE_RULES] != NULL) {
    const char* path = paths[FILE_RULES];
    /* A rule file named by tavu.rules must hold rules and be read whole
     * (a typo would quietly index every row without the rules meant); the
     * installed one is used when it is there. */
    if (rules[0] || file_readable(path)) {
      tavu_set_rule(h, path);
      if (tavu_status(h) != TAVU_STATUS_NONE) {
        load_error(h, "rule file", "tavu.rules", path);
      }
    }
  }
  const char* user = paths[FILE_USER];
  if (user[0] && tavu_add_dict(h, user, DICT_TEXT) != 0) {
    load_error(h, "user word list", "tavu.user_words", user);
  }
  if (tavu_set_search(h, ext_parse_search(search_setting)) != 0) {
    tavu_free(h);
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("invalid tavu.search \"%s\"",
                           setting_or_empty(search_setting))));
  }
  const int kinds[2] = {TAVU_STOP_WORDS, TAVU_SYNONYMS};
  const char* names[2] = {"stop-word file", "synonym file"};
  for (int k = 0; k < 2; ++k) {
    const char* path = paths[FILE_STOP + k];
    if (path[0] && tavu_set_search_file(h, kinds[k], path) != 0) {
      char* why = pstrdup(tavu_search_file_error(h));
      file_error(h, names[k], path, why);
    }
  }
  /* Forks made from the old handle keep its dictionaries until they go. */
  tavu_free(base_handle);
  base_handle = h;
  if (base_key) pfree(base_key);
  base_key = MemoryContextStrdup(TopMemoryContext, key);
  pfree(key);
  memcpy(base_files, ids, sizeof ids);
  reload_wanted = false;
  ++base_generation;
  return h;
}

/* Whether the parser hands its tokens through the search filters. */
static bool search_on(void) {
  return mode_setting == TAVU_MODE_INDEX &&
         (ext_parse_search(search_setting) > 0 ||
          setting_or_empty(stopwords_setting)[0] ||
          setting_or_empty(synonyms_setting)[0]);
}

PG_FUNCTION_INFO_V1(tavu_pg_reload);
Datum tavu_pg_reload(PG_FUNCTION_ARGS) {
  (void)fcinfo;
  reload_wanted = true;
  (void)backend_handle();
  PG_RETURN_VOID();
}

/* A fork of the backend's handle, freed with the memory context that is
 * current when it is made (so also when an error ends the statement). */
typedef struct owned_fork {
  tavu_handle* h;
  tavu_token* list; /* a result list not yet freed, or NULL */
  MemoryContextCallback cb;
} owned_fork;

static void owned_fork_free(void* arg) {
  owned_fork* f = (owned_fork*)arg;
  tavu_free_result(f->list);
  f->list = NULL;
  tavu_free(f->h);
  f->h = NULL;
}

static owned_fork* make_fork(MemoryContext cxt) {
  tavu_handle* base = backend_handle();
  owned_fork* f = MemoryContextAllocZero(cxt, sizeof(owned_fork));
  f->h = tavu_fork(base);
  if (f->h == NULL) {
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
  }
  f->cb.func = owned_fork_free;
  f->cb.arg = f;
  MemoryContextRegisterResetCallback(cxt, &f->cb);
  return f;
}

/* ---- token types --------------------------------------------------------- */

enum {
  T_WORD = 1,
  T_NOUN,
  T_VERB,
  T_ADJ,
  T_NAME,
  T_PLACE,
  T_ORG,
  T_LATIN,
  T_NUMBER,
  T_TIME,
  T_PRONOUN,
  T_ADVERB,
  T_FUNCTION,
  T_UNKNOWN,
  T_PUNCT,
  T_BLANK,
  /* web text (the attributes of tavu_set_web) */
  T_URL,
  T_EMAIL,
  T_MENTION,
  T_TAG,
  T_ADDRESS,
  T_VERSION,
  T_ALNUM,
  T_LONG_WORD,
  T_MARKS,
  T_EMOJI,
  T_DROPPED, /* left out by the search filters: a stop word */
  T_LAST = T_DROPPED
};

static const char* const type_alias[] = {
    NULL,     "word",    "noun",   "verb",     "adj",     "name",
    "place",  "org",     "latin",  "number",   "time",    "pronoun",
    "adverb", "function", "unknown", "punct", "blank",
    "url",    "email",   "mention", "tag",     "address", "version",
    "alnum",  "longword", "marks",  "emoji",   "dropped"};
static const char* const type_descr[] = {
    NULL,
    "Other word",
    "Noun",
    "Verb",
    "Adjective",
    "Person name",
    "Place name",
    "Organization name",
    "Latin word",
    "Number",
    "Time word",
    "Pronoun",
    "Adverb",
    "Function word (preposition, conjunction, particle...)",
    "Character not in the dictionary",
    "Punctuation",
    "Space or line break",
    "URL",
    "E-mail address",
    "Mention (@name)",
    "Tag or topic (#tag, #topic#)",
    "IP address",
    "Version number",
    "Letter-digit word (Win10, iPhone15)",
    "Latin word longer than 32 bytes",
    "Run of one punctuation mark",
    "Emoji",
    "Word the search filters leave out (a stop word)"};

/* Whether the UTF-8 character at s (n bytes, 1 to 4) is punctuation or a
 * symbol: ASCII punctuation, general punctuation, CJK symbols and
 * punctuation, full-width punctuation. */
static bool is_punct_char(const unsigned char* s, int n) {
  if (n == 1) {
    unsigned char c = s[0];
    return c > 0x20 && c < 0x7f && !(c >= '0' && c <= '9') &&
           !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z');
  }
  uint32 cp = 0;
  if (n == 2) {
    cp = ((s[0] & 0x1f) << 6) | (s[1] & 0x3f);
  } else if (n == 3) {
    cp = ((s[0] & 0x0f) << 12) | ((s[1] & 0x3f) << 6) | (s[2] & 0x3f);
  } else {
    return false;
  }
  return (cp >= 0x00a1 && cp <= 0x00bf) || cp == 0x00d7 || cp == 0x00f7 ||
         (cp >= 0x2000 && cp <= 0x206f) || (cp >= 0x2190 && cp <= 0x2bff) ||
         (cp >= 0x3000 && cp <= 0x303f) || (cp >= 0xfe30 && cp <= 0xfe4f) ||
         (cp >= 0xff01 && cp <= 0xff0f) || (cp >= 0xff1a && cp <= 0xff20) ||
         (cp >= 0xff3b && cp <= 0xff40) || (cp >= 0xff5b && cp <= 0xff65);
}

static int utf8_len(unsigned char c) {
  if (c < 0xc0) return 1;
  if (c < 0xe0) return 2;
  if (c < 0xf0) return 3;
  return 4;
}

/* T_BLANK when every byte is a blank, T_PUNCT when every character is a
 * blank or punctuation, else 0. */
static int gap_type(const char* s, int len) {
  bool blank = true;
  for (int i = 0; i < len;) {
    unsigned char c = (unsigned char)s[i];
    int n = utf8_len(c);
    if (i + n > len) n = len - i;
    if (c > 0x20) {
      blank = false;
      if (!is_punct_char((const unsigned char*)s + i, n)) return 0;
    }
    i += n;
  }
  return blank ? T_BLANK : T_PUNCT;
}

/* The web-text attributes and their types. */
static const struct {
  char attr[3];
  int type;
} web_types[] = {
    {"ur", T_URL},     {"em", T_EMAIL},     {"at", T_MENTION},
    {"ht", T_TAG},     {"ip", T_ADDRESS},   {"tm", T_TIME},
    {"nb", T_NUMBER},  {"ve", T_VERSION},   {"al", T_ALNUM},
    {"lw", T_LONG_WORD}, {"pu", T_MARKS},   {"ej", T_EMOJI},
};

static int token_type(const char* s, int len, const char* attr) {
  for (size_t i = 0; i < sizeof web_types / sizeof web_types[0]; ++i) {
    if (strcmp(attr, web_types[i].attr) == 0) return web_types[i].type;
  }
  int gap = gap_type(s, len);
  if (gap) return gap;
  if (strcmp(attr, "un") == 0) return T_UNKNOWN;
  if (strcmp(attr, "en") == 0) {
    for (int i = 0; i < len; ++i) {
      if (!(s[i] >= '0' && s[i] <= '9')) return T_LATIN;
    }
    return T_NUMBER;
  }
  switch (attr[0]) {
    case 'n':
      if (attr[1] == 'r') return T_NAME;
      if (attr[1] == 's') return T_PLACE;
      if (attr[1] == 't') return T_ORG;
      return T_NOUN;
    case 'v':
      return T_VERB;
    case 'a':
      return T_ADJ;
    case 'm':
    case 'q':
      return T_NUMBER;
    case 't':
      return T_TIME;
    case 'r':
      return T_PRONOUN;
    case 'd':
      return T_ADVERB;
    case 'p':
    case 'c':
    case 'u':
    case 'y':
    case 'e':
    case 'o':
      return T_FUNCTION;
    default:
      return T_WORD;
  }
}

/* ---- the parser ---------------------------------------------------------- */

enum { SEARCH_CAP = 256, SEARCH_TEXT_ROOM = 64 * 1024 };

/* The batch of tavu_get_search_tokens the parser reads in search mode. */
typedef struct search_batch {
  tavu_token_batch b;
  int32 pos[SEARCH_CAP];
  int32 len[SEARCH_CAP];
  int32 positions[SEARCH_CAP];
  char attr[2 * SEARCH_CAP];
  const char* word[SEARCH_CAP]; /* each token's bytes in text */
  int count;                    /* tokens in the batch */
  int next;                     /* the next one to read */
  bool done;                    /* the text holds no more */
  char text[SEARCH_TEXT_ROOM];
} search_batch;

typedef struct parser_state {
  const char* text;
  int len;
  int cursor;          /* bytes before it have been returned */
  bool index;          /* lists in index mode (tavu.mode = index) */
  owned_fork* fork;
  tavu_token* next;    /* the next token of fork->list, or NULL */
  search_batch* search; /* search mode: the filters' tokens, else NULL */
  MemoryContextCallback hint_cb;
} parser_state;

/* The words inside the token the parser returned last, as index mode found
 * them in the text, for the dictionary that is asked about that token next:
 * it then need not cut the token again (and gets the words of the token as
 * the text's segmentation made it). Only a token with the same bytes is
 * answered from here; the parser clears the hint before it returns another
 * token and when it ends, so the bytes it points to are alive. */
typedef struct token_hint {
  const parser_state* owner; /* null: no hint */
  const char* token;
  int len;
  int count;
  int room;
  int32* words; /* count pairs (offset in the token, length), palloc'd */
} token_hint;

static token_hint hint = {NULL, NULL, 0, 0, 0, NULL};

/* In search mode: the tokens the filters put with the token the parser
 * returned last (its parts, characters, folded form, synonyms, pinyin),
 * as zero-terminated copies one after another in bytes, each with whether
 * it is an alternative to the token (a folded form, a synonym: a query
 * asks for the token or it) rather than a word inside it (a query asks for
 * the token and it, which a text cut the same way holds). Kept as the
 * index-mode hint is. */
typedef struct search_hint {
  const parser_state* owner; /* null: no hint */
  const char* token;
  int len;
  int count;
  int room;
  int32* start;  /* of each word in bytes */
  bool* alt;
  char* bytes;
  int bytes_len;
  int bytes_room;
} search_hint;

static search_hint shint = {NULL, NULL, 0, 0, 0, NULL, NULL, NULL, 0, 0};

static void shint_add(const char* w, int n, bool alt) {
  if (shint.count == shint.room) {
    int room = shint.room == 0 ? 16 : shint.room * 2;
    int32* start = MemoryContextAlloc(TopMemoryContext, sizeof(int32) * room);
    bool* alts = MemoryContextAlloc(TopMemoryContext, sizeof(bool) * room);
    if (shint.count > 0) {
      memcpy(start, shint.start, sizeof(int32) * shint.count);
      memcpy(alts, shint.alt, sizeof(bool) * shint.count);
      pfree(shint.start);
      pfree(shint.alt);
    }
    shint.start = start;
    shint.alt = alts;
    shint.room = room;
  }
  if (shint.bytes_len + n + 1 > shint.bytes_room) {
    int room = shint.bytes_room == 0 ? 1024 : shint.bytes_room;
    while (room < shint.bytes_len + n + 1) room *= 2;
    char* grown = MemoryContextAlloc(TopMemoryContext, room);
    if (shint.bytes_len > 0) memcpy(grown, shint.bytes, shint.bytes_len);
    if (shint.bytes) pfree(shint.bytes);
    shint.bytes = grown;
    shint.bytes_room = room;
  }
  memcpy(shint.bytes + shint.bytes_len, w, n);
  shint.bytes[shint.bytes_len + n] = '\0';
  shint.start[shint.count] = shint.bytes_len;
  shint.alt[shint.count] = alt;
  shint.bytes_len += n + 1;
  ++shint.count;
}

static void hint_clear(const parser_state* st) {
  if (shint.owner == st) {
    shint.owner = NULL;
    shint.token = NULL;
    shint.count = 0;
    shint.bytes_len = 0;
  }
  if (hint.owner != st) return;
  hint.owner = NULL;
  hint.token = NULL;
  hint.count = 0;
}

static void hint_reset_callback(void* arg) {
  hint_clear((const parser_state*)arg);
}

static void hint_add(int32 offset, int32 len) {
  if (hint.count == hint.room) {
    int room = hint.room == 0 ? 16 : hint.room * 2;
    int32* grown = MemoryContextAlloc(TopMemoryContext,
                                      sizeof(int32) * 2 * (size_t)room);
    if (hint.count > 0) {
      memcpy(grown, hint.words, sizeof(int32) * 2 * (size_t)hint.count);
    }
    if (hint.words) pfree(hint.words);
    hint.words = grown;
    hint.room = room;
  }
  hint.words[2 * hint.count] = offset;
  hint.words[2 * hint.count + 1] = len;
  ++hint.count;
}

PG_FUNCTION_INFO_V1(tavu_prs_start);
Datum tavu_prs_start(PG_FUNCTION_ARGS) {
  const int32 len = PG_GETARG_INT32(1);
  if ((int64)len > (int64)max_text_kb * 1024) {
    ereport(ERROR,
            (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
             errmsg("text too long for the tavu parser (%d bytes, at most "
                    "%lld)", len, (long long)max_text_kb * 1024),
             errhint("Raise tavu.max_text_size, or cut the text into "
                     "parts.")));
  }
  parser_state* st = palloc0(sizeof(parser_state));
  st->text = (const char*)PG_GETARG_POINTER(0);
  st->len = len;
  if (st->len < 0) st->len = 0;
  st->index = mode_setting == TAVU_MODE_INDEX;
  st->fork = make_fork(CurrentMemoryContext);
  if (st->index && search_on()) {
    search_batch* sb = palloc0(sizeof(search_batch));
    sb->b.cap = SEARCH_CAP;
    sb->b.byte_pos = sb->pos;
    sb->b.byte_len = sb->len;
    sb->b.attr = sb->attr;
    sb->b.text = sb->text;
    sb->b.text_cap = SEARCH_TEXT_ROOM;
    st->search = sb;
  }
  st->hint_cb.func = hint_reset_callback;
  st->hint_cb.arg = st;
  MemoryContextRegisterResetCallback(CurrentMemoryContext, &st->hint_cb);
  tavu_send_text(st->fork->h, st->text, st->len);
  PG_RETURN_POINTER(st);
}

/* The next token of the library that lies wholly after the cursor. */
static tavu_token* next_library_token(parser_state* st) {
  for (;;) {
    while (st->next != NULL &&
           (st->next->byte_pos < st->cursor || st->next->byte_len == 0 ||
            st->next->byte_pos + st->next->byte_len > st->len)) {
      st->next = st->next->next;
    }
    if (st->next != NULL) return st->next;
    tavu_free_result(st->fork->list);
    st->fork->list = NULL;
    st->fork->list = st->index ? tavu_get_index_result(st->fork->h)
                               : tavu_get_result(st->fork->h);
    st->next = st->fork->list;
    if (st->next == NULL) return NULL;
  }
}

/* Search mode: whether the batch has a token at next, reading the next
 * batch when it is used up. */
static bool search_fill(parser_state* st) {
  search_batch* sb = st->search;
  if (sb->next < sb->count) return true;
  if (sb->done) return false;
  int n = tavu_get_search_tokens(st->fork->h, 0, &sb->b, sb->positions);
  if (n <= 0) {
    sb->done = true;
    sb->count = sb->next = 0;
    return false;
  }
  const char* w = sb->text;
  for (int i = 0; i < n; ++i) {
    sb->word[i] = w;
    w += strlen(w) + 1;
  }
  sb->count = n;
  sb->next = 0;
  return true;
}

static void attr_of(const search_batch* sb, int i, char out[3]) {
  out[0] = sb->attr[2 * i];
  out[1] = sb->attr[2 * i + 1];
  out[2] = '\0';
}

/* Search mode: where the next token of the filters that lies wholly after
 * the cursor begins, without taking it; false at the end of the text. */
static bool search_peek(parser_state* st, int* pos) {
  search_batch* sb = st->search;
  while (search_fill(st)) {
    int i = sb->next;
    if (sb->pos[i] < st->cursor || sb->len[i] <= 0 ||
        sb->pos[i] + sb->len[i] > st->len) {
      ++sb->next;
      continue;
    }
    *pos = sb->pos[i];
    return true;
  }
  return false;
}

/* Search mode: takes the token search_peek found as the parser's next
 * token, with the tokens that begin inside it copied into the search
 * hint. Returns its type. */
static int search_next(parser_state* st, int* pos, int* len) {
  search_batch* sb = st->search;
  {
    int i = sb->next++;
    *pos = sb->pos[i];
    *len = sb->len[i];
    char attr[3];
    attr_of(sb, i, attr);
    int type = token_type(st->text + *pos, *len, attr);
    shint.owner = st;
    shint.token = st->text + *pos;
    shint.len = *len;
    shint.count = 0;
    shint.bytes_len = 0;
    /* What the filters added with it; its own bytes are the token. */
    int end = *pos + *len;
    while (search_fill(st) && sb->pos[sb->next] >= *pos &&
           sb->pos[sb->next] < end) {
      int j = sb->next++;
      char a[3];
      attr_of(sb, j, a);
      bool alt = strcmp(a, "fo") == 0 || strcmp(a, "sy") == 0;
      int n = (int)strlen(sb->word[j]);
      if (n > 0 && !gap_type(sb->word[j], n)) shint_add(sb->word[j], n, alt);
    }
    return type;
  }
}

PG_FUNCTION_INFO_V1(tavu_prs_nexttoken);
Datum tavu_prs_nexttoken(PG_FUNCTION_ARGS) {
  parser_state* st = (parser_state*)PG_GETARG_POINTER(0);
  char** token = (char**)PG_GETARG_POINTER(1);
  int* token_len = (int*)PG_GETARG_POINTER(2);
  /* Cancel and statement_timeout: a token takes microseconds, so the
   * check at each keeps a long text answering them at once. */
  CHECK_FOR_INTERRUPTS();
  hint_clear(st);
  if (st->cursor >= st->len) PG_RETURN_INT32(0);
  if (st->search != NULL) {
    /* The bytes before the next token (or the rest of the text) that the
     * filters gave no token go out first. */
    int pos = 0, len = 0, start = st->cursor;
    bool more = search_peek(st, &pos);
    if (!more || pos > start) {
      int end = more ? pos : st->len;
      st->cursor = end;
      *token = (char*)st->text + start;
      *token_len = end - start;
      int gap = gap_type(*token, *token_len);
      PG_RETURN_INT32(gap ? gap : T_DROPPED);
    }
    int type = search_next(st, &pos, &len);
    st->cursor = pos + len;
    *token = (char*)st->text + pos;
    *token_len = len;
    PG_RETURN_INT32(type);
  }
  tavu_token* t = next_library_token(st);
  int start = st->cursor;
  if (t == NULL || t->byte_pos > start) {
    /* The bytes before the next token (or the rest of the text) that the
     * library gave no token: blanks and dropped characters. */
    int end = t == NULL ? st->len : t->byte_pos;
    st->cursor = end;
    *token = (char*)st->text + start;
    *token_len = end - start;
    int type = gap_type(*token, *token_len);
    PG_RETURN_INT32(type ? type : T_UNKNOWN);
  }
  st->cursor = t->byte_pos + t->byte_len;
  *token = (char*)st->text + t->byte_pos;
  *token_len = t->byte_len;
  if (st->index) {
    /* The words index mode put after the token, inside its bytes. */
    hint.owner = st;
    hint.token = *token;
    hint.len = t->byte_len;
    hint.count = 0;
    tavu_token* w = t->next;
    while (w != NULL && w->byte_pos >= t->byte_pos &&
           w->byte_pos + w->byte_len <= st->cursor) {
      if (w->byte_len > 0) hint_add(w->byte_pos - t->byte_pos, w->byte_len);
      w = w->next;
    }
    st->next = w;
  } else {
    st->next = t->next;
  }
  PG_RETURN_INT32(token_type(*token, *token_len, t->attr));
}

PG_FUNCTION_INFO_V1(tavu_prs_end);
Datum tavu_prs_end(PG_FUNCTION_ARGS) {
  parser_state* st = (parser_state*)PG_GETARG_POINTER(0);
  hint_clear(st);
  owned_fork_free(st->fork);
  PG_RETURN_VOID();
}

PG_FUNCTION_INFO_V1(tavu_prs_lextype);
Datum tavu_prs_lextype(PG_FUNCTION_ARGS) {
  LexDescr* d = palloc(sizeof(LexDescr) * (T_LAST + 1));
  for (int i = 1; i <= T_LAST; ++i) {
    d[i - 1].lexid = i;
    d[i - 1].alias = pstrdup(type_alias[i]);
    d[i - 1].descr = pstrdup(type_descr[i]);
  }
  d[T_LAST].lexid = 0;
  PG_RETURN_POINTER(d);
}

/* ---- headlines ----------------------------------------------------------- */

static bool is_word_type(int type) {
  return type != T_BLANK && type != T_PUNCT && type != T_MARKS &&
         type != T_DROPPED;
}

/* Puts words first to last (indexes of prs->words) into the headline and
 * marks the ones that match the query. */
static void select_range(HeadlineParsedText* prs, int first, int last) {
  for (int i = first; i <= last; ++i) {
    HeadlineWordEntry* w = &prs->words[i];
    if (w->repeated) continue;
    w->in = 1;
    w->selected = w->item != NULL;
  }
}

/* The index of the word that is count words (of word types) after or
 * before i, stopping at the ends. */
static int step_words(HeadlineParsedText* prs, int i, int count, int dir) {
  while (count > 0) {
    int j = i + dir;
    if (j < 0 || j >= prs->curwords) break;
    i = j;
    if (!prs->words[i].repeated && is_word_type(prs->words[i].type)) --count;
  }
  return i;
}

static int option_int(DefElem* d) {
  const char* s = defGetString(d);
  char* end = NULL;
  long v = strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < 0 || v > 100000) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("%s must be a number from 0 to 100000, not \"%s\"",
                           d->defname, s)));
  }
  return (int)v;
}

PG_FUNCTION_INFO_V1(tavu_prs_headline);
Datum tavu_prs_headline(PG_FUNCTION_ARGS) {
  HeadlineParsedText* prs = (HeadlineParsedText*)PG_GETARG_POINTER(0);
  List* options = (List*)PG_GETARG_POINTER(1);
  int max_words = 35, min_words = 15, max_fragments = 0;
  bool highlight_all = false;
  char* start_sel = NULL;
  char* stop_sel = NULL;
  char* frag_delim = NULL;
  ListCell* l;
  foreach (l, options) {
    DefElem* d = (DefElem*)lfirst(l);
    if (pg_strcasecmp(d->defname, "MaxWords") == 0) {
      max_words = option_int(d);
    } else if (pg_strcasecmp(d->defname, "MinWords") == 0) {
      min_words = option_int(d);
    } else if (pg_strcasecmp(d->defname, "ShortWord") == 0) {
      (void)option_int(d); /* every word of a Chinese text is short */
    } else if (pg_strcasecmp(d->defname, "MaxFragments") == 0) {
      max_fragments = option_int(d);
    } else if (pg_strcasecmp(d->defname, "StartSel") == 0) {
      start_sel = pstrdup(defGetString(d));
    } else if (pg_strcasecmp(d->defname, "StopSel") == 0) {
      stop_sel = pstrdup(defGetString(d));
    } else if (pg_strcasecmp(d->defname, "FragmentDelimiter") == 0) {
      frag_delim = pstrdup(defGetString(d));
    } else if (pg_strcasecmp(d->defname, "HighlightAll") == 0) {
      highlight_all = defGetBoolean(d);
    } else {
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("unrecognized headline parameter: \"%s\"",
                             d->defname)));
    }
  }
  if (!highlight_all) {
    if (min_words >= max_words) {
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("MinWords should be less than MaxWords")));
    }
    if (min_words <= 0) {
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("MinWords should be positive")));
    }
  }
  prs->startsel = start_sel ? start_sel : pstrdup("<b>");
  prs->stopsel = stop_sel ? stop_sel : pstrdup("</b>");
  prs->fragdelim = frag_delim ? frag_delim : pstrdup(" ... ");
  prs->startsellen = (int16)strlen(prs->startsel);
  prs->stopsellen = (int16)strlen(prs->stopsel);
  prs->fragdelimlen = (int16)strlen(prs->fragdelim);

  if (prs->curwords == 0) PG_RETURN_POINTER(prs);
  if (highlight_all) {
    select_range(prs, 0, prs->curwords - 1);
    PG_RETURN_POINTER(prs);
  }
  /* Fragments around the matches: one stretch of max_words words from a
   * little before the first match, or with MaxFragments, up to that many
   * stretches of about max_words / MaxFragments words around successive
   * matches. No match: the first min_words words. */
  int fragments = max_fragments > 0 ? max_fragments : 1;
  int per = max_words / fragments;
  if (per < 1) per = 1;
  int made = 0, covered = -1;
  for (int i = 0; i < prs->curwords && made < fragments; ++i) {
    HeadlineWordEntry* w = &prs->words[i];
    if (w->item == NULL || w->repeated || i <= covered) continue;
    int before = max_fragments > 0 ? per / 2 : per / 5;
    int first = step_words(prs, i, before, -1);
    if (first <= covered) first = covered + 1;
    int last = step_words(prs, first, per - 1, +1);
    select_range(prs, first, last);
    covered = last;
    ++made;
  }
  if (made == 0) {
    select_range(prs, 0, step_words(prs, 0, min_words - 1, +1));
  }
  PG_RETURN_POINTER(prs);
}

/* ---- the dictionary ------------------------------------------------------ */

typedef struct dict_state {
  StopList stop;
  bool has_stop;
  owned_fork* fork;
  uint64 generation;   /* base_generation when fork was made */
  MemoryContext cxt;
} dict_state;

PG_FUNCTION_INFO_V1(tavu_dict_init);
Datum tavu_dict_init(PG_FUNCTION_ARGS) {
  List* options = (List*)PG_GETARG_POINTER(0);
  dict_state* d = palloc0(sizeof(dict_state));
  d->cxt = CurrentMemoryContext;
  ListCell* l;
  foreach (l, options) {
    DefElem* e = (DefElem*)lfirst(l);
    if (pg_strcasecmp(e->defname, "StopWords") == 0) {
      if (d->has_stop) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("multiple StopWords parameters")));
      }
      readstoplist(defGetString(e), &d->stop, lowerstr);
      d->has_stop = true;
    } else {
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("unrecognized tavu dictionary parameter: \"%s\"",
                             e->defname)));
    }
  }
  PG_RETURN_POINTER(d);
}

static bool is_stop(dict_state* d, char* lexeme) {
  return d->has_stop && searchstoplist(&d->stop, lexeme);
}

static bool has_multibyte(const char* s, int len) {
  for (int i = 0; i < len; ++i) {
    if ((unsigned char)s[i] >= 0x80) return true;
  }
  return false;
}

/* A lexeme list being built: out holds n lexemes and room for one more
 * (the terminating empty one). */
typedef struct lexemes {
  TSLexeme* out;
  int n;
  int room;
} lexemes;

/* Appends w (palloc'd) unless it is there already or a stop word. */
static void add_lexeme(lexemes* lx, dict_state* d, char* w) {
  for (int i = 0; i < lx->n; ++i) {
    if (strcmp(lx->out[i].lexeme, w) == 0) {
      pfree(w);
      return;
    }
  }
  if (is_stop(d, w)) {
    pfree(w);
    return;
  }
  if (lx->n + 1 >= lx->room) {
    lx->room *= 2;
    lx->out = repalloc(lx->out, sizeof(TSLexeme) * lx->room);
  }
  memset(&lx->out[lx->n], 0, sizeof(TSLexeme) * 2);
  lx->out[lx->n++].lexeme = w;
}

PG_FUNCTION_INFO_V1(tavu_dict_lexize);
Datum tavu_dict_lexize(PG_FUNCTION_ARGS) {
  dict_state* d = (dict_state*)PG_GETARG_POINTER(0);
  char* in = (char*)PG_GETARG_POINTER(1);
  int32 len = PG_GETARG_INT32(2);
  char* whole = lowerstr_with_len(in, len);
  if (is_stop(d, whole)) {
    TSLexeme* none = palloc0(sizeof(TSLexeme));
    PG_RETURN_POINTER(none);
  }
  lexemes lx;
  lx.room = 8;
  lx.n = 1;
  lx.out = palloc0(sizeof(TSLexeme) * lx.room);
  lx.out[0].lexeme = whole;
  /* Index mode: the words inside the token as the parser found them in
   * the text; for a token that does not come straight from the parser
   * (ts_lexize), the token cut alone, with the dictionary words inside each
   * of its pieces. Only a token of three or more characters holds a word of
   * two or more besides itself. */
  if (shint.owner != NULL && shint.len == len &&
      memcmp(shint.token, in, len) == 0) {
    /* Search mode: the token's variant is 1; each alternative (a folded
     * form, a synonym) is a variant of its own, so a query asks for the
     * token or one of them. */
    lx.out[0].nvariant = 1;
    uint16 variant = 1;
    for (int i = 0; i < shint.count; ++i) {
      char* w = lowerstr(shint.bytes + shint.start[i]);
      int before = lx.n;
      add_lexeme(&lx, d, w);
      if (lx.n > before) {
        lx.out[lx.n - 1].nvariant = shint.alt[i] ? ++variant : 1;
      }
    }
  } else if (mode_setting == TAVU_MODE_INDEX && hint.owner != NULL &&
      hint.len == len && memcmp(hint.token, in, len) == 0) {
    for (int i = 0; i < hint.count; ++i) {
      char* w = lowerstr_with_len(in + hint.words[2 * i],
                                  hint.words[2 * i + 1]);
      add_lexeme(&lx, d, w);
    }
  } else if (mode_setting == TAVU_MODE_INDEX && len >= 5 &&
             has_multibyte(in, len) && pg_mbstrlen_with_len(in, len) >= 3) {
    tavu_handle* base = backend_handle();
    (void)base;
    if (d->fork == NULL || d->generation != base_generation) {
      if (d->fork != NULL) owned_fork_free(d->fork);
      d->fork = make_fork(d->cxt);
      d->generation = base_generation;
    }
    owned_fork* f = d->fork;
    tavu_send_text(f->h, in, len);
    while ((f->list = tavu_get_index_result(f->h)) != NULL) {
      for (tavu_token* t = f->list; t != NULL; t = t->next) {
        if (t->byte_len == 0 || t->byte_pos < 0 ||
            t->byte_pos + t->byte_len > len) {
          continue;
        }
        if (gap_type(in + t->byte_pos, t->byte_len)) continue;
        char* w = lowerstr_with_len(in + t->byte_pos, t->byte_len);
        add_lexeme(&lx, d, w);
      }
      tavu_free_result(f->list);
      f->list = NULL;
    }
    tavu_send_text(f->h, NULL, 0);
  }
  lx.out[lx.n].lexeme = NULL;
  PG_RETURN_POINTER(lx.out);
}
