/* SPDX-License-Identifier: MIT */
// store/xdb_page_cache.h: the pages of a read-only XDB file kept in memory.
//
// A lookup in a file searched in place reads a few small pieces of nodes;
// with the pages they lie on kept, it costs copies from memory instead of
// a system call per node. 4096-byte pages in sets of four, the least
// recently used of a set giving way, as many as the file needs up to a
// limit the caller sets. Only a page read whole (up to the logical
// size) is kept: a read that comes back short, because the file was cut or
// failed, serves that one request and is read again the next time. A file
// changed on disk after its pages were read may be seen as it was; no read
// ever goes past the buffers, so a reader never crashes whatever happens
// to the file.
//
// Threads reading one file at once share its cache: each set has a lock
// that is only ever tried, and a read that finds its set taken by another
// thread reads the file directly instead of waiting.
#ifndef TAVU_STORE_XDB_PAGE_CACHE_H_
#define TAVU_STORE_XDB_PAGE_CACHE_H_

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

// Whether several threads may read the cache at once (the default: its
// sets' locks are tried) or one thread at a time (no lock taken).
// Requires: called by the one thread that reads the cache, before another
// may.
void xdb_page_cache_set_shared(xdb_page_cache* cache, bool shared);

}  // namespace tavu

#endif  // TAVU_STORE_XDB_PAGE_CACHE_H_
