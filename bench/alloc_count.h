/* SPDX-License-Identifier: MIT */
// bench/alloc_count.h: counts the heap allocations of the whole process.
//
// alloc_count.cc defines malloc, calloc and realloc over glibc's own
// entry points, so every allocation of the program and of the libraries it
// loads (libtavu included) passes through a counter. The throughput driver
// reads the counter around a segmentation pass to report allocations per
// token.
#ifndef TAVU_BENCH_ALLOC_COUNT_H_
#define TAVU_BENCH_ALLOC_COUNT_H_

#include <cstdint>

// Allocations (malloc, calloc, realloc of a null block) made so far.
uint64_t alloc_count();

#endif  // TAVU_BENCH_ALLOC_COUNT_H_
