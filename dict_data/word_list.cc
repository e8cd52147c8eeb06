// SPDX-License-Identifier: MIT
// dict_data/word_list.cc: dictionaries as word lists in memory.
#include "dict_data/word_list.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/char_width.h"
#include "dict/dict_stack.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb_build.h"
#include "tavu.h"

namespace tavu {

namespace {

// Moves dictionaries between files and flat lists of words, and supplies the charset, frequency
// and line-reading helpers for that work. Loading opens a layer in memory, walks its hash tree and
// copies each marked word out through a callback; writing turns the list back into text lines. The
// line reader splits a stream into blocks and carries an unfinished line from one block to the
// next, asking the charset code for a boundary where a long line must be cut.
constexpr double TF_SCALE = 0.005;
constexpr double TF_POWER = 0.85;

int utf8_char_len(const unsigned char* s, size_t n) {
  if (s[0] < 0x80) return 1;
  uint32_t cp;
  const int len = utf8_sequence(s, n, &cp);
  if (len == 0) return 0;
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // kLeast, indexed by length, holds the smallest code point that needs that many bytes; a
  // three-byte form of a value below 0x800 is overlong and gives 0.
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

uint32_t utf8_code_point(const unsigned char* s, int len) {
  if (len == 1) return s[0];
  // The shift leaves the payload bits of the lead byte. For E4 B8 80, len 3 gives the mask 0x0F
  // and cp 4, then 0x138, then 0x4E00.
  uint32_t cp = s[0] & (0x7F >> len);
  for (int i = 1; i < len; ++i) cp = (cp << 6) | (s[i] & 0x3F);
  return cp;
}

struct collect_ctx {
  std::vector<dict_word>* out;
};

void collect_word(void* ctx, const char* key, int key_len, void* value,
                  int value_len) {
  if (value == nullptr || value_len != WORD_ENTRY_SIZE) return;
  const word_entry e =
      word_entry_decode(static_cast<const unsigned char*>(value));
  if (!(e.flags & ENTRY_IS_WORD)) return;
  dict_word w;
  w.word.assign(key, static_cast<size_t>(key_len));
  w.tf = e.tf;
  w.idf = e.idf;
  std::memcpy(w.attr, e.attr, 3);
  // The copied third byte is overwritten, so attr is a terminated string of at most two
  // characters.
  w.attr[2] = '\0';
  static_cast<collect_ctx*>(ctx)->out->push_back(std::move(w));
}

bool text_word_ok(const std::string& w) {
  if (w.empty() || w[0] == ';' || w[0] == '#') return false;
  // Testing single bytes works in the double-byte charsets too: their trail bytes start at 0x40,
  // above all the bytes refused here.
  for (char c : w) {
    if (c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      return false;
    }
  }
  return true;
}

}  // namespace

int charset_char_len(text_charset cs, const unsigned char* s, size_t n) {
  if (n == 0) return 0;
  if (cs == text_charset::utf8) return utf8_char_len(s, n);
  const unsigned char b = s[0];
  if (b < 0x80) return 1;
  if (b == 0x80 || b == 0xFF || n < 2) return 0;
  const unsigned char t = s[1];
  if (cs == text_charset::gbk) {
    return t >= 0x40 && t <= 0xFE && t != 0x7F ? 2 : 0;
  }
  return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE) ? 2 : 0;
}

bool charset_is_ideograph(text_charset cs, const unsigned char* s, int len) {
  if (len < 2) return false;
  if (cs == text_charset::utf8) {
    const uint32_t cp = utf8_code_point(s, len);
    return cp == 0x3007 || (cp >= 0x3400 && cp <= 0x4DBF) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0x20000 && cp <= 0x3134F);
  }
  const unsigned char lead = s[0];
  const unsigned char trail = s[1];
  if (cs == text_charset::gbk) {
    // GB2312's character rows, then GBK's two extension areas.
    if (lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1) return true;
    if (lead >= 0x81 && lead <= 0xA0) return true;
    // Also reached by leads 0xB0 to 0xF7 whose trail is below 0xA1: B0 40 fails the first test and
    // is accepted here.
    return lead >= 0xAA && trail <= 0xA0;
  }
  // Big5: frequent and less frequent characters; the lead bytes below and
  // above them carry the Hong Kong extension, characters too.
  if (lead >= 0xA4 && lead <= 0xC5) return true;
  if (lead == 0xC6) return trail <= 0x7E;
  if (lead >= 0xC9 && lead <= 0xF9) return true;
  return (lead >= 0x87 && lead <= 0xA0) || lead >= 0xFA;
}

double tf_from_count(double freq) {
  return TF_SCALE * std::pow(freq < 1 ? 1.0 : freq, TF_POWER);
}

double count_from_tf(double tf) {
  // Written as a negation so that a NaN gives 0 as well.
  if (!(tf > 0)) return 0;
  // Counts below 1 do not survive the round trip: tf_from_count(0) is 0.005, which comes back as
  // 1.
  return std::pow(tf / TF_SCALE, 1.0 / TF_POWER);
}

bool word_list_load(const char* path, bool text,
                    const char_width_table* widths,
                    std::vector<dict_word>* out) {
  dict_layer* layer = nullptr;
  if (text) {
    layer = dict_layer_from_text(path, DICT_IN_MEMORY, widths);
  } else {
    layer = xdb_dict_open(path, DICT_IN_MEMORY);
  }
  if (layer == nullptr) return false;
  // A layer that searches its file instead is one whose load into memory
  // failed (the memory ran out): the words cannot be walked.
  const hash_tree* tree = dict_layer_tree(layer);
  bool ok = tree != nullptr;
  if (ok) {
    collect_ctx ctx{out};
    // Words are appended to what out already holds, and a walk that fails may leave some of them
    // there.
    ok = hash_tree_walk(tree, &collect_word, &ctx);
  }
  // Releasing the layer here is fine for the list, as collect_word copied the key bytes and values
  // into each dict_word.
  dict_stack_release(layer);
  return ok;
}

bool word_list_write_text(const std::vector<dict_word>& words, std::FILE* out,
                          size_t* skipped) {
  size_t left_out = 0;
  for (const dict_word& w : words) {
    if (!text_word_ok(w.word)) {
      ++left_out;
      continue;
    }
    std::fwrite(w.word.data(), 1, w.word.size(), out);
    std::fprintf(out, " %.4g %.4g", static_cast<double>(w.tf),
                 static_cast<double>(w.idf));
    if (w.attr[0] != '\0') {
      std::fputc(' ', out);
      std::fwrite(w.attr, 1, w.attr[1] != '\0' ? 2 : 1, out);
    }
    std::fputc('\n', out);
  }
  if (skipped != nullptr) *skipped = left_out;
  // The stream's error flag is sticky, so this one test covers the writes of the whole loop.
  return !std::ferror(out);
}

namespace {

// Where a part of the n bytes at s (no line feed among them) may end: after
// the last ASCII blank, else at the last character boundary by cs.
size_t piece_cut(text_charset cs, const char* s, size_t n) {
  for (size_t i = n; i-- > 0;) {
    if (s[i] == ' ' || s[i] == '\t') return i + 1;
  }
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  size_t last = 0;
  for (size_t i = 0; i < n;) {
    const int len = charset_char_len(cs, u + i, n - i);
    if (len <= 0 && i + 1 < n && n - i < 8) break;  // cut off at the end
    i += len > 0 ? static_cast<size_t>(len) : 1;
    if (i <= n) last = i;
  }
  // Never 0 for a non-empty input, so the caller's carry shrinks with each cut.
  return last > 0 ? last : n;
}

}  // namespace

bool for_each_line_piece(std::FILE* in, text_charset cs, size_t max_piece,
                         void (*piece)(void* ctx, std::string_view text,
                                       bool line_end),
                         void* ctx) {
  constexpr size_t BLOCK = 1 << 16;
  std::unique_ptr<char[]> block(new char[BLOCK]);
  std::string carry;
  for (;;) {
    const size_t got = std::fread(block.get(), 1, BLOCK, in);
    size_t start = 0;
    for (size_t i = 0; i < got; ++i) {
      if (block[i] != '\n') continue;
      std::string_view text(block.get() + start, i - start);
      // A line that lies within one block is passed as a view of the block, without a copy; only
      // one begun in an earlier block is joined in carry. Either view holds only during the call
      // to piece.
      if (!carry.empty()) {
        carry.append(text.data(), text.size());
        text = carry;
      }
      // Done after the join, so a CR that ended one block is still dropped when its LF opens the
      // next.
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      // text may be empty: for an empty line, or when a cut already handed over all the bytes
      // before the line feed.
      piece(ctx, text, true);
      // Must follow the call, since text may point into carry.
      carry.clear();
      start = i + 1;
    }
    carry.append(block.get() + start, got - start);
    // Tested once per full block, so a part can exceed max_piece: with a limit of 100000, a long
    // line is first cut when carry reaches 131072 bytes.
    if (carry.size() > max_piece && got == BLOCK) {
      const size_t cut = piece_cut(cs, carry.data(), carry.size());
      piece(ctx, std::string_view(carry.data(), cut), false);
      carry.erase(0, cut);
    }
    // A short read means end of file or an error, told apart below. On an error the unfinished
    // line in carry is dropped, though earlier pieces have been delivered.
    if (got < BLOCK) break;
  }
  if (std::ferror(in)) return false;
  if (!carry.empty()) {
    std::string_view text(carry);
    if (text.back() == '\r') text.remove_suffix(1);
    piece(ctx, text, true);
  }
  return true;
}

bool for_each_line(std::FILE* in,
                   void (*line)(void* ctx, std::string_view text), void* ctx) {
  // The piece reader with no limit on a piece: every piece is a whole line
  // (the charset is asked only where a piece is cut, never here).
  struct whole_lines {
    void (*line)(void* ctx, std::string_view text);
    void* ctx;
  } lines = {line, ctx};
  return for_each_line_piece(
      in, text_charset::utf8, static_cast<size_t>(-1),
      [](void* c, std::string_view text, bool) {
        const whole_lines* l = static_cast<const whole_lines*>(c);
        l->line(l->ctx, text);
      },
      &lines);
}

void dict_word_set_attr(dict_word* w, std::string_view text) {
  // Clearing all three bytes first keeps attr[2] zero, as the loop fills two at most.
  std::memset(w->attr, 0, sizeof w->attr);
  for (size_t i = 0; i < text.size() && i < 2; ++i) w->attr[i] = text[i];
}

}  // namespace tavu
