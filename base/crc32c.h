/* SPDX-License-Identifier: MIT */
// base/crc32c.h: CRC-32C (Castagnoli's polynomial, reflected 0x82F63B78,
// start value 0xFFFFFFFF, final complement: the CRC of iSCSI and of ext4's
// metadata), computed with the processor's CRC32 instruction where it has
// one (x86 with SSE4.2), with tables otherwise; both give the same value.
//
// What it is for: catching damage in the files the library derives
// (store/dict_image.h sums whole images with it). It guarantees that any
// one changed bit, and any burst of changed bits no longer than 32, changes
// the CRC; it is no defence against anyone who means to forge a file.
#ifndef TAVU_BASE_CRC32C_H_
#define TAVU_BASE_CRC32C_H_

#include <cstddef>
#include <cstdint>

namespace tavu {

// The CRC-32C of the n bytes at data ("123456789": 0xE3069283).
uint32_t crc32c(const unsigned char* data, size_t n);

// The CRC-32C of each of CRC32C_STRIPES stripes of a byte string whose
// length is a multiple of 8, added piece by piece: the 8-byte word at
// offset 8i of the whole string belongs to stripe i mod CRC32C_STRIPES, and
// a stripe's CRC is crc32c of its words one after the other. Four stripes
// keep four CRC instructions in flight where one would wait on the one
// before, so that the sum keeps up with memory.
constexpr int CRC32C_STRIPES = 4;
constexpr uint64_t CRC32C_STRIPES_BYTES = 8 * CRC32C_STRIPES;

struct crc32c_stripes {
  uint32_t lane[CRC32C_STRIPES];  // running, not yet complemented
};

crc32c_stripes crc32c_stripes_start();

// Adds the n bytes at data to s. Requires: n % 8 == 0, and
// n % CRC32C_STRIPES_BYTES == 0 unless no piece follows.
void crc32c_stripes_add(crc32c_stripes* s, const unsigned char* data,
                        uint64_t n);

// The same with the tables alone, whatever the processor has: the
// reference the instruction's path is checked against.
void crc32c_stripes_add_portable(crc32c_stripes* s, const unsigned char* data,
                                 uint64_t n);

// Stripe k's CRC-32C of what was added.
inline uint32_t crc32c_stripes_value(const crc32c_stripes& s, int k) {
  return ~s.lane[k];
}

// Whether this processor's CRC32 instruction does the work.
bool crc32c_uses_instruction();

}  // namespace tavu

#endif  // TAVU_BASE_CRC32C_H_
