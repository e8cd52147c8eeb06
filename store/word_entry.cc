// SPDX-License-Identifier: MIT
// store/word_entry.cc: the 12-byte stored form of a dictionary entry, encoded
// byte by byte so that files read the same on every host.
#include "store/word_entry.h"

#include <cstring>

namespace tavu {

namespace {

void put_float_le(float f, unsigned char* out) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  out[0] = static_cast<unsigned char>(bits);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits >> 16);
  out[3] = static_cast<unsigned char>(bits >> 24);
}

float get_float_le(const unsigned char* in) {
  uint32_t bits = static_cast<uint32_t>(in[0]) |
                  static_cast<uint32_t>(in[1]) << 8 |
                  static_cast<uint32_t>(in[2]) << 16 |
                  static_cast<uint32_t>(in[3]) << 24;
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

}  // namespace

void word_entry_encode(const word_entry& e, unsigned char out[12]) {
  put_float_le(e.tf, out);
  put_float_le(e.idf, out + 4);
  out[8] = e.flags;
  std::memcpy(out + 9, e.attr, 3);
}

word_entry word_entry_decode(const unsigned char in[12]) {
  word_entry e;
  e.tf = get_float_le(in);
  e.idf = get_float_le(in + 4);
  e.flags = in[8];
  std::memcpy(e.attr, in + 9, 3);
  return e;
}

}  // namespace tavu
