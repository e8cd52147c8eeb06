// SPDX-License-Identifier: MIT
// Tests of the memory pool as its callers use it: what it hands out is
// aligned as promised, distinct, and holds what was asked (filled, zeroed,
// copied) and what is written to it; everything goes back with the pool,
// and with a reset all but the one block kept for the next job; an
// allocation that cannot be made is null and the pool goes on. Where
// exactly a request lands in a block is the pool's own affair.
#include "base/mem_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/alloc_failure.h"

namespace {

using tavu::mem_pool;

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The kinds of request the pool's callers make.
enum kind { PLAIN, ALIGNED, FILLED, ZEROED, DUP_BYTES, DUP_STRING };

struct request {
  kind k;
  int n;  // bytes asked for (a copy takes one more, its zero)
};

// A mixed sequence of count requests: every kind, sizes from 0 to past a
// block's, a few far larger, in no tidy order.
std::vector<request> mixed_requests(int count) {
  std::vector<request> out;
  uint32_t x = 12345;
  for (int i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    int n = static_cast<int>((x >> 8) % 1400);
    if (i % 97 == 0) n = 5000 + i;
    if (i % 251 == 0) n = 100000;
    out.push_back({static_cast<kind>((x >> 4) % 6), n});
  }
  return out;
}

struct handed {
  unsigned char* p;
  int len;  // bytes that are the caller's
};

// Makes request r of the pool. The bytes a copy is made from are fill
// (with a zero inside, for DUP_BYTES); a filled request is filled with
// fill. The result's bytes are checked against what was asked.
handed make(mem_pool* pool, const request& r, unsigned char fill) {
  std::vector<char> src(static_cast<size_t>(r.n) + 1,
                        static_cast<char>(fill | 1));
  src[static_cast<size_t>(r.n)] = '\0';
  if (r.n > 2) src[1] = '\0';
  void* p = nullptr;
  int len = r.n;
  switch (r.k) {
    case PLAIN:
      p = tavu::mem_pool_alloc(pool, r.n);
      break;
    case ALIGNED:
      p = tavu::mem_pool_alloc_aligned(pool, r.n);
      break;
    case FILLED:
      p = tavu::mem_pool_alloc_filled(pool, r.n, fill);
      break;
    case ZEROED:
      p = tavu::mem_pool_alloc_zeroed(pool, r.n);
      break;
    case DUP_BYTES:
      p = tavu::mem_pool_dup_bytes(pool, src.data(), r.n);
      len = r.n + 1;
      break;
    case DUP_STRING:
      if (r.n > 2) src[1] = static_cast<char>(fill | 1);
      p = tavu::mem_pool_dup_string(pool, src.data());
      len = r.n + 1;
      break;
  }
  handed h = {static_cast<unsigned char*>(p), len};
  if (p == nullptr) return h;
  const unsigned char* got = h.p;
  switch (r.k) {
    case ALIGNED:
      EXPECT_EQ(0u, addr(p) % 8) << "aligned, " << r.n << " bytes";
      break;
    case PLAIN:
      // A size with the bit of value 4 is a record of 32-bit fields.
      if (r.n & 4) {
        EXPECT_EQ(0u, addr(p) % 4) << r.n << " bytes";
      }
      break;
    case FILLED:
    case ZEROED: {
      const unsigned char want = r.k == FILLED ? fill : 0;
      for (int i = 0; i < r.n; ++i) {
        if (got[i] != want) {
          ADD_FAILURE() << "byte " << i << " of " << r.n << " not set";
          break;
        }
      }
      break;
    }
    case DUP_BYTES:
    case DUP_STRING:
      EXPECT_EQ(0, std::memcmp(got, src.data(), static_cast<size_t>(len)))
          << "a copy of " << r.n << " bytes";
      break;
  }
  return h;
}

TEST(MemPool, WhatItHandsOutIsAlignedDistinctAndKeepsItsBytes) {
  mem_pool* pool = tavu::mem_pool_create();
  ASSERT_NE(nullptr, pool);
  std::vector<handed> all;
  const std::vector<request> requests = mixed_requests(3000);
  for (size_t i = 0; i < requests.size(); ++i) {
    const unsigned char fill = static_cast<unsigned char>(i * 7 + 1);
    handed h = make(pool, requests[i], fill);
    ASSERT_NE(nullptr, h.p) << i;
    // The caller's bytes are its own to write.
    std::memset(h.p, static_cast<int>(i & 0xFF), static_cast<size_t>(h.len));
    all.push_back(h);
  }
  // Each allocation is its own: none overlaps the next one in memory, and
  // each still holds what was written to it.
  for (size_t i = 0; i < all.size(); ++i) {
    for (int j = 0; j < all[i].len; ++j) {
      ASSERT_EQ(i & 0xFF, all[i].p[j]) << "allocation " << i << " byte " << j;
    }
  }
  std::vector<handed> by_address;
  for (const handed& h : all) {
    if (h.len > 0) by_address.push_back(h);
  }
  std::sort(by_address.begin(), by_address.end(),
            [](const handed& a, const handed& b) { return a.p < b.p; });
  for (size_t i = 1; i < by_address.size(); ++i) {
    ASSERT_LE(addr(by_address[i - 1].p) + by_address[i - 1].len,
              addr(by_address[i].p));
  }
  tavu::mem_pool_destroy(pool);
}

TEST(MemPool, WhatCannotBeAskedIsNull) {
  mem_pool* pool = tavu::mem_pool_create();
  ASSERT_NE(nullptr, pool);
  EXPECT_EQ(nullptr, tavu::mem_pool_alloc(pool, -1));
  EXPECT_EQ(nullptr, tavu::mem_pool_alloc_aligned(pool, -8));
  EXPECT_EQ(nullptr, tavu::mem_pool_alloc_filled(pool, -3, 1));
  EXPECT_EQ(nullptr, tavu::mem_pool_alloc_zeroed(pool, INT_MIN));
  EXPECT_EQ(nullptr, tavu::mem_pool_dup_bytes(pool, "abc", -1));
  EXPECT_EQ(nullptr, tavu::mem_pool_dup_bytes(pool, "abc", INT_MAX));
  EXPECT_EQ(nullptr, tavu::mem_pool_dup_bytes(pool, nullptr, 5));
  EXPECT_EQ(nullptr, tavu::mem_pool_dup_string(pool, nullptr));
  EXPECT_EQ(nullptr, tavu::mem_pool_alloc(nullptr, 8));
  EXPECT_EQ(nullptr, tavu::mem_pool_alloc_aligned(nullptr, 8));
  // The pool goes on as if nothing had been asked.
  char* s = tavu::mem_pool_dup_string(pool, "");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ('\0', s[0]);
  tavu::mem_pool_reset(nullptr);
  tavu::mem_pool_destroy(nullptr);
  tavu::mem_pool_destroy(pool);
}

#if defined(TAVU_TEST_ALLOC_HOOK)
// Blocks of the C library's allocator handed out and not given back.
long heap_in_use() { return g_live_allocations; }

// Makes the requests of the pool; false when one gave null.
bool make_all(mem_pool* pool, const std::vector<request>& requests) {
  for (size_t i = 0; i < requests.size(); ++i) {
    handed h = make(pool, requests[i], static_cast<unsigned char>(i));
    if (h.p == nullptr) return false;
  }
  return true;
}

TEST(MemPool, EverythingGoesBackWithThePoolAndAResetKeepsOneBlock) {
  const std::vector<request> requests = mixed_requests(2000);
  const long before = heap_in_use();
  mem_pool* pool = tavu::mem_pool_create();
  ASSERT_NE(nullptr, pool);
  const long fresh = heap_in_use();
  // A pool used for one job after another: after each reset it holds what
  // a new pool holds.
  long after_reset[3];
  for (long& r : after_reset) {
    ASSERT_TRUE(make_all(pool, requests));
    tavu::mem_pool_reset(pool);
    r = heap_in_use();
  }
  for (long r : after_reset) EXPECT_EQ(fresh, r);
  ASSERT_TRUE(make_all(pool, requests));
  tavu::mem_pool_destroy(pool);
  EXPECT_EQ(before, heap_in_use());
}

// Makes request r of the pool without using the heap itself (the copies
// are made from a static buffer), so that the pool's are the only
// allocations while failures are injected.
const void* ask(mem_pool* pool, const request& r) {
  static char src[8192];
  if (src[0] == '\0') std::memset(src, 'x', sizeof src - 1);
  switch (r.k) {
    case PLAIN:
      return tavu::mem_pool_alloc(pool, r.n);
    case ALIGNED:
      return tavu::mem_pool_alloc_aligned(pool, r.n);
    case FILLED:
      return tavu::mem_pool_alloc_filled(pool, r.n, 0x5A);
    case ZEROED:
      return tavu::mem_pool_alloc_zeroed(pool, r.n);
    case DUP_BYTES:
      return tavu::mem_pool_dup_bytes(pool, src, r.n);
    case DUP_STRING:
      return tavu::mem_pool_dup_string(pool, src + sizeof src - 1 - r.n);
  }
  return nullptr;
}

// Each allocation a request may need (a new block or a large request's
// own, and the note the pool keeps of it) fails in turn: the request is
// null, what was handed out before keeps its bytes, the same request is
// answered once memory is back, and nothing is lost.
TEST(MemPool, ARequestWithoutMemoryIsNullAndThePoolGoesOn) {
  const request kinds[] = {{PLAIN, 100},      {ALIGNED, 24}, {ZEROED, 700},
                           {DUP_BYTES, 50},   {PLAIN, 5000}, {ALIGNED, 2000},
                           {DUP_STRING, 3000}};
  for (const request& r : kinds) {
    for (int fail_at = 0; fail_at < 2; ++fail_at) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << r.k << ", " << r.n << " bytes, allocation "
                   << fail_at << " fails");
      const long before = heap_in_use();
      mem_pool* pool = tavu::mem_pool_create();
      ASSERT_NE(nullptr, pool);
      char* kept = tavu::mem_pool_dup_string(pool, "kept");
      ASSERT_NE(nullptr, kept);
      // Small requests reach the heap only when a block is full: ask until
      // one has.
      g_failed_an_allocation = false;
      g_allocs_before_failure = fail_at;
      bool null_when_failed = true;
      for (int i = 0; i < 1000 && !g_failed_an_allocation; ++i) {
        const void* p = ask(pool, r);
        if (g_failed_an_allocation) null_when_failed = p == nullptr;
      }
      g_allocs_before_failure = -1;
      if (!g_failed_an_allocation) {
        tavu::mem_pool_destroy(pool);
        GTEST_SKIP() << "no allocation could be made to fail here";
      }
      EXPECT_TRUE(null_when_failed);
      EXPECT_STREQ("kept", kept);
      EXPECT_NE(nullptr, ask(pool, r));
      tavu::mem_pool_destroy(pool);
      EXPECT_EQ(before, heap_in_use()) << "nothing lost";
    }
  }
}

TEST(MemPool, CreateWithoutMemoryIsNull) {
  for (int fail_at = 0; fail_at < 3; ++fail_at) {
    SCOPED_TRACE(fail_at);
    const long before = heap_in_use();
    g_failed_an_allocation = false;
    g_allocs_before_failure = fail_at;
    mem_pool* pool = tavu::mem_pool_create();
    g_allocs_before_failure = -1;
    if (!g_failed_an_allocation) {
      tavu::mem_pool_destroy(pool);
      GTEST_SKIP() << "no allocation could be made to fail here";
    }
    EXPECT_EQ(nullptr, pool);
    tavu::mem_pool_destroy(pool);
    EXPECT_EQ(before, heap_in_use()) << "nothing lost";
  }
}
#endif

}  // namespace
