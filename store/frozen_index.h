/* SPDX-License-Identifier: MIT */
// store/frozen_index.h: the flat lookup index of a frozen tree.
//
// Open addressing with linear probing over 32-byte slots (two to a cache
// line, never across two), at most half full, and beside the slots one
// mark byte per slot: zero for a hole, else seven bits of the key's hash.
// A search reads marks until a hole and opens only the slots whose mark
// matches; the marks of a whole dictionary take about a megabyte, so they
// mostly stay in the cache, and a search for an absent key (as common as
// for a present one when the segmenter tries to extend a word) rarely
// reads a slot at all. A slot keeps its key in place when the key has at
// most 12 bytes (most words of a dictionary), and its value in place when
// the value has at most 12 bytes (a dictionary entry), so that a found
// search reads one slot and nothing else.
//
// hash_tree builds and owns the index; the layout is here so that the
// segmenter's hottest lookups can search it without a call.
#ifndef TAVU_STORE_FROZEN_INDEX_H_
#define TAVU_STORE_FROZEN_INDEX_H_

#include <cstdint>
#include <cstring>

#include "base/key_hash.h"
#include "base/prefetch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavu {

constexpr int kIndexInlineKey = 12;
constexpr int kIndexInlineValue = 12;
constexpr unsigned char kIndexElsewhere = 0xFF;  // a length beside a pointer

// Searches run forward from their start without wrapping: behind the
// slot_count positions a search may start at come kIndexOverflow more that
// only the last runs of full slots reach, and behind those kIndexMarkPad
// marks that are always holes, so that marks can be read 16 at a time
// anywhere.
constexpr uint32_t kIndexOverflow = 1024;
constexpr uint32_t kIndexMarkPad = 16;

// Where a key or value that is not in place lies, and its length. A slot
// keeps them in its 12 bytes as the distance from the slot's own field to
// the bytes (8 bytes) and the length (4), read and written with memcpy
// (the slot is only 4-byte aligned): an index that refers only to bytes
// beside it stays valid wherever it is mapped (store/dict_image.h).
struct far_bytes {
  void* at;
  int32_t len;
};

inline far_bytes far_of(const unsigned char* place) {
  uint64_t distance;
  far_bytes f;
  std::memcpy(&distance, place, sizeof(distance));
  std::memcpy(&f.len, place + sizeof(distance), sizeof(f.len));
  f.at = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(place) +
                                 static_cast<uintptr_t>(distance));
  return f;
}

inline void far_put(unsigned char* place, const void* at, int32_t len) {
  const uint64_t distance = static_cast<uint64_t>(
      reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(place));
  std::memcpy(place, &distance, sizeof(distance));
  std::memcpy(place + sizeof(distance), &len, sizeof(len));
}

struct index_slot {
  uint32_t tag;           // 32 bits of the key's hash, bit 0 set
  unsigned char key_len;  // 1..kIndexInlineKey in place, or kIndexElsewhere
  unsigned char value_len;  // 0..kIndexInlineValue, or kIndexElsewhere
  unsigned char unused[2];
  unsigned char key[kIndexInlineKey];      // the key, or a far_bytes
  unsigned char value[kIndexInlineValue];  // the value, or a far_bytes
};
static_assert(sizeof(index_slot) == 32, "two index slots to a cache line");
static_assert(alignof(index_slot) == 4, "entries in place stay aligned");
static_assert(sizeof(uint64_t) + sizeof(int32_t) <= kIndexInlineKey &&
                  sizeof(uint64_t) + sizeof(int32_t) <= kIndexInlineValue,
              "a distance and a length fit in place of a key or value");

struct frozen_index {
  void* block;            // marks and slots, one allocation (null: mapped)
  unsigned char* marks;   // slot_count + kIndexOverflow, then the pad holes
  index_slot* slots;
  uint32_t slot_count;
};

// The value of a slot, its length in *value_len when that is not null.
// Searches hand out slots and values read-only: a frozen tree is shared by
// every thread that searches it.
inline const void* index_slot_value(const index_slot* s, int* value_len) {
  if (s->value_len != kIndexElsewhere) {
    if (value_len != nullptr) *value_len = s->value_len;
    return s->value;
  }
  const far_bytes f = far_of(s->value);
  if (value_len != nullptr) *value_len = f.len;
  return f.at;
}

// Whether a slot whose key is kept elsewhere holds the key; out of line,
// so that searches for the short keys in place stay free of calls.
bool index_far_key_is(const index_slot* s, const char* key, uint32_t len);

inline bool index_slot_has_key(const index_slot* s, const char* key,
                               uint32_t len) {
  if (s->key_len != kIndexElsewhere) {
    return s->key_len == len &&
           key_bytes_equal(s->key, reinterpret_cast<const unsigned char*>(key),
                           len);
  }
  return index_far_key_is(s, key, len);
}

// What a key's search looks for, from its hash (key_hash): the slot's tag
// (32 bits, bit 0 set), the mark byte (7 other bits, top bit set) and the
// first position to look at.
inline uint32_t index_tag_of(uint64_t h) {
  return static_cast<uint32_t>(h >> 32) | 1u;
}

inline unsigned char index_mark_of(uint64_t h) {
  return static_cast<unsigned char>(0x80u | ((h >> 25) & 0x7Fu));
}

inline uint32_t index_start_of(uint64_t h, uint32_t slot_count) {
  return static_cast<uint32_t>(
      (static_cast<uint64_t>(static_cast<uint32_t>(h)) * slot_count) >> 32);
}

// Whether the slot at i holds the key.
inline bool index_slot_matches(const frozen_index* index, uint32_t i,
                               uint64_t h, const char* key, uint32_t len) {
  const index_slot* s = &index->slots[i];
  return s->tag == index_tag_of(h) && index_slot_has_key(s, key, len);
}

// The slot of the key whose key_hash is h, or null when absent.
[[gnu::always_inline]] inline const index_slot* index_find(
    const frozen_index* index, const char* key, int key_len, uint64_t h) {
  const uint32_t len = static_cast<uint32_t>(key_len);
  const unsigned char mark = index_mark_of(h);
  const unsigned char* marks = index->marks;
  uint32_t i = index_start_of(h, index->slot_count);
#if defined(__SSE2__)
  // Sixteen marks at a time: the slots whose mark matches, up to the
  // first hole, are the only ones opened.
  const __m128i want = _mm_set1_epi8(static_cast<char>(mark));
  const __m128i hole = _mm_setzero_si128();
  for (;; i += 16) {
    const __m128i group =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + i));
    uint32_t found =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, want)));
    const uint32_t holes =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, hole)));
    if (holes != 0) found &= (holes & (0u - holes)) - 1;  // before the hole
    while (found != 0) {
      const uint32_t at = i + static_cast<uint32_t>(__builtin_ctz(found));
      if (index_slot_matches(index, at, h, key, len)) {
        return &index->slots[at];
      }
      found &= found - 1;
    }
    if (holes != 0) return nullptr;
  }
#else
  for (;; ++i) {
    const unsigned char m = marks[i];
    if (m == 0) return nullptr;
    if (m == mark && index_slot_matches(index, i, h, key, len)) {
      return &index->slots[i];
    }
  }
#endif
}

// Starts loading what the search for a key whose key_hash is h will read
// first: the marks where it starts and the slot it most likely opens.
inline void index_prefetch(const frozen_index* index, uint64_t h) {
  const uint32_t i = index_start_of(h, index->slot_count);
  prefetch_line(&index->marks[i]);
  // The key is found in one of the next few slots: the start's line and
  // the one after it hold most of them.
  const char* slot = reinterpret_cast<const char*>(&index->slots[i]);
  prefetch_line(slot);
  prefetch_line(slot + 64);
}

}  // namespace tavu

#endif  // TAVU_STORE_FROZEN_INDEX_H_
