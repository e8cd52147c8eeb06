/* SPDX-License-Identifier: MIT */
// base/prefetch.h: asking the processor to start loading a cache line.
#ifndef TAVU_BASE_PREFETCH_H_
#define TAVU_BASE_PREFETCH_H_

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

namespace tavu {

// Starts loading the cache line at p for reading, without waiting for it
// and without faulting whatever p is. On x86 this is an instruction the
// compiler must keep: g++ 12 drops an inline function whose only effects
// are __builtin_prefetch calls as if it did nothing, and with it the
// prefetch.
inline void prefetch_line(const void* p) {
#if (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
  __asm__ volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#elif defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  (void)p;
#endif
}

}  // namespace tavu

#endif  // TAVU_BASE_PREFETCH_H_
