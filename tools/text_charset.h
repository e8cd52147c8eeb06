/* SPDX-License-Identifier: MIT */
// tools/text_charset.h: the characters of an input charset as the tools
// walk them, and their conversion to UTF-8 for output that must be UTF-8
// (JSON). The library never decodes text; only the tools' output does.
#ifndef TAVU_TOOLS_TEXT_CHARSET_H_
#define TAVU_TOOLS_TEXT_CHARSET_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

enum text_charset { TEXT_UTF8, TEXT_GBK, TEXT_BIG5 };

// Length of the character at s (n > 0 bytes left): in GBK and Big5 a lead
// byte 0x81-0xFE followed by a trail byte 0x40-0xFE other than 0x7F is one
// character of two bytes, everything else one byte; in UTF-8 a valid
// sequence (shortest form, no surrogates, at most U+10FFFF) is one
// character, any other byte 0 (not a character).
size_t text_char_len(text_charset cs, const unsigned char* s, size_t n);

// When the n bytes at s (the start of an input; a character cut off at the
// end does not count) are not text of the charset cs but are text of
// another, the options that read them: "-c utf8" for UTF-8 text (holding
// some multi-byte character) read as GBK or Big5, "-c gbk" for text that
// is neither UTF-8 nor Big5 but GBK, "-c gbk or -c big5" for what is both.
// Otherwise null. GBK and Big5 share most of their byte pairs, so this is
// a guess, for a warning.
const char* text_charset_better(text_charset cs, const char* s, size_t n);

// How many of the n bytes at s are no part of a character of cs: bytes of
// 80..FF that begin no valid character, and zero bytes and control bytes
// other than tab, line feed, form feed and carriage return. Text has next
// to none; binary data has many.
size_t text_junk_bytes(text_charset cs, const char* s, size_t n);

// Converts GBK or Big5 characters to UTF-8. Big5 is read as Big5-HKSCS
// where the platform has it, so Hong Kong extension characters convert.
class text_to_utf8 {
 public:
  explicit text_to_utf8(text_charset from);
  ~text_to_utf8();
  text_to_utf8(const text_to_utf8&) = delete;
  text_to_utf8& operator=(const text_to_utf8&) = delete;

  // Appends the UTF-8 form of the n bytes at s to *out. False (and *out
  // unchanged) when they are not whole characters of the charset or the
  // platform cannot convert them.
  bool convert(const char* s, size_t n, std::string* out);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// text_to_utf8 a double-byte character at a time, each character converted
// once and remembered: a text has a few thousand distinct ones. GBK and
// Big5 convert character by character (nothing carries over from one to
// the next), so a run's UTF-8 is that of its characters in turn.
class dbcs_to_utf8 {
 public:
  explicit dbcs_to_utf8(text_charset from);
  dbcs_to_utf8(const dbcs_to_utf8&) = delete;
  dbcs_to_utf8& operator=(const dbcs_to_utf8&) = delete;

  // The most bytes put() writes: text_to_utf8 gives at most 4 a byte and
  // 8 more.
  static constexpr size_t kMaxBytes = 16;

  // Writes the UTF-8 of the character at s, two bytes that make one
  // character (text_char_len 2), at out, which has room for kMaxBytes
  // (bytes past the character's may be overwritten): its length, or -1
  // when the platform cannot convert it.
  int put(const unsigned char* s, char* out) {
    const slot& e = slots_[slot_of(s)];
    if (e.len > kSlotBytes) return convert(s, out);
    std::memcpy(out, e.bytes, kSlotBytes);
    return e.len;
  }

 private:
  // Lead bytes 0x81-0xFE, trail bytes 0x40-0xFE.
  static size_t slot_of(const unsigned char* s) {
    return static_cast<size_t>(s[0] - 0x81) * 0xBF + (s[1] - 0x40);
  }
  static constexpr size_t kSlots = 0x7E * 0xBF;
  static constexpr uint8_t kSlotBytes = 7;
  // A slot's len: the UTF-8's length (0 to kSlotBytes), or one of these,
  // which send put() to convert().
  static constexpr uint8_t kUnknown = 0xFF;  // not asked yet
  static constexpr uint8_t kFails = 0xFE;
  static constexpr uint8_t kLong = 0xFD;  // longer than a slot: converted
                                          // each time
  struct slot {
    uint8_t len = kUnknown;
    char bytes[kSlotBytes] = {};
  };
  int convert(const unsigned char* s, char* out);

  text_to_utf8 to_utf8_;
  std::vector<slot> slots_ = std::vector<slot>(kSlots);
  std::string scratch_;
};

#endif  // TAVU_TOOLS_TEXT_CHARSET_H_
