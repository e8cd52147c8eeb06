/* SPDX-License-Identifier: MIT */
// base/hash_map.h: a growable map from byte strings to pointers, for maps
// filled once from input of any order (the words of a text's statistics,
// the words of a rule file). Open addressing over a table that doubles
// before it is half full, so a put costs the same on sorted and shuffled
// keys. The map copies each key into its own pool; the entries keep the
// order in which their keys were first put. Every growth that cannot get
// its memory fails cleanly: the put returns failure and the map stays as
// it was.
#ifndef TAVU_BASE_HASH_MAP_H_
#define TAVU_BASE_HASH_MAP_H_

#include <cstdint>

namespace tavu {

struct mem_pool;
struct hash_map;

// One key and its value. key is the map's zero-terminated copy.
struct hash_map_entry {
  const char* key;
  int32_t key_len;
  uint32_t hash;  // 32 bits of the key's hash
  void* value;
};

// A new empty map, or null when the heap is exhausted. Release it with
// hash_map_destroy.
hash_map* hash_map_create();

// Releases the map, its key copies and its pool. Null is fine.
void hash_map_destroy(hash_map* map);

// The pool that dies with the map: values that must live as long as the
// map may be allocated from it.
mem_pool* hash_map_pool(hash_map* map);

// The value stored under the key, or null when the key is absent (or its
// value is null). A null map or key, or len <= 0: null. Never writes, so a
// map nobody changes may be searched by several threads at once.
void* hash_map_get(const hash_map* map, const char* key, int len);

// The place of the key's value: the existing one when the key is present
// (*added false), else a new entry holding null (*added true) at the end
// of the order. Null when a new entry cannot get its memory (the map is
// unchanged then), or for a null key or len <= 0. The place moves when a
// later add grows the map.
void** hash_map_find_or_add(hash_map* map, const char* key, int len,
                            bool* added);

// Stores value under the key, replacing a present key's value in its
// place of the order. False when memory ran out (the map is unchanged) or
// the key is null or empty.
[[nodiscard]] bool hash_map_put(hash_map* map, const char* key, int len,
                                void* value);

// The number of entries, and the entries in the order their keys were
// first put (count of them; valid until the next add).
uint32_t hash_map_count(const hash_map* map);
const hash_map_entry* hash_map_entries(const hash_map* map);

}  // namespace tavu

#endif  // TAVU_BASE_HASH_MAP_H_
