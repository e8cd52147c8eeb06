// SPDX-License-Identifier: MIT
// base/crc32c.cc: CRC-32C by the processor's instruction or by tables.
#include "base/crc32c.h"

#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define TAVU_CRC32C_X86 1
#endif

namespace tavu {

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78u;  // Castagnoli's, reflected

// Eight tables of 256, so that the table path takes a word in eight
// independent lookups instead of eight steps that wait on each other.
struct crc_tables {
  uint32_t t[8][256];
};

constexpr crc_tables make_tables() {
  crc_tables r{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (kPolynomial & (0u - (c & 1u)));
    r.t[0][i] = c;
  }
  for (int j = 1; j < 8; ++j) {
    for (uint32_t i = 0; i < 256; ++i) {
      r.t[j][i] = (r.t[j - 1][i] >> 8) ^ r.t[0][r.t[j - 1][i] & 0xFFu];
    }
  }
  return r;
}

constexpr crc_tables kTables = make_tables();

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The running CRC crc after the 8 bytes at p, in their order in memory
// whatever the machine's byte order.
uint32_t table_word(uint32_t crc, const unsigned char* p) {
  const uint32_t lo = crc ^ le32(p);
  const uint32_t hi = le32(p + 4);
  const auto& t = kTables.t;
  return t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^
         t[4][lo >> 24] ^ t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^
         t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
}

uint32_t table_bytes(uint32_t crc, const unsigned char* p, size_t n) {
  for (; n >= 8; p += 8, n -= 8) crc = table_word(crc, p);
  for (; n > 0; ++p, --n) crc = (crc >> 8) ^ kTables.t[0][(crc ^ *p) & 0xFFu];
  return crc;
}

#ifdef TAVU_CRC32C_X86

bool has_instruction() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2");
}

// x86 is little-endian: a word loaded from memory holds its bytes in
// memory order, as the instruction takes them.
inline uint64_t load64(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

__attribute__((target("sse4.2"))) uint32_t instruction_bytes(
    uint32_t crc, const unsigned char* p, size_t n) {
  uint64_t c = crc;
  for (; n >= 8; p += 8, n -= 8) c = __builtin_ia32_crc32di(c, load64(p));
  uint32_t c32 = static_cast<uint32_t>(c);
  for (; n > 0; ++p, --n) c32 = __builtin_ia32_crc32qi(c32, *p);
  return c32;
}

__attribute__((target("sse4.2"))) void instruction_stripes(
    uint32_t* lane, const unsigned char* p, uint64_t n) {
  uint64_t a = lane[0], b = lane[1], c = lane[2], d = lane[3];
  uint64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    a = __builtin_ia32_crc32di(a, load64(p + i));
    b = __builtin_ia32_crc32di(b, load64(p + i + 8));
    c = __builtin_ia32_crc32di(c, load64(p + i + 16));
    d = __builtin_ia32_crc32di(d, load64(p + i + 24));
    a = __builtin_ia32_crc32di(a, load64(p + i + 32));
    b = __builtin_ia32_crc32di(b, load64(p + i + 40));
    c = __builtin_ia32_crc32di(c, load64(p + i + 48));
    d = __builtin_ia32_crc32di(d, load64(p + i + 56));
  }
  if (i + 32 <= n) {
    a = __builtin_ia32_crc32di(a, load64(p + i));
    b = __builtin_ia32_crc32di(b, load64(p + i + 8));
    c = __builtin_ia32_crc32di(c, load64(p + i + 16));
    d = __builtin_ia32_crc32di(d, load64(p + i + 24));
    i += 32;
  }
  // At most three words are left, of the first three stripes.
  if (i < n) a = __builtin_ia32_crc32di(a, load64(p + i));
  if (i + 8 < n) b = __builtin_ia32_crc32di(b, load64(p + i + 8));
  if (i + 16 < n) c = __builtin_ia32_crc32di(c, load64(p + i + 16));
  lane[0] = static_cast<uint32_t>(a);
  lane[1] = static_cast<uint32_t>(b);
  lane[2] = static_cast<uint32_t>(c);
  lane[3] = static_cast<uint32_t>(d);
}

#else

bool has_instruction() { return false; }

#endif

}  // namespace

uint32_t crc32c(const unsigned char* data, size_t n) {
#ifdef TAVU_CRC32C_X86
  if (has_instruction()) return ~instruction_bytes(0xFFFFFFFFu, data, n);
#endif
  return ~table_bytes(0xFFFFFFFFu, data, n);
}

crc32c_stripes crc32c_stripes_start() {
  crc32c_stripes s;
  for (uint32_t& l : s.lane) l = 0xFFFFFFFFu;
  return s;
}

void crc32c_stripes_add(crc32c_stripes* s, const unsigned char* data,
                        uint64_t n) {
#ifdef TAVU_CRC32C_X86
  if (has_instruction()) {
    instruction_stripes(s->lane, data, n);
    return;
  }
#endif
  crc32c_stripes_add_portable(s, data, n);
}

void crc32c_stripes_add_portable(crc32c_stripes* s, const unsigned char* data,
                                 uint64_t n) {
  for (uint64_t i = 0; i < n; i += 8) {
    uint32_t& l = s->lane[(i / 8) % CRC32C_STRIPES];
    l = table_word(l, data + i);
  }
}

bool crc32c_uses_instruction() { return has_instruction(); }

}  // namespace tavu
