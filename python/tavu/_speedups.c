/* SPDX-License-Identifier: MIT */
/*
 * tavu._speedups: the word lists and token lists of Segmenter.cut and
 * Segmenter.tokenize made in C, one call a text instead of Python work a
 * token. Optional: the package uses it when it was compiled and falls back
 * to its ctypes code when it was not.
 *
 * The module links no libtavu of its own: bind() is given the addresses of
 * tavu_send_text, tavu_get_tokens and tavu_get_index_tokens of the library
 * ctypes loaded, so both paths drive the same library and the same handles.
 * The interpreter's lock is released while the library segments a text of
 * RELEASE_MIN_BYTES or more (around every tavu_get_tokens call: a batch of
 * tokens, many runs of text) and held while Python objects are made, so
 * threads that segment with handles of their own run in parallel. The
 * caller holds the handle for the whole call (one thread a handle, as the
 * library requires).
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>
#include <string.h>

#include "tavu_ext.h"

typedef void (*send_text_fn)(tavu_handle*, const char*, int);
typedef int (*get_tokens_fn)(tavu_handle*, tavu_token_batch*);

typedef struct {
  send_text_fn send_text;
  get_tokens_fn get_tokens;
  get_tokens_fn get_index_tokens;
} module_state;

/* Most tokens one batch takes: a text of n bytes has at most n + 1 of them
 * outside index mode, so a short line gets arrays of its own size. */
#define BATCH_MAX 4096
/* Texts shorter than this are segmented without giving up the
 * interpreter's lock. Giving it up costs little, but taking it back when
 * other threads run Python costs a wake-up of this thread once the holder
 * lets go (a futex wait and a context switch, tens of microseconds on a
 * busy machine): more than the library takes for a line of text. Measured
 * with 4 threads cutting pieces of the benchmark's texts on forks (bench/
 * python_scale.py, --chunks): below about 512 bytes holding the lock is
 * faster, from about 1 KB giving it up is (1.5x the throughput of holding
 * it at 1-2 KB, 2.6x at 8 KB). */
#define RELEASE_MIN_BYTES 1024
#define BATCH_ON_STACK 256

/* ---- the words seen in one call, each made into an object once ----- */

typedef struct {
  uint64_t hash; /* 0: a hole */
  int32_t pos;
  int32_t len;
  PyObject* word; /* a strong reference */
} seen_slot;

typedef struct {
  seen_slot* slots;
  size_t mask;
  size_t count;
} seen_table;

static uint64_t bytes_hash(const unsigned char* p, int32_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t)n;
  for (int32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  h ^= h >> 29;
  return h | 1;
}

static int seen_init(seen_table* t) {
  t->mask = 31; /* grown as words come: a line has few */
  t->count = 0;
  t->slots = (seen_slot*)PyMem_Calloc(t->mask + 1, sizeof(seen_slot));
  return t->slots != NULL ? 0 : -1;
}

static void seen_free(seen_table* t) {
  if (t->slots == NULL) return;
  for (size_t i = 0; i <= t->mask; ++i) Py_XDECREF(t->slots[i].word);
  PyMem_Free(t->slots);
  t->slots = NULL;
}

static int seen_grow(seen_table* t) {
  const size_t size = (t->mask + 1) * 2;
  seen_slot* grown = (seen_slot*)PyMem_Calloc(size, sizeof(seen_slot));
  if (grown == NULL) return -1;
  for (size_t i = 0; i <= t->mask; ++i) {
    if (t->slots[i].hash == 0) continue;
    size_t s = (size_t)t->slots[i].hash & (size - 1);
    while (grown[s].hash != 0) s = (s + 1) & (size - 1);
    grown[s] = t->slots[i];
  }
  PyMem_Free(t->slots);
  t->slots = grown;
  t->mask = size - 1;
  return 0;
}

/* The slot of the len bytes at pos of text: the one holding them, or the
 * hole where they go. */
static seen_slot* seen_find(seen_table* t, const char* text, int32_t pos,
                            int32_t len, uint64_t h) {
  size_t s = (size_t)h & t->mask;
  for (;;) {
    seen_slot* e = &t->slots[s];
    if (e->hash == 0) return e;
    if (e->hash == h && e->len == len &&
        memcmp(text + e->pos, text + pos, (size_t)len) == 0) {
      return e;
    }
    s = (s + 1) & t->mask;
  }
}

/* A new reference to the word of the len bytes at text + pos: bytes when
 * codec is NULL, else decoded by codec (NULL and an exception set when
 * they do not decode). */
static PyObject* make_word(const char* text, int32_t pos, int32_t len,
                           const char* codec, int utf8) {
  if (codec == NULL) return PyBytes_FromStringAndSize(text + pos, len);
  if (utf8) return PyUnicode_DecodeUTF8(text + pos, len, "strict");
  return PyUnicode_Decode(text + pos, len, codec, "strict");
}

/* A borrowed reference to the word at pos, made on its first sight. */
static PyObject* seen_word(seen_table* t, const char* text, int32_t pos,
                           int32_t len, const char* codec, int utf8) {
  const uint64_t h = bytes_hash((const unsigned char*)text + pos, len);
  seen_slot* e = seen_find(t, text, pos, len, h);
  if (e->hash != 0) return e->word;
  PyObject* word = make_word(text, pos, len, codec, utf8);
  if (word == NULL) return NULL;
  if ((t->count + 1) * 2 > t->mask + 1) {
    if (seen_grow(t) != 0) {
      Py_DECREF(word);
      PyErr_NoMemory();
      return NULL;
    }
    e = seen_find(t, text, pos, len, h);
  }
  e->hash = h;
  e->pos = pos;
  e->len = len;
  e->word = word;
  ++t->count;
  return word;
}

/* ---- one call over one text ---------------------------------------- */

typedef struct {
  int32_t pos[BATCH_ON_STACK];
  int32_t len[BATCH_ON_STACK];
  float idf[BATCH_ON_STACK];
  char attr[2 * BATCH_ON_STACK];
  int32_t char_pos[BATCH_ON_STACK];
  int32_t char_len[BATCH_ON_STACK];
} small_arrays;

typedef struct {
  tavu_token_batch b;
  void* heap; /* the arrays when they are not the small ones */
} batch_arrays;

/* Points the batch at arrays for tokens of a text of text_len bytes; the
 * token fields asked for (all, or with words_only the offsets alone). */
static int batch_setup(batch_arrays* a, small_arrays* small, Py_ssize_t text_len,
                       int index, int words_only) {
  Py_ssize_t cap = index ? BATCH_MAX : text_len + 1;
  if (cap > BATCH_MAX) cap = BATCH_MAX;
  memset(&a->b, 0, sizeof a->b);
  a->heap = NULL;
  a->b.cap = (int32_t)cap;
  if (cap <= BATCH_ON_STACK) {
    a->b.byte_pos = small->pos;
    a->b.byte_len = small->len;
    a->b.idf = small->idf;
    a->b.attr = small->attr;
    a->b.char_pos = small->char_pos;
    a->b.char_len = small->char_len;
  } else {
    char* m = (char*)PyMem_Malloc((size_t)cap * (5 * sizeof(int32_t) + 2));
    if (m == NULL) return -1;
    a->heap = m;
    a->b.byte_pos = (int32_t*)m;
    a->b.byte_len = a->b.byte_pos + cap;
    a->b.idf = (float*)(a->b.byte_len + cap);
    a->b.char_pos = (int32_t*)(a->b.idf + cap);
    a->b.char_len = a->b.char_pos + cap;
    a->b.attr = (char*)(a->b.char_len + cap);
  }
  if (words_only) {
    a->b.idf = NULL;
    a->b.attr = NULL;
    a->b.char_pos = NULL;
    a->b.char_len = NULL;
  }
  return 0;
}

static module_state* state_of(PyObject* module) {
  module_state* st = (module_state*)PyModule_GetState(module);
  if (st->send_text == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "tavu._speedups: bind() not called");
    return NULL;
  }
  return st;
}

static int parse_handle(PyObject* obj, tavu_handle** h) {
  void* p = PyLong_AsVoidPtr(obj);
  if (p == NULL) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_ValueError, "a null handle");
    }
    return 0;
  }
  *h = (tavu_handle*)p;
  return 1;
}

/* One batch from the library; without the interpreter's lock when
 * release is set. */
static int next_batch(get_tokens_fn get, tavu_handle* h, tavu_token_batch* b,
                      int release) {
  int n;
  if (release) {
    Py_BEGIN_ALLOW_THREADS
    n = get(h, b);
    Py_END_ALLOW_THREADS
  } else {
    n = get(h, b);
  }
  if (n < 0) PyErr_SetString(PyExc_RuntimeError, "tavu_get_tokens failed");
  return n;
}

/* ---- the words of a text, found without the interpreter's lock ----- */

/* Every token of a text as the number of its word (its first occurrence's
 * bytes), made while the interpreter runs other threads: the raw
 * allocator needs no lock. */
typedef struct {
  seen_slot* slots; /* word: unused; pos, len and hash of the word */
  uint32_t* slot_id;
  size_t mask;
  uint32_t* ids; /* a token's word */
  size_t tokens, token_room;
  int32_t* word_at; /* a word's pos and len, two numbers a word */
  size_t words, word_room;
} word_ids;

static void ids_free(word_ids* w) {
  PyMem_RawFree(w->slots);
  PyMem_RawFree(w->slot_id);
  PyMem_RawFree(w->ids);
  PyMem_RawFree(w->word_at);
  memset(w, 0, sizeof *w);
}

static int ids_grow_table(word_ids* w) {
  const size_t size = w->mask == 0 ? 64 : (w->mask + 1) * 2;
  seen_slot* slots = (seen_slot*)PyMem_RawCalloc(size, sizeof(seen_slot));
  uint32_t* ids = (uint32_t*)PyMem_RawCalloc(size, sizeof(uint32_t));
  if (slots == NULL || ids == NULL) {
    PyMem_RawFree(slots);
    PyMem_RawFree(ids);
    return -1;
  }
  for (size_t i = 0; w->mask != 0 && i <= w->mask; ++i) {
    if (w->slots[i].hash == 0) continue;
    size_t s = (size_t)w->slots[i].hash & (size - 1);
    while (slots[s].hash != 0) s = (s + 1) & (size - 1);
    slots[s] = w->slots[i];
    ids[s] = w->slot_id[i];
  }
  PyMem_RawFree(w->slots);
  PyMem_RawFree(w->slot_id);
  w->slots = slots;
  w->slot_id = ids;
  w->mask = size - 1;
  return 0;
}

static int ids_room(void** p, size_t* room, size_t need, size_t size) {
  if (need <= *room) return 0;
  size_t grown = *room == 0 ? 256 : *room * 2;
  while (grown < need) grown *= 2;
  void* q = PyMem_RawRealloc(*p, grown * size);
  if (q == NULL) return -1;
  *p = q;
  *room = grown;
  return 0;
}

/* The token of len bytes at pos of text; -1 when memory ran out. */
static int ids_add(word_ids* w, const char* text, int32_t pos, int32_t len) {
  if ((w->words + 1) * 2 > w->mask + 1 && ids_grow_table(w) != 0) return -1;
  if (ids_room((void**)&w->ids, &w->token_room, w->tokens + 1,
               sizeof(uint32_t)) != 0) {
    return -1;
  }
  const uint64_t h = bytes_hash((const unsigned char*)text + pos, len);
  size_t s = (size_t)h & w->mask;
  for (;;) {
    seen_slot* e = &w->slots[s];
    if (e->hash == 0) break;
    if (e->hash == h && e->len == len &&
        memcmp(text + e->pos, text + pos, (size_t)len) == 0) {
      w->ids[w->tokens++] = w->slot_id[s];
      return 0;
    }
    s = (s + 1) & w->mask;
  }
  if (ids_room((void**)&w->word_at, &w->word_room, w->words + 1,
               2 * sizeof(int32_t)) != 0) {
    return -1;
  }
  w->slots[s].hash = h;
  w->slots[s].pos = pos;
  w->slots[s].len = len;
  w->slot_id[s] = (uint32_t)w->words;
  w->word_at[2 * w->words] = pos;
  w->word_at[2 * w->words + 1] = len;
  w->ids[w->tokens++] = (uint32_t)w->words++;
  return 0;
}

/* words(handle, data, index, codec) -> the words of data as a list: bytes
 * when codec is None, else str decoded by codec; one object for every
 * occurrence of a word. UnicodeDecodeError when a token does not decode
 * (a length that ends inside a character). The whole text is segmented,
 * and its tokens matched to words, without the interpreter's lock; only
 * the objects are made with it, one a distinct word. */
static PyObject* speedups_words(PyObject* module, PyObject* args) {
  PyObject* handle_obj;
  Py_buffer data;
  int index;
  const char* codec;
  if (!PyArg_ParseTuple(args, "Oy*pz", &handle_obj, &data, &index, &codec)) {
    return NULL;
  }
  module_state* st = state_of(module);
  tavu_handle* h = NULL;
  if (st == NULL || !parse_handle(handle_obj, &h)) {
    PyBuffer_Release(&data);
    return NULL;
  }
  if (data.len > INT32_MAX) {
    PyBuffer_Release(&data);
    return PyErr_Format(PyExc_ValueError, "text of %zd bytes is too long",
                        data.len);
  }
  const int utf8 = codec != NULL && strcmp(codec, "utf-8") == 0;
  const char* text = (const char*)data.buf;
  small_arrays small;
  batch_arrays a;
  if (batch_setup(&a, &small, data.len, index, 1) != 0) {
    PyBuffer_Release(&data);
    return PyErr_NoMemory();
  }
  word_ids w;
  memset(&w, 0, sizeof w);
  get_tokens_fn get = index ? st->get_index_tokens : st->get_tokens;
  int failed = 0, no_memory = 0;
  /* A short text keeps the lock (see RELEASE_MIN_BYTES). */
  PyThreadState* released =
      data.len >= RELEASE_MIN_BYTES ? PyEval_SaveThread() : NULL;
  st->send_text(h, text, (int)data.len);
  for (int more = 1; more && !failed && !no_memory;) {
    const int n = get(h, &a.b);
    if (n < 0) {
      failed = 1;
      break;
    }
    /* Without a text buffer a batch ends early only where the text does:
     * no second call to learn it. */
    more = n == a.b.cap;
    for (int i = 0; i < n; ++i) {
      if (ids_add(&w, text, a.b.byte_pos[i], a.b.byte_len[i]) != 0) {
        no_memory = 1;
        break;
      }
    }
  }
  st->send_text(h, NULL, 0);
  if (released != NULL) PyEval_RestoreThread(released);
  PyMem_Free(a.heap);
  PyObject* out = NULL;
  PyObject** made = NULL;
  size_t n_made = 0;
  if (failed) {
    PyErr_SetString(PyExc_RuntimeError, "tavu_get_tokens failed");
    goto done;
  }
  if (no_memory) {
    PyErr_NoMemory();
    goto done;
  }
  made = (PyObject**)PyMem_Malloc((w.words + 1) * sizeof(PyObject*));
  if (made == NULL) {
    PyErr_NoMemory();
    goto done;
  }
  for (; n_made < w.words; ++n_made) {
    made[n_made] = make_word(text, w.word_at[2 * n_made],
                             w.word_at[2 * n_made + 1], codec, utf8);
    if (made[n_made] == NULL) goto done;
  }
  out = PyList_New((Py_ssize_t)w.tokens);
  if (out == NULL) goto done;
  for (size_t i = 0; i < w.tokens; ++i) {
    PyObject* word = made[w.ids[i]];
    Py_INCREF(word);
    PyList_SET_ITEM(out, (Py_ssize_t)i, word);
  }

done:
  for (size_t i = 0; i < n_made; ++i) Py_DECREF(made[i]);
  PyMem_Free(made);
  ids_free(&w);
  PyBuffer_Release(&data);
  return out;
}

/* The attributes met in one call, made into str objects once each. */
typedef struct {
  unsigned code[64];
  PyObject* str[64]; /* strong references */
} attr_cache;

static void attr_cache_free(attr_cache* c) {
  for (int i = 0; i < 64; ++i) Py_XDECREF(c->str[i]);
}

/* A borrowed reference to the attribute of two bytes (the second zero for
 * one) as a str. */
static PyObject* attr_str(attr_cache* c, const char* attr) {
  const unsigned code = (unsigned char)attr[0] | (unsigned char)attr[1] << 8;
  const unsigned slot = (code * 0x9E37u >> 8) & 63u;
  if (c->str[slot] != NULL && c->code[slot] == code) return c->str[slot];
  const Py_ssize_t n = attr[0] == '\0' ? 0 : attr[1] == '\0' ? 1 : 2;
  PyObject* made = PyUnicode_DecodeLatin1(attr, n, NULL);
  if (made == NULL) return NULL;
  Py_XDECREF(c->str[slot]);
  c->str[slot] = made;
  c->code[slot] = code;
  return made;
}

/* tokens(handle, data, index, codec, text, token_type, shift_bytes,
 * shift_chars) -> the tokens of data as token_type tuples (word, start,
 * end, weight, attr). text is the caller's str (codec set: offsets in
 * characters, a token that does not decode is text[start:end]) or its
 * bytes (codec None: offsets in bytes). The shifts move every offset (a
 * byte-order mark left out of data). */
static PyObject* speedups_tokens(PyObject* module, PyObject* args) {
  PyObject* handle_obj;
  Py_buffer data;
  int index;
  const char* codec;
  PyObject* text_obj;
  PyTypeObject* token_type;
  Py_ssize_t shift_bytes, shift_chars;
  if (!PyArg_ParseTuple(args, "Oy*pzOO!nn", &handle_obj, &data, &index,
                        &codec, &text_obj, &PyType_Type, &token_type,
                        &shift_bytes, &shift_chars)) {
    return NULL;
  }
  module_state* st = state_of(module);
  tavu_handle* h = NULL;
  if (st == NULL || !parse_handle(handle_obj, &h)) {
    PyBuffer_Release(&data);
    return NULL;
  }
  if (data.len > INT32_MAX || !PyType_IsSubtype(token_type, &PyTuple_Type)) {
    PyBuffer_Release(&data);
    PyErr_SetString(PyExc_ValueError,
                    "text too long, or a token type that is no tuple");
    return NULL;
  }
  const int str_text = codec != NULL;
  if (str_text && !PyUnicode_Check(text_obj)) {
    PyBuffer_Release(&data);
    PyErr_SetString(PyExc_TypeError, "a codec needs the str text");
    return NULL;
  }
  const int utf8 = str_text && strcmp(codec, "utf-8") == 0;
  const char* text = (const char*)data.buf;
  small_arrays small;
  batch_arrays a;
  seen_table seen = {NULL, 0, 0};
  attr_cache attrs;
  memset(&attrs, 0, sizeof attrs);
  PyObject* out = PyList_New(0);
  if (out == NULL || batch_setup(&a, &small, data.len, index, 0) != 0 ||
      seen_init(&seen) != 0) {
    if (out != NULL) PyErr_NoMemory();
    Py_XDECREF(out);
    PyBuffer_Release(&data);
    return NULL;
  }
  get_tokens_fn get = index ? st->get_index_tokens : st->get_tokens;
  st->send_text(h, text, (int)data.len);
  for (int more = 1; more;) {
    const int n = next_batch(get, h, &a.b, data.len >= RELEASE_MIN_BYTES);
    if (n < 0) goto failed;
    /* Without a text buffer a batch ends early only where the text does:
     * no second call (and no second release of the lock) to learn it. */
    more = n == a.b.cap;
    for (int i = 0; i < n; ++i) {
      Py_ssize_t start, end;
      if (str_text) {
        start = a.b.char_pos[i] + shift_chars;
        end = start + a.b.char_len[i];
      } else {
        start = a.b.byte_pos[i] + shift_bytes;
        end = start + a.b.byte_len[i];
      }
      PyObject* word =
          seen_word(&seen, text, a.b.byte_pos[i], a.b.byte_len[i], codec, utf8);
      if (word != NULL) {
        Py_INCREF(word);
      } else if (str_text && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
        /* A length that ends inside a character: the characters it
         * touches. */
        PyErr_Clear();
        word = PyUnicode_Substring(text_obj, start, end);
      }
      PyObject* attr = word != NULL ? attr_str(&attrs, a.b.attr + 2 * i)
                                    : NULL;
      PyObject* s = attr != NULL ? PyLong_FromSsize_t(start) : NULL;
      PyObject* e = s != NULL ? PyLong_FromSsize_t(end) : NULL;
      PyObject* w = e != NULL ? PyFloat_FromDouble(a.b.idf[i]) : NULL;
      PyObject* t = w != NULL ? token_type->tp_alloc(token_type, 5) : NULL;
      if (t == NULL) {
        Py_XDECREF(word);
        Py_XDECREF(s);
        Py_XDECREF(e);
        Py_XDECREF(w);
        goto failed;
      }
      Py_INCREF(attr);
      PyTuple_SET_ITEM(t, 0, word);
      PyTuple_SET_ITEM(t, 1, s);
      PyTuple_SET_ITEM(t, 2, e);
      PyTuple_SET_ITEM(t, 3, w);
      PyTuple_SET_ITEM(t, 4, attr);
      /* Its items (str or bytes, int, float) can hold no cycle: the
       * collector need not walk the tuple, as it stops walking such
       * tuples of its own once it meets them. */
      PyObject_GC_UnTrack(t);
      const int appended = PyList_Append(out, t);
      Py_DECREF(t);
      if (appended != 0) goto failed;
    }
  }
  st->send_text(h, NULL, 0);
  attr_cache_free(&attrs);
  seen_free(&seen);
  PyMem_Free(a.heap);
  PyBuffer_Release(&data);
  return out;

failed:
  st->send_text(h, NULL, 0);
  attr_cache_free(&attrs);
  seen_free(&seen);
  PyMem_Free(a.heap);
  PyBuffer_Release(&data);
  Py_DECREF(out);
  return NULL;
}

/* bind(send_text, get_tokens, get_index_tokens): the functions' addresses
 * in the library ctypes loaded. */
static PyObject* speedups_bind(PyObject* module, PyObject* args) {
  PyObject *send, *get, *get_index;
  if (!PyArg_ParseTuple(args, "OOO", &send, &get, &get_index)) return NULL;
  void* fns[3] = {PyLong_AsVoidPtr(send), PyLong_AsVoidPtr(get),
                  PyLong_AsVoidPtr(get_index)};
  if (PyErr_Occurred()) return NULL;
  if (fns[0] == NULL || fns[1] == NULL || fns[2] == NULL) {
    PyErr_SetString(PyExc_ValueError, "a null function address");
    return NULL;
  }
  module_state* st = (module_state*)PyModule_GetState(module);
  memcpy(&st->send_text, &fns[0], sizeof fns[0]);
  memcpy(&st->get_tokens, &fns[1], sizeof fns[1]);
  memcpy(&st->get_index_tokens, &fns[2], sizeof fns[2]);
  Py_RETURN_NONE;
}

static PyMethodDef speedups_methods[] = {
    {"bind", speedups_bind, METH_VARARGS, "bind(send_text, get_tokens, "
     "get_index_tokens): the library's functions, by address."},
    {"words", speedups_words, METH_VARARGS,
     "words(handle, data, index, codec) -> list of the words of data."},
    {"tokens", speedups_tokens, METH_VARARGS,
     "tokens(handle, data, index, codec, text, token_type, shift_bytes, "
     "shift_chars) -> list of token tuples."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef speedups_module = {
    PyModuleDef_HEAD_INIT, "_speedups",
    "Word and token lists of tavu.Segmenter made in C.",
    sizeof(module_state), speedups_methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__speedups(void) {
  PyObject* m = PyModule_Create(&speedups_module);
  if (m != NULL) memset(PyModule_GetState(m), 0, sizeof(module_state));
  return m;
}
