// SPDX-License-Identifier: MIT
// store/xdb_format.cc: the XDB header and bucket choice.
#include "store/xdb_format.h"

#include <cstring>

#include "store/hash_tree.h"

namespace tavu {

namespace {

// Written at offset 16 of each header; decoding does not look at it.
constexpr uint32_t XDB_FLOAT_314 = 0x4048F5C3u;

}  // namespace

void xdb_header_encode(const xdb_header& h, unsigned char out[32]) {
  std::memset(out, 0, XDB_HEADER_SIZE);
  std::memcpy(out, "XDB", 3);
  out[3] = h.version;
  put_u32(out + 4, h.base);
  put_u32(out + 8, static_cast<uint32_t>(h.prime));
  put_u32(out + 12, h.size);
  put_u32(out + 16, XDB_FLOAT_314);
}

// Checks the magic alone and leaves *out untouched when it differs. The size, prime and version
// are passed on as stored, for the caller to judge.
bool xdb_header_decode(const unsigned char in[32], xdb_header* out) {
  if (std::memcmp(in, "XDB", 3) != 0) return false;
  out->version = in[3];
  out->base = get_u32(in + 4);
  out->prime = static_cast<int32_t>(get_u32(in + 8));
  out->size = get_u32(in + 12);
  return true;
}

uint32_t xdb_bucket_of(const char* key, int key_len, uint32_t base,
                       int32_t prime) {
  // With one bucket, or a zero or negative prime from a header, everything falls in bucket 0 and
  // no hash is computed.
  if (prime <= 1) return 0;
  return dict_key_hash(key, key_len, base, prime);
}

}  // namespace tavu
