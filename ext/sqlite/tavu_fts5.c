/* SPDX-License-Identifier: MIT */
/*
 * tavu_sqlite: an FTS5 tokenizer over libtavu, as a loadable extension.
 *
 *   .load tavu_sqlite
 *   CREATE VIRTUAL TABLE t USING fts5(body, tokenize = 'tavu');
 *   CREATE VIRTUAL TABLE t USING fts5(body,
 *       tokenize = 'tavu dict /path/words.xdb rules /path/rules.ini');
 *
 * Documents are cut in index mode: each token of the segmentation, then the
 * dictionary words inside it as tokens colocated with it (the same
 * position), so a search for 浦东 finds 上海市浦东新区. Queries are cut
 * plainly, so a query word is one token and phrases keep their positions.
 * ASCII letters are folded to small letters; punctuation and line breaks
 * are not indexed. Offsets are those of the token's bytes in the text, so
 * highlight() and snippet() mark the token that holds a match.
 *
 * Uses the library only through its public headers.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* dladdr */
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tavu_ext.h"
#include "../ext_util.h"

/* Where the default data is: TAVU_SQLITE_DATA_RELATIVE from the folder of
 * this module (an install, wherever its prefix went), then the folder the
 * build was configured for, then data/ beside the module (a build tree). */
#ifndef TAVU_SQLITE_DATA_RELATIVE
#define TAVU_SQLITE_DATA_RELATIVE "../share/tavu"
#endif
#ifndef TAVU_SQLITE_DATA_DIR
#define TAVU_SQLITE_DATA_DIR "/usr/local/share/tavu"
#endif

typedef struct tavu_tokenizer {
  tavu_handle* handle; /* holds the dictionaries and rules; never null */
  int index_documents; /* 1: documents in index mode; 0: plain */
  int search;          /* 1: search options or word files are set */
  int busy;            /* a tokenize call is running on handle */
} tavu_tokenizer;

int sqlite3_tavusqlite_init(sqlite3* db, char** err,
                            const sqlite3_api_routines* routines);

/* Whether path is a regular file that can be read, found out without
 * waiting: opening a FIFO for reading blocks until a writer comes, and the
 * path of a rules option is in the schema, so a FIFO there would hang
 * every opening of the database. */
static int regular_file_readable(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return ok;
}

/* The first of the default data folders that holds name, written to out
 * (size bytes) as a path; 0 when none does. */
static int default_data_path(const char* name, char* out, size_t size) {
  char module_dir[4096] = "";
  Dl_info info;
  if (dladdr((void*)&sqlite3_tavusqlite_init, &info) && info.dli_fname) {
    const char* slash = strrchr(info.dli_fname, '/');
    if (slash != NULL) {
      snprintf(module_dir, sizeof module_dir, "%.*s",
               (int)(slash - info.dli_fname), info.dli_fname);
    } else {
      snprintf(module_dir, sizeof module_dir, ".");
    }
  }
  for (int i = 0; i < 3; ++i) {
    int n;
    if (i == 1) {
      n = snprintf(out, size, "%s/%s", TAVU_SQLITE_DATA_DIR, name);
    } else if (module_dir[0] == '\0') {
      continue;
    } else {
      n = snprintf(out, size, "%s/%s/%s", module_dir,
                   i == 0 ? TAVU_SQLITE_DATA_RELATIVE : "data", name);
    }
    if (n < 0 || (size_t)n >= size) continue;
    if (regular_file_readable(out)) return 1;
  }
  return 0;
}

static void tokenizer_delete(Fts5Tokenizer* p) {
  tavu_tokenizer* t = (tavu_tokenizer*)p;
  if (t == NULL) return;
  tavu_free(t->handle);
  sqlite3_free(t);
}

/* Options, in pairs: dict PATH (repeatable; each goes on top of the ones
 * before; a path ending in .txt is a text word list), user PATH (a text
 * word list on top of them all; repeatable), rules PATH or "none", mode
 * index|plain (how documents are cut), memory mapped|1|0 (XDB
 * dictionaries through their mapped image, the default; loaded into
 * memory; read in place), search LIST (search options,
 * see ext_parse_search), stopwords PATH, synonyms PATH. */
/* What a connection keeps: the reason the last tokenizer of a table could
 * not be made. FTS5 words every failed constructor as "error in tokenizer
 * constructor"; the reason goes to SQLite's error log (sqlite3_log) and is
 * what SELECT tavu_error() returns on that connection. */
typedef struct tavu_module {
  char last_error[TAVU_STATUS_MESSAGE_MAX + 256];
} tavu_module;

static void set_error(tavu_module* m, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* msg = sqlite3_vmprintf(format, ap);
  va_end(ap);
  if (m != NULL) {
    sqlite3_snprintf((int)sizeof m->last_error, m->last_error, "%s",
                     msg != NULL ? msg : "tavu: out of memory");
  }
  sqlite3_log(SQLITE_ERROR, "%s", msg != NULL ? msg : "tavu: out of memory");
  sqlite3_free(msg);
}

/* Options, in pairs: dict PATH (repeatable; each goes on top of the ones
 * before; a path ending in .txt is a text word list), user PATH (a text
 * word list on top of them all; repeatable), rules PATH or "none", mode
 * index|plain (how documents are cut), memory mapped|1|0 (XDB
 * dictionaries through their mapped image, the default; loaded into
 * memory; read in place), search LIST (search options,
 * see ext_parse_search), stopwords PATH, synonyms PATH. A file that cannot be
 * used, a rule file with no rule or with lines passed over, an unknown
 * option or value: the table is not made, and tavu_error() says why. */
#define FAIL(...)          \
  do {                     \
    set_error(m, __VA_ARGS__); \
    goto fail;             \
  } while (0)
static int tokenizer_create(void* ctx, const char** args, int nargs,
                            Fts5Tokenizer** out) {
  tavu_module* m = (tavu_module*)ctx;
  if (m != NULL) m->last_error[0] = '\0';
  *out = NULL;
  if (nargs % 2 != 0) {
    set_error(m, "tavu: option '%s' has no value (options come in pairs)",
              args[nargs - 1]);
    return SQLITE_ERROR;
  }
  tavu_tokenizer* t = (tavu_tokenizer*)sqlite3_malloc(sizeof *t);
  if (t == NULL) return SQLITE_NOMEM;
  memset(t, 0, sizeof *t);
  t->index_documents = 1;
  t->handle = tavu_new();
  if (t->handle == NULL) {
    sqlite3_free(t);
    return SQLITE_NOMEM;
  }
  tavu_set_charset(t->handle, "utf8");

  const char* rules = "";
  int rules_given = 0, dict_mode = TAVU_DICT_MAPPED, dicts = 0, search = 0;
  char path_buf[4200];
  for (int i = 0; i < nargs; i += 2) {
    const char* key = args[i];
    const char* value = args[i + 1];
    if (strcmp(key, "mode") == 0) {
      if (strcmp(value, "index") == 0) {
        t->index_documents = 1;
      } else if (strcmp(value, "plain") == 0) {
        t->index_documents = 0;
      } else {
        FAIL("tavu: mode takes index or plain, not '%s'", value);
      }
    } else if (strcmp(key, "memory") == 0) {
      if (strcmp(value, "mapped") == 0) {
        dict_mode = TAVU_DICT_MAPPED;
      } else if (strcmp(value, "1") == 0) {
        dict_mode = DICT_IN_MEMORY;
      } else if (strcmp(value, "0") == 0) {
        dict_mode = 0;
      } else {
        FAIL("tavu: memory takes mapped, 1 or 0, not '%s'", value);
      }
    } else if (strcmp(key, "rules") == 0) {
      rules = value;
      rules_given = 1;
    } else if (strcmp(key, "reload") == 0) {
      if (strcmp(value, "0") != 0 && strcmp(value, "1") != 0) {
        FAIL("tavu: reload takes 0 or 1, not '%s'", value);
      }
      tavu_set_reload_check(t->handle, value[0] == '1');
    } else if (strcmp(key, "search") == 0) {
      search = ext_parse_search(value);
      if (search < 0) FAIL("tavu: search: unknown option in '%s'", value);
    } else if (strcmp(key, "stopwords") == 0 ||
               strcmp(key, "synonyms") == 0) {
      int kind = key[1] == 't' ? TAVU_STOP_WORDS : TAVU_SYNONYMS;
      if (tavu_set_search_file(t->handle, kind, value) != 0) {
        FAIL("tavu: %s: %s", key, tavu_search_file_error(t->handle));
      }
      t->search = 1;
    } else if (strcmp(key, "dict") != 0 && strcmp(key, "user") != 0) {
      FAIL("tavu: unknown option '%s' (known: dict, user, rules, mode, "
           "memory, search, stopwords, synonyms, reload)",
           key);
    }
  }
  if (search > 0) {
    if (tavu_set_search(t->handle, search) != 0) {
      FAIL("tavu: search: %s", tavu_status_message(t->handle));
    }
    t->search = 1;
  }
  /* The search filters widen documents: they go with index mode. */
  if (t->search && !t->index_documents) {
    FAIL("tavu: search, stopwords and synonyms go with mode index");
  }
  /* Dictionaries after the other options, so that memory applies to every
   * one whatever the order. */
  for (int i = 0; i < nargs; i += 2) {
    if (strcmp(args[i], "dict") != 0) continue;
    const char* path = args[i + 1];
    int flags = (ext_ends_with(path, ".txt") ? DICT_TEXT : 0) | dict_mode;
    if (path[0] == '\0') FAIL("tavu: dict: an empty path");
    if (tavu_add_dict(t->handle, path, flags) != 0) {
      FAIL("tavu: dict: %s", tavu_status_message(t->handle));
    }
    ++dicts;
  }
  if (dicts == 0) {
    if (!default_data_path("dict-utf8.xdb", path_buf, sizeof path_buf)) {
      FAIL("tavu: no default dictionary dict-utf8.xdb in the data folders "
           "(give dict PATH)");
    }
    if (tavu_add_dict(t->handle, path_buf, dict_mode) != 0) {
      FAIL("tavu: dict: %s", tavu_status_message(t->handle));
    }
  }
  /* User word lists go on top of every dictionary, the default one too. */
  for (int i = 0; i < nargs; i += 2) {
    if (strcmp(args[i], "user") != 0) continue;
    if (args[i + 1][0] == '\0') FAIL("tavu: user: an empty path");
    if (tavu_add_dict(t->handle, args[i + 1], DICT_TEXT) != 0) {
      FAIL("tavu: user: %s", tavu_status_message(t->handle));
    }
  }
  if (!rules_given &&
      default_data_path("rules-utf8.ini", path_buf, sizeof path_buf)) {
    rules = path_buf;
  }
  if (strcmp(rules, "none") != 0 && rules[0] != '\0') {
    /* A rule file named in the options must be there, hold rules and be
     * read whole: its path is in the schema, and a typo would quietly
     * index every row without the rules meant. The installed one is used
     * when it is there. */
    if (rules_given || regular_file_readable(rules)) {
      tavu_set_rule(t->handle, rules);
      if (tavu_status(t->handle) == TAVU_STATUS_RULE_LINES_SKIPPED) {
        FAIL("tavu: rules: %s; tavu-dict check %s lists them",
             tavu_status_message(t->handle), rules);
      }
      if (tavu_status(t->handle) != TAVU_STATUS_NONE) {
        FAIL("tavu: rules: %s", tavu_status_message(t->handle));
      }
    }
  }
  *out = (Fts5Tokenizer*)t;
  return SQLITE_OK;

fail:
  tokenizer_delete((Fts5Tokenizer*)t);
  return SQLITE_ERROR;
}
#undef FAIL

static void free_module(void* m) { sqlite3_free(m); }

/* SELECT tavu_error(): why the last tokenizer of this connection could not
 * be made, NULL when it could. */
static void tavu_error_function(sqlite3_context* c, int argc,
                                sqlite3_value** argv) {
  (void)argc;
  (void)argv;
  tavu_module* m = (tavu_module*)sqlite3_user_data(c);
  if (m == NULL || m->last_error[0] == '\0') {
    sqlite3_result_null(c);
  } else {
    sqlite3_result_text(c, m->last_error, -1, SQLITE_TRANSIENT);
  }
}

/* Whether the UTF-8 character at s (n bytes) is punctuation or a symbol:
 * ASCII punctuation, general punctuation, CJK symbols and punctuation,
 * full-width punctuation. */
static int is_punct_char(const unsigned char* s, int n) {
  if (n == 1) {
    unsigned char c = s[0];
    return c > 0x20 && c < 0x7f && !(c >= '0' && c <= '9') &&
           !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z');
  }
  unsigned cp;
  if (n == 2) {
    cp = ((s[0] & 0x1fu) << 6) | (s[1] & 0x3fu);
  } else if (n == 3) {
    cp = ((s[0] & 0x0fu) << 12) | ((s[1] & 0x3fu) << 6) | (s[2] & 0x3fu);
  } else {
    return 0;
  }
  return (cp >= 0x00a1 && cp <= 0x00bf) || cp == 0x00d7 || cp == 0x00f7 ||
         (cp >= 0x2000 && cp <= 0x206f) || (cp >= 0x2190 && cp <= 0x2bff) ||
         (cp >= 0x3000 && cp <= 0x303f) || (cp >= 0xfe30 && cp <= 0xfe4f) ||
         (cp >= 0xff01 && cp <= 0xff0f) || (cp >= 0xff1a && cp <= 0xff20) ||
         (cp >= 0xff3b && cp <= 0xff40) || (cp >= 0xff5b && cp <= 0xff65);
}

/* Whether a token is only blanks and punctuation (line breaks, commas,
 * full stops...): nothing to search for. Characters the dictionary lacks
 * are kept, so they can be searched for one by one. */
static int is_noise(const char* s, int len) {
  for (int i = 0; i < len;) {
    unsigned char c = (unsigned char)s[i];
    int n = c < 0xc0 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    if (i + n > len) n = len - i;
    if (c > 0x20 && !is_punct_char((const unsigned char*)s + i, n)) return 0;
    i += n;
  }
  return 1;
}

typedef int (*token_fn)(void*, int, const char*, int, int, int);

/* Cuts text with handle and passes each token to emit; a token inside the
 * span of the one before it (a word the index pass added) is colocated
 * with that one. */
static int run_tokens(tavu_handle* h, int index, const char* text, int len,
                      void* ctx, token_fn emit) {
  char folded[256];
  int rc = SQLITE_OK;
  tavu_send_text(h, text, len);
  int span_start = -1, span_end = -1;
  for (;;) {
    tavu_token* list = index ? tavu_get_index_result(h) : tavu_get_result(h);
    if (list == NULL) break;
    for (tavu_token* k = list; k != NULL && rc == SQLITE_OK; k = k->next) {
      int pos = k->byte_pos, n = k->byte_len;
      if (n == 0 || pos < 0 || pos > len || n > len - pos) continue;
      const char* s = text + pos;
      /* FTS5 keeps tokens as zero-terminated strings in places: a token
       * holding a zero byte corrupts the index. The library never makes one;
       * should it, only the bytes before the zero are indexed. */
      const char* zero = memchr(s, 0, (size_t)n);
      if (zero != NULL) n = (int)(zero - s);
      if (n == 0) continue;
      if (is_noise(s, n)) continue;
      for (int i = 0; i < n; ++i) {
        char c = s[i];
        folded[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
      }
      int colocated = index && pos >= span_start && pos + n <= span_end;
      if (!colocated) {
        span_start = pos;
        span_end = pos + n;
      }
      rc = emit(ctx, colocated ? FTS5_TOKEN_COLOCATED : 0, folded, n, pos,
                pos + n);
    }
    tavu_free_result(list);
    if (rc != SQLITE_OK) break;
  }
  tavu_send_text(h, NULL, 0);
  return rc;
}

/* Cuts text through the search filters (tavu_get_search_tokens) and
 * passes each token to emit: a token of the position before it is
 * colocated with it. */
static int run_search_tokens(tavu_handle* h, int query, const char* text,
                             int len, void* ctx, token_fn emit) {
  enum { CAP = 256, ROOM = 64 * 1024 };
  int32_t pos[CAP], blen[CAP], positions[CAP];
  tavu_token_batch b;
  memset(&b, 0, sizeof b);
  char* bytes = (char*)sqlite3_malloc(ROOM);
  if (bytes == NULL) return SQLITE_NOMEM;
  b.cap = CAP;
  b.byte_pos = pos;
  b.byte_len = blen;
  b.text = bytes;
  b.text_cap = ROOM;
  char folded[256];
  int rc = SQLITE_OK, n, emitted = 0;
  int32_t last_position = -1;
  tavu_send_text(h, text, len);
  while (rc == SQLITE_OK &&
         (n = tavu_get_search_tokens(h, query, &b, positions)) > 0) {
    const char* w = bytes;
    for (int i = 0; i < n && rc == SQLITE_OK; ++i) {
      int wn = (int)strlen(w);
      const char* s = w;
      w += wn + 1;
      if (wn == 0 || wn > 255 || is_noise(s, wn)) continue;
      if (pos[i] < 0 || pos[i] + blen[i] > len) continue;
      for (int k = 0; k < wn; ++k) {
        char c = s[k];
        folded[k] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
      }
      int colocated = emitted && positions[i] == last_position;
      last_position = positions[i];
      emitted = 1;
      rc = emit(ctx, colocated ? FTS5_TOKEN_COLOCATED : 0, folded, wn, pos[i],
                pos[i] + blen[i]);
    }
  }
  tavu_send_text(h, NULL, 0);
  sqlite3_free(bytes);
  return rc;
}

/* One tokenize call on h: through the search filters when they are set,
 * else the lists of index mode or the plain cut. */
static int run_on(const tavu_tokenizer* t, tavu_handle* h, int flags,
                  const char* text, int len, void* ctx, token_fn emit) {
  int query = (flags & FTS5_TOKENIZE_QUERY) != 0;
  if (t->search) return run_search_tokens(h, query, text, len, ctx, emit);
  return run_tokens(h, t->index_documents && !query, text, len, ctx, emit);
}

static int tokenizer_tokenize(Fts5Tokenizer* p, void* ctx, int flags,
                              const char* text, int len, token_fn emit) {
  tavu_tokenizer* t = (tavu_tokenizer*)p;
  /* Queries are cut plainly; documents, and the text that highlight() and
   * snippet() read (which must give the positions the index has), as the
   * mode says. */
  if (len < 0) len = 0;
  if (!t->busy) {
    t->busy = 1;
    int rc = run_on(t, t->handle, flags, text, len, ctx, emit);
    t->busy = 0;
    return rc;
  }
  /* A tokenize call made while another one on this tokenizer runs gets a
   * handle of its own over the same dictionaries. */
  tavu_handle* h = tavu_fork(t->handle);
  if (h == NULL) return SQLITE_NOMEM;
  int rc = run_on(t, h, flags, text, len, ctx, emit);
  tavu_free(h);
  return rc;
}

static fts5_api* fts5_api_of(sqlite3* db) {
  fts5_api* api = NULL;
  sqlite3_stmt* stmt = NULL;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, NULL) !=
      SQLITE_OK) {
    return NULL;
  }
  sqlite3_bind_pointer(stmt, 1, (void*)&api, "fts5_api_ptr", NULL);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return api;
}

#ifdef _WIN32
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
int sqlite3_tavusqlite_init(sqlite3* db, char** err,
                            const sqlite3_api_routines* routines) {
  SQLITE_EXTENSION_INIT2(routines);
  fts5_api* api = fts5_api_of(db);
  if (api == NULL || api->iVersion < 2) {
    *err = sqlite3_mprintf("tavu: this SQLite has no FTS5");
    return SQLITE_ERROR;
  }
  fts5_tokenizer tok = {tokenizer_create, tokenizer_delete,
                        tokenizer_tokenize};
  tavu_module* m = (tavu_module*)sqlite3_malloc(sizeof *m);
  if (m == NULL) return SQLITE_NOMEM;
  m->last_error[0] = '\0';
  /* The function does not own m: the tokenizer's registration frees it
   * when the connection closes. */
  int rc = sqlite3_create_function(db, "tavu_error", 0, SQLITE_UTF8, m,
                                   tavu_error_function, NULL, NULL);
  if (rc != SQLITE_OK) {
    sqlite3_free(m);
    return rc;
  }
  return api->xCreateTokenizer(api, "tavu", m, &tok, &free_module);
}
