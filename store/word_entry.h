/* SPDX-License-Identifier: MIT */
// store/word_entry.h: what a dictionary holds for a string.
//
// Stored form, 12 bytes, the value of every XDB node and of every node of an
// in-memory dictionary tree:
//   offset 0  4 bytes  tf     IEEE float, little-endian
//   offset 4  4 bytes  idf    IEEE float, little-endian
//   offset 8  1 byte   flags  ENTRY_* bits
//   offset 9  3 bytes  attr   up to two characters, zero-padded
#ifndef TAVU_STORE_WORD_ENTRY_H_
#define TAVU_STORE_WORD_ENTRY_H_

#include <cstdint>

namespace tavu {

enum : unsigned char {
  ENTRY_IS_WORD = 0x01,     // the string is a word
  ENTRY_HAS_LONGER = 0x02,  // a longer word begins with the string
  // A user layer's entry whose word was deleted; no other layer carries
  // it, and lookups never hand it out.
  ENTRY_USER_DELETED = 0x40,
};
// No other bit of the flag byte means anything to a reader: whatever a
// file holds there is read as it is and changes nothing. Whose an entry
// is (a dictionary's in place or a lookup's copy) is never in its bytes:
// the lookup that hands it out says so (dict/dict_stack.h).

constexpr int WORD_ENTRY_SIZE = 12;

struct word_entry {
  float tf;
  float idf;
  unsigned char flags;
  char attr[3];
};
static_assert(sizeof(word_entry) == WORD_ENTRY_SIZE,
              "word_entry is the 12-byte stored form");

// In-memory dictionary trees keep each entry as its 12 stored bytes and
// lookups hand those bytes out as a word_entry in place (so that flag bits
// ORed in by a lookup stay in the dictionary). That reading is only right
// where the host's float and struct layout is the little-endian stored form.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "in-memory dictionaries need a little-endian host");
#endif

// Encodes e as its 12 stored bytes.
void word_entry_encode(const word_entry& e, unsigned char out[12]);

// Decodes 12 stored bytes.
word_entry word_entry_decode(const unsigned char in[12]);

}  // namespace tavu

#endif  // TAVU_STORE_WORD_ENTRY_H_
