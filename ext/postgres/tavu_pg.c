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

#include <string.h>

#include "catalog/pg_collation.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "mb/pg_wchar.h"
#include "storage/fd.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_utils.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include "tavu_ext.h"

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

static char* dictionary_setting = NULL;
static char* rules_setting = NULL;
static int mode_setting = TAVU_MODE_INDEX;

void _PG_init(void);

void _PG_init(void) {
  DefineCustomStringVariable(
      "tavu.dictionary",
      "XDB dictionary (or a text word list ending in .txt) of the tavu "
      "parser; empty for the installed default.",
      NULL, &dictionary_setting, "", PGC_SUSET, 0, NULL, NULL, NULL);
  DefineCustomStringVariable(
      "tavu.rules",
      "Rule file of the tavu parser; empty for the installed default, "
      "\"none\" for no rules.",
      NULL, &rules_setting, "", PGC_SUSET, 0, NULL, NULL, NULL);
  DefineCustomEnumVariable(
      "tavu.mode",
      "index: the tavu dictionary adds the words inside each token at its "
      "position; plain: each token alone.",
      NULL, &mode_setting, TAVU_MODE_INDEX, mode_options, PGC_SUSET, 0, NULL,
      NULL, NULL);
  MarkGUCPrefixReserved("tavu");
}

/* ---- the backend's handle ---------------------------------------------- */

/* The handle that holds the backend's dictionaries and rules, opened for
 * the settings it was opened with; parsers and dictionaries fork it. */
static tavu_handle* base_handle = NULL;
static char* base_dict = NULL;  /* TopMemoryContext copies */
static char* base_rules = NULL;
static uint64 base_generation = 0;

static const char* dict_path(void) {
  return (dictionary_setting && dictionary_setting[0]) ? dictionary_setting
                                                       : TAVU_PG_DEFAULT_DICT;
}

static bool file_readable(const char* path) {
  FILE* f = AllocateFile(path, "rb");
  if (f == NULL) return false;
  FreeFile(f);
  return true;
}

static bool ends_with(const char* s, const char* tail) {
  size_t n = strlen(s), m = strlen(tail);
  return n >= m && strcmp(s + n - m, tail) == 0;
}

/* The backend's handle for the current settings, opened when there is none
 * or the settings changed. Errors (a dictionary or rule file that cannot
 * be opened, a database that is not UTF-8) are SQL errors. */
static tavu_handle* backend_handle(void) {
  const char* dict = dict_path();
  const char* rules = rules_setting ? rules_setting : "";
  if (base_handle != NULL && strcmp(base_dict, dict) == 0 &&
      strcmp(base_rules, rules) == 0) {
    return base_handle;
  }
  if (GetDatabaseEncoding() != PG_UTF8) {
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
             errmsg("the tavu parser needs a UTF-8 database"),
             errdetail("This database's encoding is %s; any client encoding "
                       "works on a UTF-8 database.",
                       GetDatabaseEncodingName())));
  }
  tavu_handle* h = tavu_new();
  if (h == NULL) {
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
  }
  tavu_set_charset(h, "utf8");
  int flags = ends_with(dict, ".txt") ? DICT_TEXT : 0;
  if (!file_readable(dict) || tavu_add_dict(h, dict, flags) != 0) {
    tavu_free(h);
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FILE),
                    errmsg("could not open the tavu dictionary \"%s\"", dict),
                    errhint("Set tavu.dictionary to a readable XDB file.")));
  }
  if (strcmp(rules, "none") != 0) {
    const char* path = rules[0] ? rules : TAVU_PG_DEFAULT_RULES;
    if (file_readable(path)) {
      tavu_set_rule(h, path);
    } else if (rules[0]) {
      tavu_free(h);
      ereport(ERROR,
              (errcode(ERRCODE_UNDEFINED_FILE),
               errmsg("could not open the tavu rule file \"%s\"", path),
               errhint("Set tavu.rules to a readable rule file, or to "
                       "\"none\".")));
    }
  }
  /* Forks made from the old handle keep its dictionaries until they go. */
  tavu_free(base_handle);
  base_handle = h;
  if (base_dict) pfree(base_dict);
  if (base_rules) pfree(base_rules);
  base_dict = MemoryContextStrdup(TopMemoryContext, dict);
  base_rules = MemoryContextStrdup(TopMemoryContext, rules);
  ++base_generation;
  return h;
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
  T_LAST = T_BLANK
};

static const char* const type_alias[] = {
    NULL,     "word",    "noun",   "verb",     "adj",     "name",
    "place",  "org",     "latin",  "number",   "time",    "pronoun",
    "adverb", "function", "unknown", "punct", "blank"};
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
    "Space or line break"};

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

static int token_type(const char* s, int len, const char* attr) {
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

typedef struct parser_state {
  const char* text;
  int len;
  int cursor;          /* bytes before it have been returned */
  bool index;          /* lists in index mode (tavu.mode = index) */
  owned_fork* fork;
  tavu_token* next;    /* the next token of fork->list, or NULL */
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

static void hint_clear(const parser_state* st) {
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
  parser_state* st = palloc0(sizeof(parser_state));
  st->text = (const char*)PG_GETARG_POINTER(0);
  st->len = PG_GETARG_INT32(1);
  if (st->len < 0) st->len = 0;
  st->index = mode_setting == TAVU_MODE_INDEX;
  st->fork = make_fork(CurrentMemoryContext);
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

PG_FUNCTION_INFO_V1(tavu_prs_nexttoken);
Datum tavu_prs_nexttoken(PG_FUNCTION_ARGS) {
  parser_state* st = (parser_state*)PG_GETARG_POINTER(0);
  char** token = (char**)PG_GETARG_POINTER(1);
  int* token_len = (int*)PG_GETARG_POINTER(2);
  hint_clear(st);
  if (st->cursor >= st->len) PG_RETURN_INT32(0);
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
  return type != T_BLANK && type != T_PUNCT;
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
  if (mode_setting == TAVU_MODE_INDEX && hint.owner != NULL &&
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
