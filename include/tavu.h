/* SPDX-License-Identifier: MIT */
/*
 * libtavu: Chinese word segmentation with a flat C interface.
 *
 * A caller creates a handle, gives it dictionaries (XDB files or text word
 * lists) and optionally a rule file, sends a text (UTF-8, GBK or Big5) and
 * pulls the segmentation in batches with tavu_get_result until it returns
 * NULL. Each batch is a linked list of tokens that the caller frees with
 * tavu_free_result. The text is never copied: the caller keeps it alive and
 * unchanged until the last result has been taken.
 *
 * Threads: the library starts no threads. Each handle is used by one thread
 * at a time: every call that takes it (tavu_fork counts as a use of its
 * source) comes from one thread until the next takes over. Different handles
 * may be used from different threads at the same time, a handle and its
 * forks included: forks share their source's dictionaries and rule set,
 * which lookups only read, through atomic reference counts, and an XDB file
 * searched in place keeps its shared page cache behind locks that a lookup
 * only tries (never waits for). So one handle may load the dictionaries and
 * rules once and each thread segment with a fork of it; any of them may be
 * freed while the others work. The calls that configure a handle
 * (tavu_add_dict, tavu_set_dict, tavu_set_rule and the other tavu_set_
 * calls) change that handle alone, never its source or its forks. Token
 * lists and statistics lists are the caller's once returned and may be freed
 * from any thread.
 *
 * NULL handles: every function accepts NULL where it takes a handle and
 * then does nothing. Functions that return a list return NULL,
 * tavu_add_dict and tavu_set_dict return -1, tavu_has_word returns 0, and
 * tavu_fork(NULL) is a plain new handle. The same holds for the functions
 * of tavu_ext.h.
 */
#ifndef TAVU_H_
#define TAVU_H_

#include <stdint.h>

#if defined(_WIN32)
#if defined(TAVU_BUILDING)
#define TAVU_API __declspec(dllexport)
#elif defined(TAVU_STATIC)
#define TAVU_API
#else
#define TAVU_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TAVU_API __attribute__((visibility("default")))
#else
#define TAVU_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque segmenter handle. */
typedef struct tavu_handle tavu_handle;

/* One token of a result list. Fields keep this order. */
typedef struct tavu_token {
  int32_t byte_pos;        /* offset of the first byte in the caller's text */
  float idf;               /* the token's weight */
  uint8_t byte_len;        /* length in bytes */
  char attr[3];            /* two-character attribute code and a zero */
  struct tavu_token* next; /* next token of the list, or NULL */
} tavu_token;

/* One element of a statistics list. Fields keep this order. */
typedef struct tavu_word_stat {
  char* word_text;                /* zero-terminated copy of the word */
  float weight_sum;               /* summed weight of counted occurrences */
  uint16_t occurrences;           /* counted occurrences, capped at 65535: */
                                  /* tavu_word_stat_count (tavu_ext.h) */
                                  /* gives the full count */
  char attr[2];                   /* attribute of the first occurrence; */
                                  /* exactly two bytes, no zero after */
  struct tavu_word_stat* next_stat; /* next element, or NULL */
} tavu_word_stat;

/* Mode word bits. */
enum {
  MODE_IGNORE = 0x01,   /* drop punctuation and unknown single characters */
  MODE_DEBUG = 0x08,    /* kept and copied by tavu_fork; changes nothing */
  MODE_DUALITY = 0x10,  /* pair neighbouring lone characters */
  SPLIT_SHORT = 0x1000, /* also return shorter words inside long words */
  SPLIT_PAIRS = 0x2000, /* also return character pairs inside words */
  SPLIT_MAIN_CHARS = 0x4000, /* also return main single characters */
  SPLIT_ALL_CHARS = 0x8000,  /* also return every single character */
  SPLIT_MASK = 0xff000
};

/* Dictionary-load flags of tavu_add_dict and tavu_set_dict. */
enum {
  DICT_IN_MEMORY = 0x02, /* load an XDB dictionary whole into memory */
  DICT_TEXT = 0x04,      /* the path names a text word list */
  DICT_REPLACE = 0x1000  /* release the handle's dictionaries first */
};

/* Returns a new handle (double-byte charset, mode 0, no dictionary, no
 * rules), or NULL when memory is exhausted. Release it with tavu_free. */
TAVU_API tavu_handle* tavu_new(void);

/* Returns a new handle sharing src's dictionaries and rules and copying its
 * charset and mode, but with no text. src may be NULL (a plain new handle).
 * NULL when memory is exhausted. The fork and src may be freed in any
 * order. */
TAVU_API tavu_handle* tavu_fork(tavu_handle* src);

/* Releases the handle and its references to dictionaries and rules. Lists
 * already returned stay the caller's. NULL does nothing. */
TAVU_API void tavu_free(tavu_handle* h);

/* Selects the character widths by name: "utf8", "utf-8", "gb2312", "gbk",
 * "big5", "big-5", in any letter case. NULL or another name selects the
 * double-byte table. Dictionaries and rules loaded later are read with it,
 * so set the charset first.
 *
 * An unknown name is not reported: a typo ("utf_8", "UTF8 ") or a name
 * of a charset the library does not read ("gb18030", "latin1") silently
 * gives the GBK and Big5 widths, and UTF-8 text is then cut into pieces of
 * two bytes that match no dictionary word. Check the name before passing
 * it (TAVU_CHARSET_NAMES in tavu_ext.h lists every known one). */
TAVU_API void tavu_set_charset(tavu_handle* h, const char* name);

/* On/off settings: 1 sets, 0 clears, any other value changes nothing. */
TAVU_API void tavu_set_ignore(tavu_handle* h, int yes);
TAVU_API void tavu_set_debug(tavu_handle* h, int yes);
TAVU_API void tavu_set_duality(tavu_handle* h, int yes);

/* Clears the SPLIT_MASK bits; then, if mode has a SPLIT_MASK bit, ORs the
 * whole of mode into the mode word. */
TAVU_API void tavu_set_multi(tavu_handle* h, int mode);

/* Gives the handle a text of len bytes and restarts at its first byte. The
 * text is not copied. A negative length is an empty text. */
TAVU_API void tavu_send_text(tavu_handle* h, const char* text, int len);

/* Returns the tokens of the next stretch of the text as a new list owned by
 * the caller (free it with tavu_free_result), or NULL when the text holds no
 * more tokens. */
TAVU_API tavu_token* tavu_get_result(tavu_handle* h);

/* Frees a list returned by tavu_get_result. NULL does nothing. */
TAVU_API void tavu_free_result(tavu_token* list);

/* Opens a dictionary (an XDB file, or a text word list with DICT_TEXT) and
 * puts it on top of the handle's dictionaries, so it is asked first.
 * Returns 0 when it was added, -1 when it could not be opened. With
 * DICT_REPLACE the old dictionaries are released first, even on failure. */
TAVU_API int tavu_add_dict(tavu_handle* h, const char* path, int flags);

/* tavu_add_dict with DICT_REPLACE. */
TAVU_API int tavu_set_dict(tavu_handle* h, const char* path, int flags);

/* Releases the handle's rules and loads the rule file at path (NULL or an
 * unreadable file leaves the handle without rules). */
TAVU_API void tavu_set_rule(tavu_handle* h, const char* path);

/* Distinct words of the whole text with the greatest summed weight, in
 * descending order (equal sums keep their order of first appearance). limit
 * 0, or above the number of words, returns all; a negative limit returns one.
 * filter: comma-separated attribute codes, "~" first inverts, NULL for none.
 * The result is the caller's (tavu_free_tops), NULL when nothing counts.
 * The handle's position in its text is kept. */
TAVU_API tavu_word_stat* tavu_get_tops(tavu_handle* h, int limit,
                                       const char* filter);

/* Distinct words of the whole text that pass filter, in order of first
 * appearance; NULL when none. Free with tavu_free_tops. */
TAVU_API tavu_word_stat* tavu_get_words(tavu_handle* h, const char* filter);

/* 1 when some word of the text passes filter, else 0 (always 0 without a
 * filter). */
TAVU_API int tavu_has_word(tavu_handle* h, const char* filter);

/* Frees a list returned by tavu_get_tops or tavu_get_words. NULL does
 * nothing. */
TAVU_API void tavu_free_tops(tavu_word_stat* list);

#ifdef __cplusplus
}
#endif

#endif /* TAVU_H_ */
