// SPDX-License-Identifier: MIT
#include "base/mem_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using tavu::mem_pool;

struct pool_deleter {
  void operator()(mem_pool* p) const { tavu::mem_pool_destroy(p); }
};
using pool_ptr = std::unique_ptr<mem_pool, pool_deleter>;

pool_ptr make_pool() {
  pool_ptr p(tavu::mem_pool_create());
  EXPECT_NE(nullptr, p);
  return p;
}

char* alloc(mem_pool* pool, int n) {
  return static_cast<char*>(tavu::mem_pool_alloc(pool, n));
}

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(MemPool, FreshBlockStartsEightAligned) {
  pool_ptr pool = make_pool();
  char* first = alloc(pool.get(), 3);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(0u, addr(first) % 8);
}

// The position of the second request after a 3-byte one at the start of a
// fresh block: sizes with the bit of value 4 go to the next multiple of 4,
// other sizes follow directly.
struct AlignCase {
  int second;
  ptrdiff_t want_offset;
};
const AlignCase kAlignCases[] = {
    {12, 4}, {4, 4}, {5, 4}, {20, 4}, {8, 3}, {1, 3}, {9, 3}, {16, 3}, {3, 3},
};

TEST(MemPool, FourBitRulePlacesSecondRequest) {
  for (const AlignCase& c : kAlignCases) {
    SCOPED_TRACE(c.second);
    pool_ptr pool = make_pool();
    char* a = alloc(pool.get(), 3);
    char* b = alloc(pool.get(), c.second);
    EXPECT_EQ(c.want_offset, b - a);
  }
}

TEST(MemPool, LargeRequestsLeaveTheBlockAlone) {
  pool_ptr pool = make_pool();
  char* a = alloc(pool.get(), 1);
  // Still carved from the block; 1022 has the bit of value 4, so it starts
  // at offset 4.
  char* at_limit = alloc(pool.get(), 1022);
  EXPECT_EQ(a + 4, at_limit);
  char* big = alloc(pool.get(), 1023);  // its own allocation
  ASSERT_NE(nullptr, big);
  std::memset(big, 0x5A, 1023);
  char* next = alloc(pool.get(), 1);
  EXPECT_EQ(at_limit + 1022, next);  // used count unchanged by the 1023
  char* huge = alloc(pool.get(), 100000);
  ASSERT_NE(nullptr, huge);
  std::memset(huge, 0x33, 100000);
  EXPECT_EQ(next + 1, alloc(pool.get(), 1));
}

TEST(MemPool, MisfitStartsNewBlockAndNeverGoesBack) {
  pool_ptr pool = make_pool();
  char* start = alloc(pool.get(), 1000);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(start + 1000 * i, alloc(pool.get(), 1000));
  }
  // 88 bytes remain in the first block; 100 do not fit there.
  char* fresh = alloc(pool.get(), 100);
  ASSERT_NE(nullptr, fresh);
  EXPECT_FALSE(fresh >= start && fresh < start + 4088);
  EXPECT_EQ(0u, addr(fresh) % 8);
  // 10 bytes would fit the old block's tail, but only the new one is used.
  EXPECT_EQ(fresh + 100, alloc(pool.get(), 10));
}

TEST(MemPool, RequestFillingTheBlockExactlyFits) {
  pool_ptr pool = make_pool();
  char* start = alloc(pool.get(), 1000);
  for (int i = 1; i < 4; ++i) alloc(pool.get(), 1000);
  EXPECT_EQ(start + 4000, alloc(pool.get(), 88));
  // Now the block is full: a zero-byte request still answers in place,
  // a one-byte request needs a new block.
  EXPECT_EQ(start + 4088, alloc(pool.get(), 0));
  char* next = alloc(pool.get(), 1);
  EXPECT_NE(start + 4088, next);
}

TEST(MemPool, ZeroSizeTakesNothing) {
  pool_ptr pool = make_pool();
  char* a = alloc(pool.get(), 1);
  char* z = alloc(pool.get(), 0);
  EXPECT_EQ(a + 1, z);
  EXPECT_EQ(a + 1, alloc(pool.get(), 1));
}

TEST(MemPool, AlignedRoundsToEight) {
  pool_ptr pool = make_pool();
  char* a = alloc(pool.get(), 3);
  char* b = static_cast<char*>(tavu::mem_pool_alloc_aligned(pool.get(), 24));
  EXPECT_EQ(a + 8, b);
  char* c = alloc(pool.get(), 1);
  EXPECT_EQ(b + 24, c);
  char* d = static_cast<char*>(tavu::mem_pool_alloc_aligned(pool.get(), 40));
  EXPECT_EQ(0u, addr(d) % 8);
  EXPECT_EQ(c + 8, d);
  void* big = tavu::mem_pool_alloc_aligned(pool.get(), 2000);
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(0u, addr(big) % 8);
}

TEST(MemPool, NegativeSizeGivesNull) {
  pool_ptr pool = make_pool();
  EXPECT_EQ(nullptr, tavu::mem_pool_alloc(pool.get(), -1));
  EXPECT_EQ(nullptr, tavu::mem_pool_alloc_aligned(pool.get(), -8));
  EXPECT_EQ(nullptr, tavu::mem_pool_dup_bytes(pool.get(), "abc", -1));
}

TEST(MemPool, FilledAndZeroed) {
  pool_ptr pool = make_pool();
  const int sizes[] = {1, 7, 1022, 1500};
  for (int n : sizes) {
    SCOPED_TRACE(n);
    unsigned char* f = static_cast<unsigned char*>(
        tavu::mem_pool_alloc_filled(pool.get(), n, 0xAB));
    ASSERT_NE(nullptr, f);
    for (int i = 0; i < n; ++i) ASSERT_EQ(0xAB, f[i]);
    std::memset(f, 0x11, n);
    unsigned char* z =
        static_cast<unsigned char*>(tavu::mem_pool_alloc_zeroed(pool.get(), n));
    ASSERT_NE(nullptr, z);
    for (int i = 0; i < n; ++i) ASSERT_EQ(0, z[i]);
  }
}

TEST(MemPool, DupBytesKeepsInnerZeroAndAddsOne) {
  pool_ptr pool = make_pool();
  const char src[5] = {'a', 'b', '\0', 'c', 'd'};
  char* before = alloc(pool.get(), 1);
  char* copy = tavu::mem_pool_dup_bytes(pool.get(), src, 5);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(0, std::memcmp(src, copy, 5));
  EXPECT_EQ('\0', copy[5]);
  EXPECT_EQ(before + 4, copy);  // six bytes: a size with the bit of value 4
  EXPECT_EQ(copy + 6, alloc(pool.get(), 1));
}

TEST(MemPool, DupString) {
  pool_ptr pool = make_pool();
  char* s = tavu::mem_pool_dup_string(pool.get(), "hello");
  ASSERT_NE(nullptr, s);
  EXPECT_STREQ("hello", s);
  // "abc" plus its zero is 4 bytes: after the 6 of "hello" it goes to 8.
  // Seven bytes ("abcdef") also have the bit; eight ("abcdefg") do not.
  char* t = tavu::mem_pool_dup_string(pool.get(), "abc");
  EXPECT_EQ(s + 8, t);
  EXPECT_STREQ("abc", t);
  char* u = tavu::mem_pool_dup_string(pool.get(), "abcdef");
  EXPECT_EQ(t + 4, u);
  char* w = tavu::mem_pool_dup_string(pool.get(), "abcdefg");
  EXPECT_EQ(u + 7, w);
  char* e = tavu::mem_pool_dup_string(pool.get(), "");
  ASSERT_NE(nullptr, e);
  EXPECT_EQ('\0', e[0]);
}

TEST(MemPool, NullSourcesTakeNothing) {
  pool_ptr pool = make_pool();
  char* a = alloc(pool.get(), 1);
  EXPECT_EQ(nullptr, tavu::mem_pool_dup_string(pool.get(), nullptr));
  EXPECT_EQ(nullptr, tavu::mem_pool_dup_bytes(pool.get(), nullptr, 5));
  EXPECT_EQ(a + 1, alloc(pool.get(), 1));
}

TEST(MemPool, ManyAllocationsStayDistinctAndIntact) {
  pool_ptr pool = make_pool();
  // Mixed sizes across many blocks; each region keeps its own pattern.
  const int kCount = 5000;
  std::unique_ptr<unsigned char*[]> ptrs(new unsigned char*[kCount]);
  for (int i = 0; i < kCount; ++i) {
    int n = (i * 37) % 1400;
    ptrs[i] = static_cast<unsigned char*>(tavu::mem_pool_alloc(pool.get(), n));
    ASSERT_NE(nullptr, ptrs[i]);
    std::memset(ptrs[i], i & 0xFF, n);
  }
  for (int i = 0; i < kCount; ++i) {
    int n = (i * 37) % 1400;
    for (int j = 0; j < n; ++j) ASSERT_EQ(i & 0xFF, ptrs[i][j]) << i;
  }
}

TEST(MemPool, DestroyNullIsFine) { tavu::mem_pool_destroy(nullptr); }

// After a reset the first block is handed out again from its start; the
// blocks and large requests made since are released (the leak checkers of
// the sanitizer and valgrind runs see any that are not).
TEST(MemPool, ResetStartsOverInTheFirstBlock) {
  pool_ptr pool = make_pool();
  char* first = alloc(pool.get(), 8);
  ASSERT_NE(nullptr, first);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) ASSERT_NE(nullptr, alloc(pool.get(), 1000));
    ASSERT_NE(nullptr, alloc(pool.get(), 5000));  // a large request
    tavu::mem_pool_reset(pool.get());
    char* again = alloc(pool.get(), 8);
    EXPECT_EQ(first, again) << round;
    std::memset(again, 0x55, 8);  // the block is usable memory
  }
  tavu::mem_pool_reset(nullptr);
}

}  // namespace
