/* SPDX-License-Identifier: MIT */
// base/key_hash.h: a fast hash of byte strings for the tables in memory
// that speed up dictionary lookups (the index of a frozen tree, the memo of
// an XDB file read in place). It only spreads keys over places, every
// answer being checked against its whole key, so it reads keys as a few
// overlapping words in host order instead of byte by byte. It is in no
// distributed file, but the derived ones depend on it: an image's index
// is laid out by it and its name made with it, and the images' checksum and
// a file's content check mix their CRCs with key_hash_mix. A change to either raises STORE_FORMAT_VERSION
// (store/store_format.h), so that files made before are remade.
#ifndef TAVU_BASE_KEY_HASH_H_
#define TAVU_BASE_KEY_HASH_H_

#include <cstdint>
#include <cstring>

namespace tavu {

inline uint64_t key_load64(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline uint64_t key_load32(const unsigned char* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline uint64_t key_hash_mix(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// Whether the n bytes (at most 16) at a and b are equal, read in one or
// two loads each that may overlap, never past either end: no call for the
// short keys that almost every lookup has.
inline bool key_bytes_equal(const unsigned char* a, const unsigned char* b,
                            uint32_t n) {
  if (n >= 8) {
    return key_load64(a) == key_load64(b) &&
           key_load64(a + n - 8) == key_load64(b + n - 8);
  }
  if (n >= 4) {
    return key_load32(a) == key_load32(b) &&
           key_load32(a + n - 4) == key_load32(b + n - 4);
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The 64-bit hash of len bytes (len >= 1) at key. Short keys, the usual
// case, take one or two loads; no byte outside the key is read.
[[gnu::always_inline]] inline uint64_t key_hash(const char* key, int len) {
  const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
  uint64_t h = 0x243F6A8885A308D3ull ^ static_cast<uint64_t>(len);
  if (len <= 3) {
    h = key_hash_mix(h, static_cast<uint64_t>(k[0]) | k[len / 2] << 8 |
                            static_cast<uint64_t>(k[len - 1]) << 16);
  } else if (len <= 8) {
    h = key_hash_mix(h, key_load32(k) | key_load32(k + len - 4) << 32);
  } else if (len <= 16) {
    h = key_hash_mix(key_hash_mix(h, key_load64(k)), key_load64(k + len - 8));
  } else {
    while (len > 8) {
      h = key_hash_mix(h, key_load64(k));
      k += 8;
      len -= 8;
    }
    h = key_hash_mix(h, key_load64(k + len - 8));  // overlaps what came before
  }
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

}  // namespace tavu

#endif  // TAVU_BASE_KEY_HASH_H_
