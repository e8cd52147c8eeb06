// SPDX-License-Identifier: MIT
// base/hash_map.cc: open addressing with linear probing. A slot of the
// table is 64 bits: the key's 32-bit hash above, the entry's number plus
// one below (zero: a hole), so a probe compares hashes without reading an
// entry, and the entries themselves stay in an array in the order of
// their first put.
#include "base/hash_map.h"

#include <cstdlib>
#include <cstring>

#include "base/key_hash.h"
#include "base/mem_pool.h"

namespace tavu {

struct hash_map {
  uint64_t* slots;
  uint32_t slot_mask;  // slot count - 1, a power of two minus one
  uint32_t count;
  uint32_t capacity;  // entries the array has room for
  hash_map_entry* entries;
  mem_pool* pool;
};

namespace {

constexpr uint32_t kFirstSlots = 16;
// Entry numbers plus one fit in the low 32 bits of a slot, and the slot
// count (twice the entries at most) in a uint32_t.
constexpr uint32_t kMaxEntries = 1u << 30;

uint32_t hash32(const char* key, int len) {
  return static_cast<uint32_t>(key_hash(key, len));
}

// Places every entry of map in slots (mask + 1 of them, all holes).
void place_all(const hash_map* map, uint64_t* slots, uint32_t mask) {
  for (uint32_t i = 0; i < map->count; ++i) {
    const uint32_t h = map->entries[i].hash;
    uint32_t s = h & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = static_cast<uint64_t>(h) << 32 | (i + 1);
  }
}

// The slot of the key, or of the hole where it would go.
uint32_t find_slot(const hash_map* map, const char* key, int len, uint32_t h) {
  uint32_t s = h & map->slot_mask;
  for (;;) {
    const uint64_t v = map->slots[s];
    if (v == 0) return s;
    if (static_cast<uint32_t>(v >> 32) == h) {
      const hash_map_entry& e = map->entries[static_cast<uint32_t>(v) - 1];
      if (e.key_len == len &&
          std::memcmp(e.key, key, static_cast<size_t>(len)) == 0) {
        return s;
      }
    }
    s = (s + 1) & map->slot_mask;
  }
}

// Room for one more entry: a larger entry array and table where needed.
// False, and the map unchanged, when memory runs out.
bool make_room(hash_map* map) {
  if (map->count >= kMaxEntries) return false;
  if (map->count == map->capacity) {
    const uint32_t want = map->capacity == 0 ? kFirstSlots / 2
                                             : map->capacity * 2;
    hash_map_entry* grown = static_cast<hash_map_entry*>(
        std::malloc(sizeof(hash_map_entry) * want));
    if (grown == nullptr) return false;
    if (map->count > 0) {
      std::memcpy(grown, map->entries, sizeof(hash_map_entry) * map->count);
    }
    std::free(map->entries);
    map->entries = grown;
    map->capacity = want;
  }
  // At most half full, so that probes stay short and always end at a hole.
  const uint64_t slot_count = uint64_t{map->slot_mask} + 1;
  if (uint64_t{map->count + 1} * 2 > slot_count) {
    const uint64_t grown_count = slot_count * 2;
    uint64_t* grown = static_cast<uint64_t*>(
        std::calloc(static_cast<size_t>(grown_count), sizeof(uint64_t)));
    if (grown == nullptr) return false;
    const uint32_t mask = static_cast<uint32_t>(grown_count - 1);
    place_all(map, grown, mask);
    std::free(map->slots);
    map->slots = grown;
    map->slot_mask = mask;
  }
  return true;
}

}  // namespace

hash_map* hash_map_create() {
  hash_map* map = static_cast<hash_map*>(std::calloc(1, sizeof(hash_map)));
  if (map == nullptr) return nullptr;
  map->slots = static_cast<uint64_t*>(std::calloc(kFirstSlots, sizeof(uint64_t)));
  map->pool = mem_pool_create();
  if (map->slots == nullptr || map->pool == nullptr) {
    hash_map_destroy(map);
    return nullptr;
  }
  map->slot_mask = kFirstSlots - 1;
  return map;
}

void hash_map_destroy(hash_map* map) {
  if (map == nullptr) return;
  std::free(map->slots);
  std::free(map->entries);
  mem_pool_destroy(map->pool);
  std::free(map);
}

mem_pool* hash_map_pool(hash_map* map) { return map->pool; }

void* hash_map_get(const hash_map* map, const char* key, int len) {
  if (map == nullptr || key == nullptr || len <= 0) return nullptr;
  const uint32_t h = hash32(key, len);
  const uint64_t v = map->slots[find_slot(map, key, len, h)];
  return v == 0 ? nullptr : map->entries[static_cast<uint32_t>(v) - 1].value;
}

void** hash_map_find_or_add(hash_map* map, const char* key, int len,
                            bool* added) {
  *added = false;
  if (map == nullptr || key == nullptr || len <= 0) return nullptr;
  const uint32_t h = hash32(key, len);
  uint32_t s = find_slot(map, key, len, h);
  if (map->slots[s] != 0) {
    return &map->entries[static_cast<uint32_t>(map->slots[s]) - 1].value;
  }
  // The key is copied before the table may grow: a copy that fails leaves
  // nothing behind but pool bytes nobody sees.
  const char* copy = mem_pool_dup_bytes(map->pool, key, len);
  if (copy == nullptr) return nullptr;
  const uint32_t slot_mask = map->slot_mask;
  if (!make_room(map)) return nullptr;
  if (map->slot_mask != slot_mask) s = find_slot(map, key, len, h);
  const uint32_t i = map->count++;
  map->entries[i] = {copy, len, h, nullptr};
  map->slots[s] = static_cast<uint64_t>(h) << 32 | (i + 1);
  *added = true;
  return &map->entries[i].value;
}

bool hash_map_put(hash_map* map, const char* key, int len, void* value) {
  bool added = false;
  void** place = hash_map_find_or_add(map, key, len, &added);
  if (place == nullptr) return false;
  *place = value;
  return true;
}

uint32_t hash_map_count(const hash_map* map) {
  return map == nullptr ? 0 : map->count;
}

const hash_map_entry* hash_map_entries(const hash_map* map) {
  return map == nullptr ? nullptr : map->entries;
}

}  // namespace tavu
