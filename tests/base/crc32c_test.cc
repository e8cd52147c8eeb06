// SPDX-License-Identifier: MIT
// Tests of CRC-32C: the published check values, the striped sums against
// the plain CRC of each stripe's words gathered, the processor's
// instruction against the tables, and sums added in pieces against one
// pass. Images are summed with it (store/dict_image.h), so a wrong value
// here is an image refused or a damaged one taken.
#include "base/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bytes of(const std::string& s) { return bytes(s.begin(), s.end()); }

bytes counting(int n, int from, int step) {
  bytes b;
  for (int i = 0; i < n; ++i)
    b.push_back(static_cast<unsigned char>(from + step * i));
  return b;
}

uint32_t crc_of(const bytes& b) { return tavu::crc32c(b.data(), b.size()); }

TEST(Crc32c, PublishedCheckValues) {
  // The CRC catalogue's check value and the iSCSI examples (RFC 3720, B.4).
  struct {
    const char* name;
    bytes data;
    uint32_t want;
  } const cases[] = {
      {"123456789", of("123456789"), 0xE3069283u},
      {"32 zeros", bytes(32, 0x00), 0x8A9136AAu},
      {"32 ones", bytes(32, 0xFF), 0x62A8AB43u},
      {"0 to 31", counting(32, 0, 1), 0x46DD794Eu},
      {"31 to 0", counting(32, 31, -1), 0x113FDB5Cu},
      {"nothing", bytes(), 0x00000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, crc_of(c.data));
  }
}

bytes random_bytes(std::mt19937* rng, size_t n) {
  bytes b(n);
  for (unsigned char& c : b) c = static_cast<unsigned char>((*rng)() >> 24);
  return b;
}

// Stripe k's words, gathered into one string.
bytes stripe_of(const bytes& b, int k) {
  bytes out;
  for (size_t i = 8 * static_cast<size_t>(k); i + 8 <= b.size();
       i += tavu::CRC32C_STRIPES_BYTES) {
    out.insert(out.end(), b.begin() + static_cast<long>(i),
               b.begin() + static_cast<long>(i + 8));
  }
  return out;
}

using add_fn = void (*)(tavu::crc32c_stripes*, const unsigned char*, uint64_t);

std::vector<uint32_t> striped(const bytes& b, add_fn add, uint64_t piece) {
  tavu::crc32c_stripes s = tavu::crc32c_stripes_start();
  for (uint64_t at = 0; at < b.size(); at += piece) {
    const uint64_t n = b.size() - at < piece ? b.size() - at : piece;
    add(&s, b.data() + at, n);
  }
  std::vector<uint32_t> out;
  for (int k = 0; k < tavu::CRC32C_STRIPES; ++k) {
    out.push_back(tavu::crc32c_stripes_value(s, k));
  }
  return out;
}

TEST(Crc32c, StripesAreTheCrcsOfTheirWords) {
  if (!tavu::crc32c_uses_instruction()) {
    std::printf("note: no CRC32 instruction here; the tables do it all\n");
  }
  std::mt19937 rng(27);
  // Every length in words up to a few times the instruction path's 64-byte
  // step (its tails), then some long ones.
  std::vector<size_t> words;
  for (size_t w = 0; w <= 40; ++w) words.push_back(w);
  for (size_t w : {127, 128, 129, 1000, 4099}) words.push_back(w);
  for (size_t w : words) {
    SCOPED_TRACE(w);
    // An odd offset: the sum reads words of any alignment.
    bytes buffer = random_bytes(&rng, 8 * w + 1);
    const bytes b(buffer.begin() + 1, buffer.end());
    std::vector<uint32_t> want;
    for (int k = 0; k < tavu::CRC32C_STRIPES; ++k) {
      want.push_back(crc_of(stripe_of(b, k)));
    }
    const uint64_t whole = b.size() + 1;
    EXPECT_EQ(want, striped(b, &tavu::crc32c_stripes_add, whole));
    EXPECT_EQ(want, striped(b, &tavu::crc32c_stripes_add_portable, whole));
    for (uint64_t piece : {32, 96, 256}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(want, striped(b, &tavu::crc32c_stripes_add, piece));
      EXPECT_EQ(want, striped(b, &tavu::crc32c_stripes_add_portable, piece));
    }
  }
}

TEST(Crc32c, EveryOneBitChangeChangesItsStripe) {
  std::mt19937 rng(9);
  const bytes b = random_bytes(&rng, 8 * 37);
  const std::vector<uint32_t> base = striped(b, &tavu::crc32c_stripes_add, 512);
  for (size_t i = 0; i < b.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      bytes changed = b;
      changed[i] ^= static_cast<unsigned char>(1u << bit);
      const std::vector<uint32_t> got =
          striped(changed, &tavu::crc32c_stripes_add, 512);
      const size_t k = (i / 8) % tavu::CRC32C_STRIPES;
      for (size_t j = 0; j < got.size(); ++j) {
        ASSERT_EQ(j != k, got[j] == base[j]) << "byte " << i << " bit " << bit;
      }
    }
  }
}

}  // namespace
