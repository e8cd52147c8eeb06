// SPDX-License-Identifier: MIT
// fuzz/chunk_fuzz.cc: arbitrary bytes cut into chunks as the tavu command
// cuts its input (tools/text_chunk.h), against the same bytes segmented
// whole.
//
// Input layout:
//   byte 0  bits 0-1 charset (utf8, gbk, big5, UTF-8); bit 2 the text list
//           of the fixtures, bit 3 the XDB searched in place, bit 4 the
//           rules; bit 5 web text on, bit 6 new-word joining on
//   byte 1  bit 0 MODE_IGNORE, bit 1 MODE_DUALITY, bits 2-5 SPLIT_SHORT,
//           SPLIT_PAIRS, SPLIT_MAIN_CHARS, SPLIT_ALL_CHARS
//   byte 2  the chunk size less one (bits 0-5: 1 to 64 bytes); the buffer
//           holds sixteen chunks, as the tool's does
//   rest    the text, at most kMaxText bytes
//
// The input is read the way the tool reads a file: a chunk's worth at a
// time into a buffer that grows to sixteen chunks while no cut is found,
// each chunk ending where text_chunk_cut says, the rest carried over. Each
// chunk is segmented as a text of its own, in a block of exactly its size,
// by one handle for the whole input, as the tool does.
//
// Checks: every cut lies on a character boundary, where a walk by the
// library's own width table from the chunk's start lands (so the tool's
// table agrees with the library's); a chunk is never empty; the chunks
// cover the input exactly. When every cut follows a line feed or another
// blank, the tokens of the chunks, moved by their chunk's offset, are the
// tokens of the whole text, list for list and weight for weight: no run of
// the segmenter crosses such a byte. (A stretch without any blank longer
// than the buffer is cut at a character boundary instead, and may then be
// segmented otherwise around the cut; that case checks only the rest.)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/char_width.h"
#include "fuzz/fixtures.h"
#include "fuzz/fuzz_util.h"
#include "tavu.h"
#include "tavu_ext.h"
#include "tools/text_chunk.h"

namespace {

constexpr size_t kMaxText = 4096;
constexpr size_t kMaxChunkFactor = 16;  // as in tools/tavu.cc

const char* const kCharsets[] = {"utf8", "gbk", "big5", "UTF-8"};

struct handle_deleter {
  void operator()(tavu_handle* h) const { tavu_free(h); }
};
using handle_ptr = std::unique_ptr<tavu_handle, handle_deleter>;

handle_ptr configure(uint8_t setup, uint8_t mode) {
  const bool utf8 = (setup & 3) == 0 || (setup & 3) == 3;
  const tavu_fuzz::fixture_paths& files = tavu_fuzz::fixtures(utf8);
  handle_ptr h(tavu_new());
  FUZZ_CHECK(h != nullptr);
  tavu_set_charset(h.get(), kCharsets[setup & 3]);
  if (setup & 0x04) {
    FUZZ_CHECK(tavu_add_dict(h.get(), files.text_dict.c_str(), DICT_TEXT) == 0);
  }
  if (setup & 0x08) {
    FUZZ_CHECK(tavu_add_dict(h.get(), files.xdb_in_place.c_str(), 0) == 0);
  }
  if (setup & 0x10) tavu_set_rule(h.get(), files.rules.c_str());
  if (setup & 0x20) tavu_set_web(h.get(), 1);
  if (setup & 0x40) tavu_set_new_words(h.get(), 1);
  tavu_set_ignore(h.get(), mode & 0x01);
  tavu_set_duality(h.get(), (mode >> 1) & 0x01);
  tavu_set_multi(h.get(), ((mode >> 2) & 0x0f) << 12);
  return h;
}

// The tokens of one text, each list moved by base.
void segment(tavu_handle* h, const char* bytes, size_t n, size_t base,
             tavu_fuzz::token_lists* out) {
  // A block of exactly the chunk's size: a read past it is reported.
  std::unique_ptr<char[]> copy(new char[n > 0 ? n : 1]);
  std::memcpy(copy.get(), bytes, n);
  const tavu_fuzz::pull_checks checks{false, false, false};
  tavu_fuzz::token_lists lists =
      tavu_fuzz::pull_checked(h, copy.get(), static_cast<int>(n), checks);
  for (std::vector<tavu_fuzz::token_record>& list : lists) {
    for (tavu_fuzz::token_record& t : list) {
      t.pos += static_cast<int32_t>(base);
    }
    out->push_back(std::move(list));
  }
}

// Whether a walk by widths from 0 lands exactly on n; *blank_before tells
// whether the last character before n is a blank of one byte.
bool lands_on(const unsigned char* s, size_t n,
              const tavu::char_width_table& widths, bool* blank_before) {
  size_t p = 0;
  size_t last = 0;
  while (p < n) {
    last = p;
    p += widths.width[s[p]] > 0 ? widths.width[s[p]] : 1;
  }
  *blank_before = n > 0 && last == n - 1 && s[last] <= 0x20;
  return p == n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size - 3 > kMaxText) return 0;
  const uint8_t setup = data[0];
  const uint8_t mode = data[1];
  const size_t chunk = static_cast<size_t>(data[2] & 0x3f) + 1;
  const size_t cap = chunk * kMaxChunkFactor;
  const unsigned char* text = data + 3;
  const size_t len = size - 3;
  const bool utf8 = (setup & 3) == 0 || (setup & 3) == 3;
  const text_chunk_charset charset = utf8 ? TEXT_CHUNK_UTF8 : TEXT_CHUNK_DBCS;
  const tavu::char_width_table& widths =
      utf8 ? tavu::utf8_widths : tavu::dbcs_widths;

  handle_ptr whole_h = configure(setup, mode);
  tavu_fuzz::token_lists whole;
  segment(whole_h.get(), reinterpret_cast<const char*>(text), len, 0, &whole);

  handle_ptr chunk_h = configure(setup, mode);
  tavu_fuzz::token_lists chunked;
  std::vector<char> buf;
  size_t filled = 0;   // bytes in buf
  size_t scanned = 0;  // bytes of buf known to hold no cut
  size_t read = 0;     // bytes of the input read into buf so far
  size_t base = 0;     // offset of buf[0] in the input
  bool only_after_blanks = true;
  for (;;) {
    size_t want = filled < chunk ? chunk : filled + chunk;
    if (want > cap) want = cap;
    if (buf.size() < want) buf.resize(want);
    const size_t got = want - filled < len - read ? want - filled : len - read;
    std::memcpy(buf.data() + filled, text + read, got);
    filled += got;
    read += got;
    const bool eof = read == len;
    if (filled == 0) break;
    const size_t cut = eof ? filled
                           : text_chunk_cut(buf.data(), filled, scanned,
                                            charset, filled >= cap);
    scanned = filled;
    if (cut == 0) {
      FUZZ_CHECK(filled < cap);
      continue;
    }
    FUZZ_CHECK(cut <= filled);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(buf.data());
    if (!eof) {
      bool after_blank = false;
      FUZZ_CHECK(lands_on(u, cut, widths, &after_blank));
      if (!after_blank) only_after_blanks = false;
    }
    segment(chunk_h.get(), buf.data(), cut, base, &chunked);
    base += cut;
    std::memmove(buf.data(), buf.data() + cut, filled - cut);
    filled -= cut;
    scanned = filled;
  }
  FUZZ_CHECK(base == len);
  if (only_after_blanks) FUZZ_CHECK(tavu_fuzz::same_tokens(whole, chunked));
  return 0;
}
