/* SPDX-License-Identifier: MIT */
// store/xdb_format.h: the bytes of an XDB dictionary file.
//
// Layout (all integers little-endian, offsets from the start of the file):
//   header   0   3  "XDB"
//            3   1  version byte: major in the top 3 bits, minor in the
//                   low 5 (0x22, 1.2, when written here)
//            4   4  base, the hash start value
//            8   4  prime, the number of buckets (<= 1: a single bucket)
//            12  4  logical size; the file opens only if it equals the
//                   real size
//            16  4  float 3.14 (0x4048F5C3), never read
//            20  12 zero
//   buckets  32  8 * max(prime, 1) references: node offset (4), node
//                length (4); a length of 0 points to no node
//   node     0   8  left reference   8  8  right reference
//            16  1  key length k (1 to 240)
//            17  k  key              17 + k  value (node length - 17 - k)
// A node's length is known only from the reference that points to it.
// Nodes are only ever appended; a value that shrinks keeps its node and
// shortens the length half of the reference.
//
// Key order at a node with key length m, for a search key of k bytes: the
// k key bytes against the k bytes after the node's key length byte (into
// its value when m < k; zero past the logical end), then the sign of k - m.
//
// Files come from outside: a node that lies outside the logical size, is
// shorter than 17 + m, or has m of 0 or over 240 counts as absent and ends
// its branch; walks stop after as many nodes as the file could hold, so
// cycles end too.
#ifndef TAVU_STORE_XDB_FORMAT_H_
#define TAVU_STORE_XDB_FORMAT_H_

#include <cstdint>

namespace tavu {

constexpr int XDB_MAX_KEY = 240;
constexpr int XDB_HEADER_SIZE = 32;
constexpr int XDB_REF_SIZE = 8;
constexpr int XDB_NODE_HEAD = 17;  // two references and the key length byte
constexpr unsigned char XDB_VERSION = 0x22;
constexpr uint32_t XDB_DEFAULT_BASE = 999983;
constexpr int XDB_DEFAULT_PRIME = 2047;
constexpr uint64_t XDB_MAX_SIZE = 0xFFFFFFFFu;
// The smallest node: both references, a key length byte and one key byte.
constexpr uint32_t XDB_MIN_NODE = XDB_NODE_HEAD + 1;

// Little-endian codecs, inline because every step of a walk decodes a
// node's references.
inline void put_u32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline uint32_t get_u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct xdb_node_ref {
  uint32_t offset;
  uint32_t length;  // 0: no node
};

inline xdb_node_ref xdb_ref_decode(const unsigned char* p) {
  return {get_u32(p), get_u32(p + 4)};
}

struct xdb_header {
  unsigned char version;
  uint32_t base;
  int32_t prime;
  uint32_t size;  // logical size
};

// The 32 header bytes of a file with these fields.
void xdb_header_encode(const xdb_header& h, unsigned char out[32]);

// The fields of 32 header bytes; false when the magic is missing.
bool xdb_header_decode(const unsigned char in[32], xdb_header* out);

// File offset of a bucket's reference.
inline uint64_t xdb_bucket_slot(uint32_t bucket) {
  return XDB_HEADER_SIZE + static_cast<uint64_t>(XDB_REF_SIZE) * bucket;
}

// The bucket of a key in a file with this base and prime (0 for a single
// bucket).
uint32_t xdb_bucket_of(const char* key, int key_len, uint32_t base,
                       int32_t prime);

// How many nodes a file of this logical size could hold; no sound walk
// visits more.
inline uint32_t xdb_node_budget(uint32_t size) {
  return size / XDB_MIN_NODE + 1;
}

// Whether a reference can be followed at all: the node lies inside the
// logical size and has room for its two references and key length byte.
inline bool xdb_ref_in_file(const xdb_node_ref& ref, uint32_t size) {
  return ref.length >= XDB_NODE_HEAD &&
         static_cast<uint64_t>(ref.offset) + ref.length <= size;
}

// Whether a node of the given length with key length byte m is sound.
inline bool xdb_node_sound(uint32_t length, unsigned m) {
  return m >= 1 && m <= XDB_MAX_KEY && length >= XDB_NODE_HEAD + m;
}

}  // namespace tavu

#endif  // TAVU_STORE_XDB_FORMAT_H_
