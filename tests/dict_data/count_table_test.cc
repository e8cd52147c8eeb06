// SPDX-License-Identifier: MIT
// tests/dict_data/count_table_test.cc: the counting table against a std::map
// model, through growth and prunes.
#include "dict_data/count_table.h"

#include <map>
#include <string>

#include "gtest/gtest.h"

namespace tavu_test {
namespace {

// The same generated keys go into the table and into a std::map, and after every 20000 of them
// both drop the rare ones and are compared in size, counts and contents. Survivors carry over, so
// later rounds insert into a table that has already been pruned.
TEST(CountTable, MatchesAMapThroughGrowthAndPrunes) {
  tavu::count_table<uint32_t> table;
  std::map<std::string, uint32_t> model;
  uint32_t seed = 12345;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 20000; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Keys of 1 to 40 bytes, some often, most rarely.
      const uint32_t r = seed >> 8;
      // Every third key comes from 50 numbers and repeats often. For r = 78 on such a step the key
      // is "28" and nine times 'b'.
      std::string key = std::to_string(r % (i % 3 == 0 ? 50 : 100000));
      key.append(r % 40 / 4, static_cast<char>('a' + r % 7));
      bool added = false;
      uint32_t* v = table.find_or_add(key, &added);
      // The model is asked before ++model[key] inserts the key.
      EXPECT_EQ(model.count(key) == 0, added) << key;
      ++*v;
      ++model[key];
    }
    ASSERT_EQ(model.size(), table.size());
    // Drop what was seen at most once, in both.
    const size_t dropped = table.prune(
        [](std::string_view, const uint32_t& c) { return c > 1; });
    size_t model_dropped = 0;
    for (auto it = model.begin(); it != model.end();) {
      if (it->second <= 1) {
        it = model.erase(it);
        ++model_dropped;
      } else {
        ++it;
      }
    }
    EXPECT_EQ(model_dropped, dropped);
    ASSERT_EQ(model.size(), table.size());
    for (const auto& kv : model) {
      const uint32_t* v = table.find(kv.first);
      ASSERT_NE(nullptr, v) << kv.first;
      EXPECT_EQ(kv.second, *v) << kv.first;
    }
    size_t seen = 0;
    // The lookups above catch lost keys; this walk catches extra or repeated ones.
    table.for_each([&](std::string_view k, const uint32_t& c) {
      ++seen;
      auto it = model.find(std::string(k));
      ASSERT_NE(model.end(), it);
      EXPECT_EQ(it->second, c);
    });
    EXPECT_EQ(model.size(), seen);
  }
  EXPECT_EQ(nullptr, table.find("never put"));
  EXPECT_EQ(nullptr, table.find(""));
}

}  // namespace
}  // namespace tavu_test
