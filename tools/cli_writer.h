/* SPDX-License-Identifier: MIT */
// tools/cli_writer.h: the output of the tavu command: a block's tokens
// as words, TSV or JSON Lines made in a buffer, and the blocks joined in
// input order.
#ifndef TAVU_TOOLS_CLI_WRITER_H_
#define TAVU_TOOLS_CLI_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli_options.h"
#include "tavu.h"
#include "text_charset.h"

namespace tavu_cli {

// Output is made in memory, a buffer a block, and written in large
// pieces: a call of the C library's formatted output per field costs more
// than the segmentation.
class out_buf {
 public:
  void append(const char* s, size_t n) {
    if (n == 0) return;  // bytes_ may have no storage yet
    if (n > bytes_.size() - len_) grow(n);
    std::memcpy(bytes_.data() + len_, s, n);
    len_ += n;
  }
  void push_back(char c) {
    if (len_ == bytes_.size()) grow(1);
    bytes_[len_++] = c;
  }
  // Where the next n bytes go: a field is written straight there and kept
  // with commit(). Requires: nothing else is appended in between.
  char* room(size_t n) {
    if (n > bytes_.size() - len_) grow(n);
    return bytes_.data() + len_;
  }
  // Keeps what was written from room() up to end.
  void commit(const char* end) {
    len_ = static_cast<size_t>(end - bytes_.data());
  }
  const char* data() const { return bytes_.data(); }
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  void clear() { len_ = 0; }
  // Drops what was appended after the first n bytes. Requires: n <= size().
  void truncate(size_t n) { len_ = n; }

 private:
  void grow(size_t n) {
    size_t want = bytes_.size() * 2;
    if (want < len_ + n) want = len_ + n;
    if (want < 4096) want = 4096;
    bytes_.resize(want);
  }

  std::vector<char> bytes_;  // size() is the room; len_ bytes are used
  size_t len_ = 0;
};

inline void put_bytes(out_buf* o, const char* s, size_t n) { o->append(s, n); }

inline void put_char(out_buf* o, char c) { o->push_back(c); }

inline void put_str(out_buf* o, const char* s) { o->append(s, std::strlen(s)); }

// v in decimal.
void put_int(out_buf* o, long long v);

// The most bytes write_int writes (it may write past the number's end).
constexpr size_t kIntRoom = 24;

// Writes v in decimal at p, which has room for kIntRoom bytes; returns the
// end of the number.
char* write_int(char* p, long long v);

// A float written as printf's %g writes it. A text has few distinct
// weights (the dictionary's), so the formatted ones are remembered in a
// small table keyed by the float's bits.
class float_text {
 public:
  // The most bytes write() writes (it may write past the number's end): a
  // float's %g is at most 12 ("-1.17549e-38").
  static constexpr size_t kRoom = 16;

  void put(out_buf* o, float v) { o->commit(write(o->room(kRoom), v)); }

  // Writes v at p, which has room for kRoom bytes; returns the end.
  char* write(char* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    slot& e = slots_[(bits * 2654435761u) >> (32 - kSlotBits)];
    if (e.len == 0 || e.bits != bits) fill(&e, bits, v);
    std::memcpy(p, e.text, kRoom);
    return p + e.len;
  }

 private:
  // A text's words have thousands of distinct weights: 32,768 slots
  // (768 KB a writer) keep the formatting of most of them.
  static constexpr int kSlotBits = 15;
  struct slot {
    uint32_t bits = 0;
    uint8_t len = 0;  // 0: empty
    char text[kRoom];
  };
  static void fill(slot* e, uint32_t bits, float v);
  std::vector<slot> slots_ = std::vector<slot>(size_t{1} << kSlotBits);
};

// The n bytes at s as a TSV field: tab, line feed, carriage return and
// backslash written as \t \n \r \\ (single-byte characters only).
void put_tsv_text(out_buf* o, const char* s, size_t n, text_charset cs);

// The most bytes a TSV field or a JSON string of n bytes takes: an escape
// is two bytes for one in TSV; in JSON six (\u00XX) or a double-byte
// character's UTF-8.
inline size_t tsv_text_room(size_t n) { return 2 * n; }
inline size_t json_string_room(size_t n) { return 2 + 8 * n; }
static_assert(dbcs_to_utf8::kMaxBytes <= 2 * 8, "json_string_room");

// Writes put_tsv_text's field at p, which has room for tsv_text_room(n)
// bytes; returns its end.
char* write_tsv_text(char* p, const char* s, size_t n, text_charset cs);

// A JSON string, which is UTF-8 whatever the input's charset. UTF-8 text
// passes through; GBK and Big5 characters are converted (to_utf8, which
// may be null for UTF-8). A byte from 0x80 that is not part of a character
// of the charset (or that the platform cannot convert) becomes \u00XX, so
// the output is always valid UTF-8 and each such escape stands for one byte
// of the input.
void put_json_string(out_buf* o, const char* text, size_t n, text_charset cs,
                     dbcs_to_utf8* to_utf8);

// Writes put_json_string's string at p, which has room for
// json_string_room(n) bytes; returns its end.
char* write_json_string(char* p, const char* text, size_t n, text_charset cs,
                        dbcs_to_utf8* to_utf8);

// JSON has no infinities or NaN.
void put_json_number(out_buf* o, float v, float_text* numbers);

// The attribute: at most two bytes, ended early by a zero.
std::string attr_text(const char* attr);

// What the words format needs to join a block's output to the output
// before it. The words format keeps the input's lines, and a block that
// starts in the middle of a line (a line longer than a chunk) continues the
// output line of the block before it.
struct block_lines {
  bool lead_space = false;  // the first word comes before any line break:
                            // it takes a space when the line is open
  bool line_break = false;  // the block ends at least one output line
  bool open = false;        // its last output line has words and no end
};

class output_joiner;

// Writes the tokens of one block of an input into a buffer. The words
// format keeps the input's lines: the line breaks between tokens are
// counted in the text itself, so what the library returns for them (one
// "un" token per byte, two for CR LF) is not printed, and a line without
// words stays empty. Each block is written as if it started a line;
// output_joiner puts the blocks together.
class token_writer {
 public:
  token_writer(output_format format, text_charset cs)
      : format_(format),
        cs_(cs),
        to_utf8_(format == FORMAT_JSON && cs != TEXT_UTF8 ? new dbcs_to_utf8(cs)
                                                          : nullptr) {}

  // Words as their toneless pinyin (tavu_pinyin); the words format only.
  void set_pinyin(bool yes) { pinyin_ = yes; }

  // For the writer of the thread that writes standard output: what is made
  // goes to out through out every kFlushBytes or so, between two lists
  // (for text_part, at a place to resume), so that the output of a part
  // or a block (JSON is some twenty times its text) is never held whole.
  // The block_lines returned are then those of the last piece.
  void set_flush(output_joiner* out) { flush_to_ = out; }
  static constexpr size_t kFlushBytes = 256 << 10;
  // The tokens of the search filters (tavu_get_search_tokens), for a query
  // or a document, each with its position in tsv and json.
  void set_search(bool yes, bool query) {
    search_ = yes;
    query_ = query;
  }

  // Writes the tokens of one text that starts at byte base of the input.
  block_lines text(tavu_handle* h, const char* text, int len, long long base,
                   out_buf* out);

  // Writes the tokens of the first part of a text of len bytes that has no
  // line feed to cut at (a line longer than a chunk): the lists that come
  // out the same whatever follows the len bytes, up to the last place
  // where the rest may be segmented on its own (tavu_resume_offset), about
  // kPartSlack bytes before len. Returns that place, the part's
  // length, with *lines; 0, with nothing written, when there is none.
  // *exact says whether the handle took no list past the returned place:
  // under duality the handle carries a word's place from run to run, and
  // a list taken and then taken back has moved it.
  int text_part(tavu_handle* h, const char* text, int len, long long base,
                out_buf* out, block_lines* lines, bool* exact);

  // A list that starts this far before the end of the bytes given is the
  // list of the whole text: a run and the web token scanned from its start
  // read at most 2 KB past it (runs hold at most 127 characters, web
  // tokens at most 255 bytes).
  static constexpr int kFinalMargin = 4096;
  // A part ends at the first place to resume this close to the end (or a
  // quarter of the bytes given, when that is less, but never closer than
  // twice kFinalMargin).
  static constexpr int kPartSlack = 16384;

 private:
  // A token whose bytes are bytes[0..n) (the text's own, or a search
  // token's); position -1 when there is none to write.
  void token(const char* text, const tavu_token& t, long long base,
             const char* bytes, size_t n, int position) {
    switch (format_) {
      case FORMAT_WORDS:
        word(text, t, bytes, n);
        break;
      case FORMAT_TSV:
        tsv_line(t, base, bytes, n, position);
        break;
      case FORMAT_JSON:
        json_line(t, base, bytes, n, position);
        break;
    }
  }
  void word(const char* text, const tavu_token& t, const char* bytes, size_t n);
  void tsv_line(const tavu_token& t, long long base, const char* bytes,
                size_t n, int position);
  void json_line(const tavu_token& t, long long base, const char* bytes,
                 size_t n, int position);
  void search_tokens(tavu_handle* h, const char* text, long long base);
  static size_t attr_len(const char* attr);
  // Ends an output line for every line feed from the cursor up to end.
  void line_breaks(const char* text, int end);
  // Writes what is made so far through flush_to_ when it is kFlushBytes
  // or more; the lines go on as a continuation of the piece written.
  void flush_made();

  output_format format_;
  text_charset cs_;
  std::unique_ptr<dbcs_to_utf8> to_utf8_;  // JSON of GBK or Big5 text
  float_text numbers_;
  out_buf* out_ = nullptr;
  int cursor_ = 0;  // bytes of the current text already accounted for
  block_lines lines_;
  bool any_word_ = false;
  bool pinyin_ = false;
  std::string reading_;  // the last word's pinyin
  bool search_ = false;
  bool query_ = false;
  output_joiner* flush_to_ = nullptr;
};

// Writes the blocks' output in input order to standard output, joining
// the words format's lines across blocks as one pass would write them.
class output_joiner {
 public:
  explicit output_joiner(output_format format) : format_(format) {}

  // False when standard output failed (reported by the caller).
  bool put(const out_buf& bytes, const block_lines& lines) {
    if (format_ == FORMAT_WORDS) {
      if (open_ && lines.lead_space) std::fputc(' ', stdout);
      open_ = lines.open || (open_ && !lines.line_break);
    }
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return !std::ferror(stdout);
  }

  // Ends the input: its last line, when it has words but no line break.
  void finish() {
    if (open_) std::fputc('\n', stdout);
    open_ = false;
  }

 private:
  output_format format_;
  bool open_ = false;
};

}  // namespace tavu_cli

#endif  // TAVU_TOOLS_CLI_WRITER_H_
