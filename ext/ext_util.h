/* SPDX-License-Identifier: MIT */
/* ext/ext_util.h: small helpers the search-engine extensions (ext/sqlite,
 * ext/postgres) share. Plain C, header only, over the C library alone: the
 * extensions use the library's public headers and nothing of tools/. */
#ifndef TAVU_EXT_EXT_UTIL_H_
#define TAVU_EXT_EXT_UTIL_H_

#include <string.h>

/* Whether s ends with tail (a dictionary named *.txt is a text word list). */
static inline int ext_ends_with(const char* s, const char* tail) {
  size_t n = strlen(s), m = strlen(tail);
  return n >= m && strcmp(s + n - m, tail) == 0;
}

#endif /* TAVU_EXT_EXT_UTIL_H_ */
