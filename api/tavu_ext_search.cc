// SPDX-License-Identifier: MIT
// api/tavu_ext_search.cc: search tokens. The lists of the segmentation
// (widened by index mode for documents) become a search_list with
// positions, the filter chain runs over it, and the batch takes its tokens.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/handle.h"
#include "base/status.h"
#include "base/char_width.h"
#include "filter/char_tables.h"
#include "filter/filter_input.h"
#include "filter/fold.h"
#include "filter/search_chain.h"
#include "filter/search_list.h"
#include "filter/word_files.h"
#include "segment/web_run.h"
#include "tavu_ext.h"

// Turns the segmentation's lists into search tokens and hands them out in batches.
// tavu_get_search_tokens empties the current stretch and then asks next_stretch for another, which
// gathers lists, numbers their positions and runs the filter chain. The search_stream on the
// handle carries the place reached from one call to the next, so a full batch loses nothing, and a
// new text restarts it. The options go to the filters as the caller gave them, so the public bits
// must equal the filters' own. tavu_pinyin stands apart and needs no handle.
static_assert(TAVU_SEARCH_PARTS == tavu::SEARCH_PARTS &&
                  TAVU_SEARCH_CHARS == tavu::SEARCH_CHARS &&
                  TAVU_SEARCH_QUERY_UNITS == tavu::SEARCH_QUERY_UNITS &&
                  TAVU_SEARCH_FOLD == tavu::SEARCH_FOLD &&
                  TAVU_SEARCH_PINYIN == tavu::SEARCH_PINYIN &&
                  TAVU_SEARCH_INITIALS == tavu::SEARCH_INITIALS,
              "the public search bits are the filters' own");

namespace tavu {

// One text's search tokens: the stretch being handed out (list, from
// token next), the scratch list of the chain, where positions and the
// last token of the segmentation stand, and a known character offset.
struct search_stream {
  search_list list;
  search_list scratch;
  int next = 0;
  int32_t position = -1;  // the last position given
  // The byte range of the last token that got a position of its own; tokens inside it share that
  // position.
  int32_t leader_start = 0;
  int32_t leader_end = 0;
  int32_t known_byte = 0;  // char offset known_char starts at known_byte
  int32_t known_char = 0;
  char error[320] = "";  // of the last tavu_set_search_file
};

// The error text stays, since it belongs to the handle's files and not to the text. Position -1
// makes the first token's position 0.
void search_stream_restart(search_stream* s) {
  if (s == nullptr) return;
  search_list_clear(&s->list);
  s->next = 0;
  s->position = -1;
  s->leader_start = s->leader_end = 0;
  s->known_byte = s->known_char = 0;
}

void search_stream_free(search_stream* s) {
  if (s == nullptr) return;
  // stream_of builds the object with placement new in malloc memory, so it is destroyed by hand
  // and then freed, not deleted.
  s->~search_stream();
  std::free(s);
}

}  // namespace tavu

namespace {

using tavu::search_list;
using tavu::search_stream;
using tavu::search_token;

search_stream* stream_of(tavu_handle* h) {
  if (h->search == nullptr) {
    void* mem = std::malloc(sizeof(search_stream));
    if (mem == nullptr) return nullptr;
    h->search = new (mem) search_stream();
  }
  return h->search;
}

bool is_number(const tavu_handle* h, const search_token& t) {
  if (t.byte_len <= 0) return false;
  for (int32_t i = t.byte_pos; i < t.byte_pos + t.byte_len; ++i) {
    if (!tavu::is_digit(static_cast<unsigned char>(h->text[i]))) return false;
  }
  return true;
}

// The next stretch of the segmentation in s->list, with positions, run
// through the filters. A stretch that ends in a number takes the next one
// too, so that a number and its unit are seen together. False at the end
// of the text; *ok false when memory ran out on the way.
bool next_stretch(tavu_handle* h, search_stream* s, bool query, bool* ok) {
  search_list_clear(&s->list);
  s->next = 0;
  *ok = true;
  // The limit keeps a long row of numbers from being gathered into one stretch without end.
  for (int lists = 0; lists < 16; ++lists) {
    // A query takes the plain segmentation; a document takes lists widened with sub-words, so that
    // it can be found by its parts.
    tavu_token* l = query ? tavu_get_result(h) : tavu_get_index_result(h);
    if (l == nullptr) break;
    bool number_last = false;
    for (tavu_token* t = l; t != nullptr; t = t->next) {
      // The token's bytes are read from the text below, so a token that reaches outside it is
      // passed over.
      if (t->byte_pos < 0 || t->byte_pos + t->byte_len > h->text_len) continue;
      search_token st{};
      st.byte_pos = t->byte_pos;
      st.byte_len = t->byte_len;
      st.idf = t->idf;
      std::memcpy(st.attr, t->attr, 3);
      const int32_t end = t->byte_pos + t->byte_len;
      // A token inside the last leader is a part of it. With a leader at bytes 0 to 9 on position
      // 0, tokens at 0 to 6 and 3 to 9 share position 0, while one at 9 to 12 becomes the leader
      // on position 1.
      if (s->position >= 0 && t->byte_pos >= s->leader_start &&
          end <= s->leader_end) {
        st.position = s->position;
        st.kind = tavu::KIND_SUB_WORD;
      } else {
        st.position = ++s->position;
        st.kind = tavu::KIND_SEGMENT;
        s->leader_start = t->byte_pos;
        s->leader_end = end;
        // Set by leaders alone, so the sub-words that follow a number do not hide that the list
        // ended in one.
        number_last = is_number(h, st);
      }
      if (!tavu::search_list_add(
              &s->list, st,
              std::string_view(h->text + t->byte_pos, t->byte_len))) {
        *ok = false;
      }
    }
    tavu_free_result(l);
    if (!number_last) break;
  }
  if (s->list.count == 0) return false;
  tavu::filter_input in{};
  in.text = h->text;
  in.text_len = h->text_len;
  in.widths = h->char_widths;
  in.utf8 = h->charset == tavu::WEB_UTF8;
  in.dicts = h->dicts;
  in.rules = h->rules;
  in.options = h->search_options;
  in.query = query;
  in.stop = h->stop_words;
  in.synonyms = h->synonyms;
  if (!tavu::search_chain_run(in, &s->list, &s->scratch)) *ok = false;
  // A filter may have given the stretch more positions (a character each).
  for (int i = 0; i < s->list.count; ++i) {
    // The next leader must come after what the filters gave out: if they went from 4 up to 6, it
    // gets 7.
    if (s->list.items[i].position > s->position) {
      s->position = s->list.items[i].position;
    }
  }
  return s->list.count > 0 || !*ok;
}

// Characters from s->known_byte to byte p (p not below it).
int32_t chars_to(const tavu_handle* h, const search_stream* s, int32_t p,
                 int32_t* at) {
  // Steps by the width of each lead byte, so known_byte must be the start of a character. In
  // UTF-8, two three-byte characters before p = 6 give 2. When p falls inside a character, *at
  // ends past p, at the next character's start.
  const unsigned char* u = reinterpret_cast<const unsigned char*>(h->text);
  int32_t from = s->known_byte, n = 0;
  while (from < p) {
    from += h->char_widths->width[u[from]];
    ++n;
  }
  *at = from;
  return n;
}

}  // namespace

int tavu_set_search(tavu_handle* h, int options) {
  if (h == nullptr) return -1;
  if ((options & ~static_cast<int>(tavu::SEARCH_ALL)) != 0) {
    tavu::status_set(&h->status, TAVU_STATUS_BAD_ARGUMENT,
                     "tavu_set_search: unknown option bits 0x%x",
                     static_cast<unsigned>(options) & ~tavu::SEARCH_ALL);
    return -1;
  }
  const int needs_utf8 =
      TAVU_SEARCH_FOLD | TAVU_SEARCH_PINYIN | TAVU_SEARCH_INITIALS;
  // A new handle's charset is GBK, so the charset has to be set to UTF-8 before these options are
  // asked for. A refusal leaves the old options in force.
  if ((options & needs_utf8) && h->charset != tavu::WEB_UTF8) {
    tavu::status_set(&h->status, TAVU_STATUS_WRONG_CHARSET,
                     "tavu_set_search: folding and pinyin read UTF-8 text; "
                     "the handle's charset is another one");
    return -1;
  }
  h->search_options = static_cast<uint32_t>(options);
  return 0;
}

int tavu_search_options(const tavu_handle* h) {
  return h == nullptr ? -1 : static_cast<int>(h->search_options);
}

int tavu_set_search_file(tavu_handle* h, int kind, const char* path) {
  if (h == nullptr) return -1;
  // The stream is made here just to hold the error text; without memory for it the file is still
  // loaded.
  search_stream* s = stream_of(h);
  if (s != nullptr) s->error[0] = '\0';
  tavu::word_file** slot;
  tavu::word_file_kind k;
  if (kind == TAVU_STOP_WORDS) {
    slot = &h->stop_words;
    k = tavu::WORD_FILE_STOP;
  } else if (kind == TAVU_SYNONYMS) {
    slot = &h->synonyms;
    k = tavu::WORD_FILE_SYNONYMS;
  } else {
    if (s != nullptr) {
      std::snprintf(s->error, sizeof s->error, "unknown kind of file: %d",
                    kind);
    }
    tavu::status_set(&h->status, TAVU_STATUS_BAD_ARGUMENT,
                     "tavu_set_search_file: unknown kind of file: %d", kind);
    return -1;
  }
  if (path == nullptr) {
    tavu::word_file_release(*slot);
    *slot = nullptr;
    return 0;
  }
  // As large as the stream's field, which takes it whole, and local so that the status gets the
  // message even when there is no stream.
  char error[sizeof s->error];
  tavu::word_file_failure why;
  tavu::word_file* f = tavu::word_file_load(path, k, error, sizeof error, &why);
  if (f == nullptr) {
    if (s != nullptr) std::memcpy(s->error, error, sizeof error);
    // For an unreadable file, status_explain_path is asked first; the loader's own message is used
    // when it returns false.
    if (why != tavu::WORD_FILE_UNREADABLE ||
        !tavu::status_explain_path(&h->status, path)) {
      tavu::status_set(&h->status,
                       why == tavu::WORD_FILE_NO_MEMORY
                           ? TAVU_STATUS_OUT_OF_MEMORY
                       : why == tavu::WORD_FILE_BAD_LINE
                           ? TAVU_STATUS_BAD_ARGUMENT
                           : TAVU_STATUS_UNREADABLE,
                       "%s", error);
    }
    return -1;
  }
  // The old file is let go after the new one has loaded, so a failed load keeps the old words in
  // force.
  tavu::word_file_release(*slot);
  *slot = f;
  return 0;
}

// The pointer is into the handle's stream: the next tavu_set_search_file changes the text and
// tavu_free ends it.
const char* tavu_search_file_error(const tavu_handle* h) {
  if (h == nullptr || h->search == nullptr) return "";
  return h->search->error;
}

int tavu_get_search_tokens(tavu_handle* h, int query, tavu_token_batch* b,
                           int32_t* positions) {
  if (h == nullptr || b == nullptr || b->cap < 0) return -1;
  if (b->text != nullptr && b->text_cap < TAVU_TOKEN_TEXT_MIN) return -1;
  search_stream* s = stream_of(h);
  if (s == nullptr) return -1;
  b->text_len = 0;
  int n = 0;
  int32_t room = b->text_cap;
  while (n < b->cap) {
    // Tokens left over from the last call go out before more text is segmented.
    if (s->next >= s->list.count) {
      bool ok;
      const bool more = next_stretch(h, s, query != 0, &ok);
      // A shortage of memory is reported, but the tokens that were kept are still handed out.
      if (!ok) {
        tavu::status_set(&h->status, TAVU_STATUS_INCOMPLETE,
                         "tavu_get_search_tokens: out of memory; tokens of "
                         "a stretch near byte %d are left out",
                         static_cast<int>(h->state.offset));
      }
      if (!more) break;
      // Characters are counted from the stretch's first token.
      if (s->list.count > 0) {
        int32_t at;
        const int32_t first = s->list.items[0].byte_pos;
        // Moving the known point up to the stretch spares each token a count from the text's
        // start. It takes at, not first, so that it stays on a character's start.
        if (first >= s->known_byte) {
          s->known_char += chars_to(h, s, first, &at);
          s->known_byte = at;
        }
      }
      if (s->list.count == 0) break;
    }
    const search_token& t = s->list.items[s->next];
    std::string_view text = tavu::search_text(s->list, s->next);
    if (b->text != nullptr) {
      // The text and its zero must both fit: 6 bytes need a room of 7. Otherwise next stays put,
      // and this token opens the following call.
      if (room < static_cast<int32_t>(text.size()) + 1) break;
      std::memcpy(b->text + b->text_len, text.data(), text.size());
      b->text_len += static_cast<int32_t>(text.size());
      b->text[b->text_len++] = '\0';
      room -= static_cast<int32_t>(text.size()) + 1;
    }
    if (b->byte_pos != nullptr) b->byte_pos[n] = t.byte_pos;
    if (b->byte_len != nullptr) b->byte_len[n] = t.byte_len;
    if (b->idf != nullptr) b->idf[n] = t.idf;
    if (b->attr != nullptr) {
      b->attr[2 * n] = t.attr[0];
      // Two bytes a token; an empty attribute clears the second as well, so no leftover byte
      // shows.
      b->attr[2 * n + 1] = t.attr[0] == '\0' ? '\0' : t.attr[1];
    }
    if (b->char_pos != nullptr || b->char_len != nullptr) {
      int32_t at, end;
      const int32_t c = s->known_char + chars_to(h, s, t.byte_pos, &at);
      int32_t len = 0;
      const unsigned char* u = reinterpret_cast<const unsigned char*>(h->text);
      // Counted over the source text, as byte_pos and byte_len are, because a filter may have
      // changed the length of the token's own text.
      for (end = at; end < t.byte_pos + t.byte_len; ++len) {
        end += h->char_widths->width[u[end]];
      }
      if (b->char_pos != nullptr) b->char_pos[n] = c;
      if (b->char_len != nullptr) b->char_len[n] = len;
    }
    if (positions != nullptr) positions[n] = t.position;
    ++s->next;
    ++n;
  }
  return n;
}

// Returns the length of the whole reading even when out is too small, so a call with cap 0 and a
// null out measures it. A negative len means that text is zero-terminated.
int tavu_pinyin(const char* text, int len, int flags, char* out, int cap) {
  if (text == nullptr || cap < 0 || (out == nullptr && cap > 0)) return -1;
  if (len < 0) len = static_cast<int>(std::strlen(text));
  const bool initials = (flags & TAVU_PINYIN_INITIALS) != 0;
  const bool spaced = (flags & TAVU_PINYIN_SPACED) != 0;
  int o = 0;  // the whole reading's length, written or not
  auto put = [&](const char* p, int n) {
    for (int i = 0; i < n; ++i, ++o) {
      // One byte is kept for the closing zero, while o counts on past the end.
      if (o < cap - 1) out[o] = p[i];
    }
  };
  bool last_syllable = false, last_other = false;
  for (int a = 0; a < len;) {
    int n;
    int32_t cp = tavu::utf8_decode(text + a, len - a, &n);
    // On this return out may hold the start of a reading with no closing zero.
    if (cp < 0) return -1;
    const char* syl[1];
    int k = tavu::pinyin_readings(cp, syl, 1);
    // A CJK character with no reading of its own is looked up again in its folded form.
    if (k == 0 && tavu::is_cjk_char(cp)) {
      k = tavu::pinyin_readings(tavu::fold_char(cp), syl, 1);
    }
    if (k > 0) {
      // A syllable is set apart from whatever precedes it, other text just from a syllable before
      // it: 中AB文 gives "zhong AB wen". A space in the text clears both flags, so it is not
      // doubled.
      if (spaced && (last_syllable || last_other)) put(" ", 1);
      put(syl[0], initials ? 1 : static_cast<int>(std::strlen(syl[0])));
      last_syllable = true;
      last_other = false;
    } else {
      if (spaced && last_syllable && cp != ' ') put(" ", 1);
      put(text + a, n);
      last_syllable = false;
      last_other = cp != ' ';
    }
    a += n;
  }
  // With cap 6, "zhong wen" is cut to "zhong" with the zero at index 5, and 9 is returned.
  if (cap > 0) out[o < cap - 1 ? o : cap - 1] = '\0';
  return o;
}
