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

/* ---- Index mode: sub-words for search indexes ---------------------- */


/* ---- Tokens in bulk ------------------------------------------------- */


/* ---- Words changed at run time -------------------------------------- */


/* ---- Web and social text, new words ---------------------------------- */


/* ---- Dictionary building and images ---------------------------------- */


#ifdef __cplusplus
}
#endif

#endif /* TAVU_EXT_H_ */
