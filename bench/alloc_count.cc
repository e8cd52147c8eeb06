// SPDX-License-Identifier: MIT
// bench/alloc_count.cc: malloc, calloc and realloc that count, over glibc.
//
// A definition in the executable takes precedence over libc's for every
// shared object of the process, so libtavu's allocations are counted too.
// The driver is single-threaded; a plain counter is enough.
#include "bench/alloc_count.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);

void* malloc(size_t n);
void* calloc(size_t count, size_t n);
void* realloc(void* p, size_t n);
}

namespace {
uint64_t allocations = 0;
}  // namespace

uint64_t alloc_count() { return allocations; }

extern "C" void* malloc(size_t n) {
  ++allocations;
  return __libc_malloc(n);
}

extern "C" void* calloc(size_t count, size_t n) {
  ++allocations;
  return __libc_calloc(count, n);
}

extern "C" void* realloc(void* p, size_t n) {
  if (p == nullptr) ++allocations;
  return __libc_realloc(p, n);
}
