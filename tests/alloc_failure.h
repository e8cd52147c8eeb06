/* SPDX-License-Identifier: MIT */
// tests/alloc_failure.h: allocation failures on demand, for the tests of
// what happens when memory runs out. Include it in one file of a test
// program only: it replaces malloc and calloc of the whole program.
#ifndef TAVU_TESTS_ALLOC_FAILURE_H_
#define TAVU_TESTS_ALLOC_FAILURE_H_

#include <cstddef>

// Allocation failures are injected by replacing malloc and calloc (and
// free, to count what is live) with versions that hand on to the C
// library's own allocator and can be told to fail once. That needs glibc and no sanitizer that replaces them itself.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TAVU_TEST_NO_ALLOC_HOOK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVU_TEST_NO_ALLOC_HOOK 1
#endif
#if defined(__GLIBC__) && !defined(TAVU_TEST_NO_ALLOC_HOOK)
#define TAVU_TEST_ALLOC_HOOK 1

namespace {
// Allocations to let through before the one that fails; -1: none fails.
int g_allocs_before_failure = -1;
bool g_failed_an_allocation = false;
// Blocks malloc and calloc have handed out less those given to free: the
// difference between two moments says what was kept or lost in between,
// while nothing else (realloc, aligned_alloc) allocates.
long g_live_allocations = 0;

bool fail_this_allocation() {
  if (g_allocs_before_failure < 0) return false;
  if (g_allocs_before_failure-- > 0) return false;
  g_failed_an_allocation = true;
  return true;
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void __libc_free(void* p);

void* malloc(size_t n) noexcept {
  if (fail_this_allocation()) return nullptr;
  void* p = __libc_malloc(n);
  if (p != nullptr) ++g_live_allocations;
  return p;
}
void* calloc(size_t count, size_t n) noexcept {
  if (fail_this_allocation()) return nullptr;
  void* p = __libc_calloc(count, n);
  if (p != nullptr) ++g_live_allocations;
  return p;
}
void free(void* p) noexcept {
  if (p != nullptr) --g_live_allocations;
  __libc_free(p);
}
}
#endif

#endif  // TAVU_TESTS_ALLOC_FAILURE_H_
