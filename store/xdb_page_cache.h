/* SPDX-License-Identifier: MIT */
// store/xdb_page_cache.h: the pages of a read-only XDB file kept in memory.
//
// A lookup in a file searched in place reads a few small pieces of nodes;
// with the pages they lie on kept, it costs copies from memory (or reads
// in place, xdb_page_cache_view) instead of a system call per node.
// 4096-byte pages: when the whole file fits in the limit the caller sets,
// every page has a place of its own and, once read, stays; a larger file
// gets sets of four pages, the least recently used of a set giving way.
// Only a page read whole (up to the logical size) is kept: a read that
// comes back short, because the file was cut or failed, serves that one
// request and is read again the next time. A file changed on disk after
// its pages were read may be seen as it was; no read ever goes past the
// buffers, so a reader never crashes whatever happens to the file.
//
// Threads reading one file at once share its cache. A page of a whole
// file is read by the first thread that needs it, and is then read by
// every thread without a lock (a thread that finds it being read reads the
// file itself); in sets, each set has a lock that is only ever tried, and a
// read that finds its set taken by another thread reads the file directly
// instead of waiting.
#ifndef TAVU_STORE_XDB_PAGE_CACHE_H_
#define TAVU_STORE_XDB_PAGE_CACHE_H_

#include <atomic>
#include <cstdint>

namespace tavu {

struct xdb_page_cache;

// A cache for a file of size bytes that keeps at most limit bytes of it
// (at least one set of pages, however small the limit), or null when the
// heap is exhausted. Its memory comes as zero pages mapped on first touch,
// so the pages never used cost nothing. Release with
// xdb_page_cache_destroy.
xdb_page_cache* xdb_page_cache_create(uint32_t size, uint32_t limit);

// Null is fine.
void xdb_page_cache_destroy(xdb_page_cache* cache);

// Reads n bytes at offset of the file behind fd, whose logical size is
// size, into dst: the count read, short when the file holds fewer bytes
// than it should (cut while open, or a read error), as a single read of
// the file stops where the file ends. Bytes not read leave dst as it was.
// Requires: offset + n <= size.
uint32_t xdb_page_cache_read(xdb_page_cache* cache, int fd, uint32_t size,
                             uint64_t offset, void* dst, uint32_t n);

// Bytes of a cached page lent to a reader, and the lock of their set that
// it holds while it reads them (in a shared cache; null in one nobody
// shares).
struct xdb_page_view {
  const unsigned char* bytes;
  std::atomic<uint32_t>* held;
};

// The n bytes at offset, read where they lie in the cached page that holds
// them all (the page read into the cache first when it is not there), with
// no copy: true, and view->bytes pointing at them, until
// xdb_page_cache_unview. False (nothing held) when they cross a page,
// their page cannot be kept whole (a short read), or another thread works
// in their set: the caller then reads them with xdb_page_cache_read.
// Requires: offset + n <= size; no other view of the cache is held by
// this thread.
bool xdb_page_cache_view(xdb_page_cache* cache, int fd, uint32_t size,
                         uint64_t offset, uint32_t n, xdb_page_view* view);

// Ends a view (in a shared cache, gives its set's lock back).
inline void xdb_page_cache_unview(xdb_page_view* view) {
  if (view->held != nullptr) view->held->store(0, std::memory_order_release);
}

// Starts loading, without waiting, the memory of the n bytes at offset
// where they lie in pages already held of a cache of the whole file (a
// walk about to read them then waits once, not once a node). Changes
// nothing; does nothing for a cache in sets.
void xdb_page_cache_prefetch(const xdb_page_cache* cache, uint32_t size,
                             uint64_t offset, uint32_t n);

// Whether several threads may read the cache at once (the default: its
// sets' locks are tried) or one thread at a time (no lock taken).
// Requires: called by the one thread that reads the cache, before another
// may.
void xdb_page_cache_set_shared(xdb_page_cache* cache, bool shared);

}  // namespace tavu

#endif  // TAVU_STORE_XDB_PAGE_CACHE_H_
