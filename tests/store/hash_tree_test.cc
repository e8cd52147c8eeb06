// SPDX-License-Identifier: MIT
#include "store/hash_tree.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/mem_pool.h"

namespace {

using tavu::hash_tree;

struct tree_deleter {
  void operator()(hash_tree* t) const { tavu::hash_tree_destroy(t); }
};
using tree_ptr = std::unique_ptr<hash_tree, tree_deleter>;

tree_ptr make_tree(int base, int prime) {
  tree_ptr t(tavu::hash_tree_create(base, prime));
  EXPECT_NE(nullptr, t);
  return t;
}

void put(hash_tree* t, const std::string& key, void* value, int len = 0) {
  ASSERT_TRUE(tavu::hash_tree_put(t, value, len, key.data(),
                                  static_cast<int>(key.size())));
}

const void* get(const hash_tree* t, const std::string& key, int* len = nullptr) {
  return tavu::hash_tree_get(t, key.data(), static_cast<int>(key.size()), len);
}

// One visited node as the walk reports it.
struct visited {
  std::string key;
  void* value;
  int value_len;
};

std::vector<visited> walk(const hash_tree* t) {
  std::vector<visited> out;
  EXPECT_TRUE(tavu::hash_tree_walk(
      t,
      [](void* ctx, const char* key, int key_len, void* value, int value_len) {
        EXPECT_EQ('\0', key[key_len]);  // the pool copy is zero-terminated
        static_cast<std::vector<visited>*>(ctx)->push_back(
            {std::string(key, key_len), value, value_len});
      },
      &out));
  return out;
}

std::string walk_keys(const hash_tree* t) {
  std::string s;
  for (const visited& v : walk(t)) {
    if (!s.empty()) s += ' ';
    s += v.key;
  }
  return s;
}

struct HashCase {
  const char* key;
  uint32_t base;
  int prime;
  uint32_t want;
};
const HashCase kHashCases[] = {
    // A prime just below 2^31 keeps the full 31-bit hash value.
    {"ab", 999983, 0x7FFFFFFF, 1088984684u},
    {"ab", 999983, 31, 6},
    {"ab", 999983, 2047, 1154},
    {"a", 999983, 0x7FFFFFFF, 32999534u},
    {"a", 999983, 31, 3},
    {"ab", 999983, 1, 0},
    {"ab", 999983, 0, 0},
    {"ab", 999983, -5, 0},
    // Bytes of 0x80 and above count as unsigned; with the base 0xFFFFFFF0
    // the first product wraps past 32 bits.
    {"\xE4\xB8\xAD", 999983, 0x7FFFFFFF, 1576806270u},
    {"\xE4\xB8\xAD", 999983, 31, 12},
    {"\xE4\xB8\xAD", 0xFFFFFFF0u, 0x7FFFFFFF, 2146742273u},
    {"\xE4\xB8\xAD", 0xFFFFFFF0u, 2047, 151},
};

TEST(DictKeyHash, KnownValues) {
  for (const HashCase& c : kHashCases) {
    SCOPED_TRACE(std::string(c.key) + " prime " + std::to_string(c.prime));
    EXPECT_EQ(c.want,
              tavu::dict_key_hash(c.key, std::strlen(c.key), c.base, c.prime));
  }
}

// The hash as the format states it, masked after every byte: the library
// masks once, which must come out the same for any key and base.
uint32_t masked_every_byte(const std::string& key, uint32_t base, int prime) {
  uint32_t h = base;
  for (size_t i = key.size(); i-- > 0;) {
    h = (h * 33u) ^ static_cast<unsigned char>(key[i]);
    h &= 0x7FFFFFFFu;
  }
  return h % static_cast<uint32_t>(prime);
}

TEST(DictKeyHash, AgreesWithTheHashMaskedAfterEveryByte) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string key(1 + rng() % 40, '\0');
    for (char& c : key) c = static_cast<char>(rng());
    const uint32_t base = i % 2 == 0 ? 999983u : static_cast<uint32_t>(rng());
    for (int prime : {31, 65521, 0x7FFFFFFF}) {
      ASSERT_EQ(masked_every_byte(key, base, prime),
                tavu::dict_key_hash(key.data(), static_cast<int>(key.size()),
                                    base, prime));
    }
  }
}

TEST(HashTree, CreateDefaults) {
  tree_ptr t = make_tree(0, 0);
  EXPECT_EQ(999983u, tavu::hash_tree_base(t.get()));
  EXPECT_EQ(31, tavu::hash_tree_prime(t.get()));
  EXPECT_NE(nullptr, tavu::hash_tree_pool(t.get()));
  tree_ptr u = make_tree(7, 1);
  EXPECT_EQ(7u, tavu::hash_tree_base(u.get()));
  EXPECT_EQ(1, tavu::hash_tree_prime(u.get()));
}

TEST(HashTree, PutGetAndLengths) {
  tree_ptr t = make_tree(0, 0);
  int v1 = 1, v2 = 2;
  put(t.get(), "ab", &v1, 12);
  put(t.get(), "a", &v2, 4);
  int len = -1;
  EXPECT_EQ(&v1, get(t.get(), "ab", &len));
  EXPECT_EQ(12, len);
  EXPECT_EQ(&v2, get(t.get(), "a", &len));
  EXPECT_EQ(4, len);
  len = -7;
  EXPECT_EQ(nullptr, get(t.get(), "abc", &len));
  EXPECT_EQ(-7, len);  // untouched when absent
  EXPECT_EQ(nullptr, get(t.get(), "b"));
  // Replacing keeps one node with the new value and length.
  put(t.get(), "ab", &v2, 99);
  EXPECT_EQ(&v2, get(t.get(), "ab", &len));
  EXPECT_EQ(99, len);
  EXPECT_EQ(2u, walk(t.get()).size());
}

TEST(HashTree, NullAndEmptyArguments) {
  tree_ptr t = make_tree(0, 0);
  int v = 0;
  EXPECT_TRUE(tavu::hash_tree_put(nullptr, &v, 1, "a", 1));
  EXPECT_TRUE(tavu::hash_tree_put(t.get(), &v, 1, nullptr, 1));
  EXPECT_TRUE(tavu::hash_tree_put(t.get(), &v, 1, "a", 0));
  EXPECT_TRUE(walk(t.get()).empty());
  put(t.get(), "a", &v, 1);
  EXPECT_EQ(nullptr, tavu::hash_tree_get(static_cast<const hash_tree*>(nullptr), "a", 1, nullptr));
  EXPECT_EQ(nullptr, tavu::hash_tree_get(t.get(), nullptr, 1, nullptr));
  EXPECT_EQ(nullptr, tavu::hash_tree_get(t.get(), "a", 0, nullptr));
  EXPECT_EQ(&v, tavu::hash_tree_get(t.get(), "a", 1, nullptr));
  tavu::hash_tree_rebalance(nullptr);
  tavu::hash_tree_destroy(nullptr);
}

TEST(HashTree, NullValueSemantics) {
  tree_ptr t = make_tree(0, 1);
  int v = 5, w = 6;
  // A new key with a null value stores nothing.
  put(t.get(), "zz", nullptr, 3);
  EXPECT_TRUE(walk(t.get()).empty());
  put(t.get(), "abc", &v, 1);
  put(t.get(), "abc", nullptr, 8);
  int len = -1;
  EXPECT_EQ(nullptr, get(t.get(), "abc", &len));
  EXPECT_EQ(8, len);  // found: the stored length is reported with the null
  std::vector<visited> nodes = walk(t.get());
  ASSERT_EQ(1u, nodes.size());
  EXPECT_EQ(nullptr, nodes[0].value);
  // The same node comes back into use.
  put(t.get(), "abc", &w, 2);
  EXPECT_EQ(&w, get(t.get(), "abc", &len));
  EXPECT_EQ(2, len);
  EXPECT_EQ(1u, walk(t.get()).size());
}

TEST(HashTree, KeyOrderShorterPrefixFirst) {
  tree_ptr t = make_tree(0, 1);
  int v = 0;
  put(t.get(), "ab", &v);
  put(t.get(), "a", &v);
  put(t.get(), "abc", &v);
  // Root ab, a to its left, abc to its right: pre-order ab a abc.
  EXPECT_EQ("ab a abc", walk_keys(t.get()));
  tavu::hash_tree_rebalance(t.get());
  EXPECT_EQ("ab a abc", walk_keys(t.get()));  // sorted a, ab, abc: ab root
}

TEST(HashTree, BytesCompareUnsigned) {
  tree_ptr t = make_tree(0, 1);
  int v = 0;
  put(t.get(), "m", &v);
  put(t.get(), "\xE4", &v);  // above every ASCII byte: right of m
  put(t.get(), "A", &v);
  tavu::hash_tree_rebalance(t.get());
  EXPECT_EQ("m A \xE4", walk_keys(t.get()));
}

TEST(HashTree, RebalanceChainOfSeven) {
  tree_ptr t = make_tree(0, 1);
  int v = 0;
  for (int i = 1; i <= 7; ++i) put(t.get(), "k" + std::to_string(i), &v);
  EXPECT_EQ("k1 k2 k3 k4 k5 k6 k7", walk_keys(t.get()));  // a right chain
  tavu::hash_tree_rebalance(t.get());
  EXPECT_EQ("k4 k2 k1 k3 k6 k5 k7", walk_keys(t.get()));
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(&v, get(t.get(), "k" + std::to_string(i)));
  }
}

TEST(HashTree, RebalanceChainOfSevenInReverse) {
  tree_ptr t = make_tree(0, 1);
  int v = 0;
  for (int i = 7; i >= 1; --i) put(t.get(), "k" + std::to_string(i), &v);
  tavu::hash_tree_rebalance(t.get());
  EXPECT_EQ("k4 k2 k1 k3 k6 k5 k7", walk_keys(t.get()));
}

TEST(HashTree, RebalanceEvenCountTakesLowerMiddle) {
  tree_ptr t = make_tree(0, 1);
  int v = 0;
  for (int i = 1; i <= 4; ++i) put(t.get(), "k" + std::to_string(i), &v);
  tavu::hash_tree_rebalance(t.get());
  // mid of 0..3 is 1 (k2); right range 2..3 has mid 2 (k3), then k4.
  EXPECT_EQ("k2 k1 k3 k4", walk_keys(t.get()));
}

TEST(HashTree, RebalanceLeavesTwoNodesAlone) {
  tree_ptr t = make_tree(0, 1);
  int v = 0;
  put(t.get(), "a", &v);
  put(t.get(), "b", &v);
  tavu::hash_tree_rebalance(t.get());
  EXPECT_EQ("a b", walk_keys(t.get()));  // b stays the right child of a
}

// A tree filled with many buckets and moved to few holds what the few
// would hold had the keys been put into them in the same order and
// rebalanced: the same walk (bucket order, shapes, a bucket of two rooted
// at the key put first), the same values and lengths, gets that find
// every key. Orders: sorted (chains), reversed, shuffled, with keys put
// again (their node keeps its place in the order).
TEST(HashTree, RehashGivesTheTreeOfTheNewBuckets) {
  struct RehashCase {
    const char* name;
    int count;
    int stride;  // key i is number (i * stride) % count
    int prime;   // the buckets moved to
  };
  const RehashCase kCases[] = {
      {"sorted into 31", 500, 1, 31},   {"reversed into 31", 500, 499, 31},
      {"shuffled into 7", 500, 37, 7},  {"into one bucket", 60, 7, 1},
      {"pairs per bucket", 40, 3, 23},  {"empty", 0, 1, 31},
  };
  std::vector<int> values(600);
  for (const RehashCase& c : kCases) {
    SCOPED_TRACE(c.name);
    tree_ptr many = make_tree(0, 65521);
    tree_ptr plain = make_tree(0, c.prime);
    for (int i = 0; i < c.count; ++i) {
      const int k = (i * c.stride) % c.count;
      const std::string key = "k" + std::to_string(k);
      put(many.get(), key, &values[k], k % 13);
      put(plain.get(), key, &values[k], k % 13);
      if (i % 5 == 0) {  // put again: a new value, the node stays
        put(many.get(), key, &values[k], k % 13 + 1);
        put(plain.get(), key, &values[k], k % 13 + 1);
      }
    }
    tavu::hash_tree_rebalance(plain.get());
    ASSERT_TRUE(tavu::hash_tree_rehash(many.get(), 0, c.prime));
    EXPECT_EQ(c.prime, tavu::hash_tree_prime(many.get()));
    EXPECT_EQ(walk_keys(plain.get()), walk_keys(many.get()));
    std::vector<visited> a = walk(plain.get());
    std::vector<visited> b = walk(many.get());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].value, b[i].value);
      EXPECT_EQ(a[i].value_len, b[i].value_len);
      EXPECT_EQ(a[i].value, get(many.get(), a[i].key));
    }
  }
  // A frozen tree is not moved.
  tree_ptr frozen = make_tree(0, 31);
  int v = 0;
  put(frozen.get(), "ab", &v, 1);
  ASSERT_TRUE(tavu::hash_tree_freeze(frozen.get()));
  EXPECT_FALSE(tavu::hash_tree_rehash(frozen.get(), 0, 7));
  EXPECT_EQ(31, tavu::hash_tree_prime(frozen.get()));
}

TEST(HashTree, WalkVisitsBucketsInIndexOrder) {
  tree_ptr t = make_tree(999983, 31);
  int v = 0;
  // a is bucket 3, ab bucket 6; insert in the other order.
  put(t.get(), "ab", &v, 2);
  put(t.get(), "a", &v, 1);
  std::vector<visited> nodes = walk(t.get());
  ASSERT_EQ(2u, nodes.size());
  EXPECT_EQ("a", nodes[0].key);
  EXPECT_EQ(1, nodes[0].value_len);
  EXPECT_EQ("ab", nodes[1].key);
  EXPECT_EQ(2, nodes[1].value_len);
}

TEST(HashTree, MatchesMapModel) {
  tree_ptr t = make_tree(0, 0);
  std::map<std::string, int> model;
  static int values[64];
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    int klen = 1 + (seed >> 16) % 4;
    std::string key;
    for (int j = 0; j < klen; ++j) {
      seed = seed * 1103515245u + 12345u;
      key += static_cast<char>(0x61 + (seed >> 16) % 3 + ((seed >> 20) & 0x80));
    }
    int slot = i % 64;
    put(t.get(), key, &values[slot], slot);
    model[key] = slot;
    if (i == 1500) tavu::hash_tree_rebalance(t.get());
  }
  tavu::hash_tree_rebalance(t.get());
  EXPECT_EQ(model.size(), walk(t.get()).size());
  for (const auto& kv : model) {
    int len = -1;
    EXPECT_EQ(&values[kv.second], get(t.get(), kv.first, &len)) << kv.first;
    EXPECT_EQ(kv.second, len);
  }
}

// Runs fn on a thread with a small stack, so that recursion along a long
// chain of nodes would overflow it.
void run_on_small_stack(void (*fn)(void*), void* arg) {
  struct call {
    void (*fn)(void*);
    void* arg;
  } c{fn, arg};
  pthread_attr_t attr;
  ASSERT_EQ(0, pthread_attr_init(&attr));
  ASSERT_EQ(0, pthread_attr_setstacksize(&attr, 128 * 1024));
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(
                   &thread, &attr,
                   [](void* p) -> void* {
                     call* c = static_cast<call*>(p);
                     c->fn(c->arg);
                     return nullptr;
                   },
                   &c));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

struct chain_result {
  hash_tree* tree;
  size_t before_count = 0;
  std::string before_first, before_last;
  size_t after_count = 0;
  std::string after_root;
};

TEST(HashTree, LongSortedChainWalksAndRebalances) {
  // A single bucket filled in key order is a list: the walk and the
  // rebalance must not recurse along it.
  tree_ptr t = make_tree(0, 1);
  static int v = 0;
  const int kCount = 20000;
  char key[8];
  for (int i = 0; i < kCount; ++i) {
    std::snprintf(key, sizeof key, "%06d", i);
    ASSERT_TRUE(tavu::hash_tree_put(t.get(), &v, i, key, 6));
  }
  chain_result r;
  r.tree = t.get();
  run_on_small_stack(
      [](void* p) {
        chain_result* r = static_cast<chain_result*>(p);
        std::vector<visited> nodes = walk(r->tree);
        r->before_count = nodes.size();
        r->before_first = nodes.front().key;
        r->before_last = nodes.back().key;
        tavu::hash_tree_rebalance(r->tree);
        nodes = walk(r->tree);
        r->after_count = nodes.size();
        r->after_root = nodes.front().key;
      },
      &r);
  EXPECT_EQ(static_cast<size_t>(kCount), r.before_count);
  EXPECT_EQ("000000", r.before_first);
  EXPECT_EQ("019999", r.before_last);
  EXPECT_EQ(static_cast<size_t>(kCount), r.after_count);
  EXPECT_EQ("009999", r.after_root);  // mid of 0..19999
  int len = -1;
  EXPECT_EQ(&v, get(t.get(), "017777", &len));
  EXPECT_EQ(17777, len);
}

TEST(HashTree, ValuesFromTheTreesPoolLiveWithIt) {
  tree_ptr t = make_tree(0, 0);
  tavu::mem_pool* pool = tavu::hash_tree_pool(t.get());
  char* value = tavu::mem_pool_dup_bytes(pool, "twelve bytes", 12);
  put(t.get(), "w", value, 12);
  int len = 0;
  EXPECT_EQ(0, std::memcmp("twelve bytes", get(t.get(), "w", &len), 12));
  EXPECT_EQ(12, len);
}

}  // namespace

// A frozen tree answers every get as it did before freezing: keys on both
// sides of the index's in-place limit (16 bytes), values on both sides of
// 12 bytes, null values left by a later put, and absent keys that share
// prefixes with present ones. Small values now live in the index, and
// walks report the very pointers that gets return.
TEST(HashTreeFreeze, AnswersAsBeforeAndWalksAgree) {
  for (int prime : {1, 31, 4093}) {
    tree_ptr t = make_tree(0, prime);
    static char values[64][24];
    struct expected {
      int slot;  // -1 for a null value
      int len;
      std::string bytes;  // what the value held when the tree froze
    };
    std::map<std::string, expected> model;
    uint32_t seed = 777u + static_cast<uint32_t>(prime);
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 4000; ++i) {
      std::string key;
      const int klen = 1 + next() % 24;
      for (int j = 0; j < klen; ++j) key += static_cast<char>(0xE4 + next() % 3);
      const int slot = i % 64;
      const int vlen = static_cast<int>(next() % 20);  // 0..19 bytes
      for (int j = 0; j < vlen; ++j) values[slot][j] = static_cast<char>(next());
      const bool null_value = next() % 16 == 0 && model.count(key) != 0;
      put(t.get(), key, null_value ? nullptr : values[slot], vlen);
      model[key] = {null_value ? -1 : slot, vlen, std::string()};
    }
    for (auto& kv : model) {
      if (kv.second.slot >= 0) {
        kv.second.bytes.assign(values[kv.second.slot], kv.second.len);
      }
    }
    tavu::hash_tree_rebalance(t.get());
    ASSERT_TRUE(tavu::hash_tree_freeze(t.get()));
    ASSERT_TRUE(tavu::hash_tree_freeze(t.get()));  // a second time is fine
    for (int j = 0; j < 64; ++j) std::memset(values[j], 0x5A, sizeof values[j]);

    for (const auto& kv : model) {
      int len = -1;
      const char* v = static_cast<const char*>(get(t.get(), kv.first, &len));
      EXPECT_EQ(kv.second.len, len) << prime << ' ' << kv.first.size();
      if (kv.second.slot < 0) {
        EXPECT_EQ(nullptr, v);
      } else if (kv.second.len > 12) {
        // Large values stay where the caller put them.
        EXPECT_TRUE(v >= &values[0][0] && v < &values[0][0] + sizeof values);
      } else if (kv.second.len > 0) {
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(kv.second.bytes, std::string(v, kv.second.len));
      }
    }
    // Absent keys: every present key with one more byte, and cut short.
    for (const auto& kv : model) {
      for (const std::string& k :
           {kv.first + '\xE4', kv.first + '\x01', kv.first.substr(1)}) {
        if (k.empty() || model.count(k) != 0) continue;
        int len = -7;
        EXPECT_EQ(nullptr, get(t.get(), k, &len));
        EXPECT_EQ(-7, len);
      }
    }
    std::vector<visited> seen = walk(t.get());
    EXPECT_EQ(model.size(), seen.size());
    for (const visited& v : seen) {
      int len = -1;
      EXPECT_EQ(v.value, get(t.get(), v.key, &len));
      EXPECT_EQ(v.value_len, len);
    }
  }
}

TEST(HashTreeFreeze, TakesNoMorePuts) {
  tree_ptr t = make_tree(0, 0);
  static int a = 1, b = 2;
  put(t.get(), "ab", &a, 40);
  ASSERT_TRUE(tavu::hash_tree_freeze(t.get()));
  EXPECT_FALSE(tavu::hash_tree_put(t.get(), &b, 40, "ab", 2));
  EXPECT_FALSE(tavu::hash_tree_put(t.get(), &b, 40, "cd", 2));
  EXPECT_EQ(&a, get(t.get(), "ab"));
  EXPECT_EQ(nullptr, get(t.get(), "cd"));
  tavu::hash_tree_rebalance(t.get());  // does nothing, breaks nothing
  EXPECT_EQ(&a, get(t.get(), "ab"));
}

TEST(HashTreeFreeze, EmptyAndNullTrees) {
  tree_ptr t = make_tree(0, 0);
  ASSERT_TRUE(tavu::hash_tree_freeze(t.get()));
  EXPECT_EQ(nullptr, get(t.get(), "x"));
  EXPECT_TRUE(walk(t.get()).empty());
  EXPECT_FALSE(tavu::hash_tree_freeze(nullptr));
}
