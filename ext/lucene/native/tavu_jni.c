/* SPDX-License-Identifier: MIT */
/*
 * tavu_jni: the native half of the Lucene analyzer (org.libtavu.lucene).
 *
 * Two kinds of native object, each a pointer the Java side keeps in a long:
 *
 *   - a dictionary: a handle that holds the loaded dictionaries and rules and
 *     never segments. One per configuration and JVM (TavuDictionary keeps
 *     them); it is only forked, under the Java object's lock, because a fork
 *     is a use of its source.
 *   - a stream: a fork of a dictionary, the UTF-8 copy of the text it
 *     segments, the UTF-16 offset of each byte of that copy, and a batch of
 *     tokens. One per TavuTokenizer between reset() and close(), used by one
 *     thread at a time as Lucene uses a TokenStream.
 *
 * The library keeps a pointer to the text it segments, so the text is
 * copied out of the Java array into memory of the stream's own during the
 * setText call; nothing Java owns is held past a call.
 *
 * Uses the library only through its public headers.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* dladdr */
#endif
#include <dlfcn.h>
#include <jni.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tavu_ext.h"

/* Where the default data is: TAVU_JNI_DATA_RELATIVE from the folder of this
 * library (an install, wherever its prefix went), then the folder the build
 * was configured for. */
#ifndef TAVU_JNI_DATA_RELATIVE
#define TAVU_JNI_DATA_RELATIVE "../share/tavu"
#endif
#ifndef TAVU_JNI_DATA_DIR
#define TAVU_JNI_DATA_DIR "/usr/local/share/tavu"
#endif

/* Tokens one nextTokens call takes from the library at most, and the
 * room for their own bytes (folded forms, readings). */
#define JNI_BATCH_CAP 512
#define JNI_TEXT_ROOM (16 * 1024)

typedef struct jni_stream {
  tavu_handle* handle;
  char* text;       /* the UTF-8 copy the handle segments */
  int32_t* units;   /* units[b]: UTF-16 offset of the character holding byte
                       b; units[text_len] is the length in UTF-16 units */
  int32_t text_len; /* bytes in text */
  int32_t text_cap; /* bytes text and units - 1 have room for */
  tavu_token_batch batch;
  int32_t byte_pos[JNI_BATCH_CAP];
  int32_t byte_len[JNI_BATCH_CAP];
  int32_t positions[JNI_BATCH_CAP];
  char attr[2 * JNI_BATCH_CAP];
  char token_text[JNI_TEXT_ROOM];
  jchar terms[JNI_TEXT_ROOM];
} jni_stream;

static void throw_named(JNIEnv* env, const char* class_name,
                        const char* message) {
  if ((*env)->ExceptionCheck(env)) return;
  jclass c = (*env)->FindClass(env, class_name);
  if (c != NULL) (*env)->ThrowNew(env, c, message);
}

/* Copies UTF-8 text as the JNI's modified UTF-8 (what ThrowNew and
 * NewStringUTF read): a character outside the BMP as its two surrogates,
 * three bytes each; a byte that starts no valid sequence as '?'. out has
 * room for cap bytes, its zero included; longer text is cut at a
 * character. */
static void to_modified_utf8(const char* in, char* out, size_t cap) {
  const unsigned char* b = (const unsigned char*)in;
  size_t o = 0;
  while (*b != 0) {
    unsigned char c = *b;
    size_t w = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3
             : (c >> 3) == 30 ? 4 : 0;
    for (size_t k = 1; k < w; ++k) {
      if ((b[k] & 0xc0) != 0x80) w = 0;
    }
    if (w == 0) {
      if (o + 2 > cap) break;
      out[o++] = '?';
      ++b;
    } else if (w < 4) {
      if (o + w + 1 > cap) break;
      memcpy(out + o, b, w);
      o += w;
      b += w;
    } else {
      if (o + 7 > cap) break;
      uint32_t cp = ((uint32_t)(c & 0x07) << 18) | ((uint32_t)(b[1] & 0x3f) << 12) |
                    ((uint32_t)(b[2] & 0x3f) << 6) | (b[3] & 0x3f);
      cp -= 0x10000;
      uint32_t units[2] = {0xd800 + (cp >> 10), 0xdc00 + (cp & 0x3ff)};
      for (int k = 0; k < 2; ++k) {
        out[o++] = (char)(0xe0 | (units[k] >> 12));
        out[o++] = (char)(0x80 | ((units[k] >> 6) & 0x3f));
        out[o++] = (char)(0x80 | (units[k] & 0x3f));
      }
      b += 4;
    }
  }
  out[o] = '\0';
}

static void throw_tavu(JNIEnv* env, const char* message) {
  char safe[2 * TAVU_STATUS_MESSAGE_MAX + 4200];
  to_modified_utf8(message, safe, sizeof safe);
  throw_named(env, "org/libtavu/lucene/TavuException", safe);
}

static void throw_no_memory(JNIEnv* env, const char* what) {
  throw_named(env, "java/lang/OutOfMemoryError", what);
}

/* A zero-terminated copy of a Java byte array (a path in the platform's
 * file-name encoding, made by the Java side), or NULL with an exception
 * pending. */
static char* copy_bytes(JNIEnv* env, jbyteArray bytes) {
  jsize n = (*env)->GetArrayLength(env, bytes);
  char* out = (char*)malloc((size_t)n + 1);
  if (out == NULL) {
    throw_no_memory(env, "tavu: no memory for a path");
    return NULL;
  }
  (*env)->GetByteArrayRegion(env, bytes, 0, n, (jbyte*)out);
  out[n] = '\0';
  if (memchr(out, '\0', (size_t)n) != NULL) {
    free(out);
    throw_tavu(env, "tavu: a path holds a zero character");
    return NULL;
  }
  return out;
}

/* Throws a TavuException for a file a load could not use: "tavu: WHAT:
 * " and the handle's status message, which names the file and the reason,
 * or the path when the library gave no message. */
static void throw_load_failure(JNIEnv* env, const tavu_handle* h,
                               const char* what, const char* path) {
  const char* reason = tavu_status_message(h);
  size_t n = strlen(what) + strlen(path) + strlen(reason) + 32;
  char* message = (char*)malloc(n);
  if (message == NULL) {
    throw_tavu(env, what);
    return;
  }
  if (reason[0] != '\0') {
    snprintf(message, n, "tavu: %s: %s", what, reason);
  } else {
    snprintf(message, n, "tavu: %s '%s'", what, path);
  }
  throw_tavu(env, message);
  free(message);
}

/* Appends the handle's status to warnings (a growing malloc'd text, one
 * message a line, and the lines passed over) when it is a warning; 0, or
 * -1 when memory ran out. */
static int add_warning(const tavu_handle* h, char** warnings) {
  if (tavu_status(h) < TAVU_STATUS_WARNING) return 0;
  const char* message = tavu_status_message(h);
  const char* details = tavu_status_details(h);
  size_t old = *warnings != NULL ? strlen(*warnings) : 0;
  size_t n = old + strlen(message) + strlen(details) + 2;
  char* grown = (char*)realloc(*warnings, n + 1);
  if (grown == NULL) return -1;
  snprintf(grown + old, n + 1 - old, "%s\n%s", message, details);
  *warnings = grown;
  return 0;
}

/* Loads the search filters' word file of a kind (TAVU_STOP_WORDS,
 * TAVU_SYNONYMS) from bytes (null: none); 0, or -1 with a TavuException
 * pending. */
static int load_word_file(JNIEnv* env, tavu_handle* h, int kind,
                          jbyteArray bytes) {
  if (bytes == NULL) return 0;
  char* path = copy_bytes(env, bytes);
  if (path == NULL) return -1;
  int rc = tavu_set_search_file(h, kind, path);
  if (rc != 0) {
    const char* why = tavu_search_file_error(h);
    size_t n = strlen(why) + strlen(path) + 64;
    char* message = (char*)malloc(n);
    if (message != NULL) {
      snprintf(message, n, "tavu: cannot use %s file '%s': %s",
               kind == TAVU_STOP_WORDS ? "stop-word" : "synonym", path,
               why[0] != '\0' ? why : "unreadable");
      throw_tavu(env, message);
      free(message);
    } else {
      throw_tavu(env, "tavu: cannot use a word file");
    }
  }
  free(path);
  return rc;
}

/* long openDictionary(byte[][] paths, int[] flags, byte[] rules,
 *                     boolean inMemory, byte[] stopWords, byte[] synonyms):
 * a handle with the dictionaries (the last asked first), the rule file
 * and the search filters' word files (null: none); 0 with a
 * TavuException pending when one cannot be used. What the loads passed
 * over (word-list lines, rule lines) goes, as UTF-8 bytes, to
 * warnings_out[0]; null when nothing was. */
JNIEXPORT jlong JNICALL Java_org_libtavu_lucene_TavuNative_openDictionary(
    JNIEnv* env, jclass cls, jobjectArray paths, jintArray flags,
    jbyteArray rules, jboolean in_memory, jbyteArray stop_words,
    jbyteArray synonyms, jobjectArray warnings_out) {
  char* warnings = NULL;
  (void)cls;
  tavu_handle* h = tavu_new();
  if (h == NULL) {
    throw_no_memory(env, "tavu: no memory for a handle");
    return 0;
  }
  tavu_set_charset(h, "utf8");
  jsize count = (*env)->GetArrayLength(env, paths);
  for (jsize i = 0; i < count; ++i) {
    jbyteArray bytes = (jbyteArray)(*env)->GetObjectArrayElement(env, paths, i);
    jint kind = 0;
    (*env)->GetIntArrayRegion(env, flags, i, 1, &kind);
    char* path = bytes != NULL ? copy_bytes(env, bytes) : NULL;
    if (bytes != NULL) (*env)->DeleteLocalRef(env, bytes);
    if (path == NULL) {
      if (!(*env)->ExceptionCheck(env)) throw_tavu(env, "tavu: no path");
      tavu_free(h);
      return 0;
    }
    int f = (kind & (DICT_TEXT | TAVU_DICT_MAPPED)) |
            (in_memory ? DICT_IN_MEMORY : 0);
    if (tavu_add_dict(h, path, f) != 0) {
      throw_load_failure(env, h, "cannot load dictionary", path);
      free(path);
      free(warnings);
      tavu_free(h);
      return 0;
    }
    free(path);
    add_warning(h, &warnings);
  }
  if (rules != NULL) {
    char* path = copy_bytes(env, rules);
    if (path == NULL) {
      tavu_free(h);
      return 0;
    }
    tavu_set_rule(h, path);
    int st = tavu_status(h);
    if ((st != TAVU_STATUS_NONE && st < TAVU_STATUS_WARNING) ||
        tavu_rule_count(h) <= 0) {
      throw_load_failure(env, h, "cannot use rule file", path);
      free(path);
      free(warnings);
      tavu_free(h);
      return 0;
    }
    free(path);
    add_warning(h, &warnings);
  }
  if (load_word_file(env, h, TAVU_STOP_WORDS, stop_words) != 0 ||
      load_word_file(env, h, TAVU_SYNONYMS, synonyms) != 0) {
    free(warnings);
    tavu_free(h);
    return 0;
  }
  if (warnings != NULL) {
    jsize n = (jsize)strlen(warnings);
    jbyteArray bytes = (*env)->NewByteArray(env, n);
    if (bytes != NULL) {
      (*env)->SetByteArrayRegion(env, bytes, 0, n, (const jbyte*)warnings);
      (*env)->SetObjectArrayElement(env, warnings_out, 0, bytes);
    }
    free(warnings);
    if ((*env)->ExceptionCheck(env)) {
      tavu_free(h);
      return 0;
    }
  }
  return (jlong)(intptr_t)h;
}

/* Sets a stream's switches; 0, or -1 with an exception pending when the
 * library refuses the search options. */
static int set_switches(JNIEnv* env, jni_stream* s, jint web, jint new_words,
                        jint search) {
  tavu_set_web(s->handle, web);
  tavu_set_new_words(s->handle, new_words);
  if (tavu_set_search(s->handle, search) != 0) {
    throw_named(env, "java/lang/IllegalArgumentException",
                "tavu: search options refused by the library");
    return -1;
  }
  return 0;
}

/* long openStream(long dictionary, int web, int newWords, int search): a
 * stream over a fork of the dictionary's handle, with web text and new
 * words set (1, 0 or TAVU_FROM_RULES) and the search options (TAVU_SEARCH_
 * bits); 0 with an exception pending. The caller holds the dictionary's
 * lock. */
JNIEXPORT jlong JNICALL Java_org_libtavu_lucene_TavuNative_openStream(
    JNIEnv* env, jclass cls, jlong dictionary, jint web, jint new_words,
    jint search) {
  (void)cls;
  jni_stream* s = (jni_stream*)calloc(1, sizeof *s);
  if (s == NULL) {
    throw_no_memory(env, "tavu: no memory for a token stream");
    return 0;
  }
  s->handle = tavu_fork((tavu_handle*)(intptr_t)dictionary);
  if (s->handle == NULL) {
    free(s);
    throw_no_memory(env, "tavu: no memory for a token stream");
    return 0;
  }
  s->batch.cap = JNI_BATCH_CAP;
  s->batch.byte_pos = s->byte_pos;
  s->batch.byte_len = s->byte_len;
  s->batch.attr = s->attr;
  s->batch.text = s->token_text;
  s->batch.text_cap = JNI_TEXT_ROOM;
  if (set_switches(env, s, web, new_words, search) != 0) {
    tavu_free(s->handle);
    free(s);
    return 0;
  }
  return (jlong)(intptr_t)s;
}

/* void reuseStream(long stream, int web, int newWords, int search): a
 * stream from the idle pool made ready for a new text: the switches set
 * again, a text buffer of over a million bytes given back. */
JNIEXPORT void JNICALL Java_org_libtavu_lucene_TavuNative_reuseStream(
    JNIEnv* env, jclass cls, jlong stream, jint web, jint new_words,
    jint search) {
  (void)cls;
  jni_stream* s = (jni_stream*)(intptr_t)stream;
  tavu_send_text(s->handle, "", 0);
  if (s->text_cap > (1 << 20)) {
    free(s->text);
    free(s->units);
    s->text = NULL;
    s->units = NULL;
    s->text_cap = 0;
  }
  s->text_len = 0;
  set_switches(env, s, web, new_words, search);
}

JNIEXPORT void JNICALL Java_org_libtavu_lucene_TavuNative_closeStream(
    JNIEnv* env, jclass cls, jlong stream) {
  (void)env;
  (void)cls;
  jni_stream* s = (jni_stream*)(intptr_t)stream;
  if (s == NULL) return;
  tavu_free(s->handle);
  free(s->text);
  free(s->units);
  free(s);
}

/* Writes the UTF-8 form of text[0, len) into s->text and the offsets into
 * s->units. A lone surrogate becomes U+FFFD. Requires: s->text_cap >=
 * 3 * len (no UTF-16 unit takes more than three bytes). */
static void encode_utf8(jni_stream* s, const jchar* text, int32_t len) {
  char* out = s->text;
  int32_t* units = s->units;
  int32_t b = 0;
  for (int32_t i = 0; i < len;) {
    uint32_t c = text[i];
    int32_t n = 1;
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < len && text[i + 1] >= 0xdc00 &&
        text[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
      n = 2;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = 0xfffd;
    }
    int32_t start = b;
    if (c < 0x80) {
      out[b++] = (char)c;
    } else if (c < 0x800) {
      out[b++] = (char)(0xc0 | (c >> 6));
      out[b++] = (char)(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out[b++] = (char)(0xe0 | (c >> 12));
      out[b++] = (char)(0x80 | ((c >> 6) & 0x3f));
      out[b++] = (char)(0x80 | (c & 0x3f));
    } else {
      out[b++] = (char)(0xf0 | (c >> 18));
      out[b++] = (char)(0x80 | ((c >> 12) & 0x3f));
      out[b++] = (char)(0x80 | ((c >> 6) & 0x3f));
      out[b++] = (char)(0x80 | (c & 0x3f));
    }
    for (int32_t k = start; k < b; ++k) units[k] = i;
    i += n;
  }
  units[b] = len;
  s->text_len = b;
}

/* void setText(long stream, char[] text, int len): the stream's handle
 * segments a copy of text[0, len) from its start. */
JNIEXPORT void JNICALL Java_org_libtavu_lucene_TavuNative_setText(
    JNIEnv* env, jclass cls, jlong stream, jcharArray text, jint len) {
  (void)cls;
  jni_stream* s = (jni_stream*)(intptr_t)stream;
  if (len < 0 || len > (*env)->GetArrayLength(env, text)) {
    throw_named(env, "java/lang/IndexOutOfBoundsException",
                "tavu: text length out of the array");
    return;
  }
  /* The library takes a text of at most INT_MAX bytes. */
  if ((int64_t)len * 3 >= INT32_MAX) {
    throw_tavu(env, "tavu: a text of more than 715 million characters");
    return;
  }
  int32_t need = len * 3;
  if (s->text == NULL || need > s->text_cap) {
    char* t = (char*)malloc((size_t)need + 1);
    int32_t* u = (int32_t*)malloc(((size_t)need + 1) * sizeof(int32_t));
    if (t == NULL || u == NULL) {
      free(t);
      free(u);
      throw_no_memory(env, "tavu: no memory for the text");
      return;
    }
    free(s->text);
    free(s->units);
    s->text = t;
    s->units = u;
    s->text_cap = need;
  }
  jchar* chars = (jchar*)(*env)->GetPrimitiveArrayCritical(env, text, NULL);
  if (chars == NULL) {
    throw_no_memory(env, "tavu: cannot reach the text");
    return;
  }
  encode_utf8(s, chars, len);
  (*env)->ReleasePrimitiveArrayCritical(env, text, chars, JNI_ABORT);
  tavu_clear_status(s->handle);
  tavu_send_text(s->handle, s->text, s->text_len);
}

static int is_char_start(const jni_stream* s, int32_t b) {
  return b >= s->text_len || ((unsigned char)s->text[b] & 0xc0) != 0x80;
}

/* Writes the UTF-16 form of n bytes of UTF-8 at in to out; returns the
 * units written (at most n). A byte that starts no valid sequence is
 * U+FFFD. */
static int32_t decode_utf16(const char* in, int32_t n, jchar* out) {
  const unsigned char* b = (const unsigned char*)in;
  int32_t o = 0;
  for (int32_t i = 0; i < n;) {
    uint32_t c = b[i];
    int32_t w = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3
              : (c >> 3) == 30 ? 4 : 0;
    if (w == 0 || i + w > n) {
      c = 0xfffd;
      w = 1;
    } else if (w > 1) {
      c &= 0x7fu >> w;
      for (int32_t k = 1; k < w; ++k) {
        if ((b[i + k] & 0xc0) != 0x80) {
          c = 0xfffd;
          w = 1;
          break;
        }
        c = (c << 6) | (b[i + k] & 0x3f);
      }
    }
    i += w;
    if (c >= 0x10000 && o + 2 <= n) {
      c -= 0x10000;
      out[o++] = (jchar)(0xd800 + (c >> 10));
      out[o++] = (jchar)(0xdc00 + (c & 0x3ff));
    } else {
      out[o++] = (jchar)(c >= 0x10000 ? 0xfffd : c);
    }
  }
  return o;
}

/* int nextTokens(long stream, boolean query, int[] out, char[] terms): the
 * next search tokens of the text (tavu_get_search_tokens: a document's
 * tokens, the words inside them and what the filters add; or a query's),
 * as six ints each: start and end in UTF-16 units of the Java text, the
 * type (the attribute's two characters, the first in the low 16 bits),
 * the position, and where the token's own term starts in terms and its
 * length (-1 and 0 when the term is the text it covers). Returns the
 * number of tokens, 0 at the end. Requires: terms holds JNI_TEXT_ROOM. */
JNIEXPORT jint JNICALL Java_org_libtavu_lucene_TavuNative_nextTokens(
    JNIEnv* env, jclass cls, jlong stream, jboolean query, jintArray out,
    jcharArray terms) {
  (void)cls;
  jni_stream* s = (jni_stream*)(intptr_t)stream;
  jsize room = (*env)->GetArrayLength(env, out) / 6;
  if (s->text == NULL || room <= 0) return 0;
  if ((*env)->GetArrayLength(env, terms) < JNI_TEXT_ROOM) {
    throw_named(env, "java/lang/IllegalArgumentException",
                "tavu: the term buffer is too small");
    return 0;
  }
  s->batch.cap = room < JNI_BATCH_CAP ? room : JNI_BATCH_CAP;
  int n = tavu_get_search_tokens(s->handle, query ? 1 : 0, &s->batch,
                                 s->positions);
  if (n < 0) {
    throw_tavu(env, "tavu: the token batch was refused");
    return 0;
  }
  /* Words lost to memory are a failure of the text, never a shorter list
   * given as if whole. */
  if (tavu_status(s->handle) != TAVU_STATUS_NONE) {
    char message[TAVU_STATUS_MESSAGE_MAX + 64];
    snprintf(message, sizeof message, "tavu: the text could not be cut whole: %s",
             tavu_status_message(s->handle));
    throw_tavu(env, message);
    return 0;
  }
  jint fields[6 * JNI_BATCH_CAP];
  const char* own = s->token_text;
  int32_t used = 0;
  for (int i = 0; i < n; ++i) {
    int32_t own_len = (int32_t)strlen(own);
    int32_t start = s->byte_pos[i];
    int32_t end = start + s->byte_len[i];
    if (start < 0) start = 0;
    if (start > s->text_len) start = s->text_len;
    if (end > s->text_len) end = s->text_len;
    if (end < start) end = start;
    int same = own_len == end - start &&
               memcmp(own, s->text + start, (size_t)own_len) == 0;
    /* A token that ends inside a character takes the whole character. */
    while (!is_char_start(s, end)) ++end;
    jint* f = fields + 6 * i;
    f[0] = s->units[start];
    f[1] = s->units[end];
    f[2] = (jint)((unsigned char)s->attr[2 * i] |
                  ((unsigned char)s->attr[2 * i + 1] << 16));
    f[3] = s->positions[i];
    if (same) {
      f[4] = -1;
      f[5] = 0;
    } else {
      /* The batch's bytes fit JNI_TEXT_ROOM, so their units do too. */
      int32_t k = decode_utf16(own, own_len, s->terms + used);
      f[4] = used;
      f[5] = k;
      used += k;
    }
    own += own_len + 1;
  }
  (*env)->SetIntArrayRegion(env, out, 0, 6 * n, fields);
  if (used > 0) (*env)->SetCharArrayRegion(env, terms, 0, used, s->terms);
  return n;
}

int tavu_jni_anchor(void);
int tavu_jni_anchor(void) { return 0; }

/* String defaultDataDir(): the folder of the installed default data beside
 * this library (share/tavu), else the configured folder, when it holds
 * dict-utf8.xdb; null when neither does. */
JNIEXPORT jstring JNICALL Java_org_libtavu_lucene_TavuNative_defaultDataDir(
    JNIEnv* env, jclass cls) {
  (void)cls;
  char dir[4096];
  char probe[4200];
  Dl_info info;
  for (int i = 0; i < 2; ++i) {
    if (i == 0) {
      if (!dladdr((void*)&tavu_jni_anchor, &info) || info.dli_fname == NULL)
        continue;
      const char* slash = strrchr(info.dli_fname, '/');
      if (slash == NULL) continue;
      snprintf(dir, sizeof dir, "%.*s/%s", (int)(slash - info.dli_fname),
               info.dli_fname, TAVU_JNI_DATA_RELATIVE);
    } else {
      snprintf(dir, sizeof dir, "%s", TAVU_JNI_DATA_DIR);
    }
    snprintf(probe, sizeof probe, "%s/dict-utf8.xdb", dir);
    FILE* f = fopen(probe, "rb");
    if (f != NULL) {
      fclose(f);
      return (*env)->NewStringUTF(env, dir);
    }
  }
  return NULL;
}
