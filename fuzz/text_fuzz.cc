// SPDX-License-Identifier: MIT
// fuzz/text_fuzz.cc: arbitrary bytes as the text to segment, against a fixed
// small text list, two XDB dictionaries (one searched in place, one loaded
// into memory) and a rule file (fuzz/fixtures.cc).
//
// Input layout:
//   byte 0  bits 0-1 charset (utf8, gbk, big-5, UTF-8); bit 2 the XDB in
//           place, bit 3 the XDB in memory, bit 4 the text list (bit 7 also
//           loads it with DICT_IN_MEMORY), bit 5 the rules; bit 6 segment
//           with a fork of the configured handle, the original freed first
//   byte 1  bit 0 MODE_IGNORE, bit 1 MODE_DUALITY, bits 2-5 SPLIT_SHORT,
//           SPLIT_PAIRS, SPLIT_MAIN_CHARS, SPLIT_ALL_CHARS, bit 6
//           MODE_DEBUG; bit 7 where the second pass stops for statistics
//   byte 2  the filter and limit of the statistics; bit 7 also switches web
//           text on, bit 6 new-word joining
//   rest    the text, at most kMaxText bytes, in a block of exactly its size
//
// Checks, for every input: the dictionaries and rules load; every list
// keeps the invariants of pull_checked (tokens inside the text, not empty,
// attribute of two non-empty bytes and a zero, lists in text order, line
// breaks alone, without MODE_IGNORE no byte but blanks and a character cut
// off at the end left outside every token, and without a splitting mode or
// MODE_DUALITY no two tokens of a list overlapping); the text is not written to; a
// second pass that stops part-way for the three statistics functions and then
// goes on returns the same tokens as the first, because the statistics put the
// position back (not under MODE_DUALITY, whose state carries over between
// passes); the statistics agree with the tokens (check_stats); an index
// pass gives the same lists with words added inside their tokens; no token
// holds a zero byte; and batch calls (tavu_get_tokens,
// tavu_get_index_tokens) alternating with list calls give the tokens of the
// lists alone, once each.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fixtures.h"
#include "fuzz/fuzz_util.h"
#include "tavu_ext.h"

namespace {

constexpr size_t kMaxText = 2048;

const char* const kCharsets[] = {"utf8", "gbk", "big-5", "UTF-8"};

struct handle_deleter {
  void operator()(tavu_handle* h) const { tavu_free(h); }
};
using handle_ptr = std::unique_ptr<tavu_handle, handle_deleter>;

handle_ptr configure(uint8_t setup, uint8_t mode, uint8_t switches) {
  const char* charset = kCharsets[setup & 3];
  const tavu_fuzz::fixture_paths& files =
      tavu_fuzz::fixtures((setup & 3) == 0 || (setup & 3) == 3);
  handle_ptr h(tavu_new());
  FUZZ_CHECK(h != nullptr);
  tavu_set_charset(h.get(), charset);
  if (setup & 0x10) {
    int flags = DICT_TEXT | ((setup & 0x80) ? DICT_IN_MEMORY : 0);
    FUZZ_CHECK(tavu_add_dict(h.get(), files.text_dict.c_str(), flags) == 0);
  }
  if (setup & 0x04) {
    FUZZ_CHECK(tavu_add_dict(h.get(), files.xdb_in_place.c_str(), 0) == 0);
  }
  if (setup & 0x08) {
    FUZZ_CHECK(tavu_add_dict(h.get(), files.xdb_in_memory.c_str(),
                             DICT_IN_MEMORY) == 0);
  }
  if (setup & 0x20) tavu_set_rule(h.get(), files.rules.c_str());
  tavu_set_ignore(h.get(), mode & 0x01);
  tavu_set_duality(h.get(), (mode >> 1) & 0x01);
  tavu_set_debug(h.get(), (mode >> 6) & 0x01);
  tavu_set_multi(h.get(), ((mode >> 2) & 0x0f) << 12);
  tavu_set_web(h.get(), (switches >> 7) & 0x01);
  tavu_set_new_words(h.get(), (switches >> 6) & 0x01);
  if (setup & 0x40) {
    handle_ptr fork(tavu_fork(h.get()));
    FUZZ_CHECK(fork != nullptr);
    return fork;  // h is freed here; the fork keeps the layers and rules
  }
  return h;
}

// Index mode over the same text: each list is the plain list with words
// added, and an added word lies inside the text and inside the plain token
// before it, and is not given twice for that token.
void check_index_pass(tavu_handle* h, const char* text, int len,
                      const tavu_fuzz::token_lists& plain) {
  tavu_send_text(h, text, len);
  for (const std::vector<tavu_fuzz::token_record>& want : plain) {
    tavu_token* list = tavu_get_index_result(h);
    FUZZ_CHECK(list != nullptr);
    size_t j = 0;
    int32_t holder_start = -1, holder_end = -1;
    const tavu_token* group = nullptr;  // the first token of the holder
    for (const tavu_token* t = list; t != nullptr; t = t->next) {
      FUZZ_CHECK(t->byte_pos >= 0 && t->byte_len > 0 &&
                 t->byte_pos + t->byte_len <= len);
      if (j < want.size() && t->byte_pos == want[j].pos &&
          t->byte_len == want[j].len &&
          std::memcmp(t->attr, want[j].attr, 3) == 0) {
        if (t->byte_pos < holder_start ||
            t->byte_pos + t->byte_len > holder_end) {
          holder_start = t->byte_pos;
          holder_end = t->byte_pos + t->byte_len;
          group = t;
        }
        ++j;
        continue;
      }
      FUZZ_CHECK(group != nullptr);
      FUZZ_CHECK(t->byte_pos >= holder_start &&
                 t->byte_pos + t->byte_len <= holder_end);
      for (const tavu_token* o = group; o != t; o = o->next) {
        FUZZ_CHECK(o->byte_pos != t->byte_pos || o->byte_len != t->byte_len);
      }
    }
    FUZZ_CHECK(j == want.size());
    tavu_free_result(list);
  }
  FUZZ_CHECK(tavu_get_index_result(h) == nullptr);
}

// One token as the mixed pass compares it.
struct flat_token {
  int32_t pos;
  int32_t len;
  char attr[2];
  bool operator==(const flat_token& o) const {
    return pos == o.pos && len == o.len && attr[0] == o.attr[0] &&
           attr[1] == o.attr[1];
  }
};

// Every token of the text through lists alone (index or plain).
std::vector<flat_token> all_by_lists(tavu_handle* h, const char* text, int len,
                                     bool index) {
  std::vector<flat_token> out;
  tavu_send_text(h, text, len);
  while (tavu_token* list =
             index ? tavu_get_index_result(h) : tavu_get_result(h)) {
    for (const tavu_token* t = list; t != nullptr; t = t->next) {
      out.push_back({t->byte_pos, t->byte_len, {t->attr[0], t->attr[1]}});
    }
    tavu_free_result(list);
  }
  return out;
}

// Batch and list calls in turn share one position: batches of cap tokens
// (tavu_get_index_tokens or tavu_get_tokens) and lists
// (tavu_get_index_result or tavu_get_result) alternate, and together give
// every token of the lists alone, once, in order.
void check_mixed_pass(tavu_handle* h, const char* text, int len, bool index,
                      int cap) {
  const std::vector<flat_token> want = all_by_lists(h, text, len, index);
  std::vector<flat_token> got;
  std::vector<int32_t> pos(static_cast<size_t>(cap)), lens(pos.size());
  std::vector<char> attr(2 * pos.size());
  tavu_token_batch b{};
  b.cap = cap;
  b.byte_pos = pos.data();
  b.byte_len = lens.data();
  b.attr = attr.data();
  tavu_send_text(h, text, len);
  for (bool batch = true;; batch = !batch) {
    FUZZ_CHECK(got.size() <= want.size());
    if (batch) {
      const int n = index ? tavu_get_index_tokens(h, &b) : tavu_get_tokens(h, &b);
      FUZZ_CHECK(n >= 0 && n <= cap);
      if (n == 0) break;
      for (int i = 0; i < n; ++i) {
        got.push_back({pos[i], lens[i], {attr[2 * i], attr[2 * i + 1]}});
      }
    } else {
      tavu_token* list = index ? tavu_get_index_result(h) : tavu_get_result(h);
      if (list == nullptr) break;
      for (const tavu_token* t = list; t != nullptr; t = t->next) {
        got.push_back({t->byte_pos, t->byte_len, {t->attr[0], t->attr[1]}});
      }
      tavu_free_result(list);
    }
  }
  FUZZ_CHECK(got == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size - 3 > kMaxText) return 0;
  const uint8_t setup = data[0];
  const uint8_t mode = data[1];
  const uint8_t stats_selector = data[2];
  const int len = static_cast<int>(size - 3);
  // The text in a block of exactly its length, so that a read past
  // text_len is a heap overflow the sanitizer reports.
  std::unique_ptr<char[]> text(new char[len > 0 ? len : 1]);
  if (len > 0) std::memcpy(text.get(), data + 3, static_cast<size_t>(len));

  handle_ptr h = configure(setup, mode, stats_selector);
  const bool duality = (mode & 0x02) != 0;

  const unsigned mode_bits = ((mode & 0x02) ? static_cast<unsigned>(MODE_DUALITY) : 0u) |
                             (((mode >> 2) & 0x0fu) << 12);
  const tavu_fuzz::pull_checks checks{true, (mode & 0x01) == 0,
                                      !tavu_fuzz::mode_overlaps(mode_bits)};
  tavu_fuzz::token_lists first =
      tavu_fuzz::pull_checked(h.get(), text.get(), len, checks);
  const size_t stop = first.size() * ((mode & 0x80) ? 2 : 1) / 3;
  tavu_fuzz::check_interrupted_pass(h.get(), text.get(), len, checks, first,
                                    stop, stats_selector, duality);

  if (!duality) {
    check_index_pass(h.get(), text.get(), len, first);
    // The batch size from the statistics byte: 1 to 8 tokens.
    const int cap = 1 + (stats_selector & 0x07);
    check_mixed_pass(h.get(), text.get(), len, true, cap);
    check_mixed_pass(h.get(), text.get(), len, false, cap);
  }

  FUZZ_CHECK(len == 0 ||
             std::memcmp(text.get(), data + 3, static_cast<size_t>(len)) == 0);
  return 0;
}
