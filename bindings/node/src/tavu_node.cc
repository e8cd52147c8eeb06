// SPDX-License-Identifier: MIT
// The Node-API addon under the tavu package: a handle per Segmenter, the
// token loop in C++ (tavu_get_tokens in batches), the async calls on
// Node's thread pool, each with a fork of the Segmenter's handle taken on
// the main thread. Only the public headers are used. index.js is the
// interface; this file checks its arguments all the same, because a
// caller may reach it directly.

#include <node_api.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tavu_ext.h"

namespace {

// ---- errors ---------------------------------------------------------------

// A pending exception means the failing call has thrown already.
bool pending(napi_env env) {
  bool is = false;
  napi_is_exception_pending(env, &is);
  return is;
}

napi_value throw_error(napi_env env, const char* code, const std::string& msg) {
  if (!pending(env)) napi_throw_error(env, code, msg.c_str());
  return nullptr;
}

napi_value throw_type(napi_env env, const std::string& msg) {
  if (!pending(env)) napi_throw_type_error(env, nullptr, msg.c_str());
  return nullptr;
}

napi_value throw_range(napi_env env, const std::string& msg) {
  if (!pending(env)) napi_throw_range_error(env, nullptr, msg.c_str());
  return nullptr;
}

// The library's own reason for the last failure on h (its status).
std::string library_reason(const tavu_handle* h) {
  const char* m = tavu_status_message(h);
  return m != nullptr ? std::string(m) : std::string();
}

// true when the status holds a failure (not a warning).
bool status_failed(const tavu_handle* h) {
  int code = tavu_status(h);
  return code != TAVU_STATUS_NONE && code < TAVU_STATUS_WARNING;
}

// [code, message, details] of a warning the last load left in the status,
// or undefined: index.js makes a process warning of it.
napi_value status_warning(napi_env env, const tavu_handle* h) {
  napi_value out;
  int code = tavu_status(h);
  if (code < TAVU_STATUS_WARNING) {
    napi_get_undefined(env, &out);
    return out;
  }
  napi_value parts[3];
  napi_create_int32(env, code, &parts[0]);
  napi_create_string_utf8(env, tavu_status_message(h), NAPI_AUTO_LENGTH,
                          &parts[1]);
  napi_create_string_utf8(env, tavu_status_details(h), NAPI_AUTO_LENGTH,
                          &parts[2]);
  napi_create_array_with_length(env, 3, &out);
  for (uint32_t i = 0; i < 3; ++i) napi_set_element(env, out, i, parts[i]);
  return out;
}

napi_value throw_status(napi_env env, const tavu_handle* h, const char* code,
                        const std::string& what) {
  std::string why = library_reason(h);
  std::string msg = why.empty() ? what : what + ": " + why;
  if (pending(env)) return nullptr;
  napi_value m, c, err, status;
  napi_create_string_utf8(env, msg.c_str(), NAPI_AUTO_LENGTH, &m);
  napi_create_string_utf8(env, code, NAPI_AUTO_LENGTH, &c);
  napi_create_error(env, c, m, &err);
  napi_create_int32(env, tavu_status(h), &status);
  napi_set_named_property(env, err, "status", status);
  napi_throw(env, err);
  return nullptr;
}

#define NAPI_OK(call)                                                   \
  do {                                                                  \
    if ((call) != napi_ok) {                                            \
      return throw_error(env, nullptr, "Node-API call failed: " #call); \
    }                                                                   \
  } while (0)

// ---- the handle object ----------------------------------------------------

struct batch_arrays;
struct token_list;

// One Segmenter's handle, and the scratch its calls on the main thread
// reuse (async calls have their own).
struct segmenter {
  tavu_handle* h = nullptr;
  bool utf8 = true;
  std::unique_ptr<batch_arrays> batch;
  std::unique_ptr<token_list> tokens;
  std::string text;
  ~segmenter();
};

void finalize_segmenter(napi_env, void* data, void*) {
  delete static_cast<segmenter*>(data);  // frees h, null after close()
}

// The segmenter wrapped in args[0]; throws when it is not one or is closed.
segmenter* unwrap(napi_env env, napi_value v) {
  void* data = nullptr;
  if (napi_unwrap(env, v, &data) != napi_ok || data == nullptr) {
    throw_type(env, "not a tavu handle");
    return nullptr;
  }
  auto* s = static_cast<segmenter*>(data);
  if (s->h == nullptr) {
    throw_error(env, "ERR_TAVU_CLOSED", "the Segmenter is closed");
    return nullptr;
  }
  return s;
}

bool get_args(napi_env env, napi_callback_info info, size_t want,
              napi_value* args) {
  size_t argc = want;
  if (napi_get_cb_info(env, info, &argc, args, nullptr, nullptr) != napi_ok)
    return false;
  for (size_t i = argc; i < want; ++i) napi_get_undefined(env, &args[i]);
  return true;
}

bool get_int(napi_env env, napi_value v, int32_t* out, const char* what) {
  if (napi_get_value_int32(env, v, out) != napi_ok) {
    throw_type(env, std::string(what) + " must be a number");
    return false;
  }
  return true;
}

bool get_double(napi_env env, napi_value v, double* out, const char* what) {
  if (napi_get_value_double(env, v, out) != napi_ok) {
    throw_type(env, std::string(what) + " must be a number");
    return false;
  }
  return true;
}

// A JavaScript string as UTF-8 bytes (lone surrogates become U+FFFD, as
// Buffer.from(string) makes them).
bool get_utf8(napi_env env, napi_value v, std::string* out) {
  size_t len = 0;
  if (napi_get_value_string_utf8(env, v, nullptr, 0, &len) != napi_ok)
    return false;
  out->resize(len + 1);
  size_t got = 0;
  if (napi_get_value_string_utf8(env, v, &(*out)[0], len + 1, &got) != napi_ok)
    return false;
  out->resize(got);
  return true;
}

// The bytes of a text: a string (UTF-8, copied into *store) or a Buffer /
// Uint8Array (read in place unless copy, when the bytes must outlive the
// call). *is_string tells which.
bool get_text(napi_env env, napi_value v, bool copy, std::string* store,
              const char** bytes, size_t* len, bool* is_string) {
  napi_valuetype type;
  if (napi_typeof(env, v, &type) != napi_ok) return false;
  if (type == napi_string) {
    if (!get_utf8(env, v, store)) return false;
    *bytes = store->data();
    *len = store->size();
    *is_string = true;
    return true;
  }
  bool is_typed = false;
  napi_is_typedarray(env, v, &is_typed);
  if (is_typed) {
    napi_typedarray_type ta;
    size_t n = 0;
    void* data = nullptr;
    if (napi_get_typedarray_info(env, v, &ta, &n, &data, nullptr, nullptr) !=
        napi_ok)
      return false;
    if (ta != napi_uint8_array) {
      throw_type(env, "the text must be a string, a Buffer or a Uint8Array");
      return false;
    }
    *is_string = false;
    if (copy) {
      store->assign(static_cast<const char*>(data), n);
      *bytes = store->data();
    } else {
      *bytes = static_cast<const char*>(data);
    }
    *len = n;
    return true;
  }
  throw_type(env, "the text must be a string, a Buffer or a Uint8Array");
  return false;
}

// ---- running a text -------------------------------------------------------

// Flags of run(): index mode; which fields come back.
enum {
  RUN_INDEX = 1,
  RUN_DETAILS = 2,  // weights and attributes besides the offsets
  RUN_BYTES = 4,    // no words from a byte text (a charset JS cannot decode)
};

// Tokens collected off the main thread (async calls) or in one go.
struct token_list {
  std::vector<int32_t> pos, len;
  std::vector<float> idf;
  std::vector<uint16_t> attr;  // the two attribute bytes, first one high
  std::vector<char> text;      // the words, each followed by a zero
  std::vector<int32_t> text_at;
  void clear() {
    pos.clear();
    len.clear();
    idf.clear();
    attr.clear();
    text.clear();
    text_at.clear();
  }
};

constexpr int32_t kBatch = 1024;

struct batch_arrays {
  int32_t pos[kBatch], len[kBatch];
  float idf[kBatch];
  char attr[2 * kBatch];
  char text[kBatch * 16 + TAVU_TOKEN_TEXT_MIN];
  tavu_token_batch b;
  explicit batch_arrays(bool want_text) {
    std::memset(&b, 0, sizeof b);
    b.cap = kBatch;
    b.byte_pos = pos;
    b.byte_len = len;
    b.idf = idf;
    b.attr = attr;
    if (want_text) {
      b.text = text;
      b.text_cap = static_cast<int32_t>(sizeof text);
    }
  }
};

segmenter::~segmenter() { tavu_free(h); }

// Segments the text on h into out, with the words' bytes when want_text.
// false only when the library refused the batch (which the arrays above
// rule out).
bool collect(tavu_handle* h, const char* bytes, size_t n, bool index,
             bool want_text, batch_arrays* a, token_list* out) {
  out->clear();
  a->b.text = want_text ? a->text : nullptr;
  a->b.text_cap = want_text ? static_cast<int32_t>(sizeof a->text) : 0;
  tavu_send_text(h, bytes, static_cast<int>(n));
  bool ok = true;
  for (;;) {
    int got =
        index ? tavu_get_index_tokens(h, &a->b) : tavu_get_tokens(h, &a->b);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    out->pos.insert(out->pos.end(), a->pos, a->pos + got);
    out->len.insert(out->len.end(), a->len, a->len + got);
    out->idf.insert(out->idf.end(), a->idf, a->idf + got);
    for (int i = 0; i < got; ++i) {
      out->attr.push_back(
          static_cast<uint16_t>((unsigned char)a->attr[2 * i] << 8 |
                                (unsigned char)a->attr[2 * i + 1]));
    }
    if (want_text) {
      int32_t at = 0;
      for (int i = 0; i < got; ++i) {
        out->text_at.push_back(static_cast<int32_t>(out->text.size()));
        size_t l = std::strlen(a->text + at);
        out->text.insert(out->text.end(), a->text + at, a->text + at + l + 1);
        at += static_cast<int32_t>(l) + 1;
      }
    }
  }
  tavu_send_text(h, "", 0);  // the handle keeps no pointer into the text
  return ok;
}

// Byte offsets into UTF-16 offsets over valid or invalid UTF-8 as
// napi_get_value_string_utf8 made it: a lead byte of four starts two code
// units, any other byte that is not a continuation one.
struct utf16_walk {
  const unsigned char* s;
  size_t n;
  size_t byte = 0;
  int64_t unit = 0;
  int64_t at(size_t target) {
    if (target < byte) {  // offsets go back in index mode
      byte = 0;
      unit = 0;
    }
    while (byte < target && byte < n) {
      unsigned char c = s[byte];
      if ((c & 0xC0) != 0x80) unit += c >= 0xF0 ? 2 : 1;
      ++byte;
    }
    return unit;
  }
};

// Builds run()'s value from collected tokens: [words, offsets, weights,
// tags]. offsets: a Uint32Array of start and end for each token, in string
// units (UTF-16) for a string, which index.js slices into words, and in
// bytes for a byte text, whose words come here as strings (null under
// RUN_BYTES). weights (Float32Array) and tags (Uint16Array: the two
// attribute bytes, first one high) only with RUN_DETAILS, else null.
napi_value make_result(napi_env env, const token_list& t, const char* bytes,
                       size_t n, bool is_string, int flags) {
  size_t count = t.pos.size();
  napi_value words, offsets, weights, tags, buf, out;
  void* data = nullptr;
  if (!is_string && !(flags & RUN_BYTES)) {
    NAPI_OK(napi_create_array_with_length(env, count, &words));
    for (size_t i = 0; i < count; ++i) {
      napi_value w;
      NAPI_OK(napi_create_string_utf8(env, t.text.data() + t.text_at[i],
                                      static_cast<size_t>(t.len[i]), &w));
      NAPI_OK(napi_set_element(env, words, static_cast<uint32_t>(i), w));
    }
  } else {
    NAPI_OK(napi_get_null(env, &words));
  }
  NAPI_OK(napi_create_arraybuffer(env, count * 8, &data, &buf));
  NAPI_OK(napi_create_typedarray(env, napi_uint32_array, count * 2, buf, 0,
                                 &offsets));
  uint32_t* op = static_cast<uint32_t*>(data);
  if (is_string) {
    utf16_walk walk{reinterpret_cast<const unsigned char*>(bytes), n};
    for (size_t i = 0; i < count; ++i) {
      size_t p = static_cast<size_t>(t.pos[i]);
      op[2 * i] = static_cast<uint32_t>(walk.at(p));
      op[2 * i + 1] =
          static_cast<uint32_t>(walk.at(p + static_cast<size_t>(t.len[i])));
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      op[2 * i] = static_cast<uint32_t>(t.pos[i]);
      op[2 * i + 1] = static_cast<uint32_t>(t.pos[i] + t.len[i]);
    }
  }
  if (flags & RUN_DETAILS) {
    NAPI_OK(napi_create_arraybuffer(env, count * 4, &data, &buf));
    NAPI_OK(napi_create_typedarray(env, napi_float32_array, count, buf, 0,
                                   &weights));
    if (count) std::memcpy(data, t.idf.data(), count * 4);
    NAPI_OK(napi_create_arraybuffer(env, count * 2, &data, &buf));
    NAPI_OK(
        napi_create_typedarray(env, napi_uint16_array, count, buf, 0, &tags));
    if (count) std::memcpy(data, t.attr.data(), count * 2);
  } else {
    NAPI_OK(napi_get_null(env, &weights));
    NAPI_OK(napi_get_null(env, &tags));
  }
  NAPI_OK(napi_create_array_with_length(env, 4, &out));
  napi_value parts[4] = {words, offsets, weights, tags};
  for (uint32_t i = 0; i < 4; ++i)
    NAPI_OK(napi_set_element(env, out, i, parts[i]));
  return out;
}

// Per-call switches: 1 on, 0 off, -1 from the rules, 2 leave as it is;
// each is put back to the Segmenter's own setting after the call.
struct call_switches {
  int32_t web = 2, web_back = 2, new_words = 2, new_words_back = 2;
  void apply(tavu_handle* h) const {
    if (web != 2) tavu_set_web(h, web);
    if (new_words != 2) tavu_set_new_words(h, new_words);
  }
  void restore(tavu_handle* h) const {
    if (web != 2) tavu_set_web(h, web_back);
    if (new_words != 2) tavu_set_new_words(h, new_words_back);
  }
};

bool get_switches(napi_env env, napi_value v, call_switches* sw) {
  // [web, webBack, newWords, newWordsBack] or undefined.
  napi_valuetype type;
  napi_typeof(env, v, &type);
  if (type == napi_undefined || type == napi_null) return true;
  int32_t vals[4];
  for (uint32_t i = 0; i < 4; ++i) {
    napi_value e;
    if (napi_get_element(env, v, i, &e) != napi_ok ||
        !get_int(env, e, &vals[i], "a switch"))
      return false;
  }
  sw->web = vals[0];
  sw->web_back = vals[1];
  sw->new_words = vals[2];
  sw->new_words_back = vals[3];
  return true;
}

bool check_length(napi_env env, size_t n) {
  if (n > 0x7FFFFFFF) {
    throw_range(env, "the text is longer than 2147483647 bytes");
    return false;
  }
  return true;
}

// A string's UTF-8 bytes in *store, sized from its length in UTF-16 units
// (at most three bytes a unit), so the string is walked once.
bool get_utf8_sized(napi_env env, napi_value v, std::string* store) {
  size_t units = 0;
  if (napi_get_value_string_utf16(env, v, nullptr, 0, &units) != napi_ok)
    return false;
  store->resize(units * 3 + 1);
  size_t got = 0;
  if (napi_get_value_string_utf8(env, v, &(*store)[0], store->size(), &got) !=
      napi_ok)
    return false;
  store->resize(got);
  return true;
}

// Writes the tokens into the caller's scratch arrays [Uint32Array offsets,
// Float32Array weights, Uint16Array tags] when they hold them (2, 1 and 1
// elements a token), as make_result would make them; false when they do
// not, or when there are no such arrays.
bool fill_scratch(napi_env env, napi_value scratch, const token_list& t,
                  const char* bytes, size_t n, bool is_string, int flags) {
  napi_valuetype type;
  if (napi_typeof(env, scratch, &type) != napi_ok || type != napi_object)
    return false;
  size_t count = t.pos.size();
  void* data[3] = {nullptr, nullptr, nullptr};
  const napi_typedarray_type want[3] = {napi_uint32_array, napi_float32_array,
                                        napi_uint16_array};
  const size_t per[3] = {2, 1, 1};
  int arrays = (flags & RUN_DETAILS) ? 3 : 1;
  for (int k = 0; k < arrays; ++k) {
    napi_value a;
    bool is_typed = false;
    napi_typedarray_type ta;
    size_t len = 0;
    if (napi_get_element(env, scratch, static_cast<uint32_t>(k), &a) !=
            napi_ok ||
        napi_is_typedarray(env, a, &is_typed) != napi_ok || !is_typed ||
        napi_get_typedarray_info(env, a, &ta, &len, &data[k], nullptr,
                                 nullptr) != napi_ok ||
        ta != want[k] || len < count * per[k])
      return false;
  }
  uint32_t* op = static_cast<uint32_t*>(data[0]);
  if (is_string) {
    utf16_walk walk{reinterpret_cast<const unsigned char*>(bytes), n};
    for (size_t i = 0; i < count; ++i) {
      size_t p = static_cast<size_t>(t.pos[i]);
      op[2 * i] = static_cast<uint32_t>(walk.at(p));
      op[2 * i + 1] =
          static_cast<uint32_t>(walk.at(p + static_cast<size_t>(t.len[i])));
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      op[2 * i] = static_cast<uint32_t>(t.pos[i]);
      op[2 * i + 1] = static_cast<uint32_t>(t.pos[i] + t.len[i]);
    }
  }
  if (arrays == 3 && count) {
    std::memcpy(data[1], t.idf.data(), count * 4);
    std::memcpy(data[2], t.attr.data(), count * 2);
  }
  return true;
}

// run(handle, text, flags, switches, scratch): the tokens of text on the
// Segmenter's own handle (the main thread's). A string text's tokens that
// fit in scratch go there and the number of tokens comes back (no arrays
// made for a short text); otherwise make_result's arrays.
napi_value run(napi_env env, napi_callback_info info) {
  napi_value args[5];
  if (!get_args(env, info, 5, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  if (s == nullptr) return nullptr;
  int32_t flags = 0;
  call_switches sw;
  if (!get_int(env, args[2], &flags, "flags") ||
      !get_switches(env, args[3], &sw))
    return nullptr;
  const char* bytes = nullptr;
  size_t n = 0;
  bool is_string = false;
  napi_valuetype type;
  NAPI_OK(napi_typeof(env, args[1], &type));
  if (type == napi_string) {
    if (!get_utf8_sized(env, args[1], &s->text))
      return throw_error(env, nullptr, "cannot read the string");
    bytes = s->text.data();
    n = s->text.size();
    is_string = true;
  } else if (!get_text(env, args[1], false, &s->text, &bytes, &n, &is_string)) {
    return nullptr;
  }
  if (!check_length(env, n)) return nullptr;
  if (!s->batch) s->batch.reset(new batch_arrays(false));
  if (!s->tokens) s->tokens.reset(new token_list);
  bool want_text = !is_string && !(flags & RUN_BYTES);
  sw.apply(s->h);
  bool ok = collect(s->h, bytes, n, flags & RUN_INDEX, want_text,
                    s->batch.get(), s->tokens.get());
  sw.restore(s->h);
  if (!ok) return throw_error(env, "ERR_TAVU", "the library refused a batch");
  napi_value r;
  if (is_string &&
      fill_scratch(env, args[4], *s->tokens, bytes, n, is_string, flags)) {
    NAPI_OK(napi_create_uint32(
        env, static_cast<uint32_t>(s->tokens->pos.size()), &r));
  } else {
    r = make_result(env, *s->tokens, bytes, n, is_string, flags);
  }
  if (s->text.capacity() > (1u << 20))
    std::string().swap(s->text);  // no big text kept
  s->tokens->clear();
  return r;
}

// ---- keywords -------------------------------------------------------------

struct stat_list {
  std::vector<std::string> words;
  std::vector<double> weights;
  std::vector<double> counts;  // full counts (beyond the 16-bit field)
  std::vector<std::string> attrs;
};

void collect_tops(tavu_handle* h, const char* bytes, size_t n, int limit,
                  const char* filter, stat_list* out) {
  tavu_send_text(h, bytes, static_cast<int>(n));
  tavu_word_stat* list = tavu_get_tops(h, limit, filter);
  for (tavu_word_stat* w = list; w != nullptr; w = w->next_stat) {
    out->words.emplace_back(w->word_text);
    out->weights.push_back(w->weight_sum);
    out->counts.push_back(static_cast<double>(tavu_word_stat_count(w)));
    size_t al = w->attr[0] == 0 ? 0 : (w->attr[1] == 0 ? 1 : 2);
    out->attrs.emplace_back(w->attr, al);
  }
  tavu_free_tops(list);
  tavu_send_text(h, "", 0);
}

// [[word, weight, count, attr], ...]; words are the text's bytes, so for a
// charset other than UTF-8 they come as Buffers for index.js to decode.
napi_value make_tops(napi_env env, const stat_list& t, bool utf8) {
  napi_value out;
  NAPI_OK(napi_create_array_with_length(env, t.words.size(), &out));
  for (size_t i = 0; i < t.words.size(); ++i) {
    napi_value row, w, weight, count, attr;
    NAPI_OK(napi_create_array_with_length(env, 4, &row));
    if (utf8) {
      NAPI_OK(napi_create_string_utf8(env, t.words[i].data(), t.words[i].size(),
                                      &w));
    } else {
      void* d = nullptr;
      NAPI_OK(napi_create_buffer_copy(env, t.words[i].size(), t.words[i].data(),
                                      &d, &w));
    }
    NAPI_OK(napi_create_double(env, t.weights[i], &weight));
    NAPI_OK(napi_create_double(env, t.counts[i], &count));
    NAPI_OK(napi_create_string_latin1(env, t.attrs[i].data(), t.attrs[i].size(),
                                      &attr));
    napi_value parts[4] = {w, weight, count, attr};
    for (uint32_t j = 0; j < 4; ++j)
      NAPI_OK(napi_set_element(env, row, j, parts[j]));
    NAPI_OK(napi_set_element(env, out, static_cast<uint32_t>(i), row));
  }
  return out;
}

bool get_filter(napi_env env, napi_value v, std::string* out, bool* has) {
  napi_valuetype type;
  napi_typeof(env, v, &type);
  *has = false;
  if (type == napi_undefined || type == napi_null) return true;
  if (type != napi_string || !get_utf8(env, v, out)) {
    throw_type(env, "the attribute filter must be a string");
    return false;
  }
  *has = true;
  return true;
}

// tops(handle, text, limit, filter, switches)
napi_value tops(napi_env env, napi_callback_info info) {
  napi_value args[5];
  if (!get_args(env, info, 5, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  if (s == nullptr) return nullptr;
  int32_t limit = 0;
  call_switches sw;
  std::string filter, store;
  bool has_filter = false, is_string = false;
  if (!get_int(env, args[2], &limit, "topN") ||
      !get_filter(env, args[3], &filter, &has_filter) ||
      !get_switches(env, args[4], &sw))
    return nullptr;
  const char* bytes = nullptr;
  size_t n = 0;
  if (!get_text(env, args[1], false, &store, &bytes, &n, &is_string) ||
      !check_length(env, n))
    return nullptr;
  stat_list t;
  sw.apply(s->h);
  collect_tops(s->h, bytes, n, limit, has_filter ? filter.c_str() : nullptr,
               &t);
  sw.restore(s->h);
  return make_tops(env, t, s->utf8);
}

// ---- async calls ----------------------------------------------------------

struct async_call {
  napi_async_work work = nullptr;
  napi_deferred deferred = nullptr;
  tavu_handle* fork = nullptr;  // freed in complete, whatever happened
  std::string text;             // the caller's bytes, copied
  bool is_string = false, utf8 = true, is_tops = false, ok = true;
  int32_t flags = 0, limit = 0;
  std::string filter;
  bool has_filter = false;
  token_list tokens;
  stat_list stats;
};

void async_execute(napi_env, void* data) {
  auto* c = static_cast<async_call*>(data);
  if (c->is_tops) {
    collect_tops(c->fork, c->text.data(), c->text.size(), c->limit,
                 c->has_filter ? c->filter.c_str() : nullptr, &c->stats);
  } else {
    std::unique_ptr<batch_arrays> a(new (std::nothrow) batch_arrays(false));
    c->ok =
        a &&
        collect(c->fork, c->text.data(), c->text.size(), c->flags & RUN_INDEX,
                !c->is_string && !(c->flags & RUN_BYTES), a.get(), &c->tokens);
  }
}

void async_complete(napi_env env, napi_status status, void* data) {
  auto* c = static_cast<async_call*>(data);
  tavu_free(c->fork);
  c->fork = nullptr;
  napi_value value = nullptr;
  if (status != napi_ok || !c->ok) {
    napi_value msg, err;
    napi_create_string_utf8(
        env,
        status == napi_cancelled ? "cancelled" : "the library refused a batch",
        NAPI_AUTO_LENGTH, &msg);
    napi_create_error(env, nullptr, msg, &err);
    napi_reject_deferred(env, c->deferred, err);
  } else {
    value = c->is_tops ? make_tops(env, c->stats, c->utf8)
                       : make_result(env, c->tokens, c->text.data(),
                                     c->text.size(), c->is_string, c->flags);
    if (value == nullptr || pending(env)) {
      napi_value err;
      napi_get_and_clear_last_exception(env, &err);
      napi_reject_deferred(env, c->deferred, err);
    } else {
      napi_resolve_deferred(env, c->deferred, value);
    }
  }
  napi_delete_async_work(env, c->work);
  delete c;
}

// runAsync(handle, text, flags, switches) and
// topsAsync(handle, text, limit, filter, switches): the text is copied and
// segmented on a fork made here, so the Segmenter may go on (or be closed)
// meanwhile.
napi_value start_async(napi_env env, napi_callback_info info, bool is_tops) {
  napi_value args[5];
  if (!get_args(env, info, 5, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  if (s == nullptr) return nullptr;
  std::unique_ptr<async_call> c(new async_call);
  call_switches sw;
  c->is_tops = is_tops;
  c->utf8 = s->utf8;
  if (is_tops) {
    if (!get_int(env, args[2], &c->limit, "topN") ||
        !get_filter(env, args[3], &c->filter, &c->has_filter) ||
        !get_switches(env, args[4], &sw))
      return nullptr;
  } else if (!get_int(env, args[2], &c->flags, "flags") ||
             !get_switches(env, args[3], &sw)) {
    return nullptr;
  }
  const char* bytes = nullptr;
  size_t n = 0;
  if (!get_text(env, args[1], true, &c->text, &bytes, &n, &c->is_string) ||
      !check_length(env, n))
    return nullptr;
  c->fork = tavu_fork(s->h);
  if (c->fork == nullptr)
    return throw_error(env, "ERR_TAVU_NOMEM", "tavu_fork: out of memory");
  sw.apply(c->fork);
  napi_value promise, name;
  NAPI_OK(napi_create_promise(env, &c->deferred, &promise));
  NAPI_OK(napi_create_string_utf8(env, "tavu", NAPI_AUTO_LENGTH, &name));
  if (napi_create_async_work(env, nullptr, name, async_execute, async_complete,
                             c.get(), &c->work) != napi_ok ||
      napi_queue_async_work(env, c->work) != napi_ok) {
    tavu_free(c->fork);
    return throw_error(env, nullptr, "cannot queue the work");
  }
  c.release();
  return promise;
}

napi_value run_async(napi_env env, napi_callback_info info) {
  return start_async(env, info, false);
}

napi_value tops_async(napi_env env, napi_callback_info info) {
  return start_async(env, info, true);
}

// ---- handles and their configuration ---------------------------------------

napi_value wrap_handle(napi_env env, tavu_handle* h, bool utf8) {
  napi_value obj;
  if (napi_create_object(env, &obj) != napi_ok) {
    tavu_free(h);
    return throw_error(env, nullptr, "cannot make the handle object");
  }
  auto* s = new segmenter;
  s->h = h;
  s->utf8 = utf8;
  if (napi_wrap(env, obj, s, finalize_segmenter, nullptr, nullptr) != napi_ok) {
    delete s;
    return throw_error(env, nullptr, "cannot wrap the handle");
  }
  return obj;
}

// create(charset): charset is one of the canonical names.
napi_value create(napi_env env, napi_callback_info info) {
  napi_value args[1];
  if (!get_args(env, info, 1, args)) return nullptr;
  std::string charset;
  if (!get_utf8(env, args[0], &charset))
    return throw_type(env, "charset must be a string");
  tavu_handle* h = tavu_new();
  if (h == nullptr)
    return throw_error(env, "ERR_TAVU_NOMEM", "tavu_new: out of memory");
  tavu_set_charset(h, charset.c_str());
  return wrap_handle(env, h, charset == "utf8");
}

// fork(handle): a new handle sharing the dictionaries and rules.
napi_value fork(napi_env env, napi_callback_info info) {
  napi_value args[1];
  if (!get_args(env, info, 1, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  if (s == nullptr) return nullptr;
  tavu_handle* h = tavu_fork(s->h);
  if (h == nullptr)
    return throw_error(env, "ERR_TAVU_NOMEM", "tavu_fork: out of memory");
  return wrap_handle(env, h, s->utf8);
}

// close(handle): frees the handle now; the finalizer then frees nothing.
napi_value close(napi_env env, napi_callback_info info) {
  napi_value args[1];
  if (!get_args(env, info, 1, args)) return nullptr;
  void* data = nullptr;
  if (napi_unwrap(env, args[0], &data) != napi_ok || data == nullptr)
    return throw_type(env, "not a tavu handle");
  auto* s = static_cast<segmenter*>(data);
  tavu_free(s->h);
  s->h = nullptr;
  return nullptr;
}

// addDict(handle, path, flags)
napi_value add_dict(napi_env env, napi_callback_info info) {
  napi_value args[3];
  if (!get_args(env, info, 3, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  std::string path;
  int32_t flags = 0;
  if (s == nullptr || !get_int(env, args[2], &flags, "flags")) return nullptr;
  if (!get_utf8(env, args[1], &path))
    return throw_type(env, "path must be a string");
  if (tavu_add_dict(s->h, path.c_str(), flags) != 0)
    return throw_status(env, s->h, "ERR_TAVU_DICT",
                        "cannot load the dictionary " + path);
  return status_warning(env, s->h);
}

// setRule(handle, path or null)
napi_value set_rule(napi_env env, napi_callback_info info) {
  napi_value args[2];
  if (!get_args(env, info, 2, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  if (s == nullptr) return nullptr;
  napi_valuetype type;
  napi_typeof(env, args[1], &type);
  if (type == napi_null || type == napi_undefined) {
    tavu_set_rule(s->h, nullptr);
    return nullptr;
  }
  std::string path;
  if (!get_utf8(env, args[1], &path))
    return throw_type(env, "path must be a string");
  tavu_set_rule(s->h, path.c_str());
  if (status_failed(s->h) || tavu_rule_count(s->h) < 0)
    return throw_status(env, s->h, "ERR_TAVU_RULES",
                        "cannot load the rule file " + path);
  return status_warning(env, s->h);
}

// set(handle, what, value): what 0 ignore, 1 web, 2 new words, 3 duality,
// 4 multi.
napi_value set(napi_env env, napi_callback_info info) {
  napi_value args[3];
  if (!get_args(env, info, 3, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  int32_t what = 0, value = 0;
  if (s == nullptr || !get_int(env, args[1], &what, "setting") ||
      !get_int(env, args[2], &value, "value"))
    return nullptr;
  switch (what) {
    case 0:
      tavu_set_ignore(s->h, value);
      break;
    case 1:
      tavu_set_web(s->h, value);
      break;
    case 2:
      tavu_set_new_words(s->h, value);
      break;
    case 3:
      tavu_set_duality(s->h, value);
      break;
    case 4:
      tavu_set_multi(s->h, value);
      break;
    default:
      return throw_range(env, "unknown setting");
  }
  return nullptr;
}

// A word: a string (UTF-8) or the bytes of a Buffer in the charset.
bool get_word(napi_env env, napi_value v, std::string* out) {
  const char* bytes = nullptr;
  size_t n = 0;
  bool is_string = false;
  return get_text(env, v, true, out, &bytes, &n, &is_string);
}

// addWord(handle, word, tf, idf, attr)
napi_value add_word(napi_env env, napi_callback_info info) {
  napi_value args[5];
  if (!get_args(env, info, 5, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  std::string word, attr;
  double tf = 0, idf = 0;
  if (s == nullptr || !get_word(env, args[1], &word) ||
      !get_double(env, args[2], &tf, "tf") ||
      !get_double(env, args[3], &idf, "idf"))
    return nullptr;
  if (!get_utf8(env, args[4], &attr))
    return throw_type(env, "tag must be a string");
  if (word.empty() || word.size() > 240)
    return throw_range(env, "a word is 1 to 240 bytes long");
  if (tavu_add_word(s->h, word.data(), static_cast<int>(word.size()),
                    static_cast<float>(tf), static_cast<float>(idf),
                    attr.c_str()) != 0)
    return throw_status(env, s->h, "ERR_TAVU_WORD", "cannot add the word");
  return nullptr;
}

// delWord(handle, word)
napi_value del_word(napi_env env, napi_callback_info info) {
  napi_value args[2];
  if (!get_args(env, info, 2, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  std::string word;
  if (s == nullptr || !get_word(env, args[1], &word)) return nullptr;
  if (word.empty() || word.size() > 240)
    return throw_range(env, "a word is 1 to 240 bytes long");
  if (tavu_del_word(s->h, word.data(), static_cast<int>(word.size())) != 0)
    return throw_status(env, s->h, "ERR_TAVU_WORD", "cannot delete the word");
  return nullptr;
}

// findWord(handle, word): [tf, idf, attr] or null.
napi_value find_word(napi_env env, napi_callback_info info) {
  napi_value args[2];
  if (!get_args(env, info, 2, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  std::string word;
  if (s == nullptr || !get_word(env, args[1], &word)) return nullptr;
  float tf = 0, idf = 0;
  char attr[3] = {0, 0, 0};
  int r = word.empty() || word.size() > 240
              ? 0
              : tavu_find_word(s->h, word.data(), static_cast<int>(word.size()),
                               &tf, &idf, attr);
  napi_value out;
  if (r != 1) {
    napi_get_null(env, &out);
    return out;
  }
  napi_value parts[3];
  NAPI_OK(napi_create_double(env, tf, &parts[0]));
  NAPI_OK(napi_create_double(env, idf, &parts[1]));
  NAPI_OK(napi_create_string_latin1(env, attr, std::strlen(attr), &parts[2]));
  NAPI_OK(napi_create_array_with_length(env, 3, &out));
  for (uint32_t i = 0; i < 3; ++i)
    NAPI_OK(napi_set_element(env, out, i, parts[i]));
  return out;
}

// ruleCount(handle)
napi_value rule_count(napi_env env, napi_callback_info info) {
  napi_value args[1];
  if (!get_args(env, info, 1, args)) return nullptr;
  segmenter* s = unwrap(env, args[0]);
  if (s == nullptr) return nullptr;
  napi_value out;
  NAPI_OK(napi_create_double(env, static_cast<double>(tavu_rule_count(s->h)),
                             &out));
  return out;
}

}  // namespace

NAPI_MODULE_INIT(/* napi_env env, napi_value exports */) {
  struct {
    const char* name;
    napi_callback fn;
  } fns[] = {
      {"create", create},
      {"fork", fork},
      {"close", close},
      {"addDict", add_dict},
      {"setRule", set_rule},
      {"set", set},
      {"addWord", add_word},
      {"delWord", del_word},
      {"findWord", find_word},
      {"ruleCount", rule_count},
      {"run", run},
      {"runAsync", run_async},
      {"tops", tops},
      {"topsAsync", tops_async},
  };
  for (const auto& f : fns) {
    napi_value v;
    if (napi_create_function(env, f.name, NAPI_AUTO_LENGTH, f.fn, nullptr,
                             &v) != napi_ok ||
        napi_set_named_property(env, exports, f.name, v) != napi_ok)
      return nullptr;
  }
  napi_value flags;
  napi_create_object(env, &flags);
  struct {
    const char* name;
    int32_t value;
  } consts[] = {{"RUN_INDEX", RUN_INDEX}, {"RUN_DETAILS", RUN_DETAILS},
                {"RUN_BYTES", RUN_BYTES}, {"DICT_IN_MEMORY", DICT_IN_MEMORY},
                {"DICT_TEXT", DICT_TEXT}, {"DICT_MAPPED", TAVU_DICT_MAPPED}};
  for (const auto& c : consts) {
    napi_value v;
    napi_create_int32(env, c.value, &v);
    napi_set_named_property(env, flags, c.name, v);
  }
  napi_set_named_property(env, exports, "constants", flags);
  return exports;
}
