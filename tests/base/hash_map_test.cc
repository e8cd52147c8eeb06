// SPDX-License-Identifier: MIT
#include "base/hash_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/alloc_failure.h"

namespace {

using tavu::hash_map;

struct map_deleter {
  void operator()(hash_map* m) const { tavu::hash_map_destroy(m); }
};
using map_ptr = std::unique_ptr<hash_map, map_deleter>;

void* get(const hash_map* m, const std::string& key) {
  return tavu::hash_map_get(m, key.data(), static_cast<int>(key.size()));
}

bool put(hash_map* m, const std::string& key, void* value) {
  return tavu::hash_map_put(m, key.data(), static_cast<int>(key.size()),
                            value);
}

std::vector<std::string> keys_in_order(const hash_map* m) {
  std::vector<std::string> out;
  const tavu::hash_map_entry* e = tavu::hash_map_entries(m);
  for (uint32_t i = 0; i < tavu::hash_map_count(m); ++i) {
    out.emplace_back(e[i].key, static_cast<size_t>(e[i].key_len));
    EXPECT_EQ('\0', e[i].key[e[i].key_len]);
  }
  return out;
}

// Keys that share long prefixes and differ in a byte anywhere, including
// zero bytes and bytes >= 0x80, in an order that is sorted, reversed or
// shuffled: the map must agree with a std::map model and keep the order
// of first puts.
TEST(HashMap, AgreesWithModelInEveryOrder) {
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) {
    std::string k = "\xe8\xae\xa2\xe5\x8d\x95" + std::to_string(i);
    if (i % 7 == 0) k.push_back('\0');
    if (i % 11 == 0) k = std::string(1, static_cast<char>(0x80 + i % 128));
    keys.push_back(k);
  }
  std::vector<std::vector<std::string>> orders(3, keys);
  std::sort(orders[0].begin(), orders[0].end());
  std::sort(orders[1].rbegin(), orders[1].rend());
  std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(7));
  for (const std::vector<std::string>& order : orders) {
    map_ptr m(tavu::hash_map_create());
    ASSERT_NE(nullptr, m);
    std::map<std::string, intptr_t> model;
    std::vector<std::string> first_puts;
    intptr_t n = 0;
    for (const std::string& k : order) {
      ++n;
      ASSERT_TRUE(put(m.get(), k, reinterpret_cast<void*>(n)));
      if (model.emplace(k, n).second) {
        first_puts.push_back(k);
      } else {
        model[k] = n;  // a later put replaces the value
      }
    }
    ASSERT_EQ(model.size(), tavu::hash_map_count(m.get()));
    for (const auto& kv : model) {
      EXPECT_EQ(kv.second, reinterpret_cast<intptr_t>(get(m.get(), kv.first)))
          << kv.first;
      EXPECT_EQ(nullptr, get(m.get(), kv.first + "x"));
    }
    EXPECT_EQ(first_puts, keys_in_order(m.get()));
  }
}

TEST(HashMap, FindOrAddSaysWhichAndNullKeysAreRefused) {
  map_ptr m(tavu::hash_map_create());
  ASSERT_NE(nullptr, m);
  bool added = false;
  void** a = tavu::hash_map_find_or_add(m.get(), "ab", 2, &added);
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(added);
  EXPECT_EQ(nullptr, *a);
  *a = m.get();
  void** b = tavu::hash_map_find_or_add(m.get(), "ab", 2, &added);
  EXPECT_FALSE(added);
  EXPECT_EQ(a, b);
  EXPECT_EQ(m.get(), get(m.get(), "ab"));
  EXPECT_EQ(nullptr, get(m.get(), "a"));
  EXPECT_EQ(nullptr, tavu::hash_map_find_or_add(m.get(), "", 0, &added));
  EXPECT_EQ(nullptr, tavu::hash_map_find_or_add(m.get(), nullptr, 1, &added));
  EXPECT_FALSE(put(m.get(), "", m.get()));
  EXPECT_EQ(nullptr, tavu::hash_map_get(nullptr, "ab", 2));
  EXPECT_EQ(1u, tavu::hash_map_count(m.get()));
}

#if defined(TAVU_TEST_ALLOC_HOOK)
// Each allocation a put may make (the key's pool block, the entry array,
// the table) fails in turn: the put reports it, and the map still holds
// exactly what it held before and takes the same put once memory is back.
TEST(HashMap, FailedGrowthLeavesMapAsItWas) {
  for (int fail_at = 0; fail_at < 4; ++fail_at) {
    SCOPED_TRACE(fail_at);
    map_ptr m(tavu::hash_map_create());
    ASSERT_NE(nullptr, m);
    // Long keys fill pool blocks, and 8 entries fill the first array and
    // half the table, so the ninth put needs all three.
    const std::string pad(600, 'k');
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(put(m.get(), pad + std::to_string(i), m.get()));
    }
    const std::vector<std::string> before = keys_in_order(m.get());
    const std::string key = pad + "new";
    g_failed_an_allocation = false;
    g_allocs_before_failure = fail_at;
    const bool stored = put(m.get(), key, m.get());
    g_allocs_before_failure = -1;
    if (!g_failed_an_allocation) {
      EXPECT_TRUE(stored);  // the put needed fewer allocations
      continue;
    }
    EXPECT_FALSE(stored);
    EXPECT_EQ(before, keys_in_order(m.get()));
    EXPECT_EQ(nullptr, get(m.get(), key));
    for (const std::string& k : before) EXPECT_EQ(m.get(), get(m.get(), k));
    ASSERT_TRUE(put(m.get(), key, m.get()));
    EXPECT_EQ(m.get(), get(m.get(), key));
    EXPECT_EQ(9u, tavu::hash_map_count(m.get()));
  }
}
#endif

}  // namespace
