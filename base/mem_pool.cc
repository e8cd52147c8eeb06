// SPDX-License-Identifier: MIT
// base/mem_pool.cc: the block allocator behind trees, dictionary entries and
// word matrices.
//
// Block layout (one 4096-byte heap allocation):
//   0  4  capacity, always 4088 (32-bit signed)
//   4  4  bytes used so far (32-bit signed), 0 <= used <= 4088
//   8     4088 data bytes, handed out front to back
// Every heap allocation the pool makes (blocks and large requests) is
// recorded in a list, newest first, so that destroy can release them all.
#include "base/mem_pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tavu {

namespace {

constexpr int POOL_BLOCK_SIZE = 4096;
constexpr int POOL_BLOCK_HEADER = 8;
constexpr int POOL_BLOCK_CAPACITY = POOL_BLOCK_SIZE - POOL_BLOCK_HEADER;
// Requests above a quarter of a block's capacity get their own allocation,
// so that one block never wastes more than a quarter on a single misfit.
constexpr int POOL_LARGE_LIMIT = POOL_BLOCK_CAPACITY / 4;

struct pool_block {
  int32_t capacity;
  int32_t used;
  // The data area follows; its address is the block's plus 8, which keeps
  // the heap's alignment of at least 8.
  char* data() { return reinterpret_cast<char*>(this) + POOL_BLOCK_HEADER; }
};
static_assert(sizeof(pool_block) == POOL_BLOCK_HEADER,
              "the block header is two 32-bit integers");

struct pool_allocation {
  void* address;
  pool_allocation* next;
};

}  // namespace

struct mem_pool {
  pool_block* current;
  pool_allocation* allocations;  // newest first
};

namespace {

// Records address in the pool's list; false (and address untouched) when
// the list element cannot be allocated.
bool pool_record(mem_pool* pool, void* address) {
  pool_allocation* a =
      static_cast<pool_allocation*>(std::malloc(sizeof(pool_allocation)));
  if (a == nullptr) return false;
  a->address = address;
  a->next = pool->allocations;
  pool->allocations = a;
  return true;
}

// A fresh block recorded in the pool's list, or null.
pool_block* pool_new_block(mem_pool* pool) {
  pool_block* b = static_cast<pool_block*>(std::malloc(POOL_BLOCK_SIZE));
  if (b == nullptr) return nullptr;
  if (!pool_record(pool, b)) {
    std::free(b);
    return nullptr;
  }
  b->capacity = POOL_BLOCK_CAPACITY;
  b->used = 0;
  return b;
}

// A large request: exactly n bytes of its own, recorded in the list.
void* pool_alloc_large(mem_pool* pool, int n) {
  void* p = std::malloc(static_cast<size_t>(n));
  if (p == nullptr) return nullptr;
  if (!pool_record(pool, p)) {
    std::free(p);
    return nullptr;
  }
  return p;
}

// Carves n bytes from the current block after raising its used count to a
// multiple of align (1 leaves it as it is). A request that does not fit
// what is left starts a new block; the rest of the old one is abandoned.
void* pool_carve(mem_pool* pool, int n, int align) {
  pool_block* b = pool->current;
  int used = (b->used + align - 1) / align * align;
  if (b->capacity - used < n) {
    pool_block* fresh = pool_new_block(pool);
    if (fresh == nullptr) return nullptr;
    pool->current = fresh;
    b = fresh;
    used = 0;
  }
  b->used = used + n;
  return b->data() + used;
}

}  // namespace

mem_pool* mem_pool_create() {
  mem_pool* pool = static_cast<mem_pool*>(std::malloc(sizeof(mem_pool)));
  if (pool == nullptr) return nullptr;
  pool->allocations = nullptr;
  pool->current = pool_new_block(pool);
  if (pool->current == nullptr) {
    std::free(pool);
    return nullptr;
  }
  return pool;
}

void* mem_pool_alloc(mem_pool* pool, int n) {
  if (pool == nullptr || n < 0) return nullptr;
  if (n > pool->current->capacity / 4) return pool_alloc_large(pool, n);
  // Sizes with the bit of value 4 are records of 32-bit fields (4, 12, 20
  // bytes...); they start at a multiple of 4. Other sizes pack tightly.
  return pool_carve(pool, n, (n & 4) != 0 ? 4 : 1);
}

void* mem_pool_alloc_aligned(mem_pool* pool, int n) {
  if (pool == nullptr || n < 0) return nullptr;
  // The heap aligns large allocations for any type already.
  if (n > POOL_LARGE_LIMIT) return pool_alloc_large(pool, n);
  return pool_carve(pool, n, 8);
}

void* mem_pool_alloc_filled(mem_pool* pool, int n, int value) {
  void* p = mem_pool_alloc(pool, n);
  if (p != nullptr) std::memset(p, value, static_cast<size_t>(n));
  return p;
}

void* mem_pool_alloc_zeroed(mem_pool* pool, int n) {
  return mem_pool_alloc_filled(pool, n, 0);
}

char* mem_pool_dup_string(mem_pool* pool, const char* s) {
  if (s == nullptr) return nullptr;
  size_t len = std::strlen(s);
  // The size travels as a 32-bit count; a longer string cannot be asked for.
  if (len >= static_cast<size_t>(INT32_MAX)) return nullptr;
  char* p = static_cast<char*>(mem_pool_alloc(pool, static_cast<int>(len) + 1));
  if (p != nullptr) std::memcpy(p, s, len + 1);
  return p;
}

char* mem_pool_dup_bytes(mem_pool* pool, const char* src, int n) {
  if (src == nullptr || n < 0 || n == INT32_MAX) return nullptr;
  char* p = static_cast<char*>(mem_pool_alloc(pool, n + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, src, static_cast<size_t>(n));
  p[n] = '\0';
  return p;
}

void mem_pool_reset(mem_pool* pool) {
  if (pool == nullptr) return;
  // The list is newest first: the first block is its last element.
  pool_allocation* a = pool->allocations;
  while (a != nullptr && a->next != nullptr) {
    pool_allocation* next = a->next;
    std::free(a->address);
    std::free(a);
    a = next;
  }
  pool->allocations = a;
  pool->current = static_cast<pool_block*>(a->address);
  pool->current->used = 0;
}

void mem_pool_destroy(mem_pool* pool) {
  if (pool == nullptr) return;
  pool_allocation* a = pool->allocations;
  while (a != nullptr) {
    pool_allocation* next = a->next;
    std::free(a->address);
    std::free(a);
    a = next;
  }
  std::free(pool);
}

}  // namespace tavu
