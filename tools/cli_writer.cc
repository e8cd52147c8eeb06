// SPDX-License-Identifier: MIT
// tools/cli_writer.cc: the output of the tavu command.
#include "cli_writer.h"

#include <cmath>

#include "tavu_ext.h"

namespace tavu_cli {
namespace {

// Tab, line feed, carriage return and backslash are written as \t \n \r
// \\, so that every token is one line. Only single-byte characters are
// escaped: the second byte of a GBK or Big5 character may be 0x5C or
// another ASCII value and is copied with its first byte.
// The bytes put_tsv_text stops at: the four it escapes, and in the
// double-byte charsets every byte from 0x80, whose character goes out
// whole.
struct tsv_stops {
  bool utf8[256];
  bool dbcs[256];
};

constexpr tsv_stops make_tsv_stops() {
  tsv_stops t{};
  for (int b : {'\t', '\n', '\r', '\\'}) t.utf8[b] = t.dbcs[b] = true;
  for (int b = 0x80; b < 256; ++b) t.dbcs[b] = true;
  return t;
}

constexpr tsv_stops kTsvStops = make_tsv_stops();

void put_json_byte_escape(out_buf* o, unsigned char b) {
  static const char kHex[] = "0123456789abcdef";
  const char e[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
  put_bytes(o, e, 6);
}

}  // namespace

void put_int(out_buf* o, long long v) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233"
      "34353637383940414243444546474849505152535455565758596061626364656667"
      "6869707172737475767778798081828384858687888990919293949596979899";
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  const bool negative = v < 0;
  unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v)
                                  : static_cast<unsigned long long>(v);
  while (u >= 100) {
    const unsigned pair = static_cast<unsigned>(u % 100) * 2;
    u /= 100;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  }
  if (u >= 10) {
    const unsigned pair = static_cast<unsigned>(u) * 2;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  if (negative) *--p = '-';
  o->append(p, static_cast<size_t>(end - p));
}

void put_tsv_text(out_buf* o, const char* s, size_t n, text_charset cs) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  const bool* stop = cs == TEXT_UTF8 ? kTsvStops.utf8 : kTsvStops.dbcs;
  for (size_t i = 0; i < n;) {
    // Up to the next byte to escape, everything goes out whole.
    const size_t plain = i;
    for (;;) {
      while (i < n && !stop[u[i]]) ++i;
      if (i < n && u[i] >= 0x80) {
        i += text_char_len(cs, u + i, n - i);
        continue;
      }
      break;
    }
    if (i > n) i = n;
    if (i > plain) put_bytes(o, s + plain, i - plain);
    if (i == n) break;
    switch (s[i]) {
      case '\t':
        put_bytes(o, "\\t", 2);
        break;
      case '\n':
        put_bytes(o, "\\n", 2);
        break;
      case '\r':
        put_bytes(o, "\\r", 2);
        break;
      default:
        put_bytes(o, "\\\\", 2);
        break;
    }
    ++i;
  }
}

namespace {

// Where the stretch from i that goes out as it is ends: printable ASCII
// other than '"' and '\\', and in UTF-8 whole characters.
size_t json_plain_end(const unsigned char* s, size_t i, size_t n,
                      text_charset cs) {
  while (i < n) {
    const unsigned char c = s[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
    } else if (c >= 0x80 && cs == TEXT_UTF8) {
      const size_t len = text_char_len(cs, s + i, n - i);
      if (len == 0) break;
      i += len;
    } else {
      break;
    }
  }
  return i;
}

// An ASCII byte the plain stretch stopped at: '"', '\\' or a control.
void put_json_ascii(out_buf* o, unsigned char b) {
  if (b == '"' || b == '\\') {
    put_char(o, '\\');
    put_char(o, static_cast<char>(b));
    return;
  }
  if (b >= 0x20) {
    put_char(o, static_cast<char>(b));
    return;
  }
  switch (b) {
    case '\n':
      put_bytes(o, "\\n", 2);
      break;
    case '\r':
      put_bytes(o, "\\r", 2);
      break;
    case '\t':
      put_bytes(o, "\\t", 2);
      break;
    case '\b':
      put_bytes(o, "\\b", 2);
      break;
    case '\f':
      put_bytes(o, "\\f", 2);
      break;
    default:
      put_json_byte_escape(o, b);
  }
}

// The UTF-8 character at i (n bytes in all), or its first byte escaped
// when it is none; returns where the next one starts.
size_t put_json_utf8_char(out_buf* o, const char* text, size_t i, size_t n) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const size_t len = text_char_len(TEXT_UTF8, s + i, n - i);
  if (len == 0) {
    put_json_byte_escape(o, s[i]);
    return i + 1;
  }
  put_bytes(o, text + i, len);
  return i + len;
}

// The run of double-byte characters at i converts as a whole; when that
// fails, each character alone, so that one bad character costs only its
// own bytes. A byte that starts no character is escaped. Returns where the
// run ended; converted is scratch.
size_t put_json_dbcs_run(out_buf* o, const char* text, size_t i, size_t n,
                         text_charset cs, text_to_utf8* to_utf8,
                         std::string* converted) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t end = i;
  while (end < n && s[end] >= 0x80 && text_char_len(cs, s + end, n - end) == 2)
    end += 2;
  if (end == i) {
    put_json_byte_escape(o, s[i]);
    return i + 1;
  }
  converted->clear();
  if (to_utf8 != nullptr && to_utf8->convert(text + i, end - i, converted)) {
    put_bytes(o, converted->data(), converted->size());
    return end;
  }
  for (; i < end; i += 2) {
    converted->clear();
    if (to_utf8 != nullptr && to_utf8->convert(text + i, 2, converted)) {
      put_bytes(o, converted->data(), converted->size());
    } else {
      put_json_byte_escape(o, s[i]);
      put_json_byte_escape(o, s[i + 1]);
    }
  }
  return end;
}

}  // namespace

// A JSON string, which is UTF-8 whatever the input's charset. UTF-8 text
// passes through; GBK and Big5 characters are converted (to_utf8). A byte
// from 0x80 that is not part of a character of the charset (or that the
// platform cannot convert) becomes \u00XX, so the output is always valid
// UTF-8 and each such escape stands for one byte of the input.
void put_json_string(out_buf* o, const char* text, size_t n, text_charset cs,
                     text_to_utf8* to_utf8) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  std::string converted;
  put_char(o, '"');
  for (size_t i = 0; i < n;) {
    // A stretch that needs no escape and no conversion goes out whole.
    const size_t plain = i;
    i = json_plain_end(s, i, n, cs);
    if (i > plain) put_bytes(o, text + plain, i - plain);
    if (i == n) break;
    if (s[i] < 0x80) {
      put_json_ascii(o, s[i]);
      ++i;
    } else if (cs == TEXT_UTF8) {
      i = put_json_utf8_char(o, text, i, n);
    } else {
      i = put_json_dbcs_run(o, text, i, n, cs, to_utf8, &converted);
    }
  }
  put_char(o, '"');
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

void token_writer::token(const char* text, const tavu_token& t, long long base,
                         const char* bytes, size_t n, int position) {
  switch (format_) {
    case FORMAT_WORDS:
      if (n == 1 && (bytes[0] == '\n' || bytes[0] == '\r')) return;
      line_breaks(text, t.byte_pos);
      if (!any_word_ && !lines_.line_break) lines_.lead_space = true;
      if (lines_.open) put_char(out_, ' ');
      if (pinyin_) {
        // The reading is never longer than 6 bytes a character.
        reading_.resize(6 * n + 1);
        const int r = tavu_pinyin(bytes, static_cast<int>(n), 0, &reading_[0],
                                  static_cast<int>(reading_.size()));
        if (r >= 0 && static_cast<size_t>(r) < reading_.size()) {
          put_bytes(out_, reading_.data(), static_cast<size_t>(r));
        } else {
          put_bytes(out_, bytes, n);  // not UTF-8: as it is
        }
      } else {
        put_bytes(out_, bytes, n);
      }
      lines_.open = true;
      any_word_ = true;
      if (t.byte_pos + static_cast<int>(n) > cursor_) {
        cursor_ = t.byte_pos + static_cast<int>(n);
      }
      break;
    case FORMAT_TSV:
      put_int(out_, base + t.byte_pos);
      put_char(out_, '\t');
      put_int(out_, t.byte_len);
      put_char(out_, '\t');
      numbers_.put(out_, t.idf);
      put_char(out_, '\t');
      put_tsv_text(out_, t.attr, attr_len(t.attr), cs_);
      put_char(out_, '\t');
      put_tsv_text(out_, bytes, n, cs_);
      if (position >= 0) {
        put_char(out_, '\t');
        put_int(out_, position);
      }
      put_char(out_, '\n');
      break;
    case FORMAT_JSON:
      put_str(out_, "{\"offset\":");
      put_int(out_, base + t.byte_pos);
      put_str(out_, ",\"length\":");
      put_int(out_, t.byte_len);
      put_str(out_, ",\"idf\":");
      put_json_number(out_, t.idf, &numbers_);
      put_str(out_, ",\"attr\":");
      put_json_string(out_, t.attr, attr_len(t.attr), cs_, to_utf8_.get());
      put_str(out_, ",\"text\":");
      put_json_string(out_, bytes, n, cs_, to_utf8_.get());
      if (position >= 0) {
        put_str(out_, ",\"position\":");
        put_int(out_, position);
      }
      put_str(out_, "}\n");
      break;
  }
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
