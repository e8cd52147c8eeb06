/* SPDX-License-Identifier: MIT */
// dict_data/count_table.h: a hash table from byte strings to small records, for
// counting the words and strings of large texts (train, discover) in
// little memory: keys are copied one after another into one block, and the
// places (open addressing, at most three quarters full) hold a key's hash, offset and
// length and the record. Pruning keeps the entries a test keeps and packs
// their keys anew, so memory follows the entries held, not those ever seen.
#ifndef TAVU_DICT_DATA_COUNT_TABLE_H_
#define TAVU_DICT_DATA_COUNT_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/key_hash.h"

namespace tavu {

// V: a record that value-initialises to its empty state.
template <typename V>
class count_table {
 public:
  count_table() { reset_places(16); }

  size_t size() const { return count_; }

  // The record of the key, made empty when absent; *added tells which.
  // Requires: key.size() is 1 to 255, and all keys together fit in 4 GB.
  V* find_or_add(std::string_view key, bool* added) {
    return find_or_add(key, hash_of(key), added);
  }

  // The hash find_or_add uses for the key, and a hint that a lookup of a
  // key of that hash comes soon (it starts loading the key's place), so
  // that lookups the caller knows of overlap their waits for memory.
  static uint64_t hash_of(std::string_view key) {
    return key_hash(key.data(), static_cast<int>(key.size()));
  }
  void prefetch(uint64_t hash) const {
    __builtin_prefetch(&places_[hash & mask_]);
  }

  // As find_or_add, with the key's hash_of given.
  V* find_or_add(std::string_view key, uint64_t h, bool* added) {
    size_t i = h & mask_;
    for (;;) {
      place& p = places_[i];
      if (p.len == 0) break;
      if (p.hash == h && matches(p, key)) {
        *added = false;
        return &p.value;
      }
      i = (i + 1) & mask_;
    }
    if ((count_ + 1) * 4 > places_.size() * 3) {
      grow();
      return find_or_add(key, h, added);
    }
    place& p = places_[i];
    p.hash = h;
    p.offset = static_cast<uint32_t>(keys_.size());
    p.len = static_cast<uint8_t>(key.size());
    p.value = V();
    keys_.insert(keys_.end(), key.begin(), key.end());
    ++count_;
    *added = true;
    return &p.value;
  }

  // The record of the key, or null.
  const V* find(std::string_view key) const {
    if (key.empty()) return nullptr;
    const uint64_t h = hash_of(key);
    size_t i = h & mask_;
    for (;;) {
      const place& p = places_[i];
      if (p.len == 0) return nullptr;
      if (p.hash == h && matches(p, key)) return &p.value;
      i = (i + 1) & mask_;
    }
  }
  V* find(std::string_view key) {
    return const_cast<V*>(static_cast<const count_table*>(this)->find(key));
  }

  // Calls visit(key, record) for every entry, in no particular order.
  template <typename F>
  void for_each(F visit) const {
    for (const place& p : places_) {
      if (p.len != 0) visit(key_of(p), p.value);
    }
  }
  template <typename F>
  void for_each(F visit) {
    for (place& p : places_) {
      if (p.len != 0) visit(key_of(p), p.value);
    }
  }

  // Keeps the entries for which keep(key, record) is true; returns how many
  // were dropped.
  template <typename F>
  size_t prune(F keep) {
    std::vector<place> old;
    old.swap(places_);
    std::vector<char> old_keys;
    old_keys.swap(keys_);
    const size_t before = count_;
    size_t kept = 0;
    for (const place& p : old) {
      if (p.len != 0 && keep(std::string_view(&old_keys[p.offset], p.len),
                             p.value)) {
        ++kept;
      }
    }
    size_t room = 16;
    while (room * 3 < (kept + 1) * 4) room *= 2;
    reset_places(room);
    count_ = 0;
    keys_.reserve(old_keys.size() / 2 + 64);
    for (const place& p : old) {
      if (p.len == 0) continue;
      std::string_view k(&old_keys[p.offset], p.len);
      if (!keep(k, p.value)) continue;
      insert_moved(p, k);
    }
    return before - count_;
  }

 private:
  struct place {
    uint64_t hash;
    uint32_t offset;  // of the key in keys_
    uint8_t len;      // 0: an empty place
    V value;
  };

  bool matches(const place& p, std::string_view key) const {
    if (p.len != key.size()) return false;
    const unsigned char* a =
        reinterpret_cast<const unsigned char*>(&keys_[p.offset]);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(key.data());
    if (key.size() <= 16) {
      return key_bytes_equal(a, b, static_cast<uint32_t>(key.size()));
    }
    return std::memcmp(a, b, key.size()) == 0;
  }

  std::string_view key_of(const place& p) const {
    return std::string_view(&keys_[p.offset], p.len);
  }

  void reset_places(size_t room) {
    places_.assign(room, place{0, 0, 0, V()});
    mask_ = room - 1;
  }

  // Puts an entry known to be absent, keeping its record.
  void insert_moved(const place& from, std::string_view key) {
    size_t i = from.hash & mask_;
    while (places_[i].len != 0) i = (i + 1) & mask_;
    place& p = places_[i];
    p = from;
    p.offset = static_cast<uint32_t>(keys_.size());
    keys_.insert(keys_.end(), key.begin(), key.end());
    ++count_;
  }

  void grow() {
    std::vector<place> old;
    old.swap(places_);
    reset_places(old.size() * 2);
    for (const place& p : old) {
      if (p.len == 0) continue;
      size_t i = p.hash & mask_;
      while (places_[i].len != 0) i = (i + 1) & mask_;
      places_[i] = p;
    }
  }

  std::vector<place> places_;
  std::vector<char> keys_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace tavu

#endif  // TAVU_DICT_DATA_COUNT_TABLE_H_
