/*
 * libtavu extensions: functions beyond the eighteen of tavu.h.
 *
 * tavu.h keeps its functions and records exactly as they are; what needs
 * more interface is declared here, with tavu_ names, over the same opaque
 * handle and records. Every function here is listed in tests/exports.txt.
 * Include this header after (or instead of) tavu.h: it includes tavu.h.
 */
#ifndef TAVU_EXT_H_
#define TAVU_EXT_H_

#include "tavu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Charset names -------------------------------------------------- */

/* The names tavu_set_charset knows, each with its canonical name: the one
 * the default data files are named after (dict-utf8.xdb, rules-gbk.ini).
 * Names are compared without regard to ASCII case; NULL or a name not
 * listed selects the double-byte table, as "gbk" does. Expand the list
 * with a macro of two arguments, X(name, canonical). */
#define TAVU_CHARSET_NAMES(X) \
  X("utf8", "utf8")            \
  X("utf-8", "utf8")           \
  X("gbk", "gbk")              \
  X("gb2312", "gbk")           \
  X("big5", "big5")            \
  X("big-5", "big5")

/* ---- Index mode: sub-words for search indexes ---------------------- */


/* ---- Tokens in bulk ------------------------------------------------- */


/* ---- Words changed at run time -------------------------------------- */


/* ---- Web and social text, new words ---------------------------------- */


/* ---- Dictionary building and images ---------------------------------- */


#ifdef __cplusplus
}
#endif

#endif /* TAVU_EXT_H_ */
