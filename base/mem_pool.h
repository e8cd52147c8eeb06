/* SPDX-License-Identifier: MIT */
// base/mem_pool.h: region allocator for objects that die together.
//
// Small requests (up to 1022 bytes) are carved front to back from 4096-byte
// blocks (an 8-byte header of capacity 4088 and used count, then data);
// larger ones get a heap allocation of their own. Nothing is freed one by
// one: mem_pool_destroy releases every block and large allocation at once.
#ifndef TAVU_BASE_MEM_POOL_H_
#define TAVU_BASE_MEM_POOL_H_

namespace tavu {

struct mem_pool;

// A new pool whose first block is allocated, or null when the heap is
// exhausted. Release it with mem_pool_destroy.
mem_pool* mem_pool_create();

// n bytes, contents undefined; sizes with the bit of value 4 set start at a
// multiple of 4, others where the last allocation ended. Null when the heap
// is exhausted, and for a negative n or a null pool.
void* mem_pool_alloc(mem_pool* pool, int n);

// As mem_pool_alloc, but the result is aligned for records that hold
// pointers or 64-bit values (8 bytes).
void* mem_pool_alloc_aligned(mem_pool* pool, int n);

// n bytes all set to value / to zero. Null when the heap is exhausted.
void* mem_pool_alloc_filled(mem_pool* pool, int n, int value);
void* mem_pool_alloc_zeroed(mem_pool* pool, int n);

// A copy of the zero-terminated string; null for a null string.
char* mem_pool_dup_string(mem_pool* pool, const char* s);

// n bytes copied as they are plus one zero byte; null for a null source.
char* mem_pool_dup_bytes(mem_pool* pool, const char* src, int n);

// Releases everything the pool handed out except its first block, which
// is handed out again from its start: a pool used for one job after
// another keeps one block instead of allocating it anew. Null does nothing.
void mem_pool_reset(mem_pool* pool);

// Releases the pool and everything it handed out. Null does nothing.
void mem_pool_destroy(mem_pool* pool);

}  // namespace tavu

#endif  // TAVU_BASE_MEM_POOL_H_
