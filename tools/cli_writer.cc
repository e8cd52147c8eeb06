// SPDX-License-Identifier: MIT
// tools/cli_writer.cc: the output of the tavu command.
#include "cli_writer.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <system_error>

#include "tavu_ext.h"

namespace tavu_cli {
namespace {

// What a byte becomes in an escape: the character after the backslash,
// 'u' for \u00XX, or 0 when it goes out as it is.
struct escape_table {
  char to[256];
};

// TSV: tab, line feed, carriage return and backslash are written as \t \n
// \r \\, so that every token is one line. Only single-byte characters are
// escaped: the second byte of a GBK or Big5 character may be 0x5C or
// another ASCII value and is copied with its first byte.
constexpr escape_table make_tsv_escapes() {
  escape_table t{};
  t.to[static_cast<unsigned char>('\t')] = 't';
  t.to[static_cast<unsigned char>('\n')] = 'n';
  t.to[static_cast<unsigned char>('\r')] = 'r';
  t.to[static_cast<unsigned char>('\\')] = '\\';
  return t;
}

// JSON, ASCII bytes only: '"' and '\\', the controls that have a letter
// and every other control as \u00XX. The rest of ASCII (0x7F too) is
// plain.
constexpr escape_table make_json_escapes() {
  escape_table t{};
  for (int b = 0; b < 0x20; ++b) t.to[b] = 'u';
  t.to[static_cast<unsigned char>('"')] = '"';
  t.to[static_cast<unsigned char>('\\')] = '\\';
  t.to[static_cast<unsigned char>('\n')] = 'n';
  t.to[static_cast<unsigned char>('\r')] = 'r';
  t.to[static_cast<unsigned char>('\t')] = 't';
  t.to[static_cast<unsigned char>('\b')] = 'b';
  t.to[static_cast<unsigned char>('\f')] = 'f';
  return t;
}

constexpr escape_table kTsvEscapes = make_tsv_escapes();
constexpr escape_table kJsonEscapes = make_json_escapes();

char* write_byte_escape(char* p, unsigned char b) {
  static const char kHex[] = "0123456789abcdef";
  p[0] = '\\';
  p[1] = 'u';
  p[2] = '0';
  p[3] = '0';
  p[4] = kHex[b >> 4];
  p[5] = kHex[b & 15];
  return p + 6;
}

// An escape of a letter (kTsvEscapes, kJsonEscapes), or \u00XX of b.
char* write_escape(char* p, char letter, unsigned char b) {
  if (letter == 'u') return write_byte_escape(p, b);
  p[0] = '\\';
  p[1] = letter;
  return p + 2;
}

// The length of the UTF-8 character at s (n > 0 bytes left), as
// text_char_len gives it. Three bytes led by E1-EC or EE-EF (all of CJK)
// are a valid character whenever both trail bytes are: none of them is
// below U+0800, a surrogate or past U+FFFF.
size_t utf8_char_len(const unsigned char* s, size_t n) {
  if (n >= 3 && s[0] >= 0xE1 && s[0] <= 0xEF && s[0] != 0xED &&
      (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    return 3;
  }
  return text_char_len(TEXT_UTF8, s, n);
}

// Writes the N - 1 characters of a literal at p; returns their end.
template <size_t N>
char* write_literal(char* p, const char (&s)[N]) {
  std::memcpy(p, s, N - 1);
  return p + N - 1;
}

// The most bytes of a JSON line's keys and punctuation: {"offset": ,
// "length": ,"idf": ,"attr": ,"text": ,"position": and }\n are 57.
constexpr size_t kJsonKeysRoom = 64;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";

// Writes the digits of u backwards, ending at end; returns their start.
// Offsets are below 2^32 but in inputs of more than 4 GB, and 32-bit
// divisions are the cheaper.
template <typename U>
char* digits_before(char* end, U u) {
  char* q = end;
  while (u >= 100) {
    const unsigned pair = static_cast<unsigned>(u % 100) * 2;
    u /= 100;
    *--q = kDigitPairs[pair + 1];
    *--q = kDigitPairs[pair];
  }
  if (u >= 10) {
    const unsigned pair = static_cast<unsigned>(u) * 2;
    *--q = kDigitPairs[pair + 1];
    *--q = kDigitPairs[pair];
  } else {
    *--q = static_cast<char>('0' + u);
  }
  return q;
}

// write_int, for the lines' own fields.
inline char* int_at(char* p, long long v) {
  const bool negative = v < 0;
  const unsigned long long u = negative
                                   ? 0ULL - static_cast<unsigned long long>(v)
                                   : static_cast<unsigned long long>(v);
  if (negative) *p++ = '-';
  // Digits are made backwards, ending at digits + kMaxDigits, and the
  // kMaxDigits bytes from the first copied at once.
  constexpr size_t kMaxDigits = 20;
  static_assert(kMaxDigits + 1 <= kIntRoom, "kIntRoom");
  char digits[2 * kMaxDigits];
  char* end = digits + kMaxDigits;
  char* q = u <= UINT32_MAX ? digits_before(end, static_cast<uint32_t>(u))
                            : digits_before(end, u);
  std::memcpy(p, q, kMaxDigits);
  return p + (end - q);
}

// 0 to 255, a token's length: its digits, copied four bytes at once.
struct small_number {
  char text[4];
  uint32_t len;
};
struct small_numbers {
  small_number of[256];
};
constexpr small_numbers make_small_numbers() {
  small_numbers t{};
  for (int v = 0; v < 256; ++v) {
    small_number& e = t.of[v];
    if (v >= 100) e.text[e.len++] = static_cast<char>('0' + v / 100);
    if (v >= 10) e.text[e.len++] = static_cast<char>('0' + v / 10 % 10);
    e.text[e.len++] = static_cast<char>('0' + v % 10);
  }
  return t;
}
constexpr small_numbers kSmallNumbers = make_small_numbers();

// Requires: room for 4 bytes.
inline char* length_at(char* p, uint8_t v) {
  std::memcpy(p, kSmallNumbers.of[v].text, 4);
  return p + kSmallNumbers.of[v].len;
}

// write_tsv_text, and the lines' own fields.
inline char* tsv_text_at(char* p, const char* text, size_t n, text_charset cs) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  if (cs == TEXT_UTF8) {
    size_t i = 0;
    // Four bytes at once while none is below 0x60, as every byte to escape
    // is (CJK text is all bytes from 0x80): the test is a byte below 0x60
    // anywhere in w.
    for (; n - i >= 4; i += 4) {
      uint32_t w;
      std::memcpy(&w, text + i, 4);
      if (((w - 0x60606060u) & ~w & 0x80808080u) != 0) break;
      std::memcpy(p, &w, 4);
      p += 4;
    }
    for (; i < n; ++i) {
      const char e = kTsvEscapes.to[s[i]];
      if (e == 0) {
        *p++ = text[i];
      } else {
        p = write_escape(p, e, s[i]);
      }
    }
    return p;
  }
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      const char e = kTsvEscapes.to[s[i]];
      if (e == 0) {
        *p++ = text[i];
      } else {
        p = write_escape(p, e, s[i]);
      }
      ++i;
      continue;
    }
    // A double-byte character goes out whole, whatever its second byte.
    *p++ = text[i];
    if (text_char_len(cs, s + i, n - i) == 2) {
      *p++ = text[i + 1];
      ++i;
    }
    ++i;
  }
  return p;
}

// write_json_string, and the lines' own strings.
inline char* json_string_at(char* p, const char* text, size_t n,
                            text_charset cs, dbcs_to_utf8* to_utf8) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  *p++ = '"';
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      const char e = kJsonEscapes.to[c];
      if (e == 0) {
        *p++ = text[i];
      } else {
        p = write_escape(p, e, c);
      }
      ++i;
    } else if (cs == TEXT_UTF8) {
      const size_t len = utf8_char_len(s + i, n - i);
      if (len == 0) {
        p = write_byte_escape(p, c);
        ++i;
        continue;
      }
      // Two to four bytes, as two pairs that may overlap.
      std::memcpy(p, text + i, 2);
      std::memcpy(p + len - 2, text + i + len - 2, 2);
      p += len;
      i += len;
    } else if (text_char_len(cs, s + i, n - i) == 2) {
      // A character the platform cannot convert costs only its own bytes.
      const int len = to_utf8 != nullptr ? to_utf8->put(s + i, p) : -1;
      if (len >= 0) {
        p += len;
      } else {
        p = write_byte_escape(p, c);
        p = write_byte_escape(p, s[i + 1]);
      }
      i += 2;
    } else {
      p = write_byte_escape(p, c);  // starts no character
      ++i;
    }
  }
  *p++ = '"';
  return p;
}

// A token's attribute: one or two letters, which need no escape in TSV or
// in JSON whatever the charset. Requires: n <= 2, with two bytes
// readable at attr (a token's attr field).
inline char* tsv_attr_at(char* p, const char* attr, size_t n, text_charset cs) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(attr);
  if (n > 0 && kTsvEscapes.to[a[0]] == 0 &&
      (n == 1 || kTsvEscapes.to[a[1]] == 0)) {
    p[0] = attr[0];
    p[1] = attr[1];  // past n: overwritten or left behind
    return p + n;
  }
  return tsv_text_at(p, attr, n, cs);
}

inline bool json_plain(unsigned char b) {
  return b < 0x80 && kJsonEscapes.to[b] == 0;
}

inline char* json_attr_at(char* p, const char* attr, size_t n, text_charset cs,
                          dbcs_to_utf8* to_utf8) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(attr);
  if (n > 0 && json_plain(a[0]) && (n == 1 || json_plain(a[1]))) {
    p[0] = '"';
    p[1] = attr[0];
    p[2] = attr[1];
    p += n + 1;
    *p++ = '"';
    return p;
  }
  return json_string_at(p, attr, n, cs, to_utf8);
}

// Copies the n bytes at s to p; returns the end. Words are short: up to 16
// bytes go as two copies of a fixed size that may overlap, not as a call.
inline char* short_copy(char* p, const char* s, size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(p, s, 8);
    std::memcpy(p + n - 8, s + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(p, s, 4);
    std::memcpy(p + n - 4, s + n - 4, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) p[i] = s[i];
  } else {
    std::memcpy(p, s, n);
  }
  return p + n;
}

}  // namespace

char* write_int(char* p, long long v) { return int_at(p, v); }

void put_int(out_buf* o, long long v) {
  o->commit(write_int(o->room(kIntRoom), v));
}

void float_text::fill(slot* e, uint32_t bits, float v) {
  // to_chars with a precision writes what printf's %.6g (%g) writes in the
  // C locale, which the command never leaves, at a fraction of its cost.
  const std::to_chars_result r =
      std::to_chars(e->text, e->text + kRoom, static_cast<double>(v),
                    std::chars_format::general, 6);
  assert(r.ec == std::errc());  // see kRoom
  e->len = static_cast<uint8_t>(r.ptr - e->text);
  e->bits = bits;
}

char* write_tsv_text(char* p, const char* text, size_t n, text_charset cs) {
  return tsv_text_at(p, text, n, cs);
}

void put_tsv_text(out_buf* o, const char* s, size_t n, text_charset cs) {
  o->commit(write_tsv_text(o->room(tsv_text_room(n)), s, n, cs));
}

char* write_json_string(char* p, const char* text, size_t n, text_charset cs,
                        dbcs_to_utf8* to_utf8) {
  return json_string_at(p, text, n, cs, to_utf8);
}

void put_json_string(out_buf* o, const char* text, size_t n, text_charset cs,
                     dbcs_to_utf8* to_utf8) {
  o->commit(
      write_json_string(o->room(json_string_room(n)), text, n, cs, to_utf8));
}

// JSON has no infinities or NaN.
void put_json_number(out_buf* o, float v, float_text* numbers) {
  if (std::isfinite(v)) {
    numbers->put(o, v);
  } else {
    put_str(o, "null");
  }
}

// The attribute: at most two bytes, ended early by a zero.
std::string attr_text(const char* attr) {
  size_t n = 0;
  while (n < 2 && attr[n] != '\0') ++n;
  return std::string(attr, n);
}

block_lines token_writer::text(tavu_handle* h, const char* text, int len,
                               long long base, out_buf* out) {
  out_ = out;
  cursor_ = 0;
  lines_ = block_lines();
  any_word_ = false;
  tavu_send_text(h, text, len);
  if (search_) search_tokens(h, text, base);
  while (!search_) {
    tavu_token* list = tavu_get_result(h);
    if (list == nullptr) break;
    for (const tavu_token* t = list; t != nullptr; t = t->next) {
      if (t->byte_pos < 0 || t->byte_len == 0 ||
          t->byte_pos > len - t->byte_len) {
        continue;
      }
      token(text, *t, base, text + t->byte_pos, t->byte_len, -1);
    }
    tavu_free_result(list);
    flush_made();
  }
  if (format_ == FORMAT_WORDS) line_breaks(text, len);
  tavu_send_text(h, nullptr, 0);
  out_ = nullptr;
  return lines_;
}

void token_writer::search_tokens(tavu_handle* h, const char* text,
                                 long long base) {
  enum { kCap = 512, kRoom = 64 * 1024 };
  std::vector<int32_t> pos(kCap), len(kCap), positions(kCap);
  std::vector<float> idf(kCap);
  std::vector<char> attr(2 * kCap), bytes(kRoom);
  tavu_token_batch b{};
  b.cap = kCap;
  b.byte_pos = pos.data();
  b.byte_len = len.data();
  b.idf = idf.data();
  b.attr = attr.data();
  b.text = bytes.data();
  b.text_cap = kRoom;
  int n;
  while ((n = tavu_get_search_tokens(h, query_ ? 1 : 0, &b, positions.data())) >
         0) {
    const char* w = bytes.data();
    for (int i = 0; i < n; ++i) {
      const size_t wn = std::strlen(w);
      tavu_token t{};
      t.byte_pos = pos[i];
      t.idf = idf[i];
      t.byte_len = static_cast<uint8_t>(len[i] > 255 ? 255 : len[i]);
      t.attr[0] = attr[2 * i];
      t.attr[1] = attr[2 * i + 1];
      token(text, t, base, w, wn, positions[i]);
      w += wn + 1;
    }
  }
}

int token_writer::text_part(tavu_handle* h, const char* text, int len,
                            long long base, out_buf* out, block_lines* lines,
                            bool* exact) {
  *exact = true;
  // The search filters' tokens come in batches that hold no place to cut:
  // such lines fill the buffer.
  if (search_) return 0;
  out_ = out;
  cursor_ = 0;
  lines_ = block_lines();
  any_word_ = false;
  // The output and state at the last place to resume: what comes after it
  // is taken back.
  struct mark {
    int at = 0;
    size_t out_size = 0;
    block_lines lines;
    bool any_word = false;
    int cursor = 0;
  } last;
  last.out_size = out->size();
  // Parts end at the first place to resume past stop.
  // The places to resume looked for lie between stop and the final
  // margin: at least as wide as the margin itself.
  int slack = len / 4 < kPartSlack ? len / 4 : kPartSlack;
  if (slack < 2 * kFinalMargin) slack = 2 * kFinalMargin;
  const int stop = len - slack;
  // Lists taken after the last place to resume: taken back at the end.
  int taken_after = 0;
  // Where the next list's run starts at the earliest: the last place to
  // resume, or the end of the last token. Once it is within the final
  // margin no further list is taken, so that under duality the handle's
  // state is seldom moved past the part.
  int next_from = 0;
  tavu_send_text(h, text, len);
  while (next_from < len - kFinalMargin) {
    tavu_token* list = tavu_get_result(h);
    if (list == nullptr) break;
    ++taken_after;
    // A list's tokens start at or after its run's start.
    if (list->byte_pos >= len - kFinalMargin) {
      tavu_free_result(list);
      break;
    }
    for (const tavu_token* t = list; t != nullptr; t = t->next) {
      if (t->byte_pos < 0 || t->byte_len == 0 ||
          t->byte_pos > len - t->byte_len) {
        continue;
      }
      token(text, *t, base, text + t->byte_pos, t->byte_len, -1);
      if (t->byte_pos + t->byte_len > next_from) {
        next_from = t->byte_pos + t->byte_len;
      }
    }
    tavu_free_result(list);
    const int at = tavu_resume_offset(h);
    if (at > next_from) next_from = at;
    if (at > last.at && at < len) {
      taken_after = 0;
      if (format_ == FORMAT_WORDS) line_breaks(text, at);
      // Nothing is made past the place: what is made may go out.
      flush_made();
      last.at = at;
      last.out_size = out->size();
      last.lines = lines_;
      last.any_word = any_word_;
      last.cursor = cursor_;
      if (at >= stop) break;
    }
  }
  tavu_send_text(h, nullptr, 0);
  *exact = taken_after == 0;
  out->truncate(last.out_size);
  lines_ = last.lines;
  any_word_ = last.any_word;
  cursor_ = last.cursor;
  *lines = lines_;
  out_ = nullptr;
  return last.at;
}

void token_writer::flush_made() {
  if (flush_to_ == nullptr || out_->size() < kFlushBytes) return;
  flush_to_->put(*out_, lines_);  // a failure shows in ferror(stdout)
  out_->clear();
  // The next piece continues this one: its first word's space, if any, is
  // written by token(), since lines_.open is kept.
  lines_.lead_space = false;
  lines_.line_break = false;
}

void token_writer::word(const char* text, const tavu_token& t,
                        const char* bytes, size_t n) {
  if (n == 1 && (bytes[0] == '\n' || bytes[0] == '\r')) return;
  line_breaks(text, t.byte_pos);
  if (!any_word_ && !lines_.line_break) lines_.lead_space = true;
  if (!pinyin_) {
    char* p = out_->room(n + 1);
    if (lines_.open) *p++ = ' ';
    p = short_copy(p, bytes, n);
    out_->commit(p);
  } else {
    if (lines_.open) put_char(out_, ' ');
    // The reading is never longer than 6 bytes a character.
    reading_.resize(6 * n + 1);
    const int r = tavu_pinyin(bytes, static_cast<int>(n), 0, &reading_[0],
                              static_cast<int>(reading_.size()));
    if (r >= 0 && static_cast<size_t>(r) < reading_.size()) {
      put_bytes(out_, reading_.data(), static_cast<size_t>(r));
    } else {
      put_bytes(out_, bytes, n);  // not UTF-8: as it is
    }
  }
  lines_.open = true;
  any_word_ = true;
  if (t.byte_pos + static_cast<int>(n) > cursor_) {
    cursor_ = t.byte_pos + static_cast<int>(n);
  }
}

void token_writer::tsv_line(const tavu_token& t, long long base,
                            const char* bytes, size_t n, int position) {
  // Room for three integers, the weight, the attribute, the text and
  // six separators.
  const size_t an = attr_len(t.attr);
  char* p = out_->room(3 * kIntRoom + float_text::kRoom + tsv_text_room(an) +
                       tsv_text_room(n) + 6);
  p = int_at(p, base + t.byte_pos);
  *p++ = '\t';
  p = length_at(p, t.byte_len);
  *p++ = '\t';
  p = numbers_.write(p, t.idf);
  *p++ = '\t';
  p = tsv_attr_at(p, t.attr, an, cs_);
  *p++ = '\t';
  p = tsv_text_at(p, bytes, n, cs_);
  if (position >= 0) {
    *p++ = '\t';
    p = int_at(p, position);
  }
  *p++ = '\n';
  out_->commit(p);
}

void token_writer::json_line(const tavu_token& t, long long base,
                             const char* bytes, size_t n, int position) {
  const size_t an = attr_len(t.attr);
  char* p = out_->room(kJsonKeysRoom + 3 * kIntRoom + float_text::kRoom +
                       json_string_room(an) + json_string_room(n));
  p = write_literal(p, "{\"offset\":");
  p = int_at(p, base + t.byte_pos);
  p = write_literal(p, ",\"length\":");
  p = length_at(p, t.byte_len);
  p = write_literal(p, ",\"idf\":");
  if (std::isfinite(t.idf)) {
    p = numbers_.write(p, t.idf);
  } else {
    p = write_literal(p, "null");  // JSON has no infinities or NaN
  }
  p = write_literal(p, ",\"attr\":");
  p = json_attr_at(p, t.attr, an, cs_, to_utf8_.get());
  p = write_literal(p, ",\"text\":");
  p = json_string_at(p, bytes, n, cs_, to_utf8_.get());
  if (position >= 0) {
    p = write_literal(p, ",\"position\":");
    p = int_at(p, position);
  }
  p = write_literal(p, "}\n");
  out_->commit(p);
}

size_t token_writer::attr_len(const char* attr) {
  size_t n = 0;
  while (n < 2 && attr[n] != '\0') ++n;
  return n;
}

void token_writer::line_breaks(const char* text, int end) {
  for (int i = cursor_; i < end; ++i) {
    if (text[i] == '\n') {
      put_char(out_, '\n');
      lines_.open = false;
      lines_.line_break = true;
    }
  }
  if (end > cursor_) cursor_ = end;
}

}  // namespace tavu_cli
