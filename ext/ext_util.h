/* SPDX-License-Identifier: MIT */
/* ext/ext_util.h: small helpers the search-engine extensions (ext/sqlite,
 * ext/postgres) share. Plain C, header only, over the C library alone: the
 * extensions use the library's public headers and nothing of tools/. */
#ifndef TAVU_EXT_EXT_UTIL_H_
#define TAVU_EXT_EXT_UTIL_H_

#include <stddef.h>
#include <string.h>

#include "tavu_ext.h"

/* Whether s ends with tail (a dictionary named *.txt is a text word list). */
static inline int ext_ends_with(const char* s, const char* tail) {
  size_t n = strlen(s), m = strlen(tail);
  return n >= m && strcmp(s + n - m, tail) == 0;
}

/* The bits (tavu_set_search) of a list of search option names, separated
 * by commas or blanks, as the SQLite tokenizer's search option and
 * PostgreSQL's tavu.search setting take it: parts, chars, query_units,
 * fold, pinyin, initials, or "all"; "none", "" or NULL is no option. -1
 * when a name is unknown. */
static inline int ext_parse_search(const char* value) {
  static const struct {
    const char* name;
    int bit;
  } names[] = {
      {"parts", TAVU_SEARCH_PARTS},
      {"chars", TAVU_SEARCH_CHARS},
      {"query_units", TAVU_SEARCH_QUERY_UNITS},
      {"fold", TAVU_SEARCH_FOLD},
      {"pinyin", TAVU_SEARCH_PINYIN},
      {"initials", TAVU_SEARCH_INITIALS},
  };
  if (value == NULL || strcmp(value, "none") == 0) return 0;
  int bits = 0;
  const char* p = value;
  while (*p) {
    while (*p == ' ' || *p == ',') ++p;
    if (*p == '\0') break;
    size_t n = strcspn(p, ", ");
    int found = -1;
    if (n == 3 && strncmp(p, "all", 3) == 0) {
      found = TAVU_SEARCH_PARTS | TAVU_SEARCH_CHARS | TAVU_SEARCH_QUERY_UNITS |
              TAVU_SEARCH_FOLD | TAVU_SEARCH_PINYIN | TAVU_SEARCH_INITIALS;
    }
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
      if (strlen(names[i].name) == n && strncmp(p, names[i].name, n) == 0) {
        found = names[i].bit;
      }
    }
    if (found < 0) return -1;
    bits |= found;
    p += n;
  }
  return bits;
}

#endif /* TAVU_EXT_EXT_UTIL_H_ */
