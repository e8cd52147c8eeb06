// SPDX-License-Identifier: MIT
// store/xdb_page_cache.cc: page sets of a read-only XDB file, each behind a
// lock that is only tried.
#include "store/xdb_page_cache.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"
#include "base/prefetch.h"

namespace tavu {

namespace {

constexpr uint32_t XDB_PAGE_SIZE = 4096;
constexpr uint32_t XDB_CACHE_WAYS = 4;

struct page_way {
  uint32_t tag;   // page number in the file plus one; 0 when empty
  uint32_t used;  // the set's clock at the last use
};

// Everything but busy is read and written only by the thread holding it;
// a set to a cache line, so that threads in neighbouring sets do not take
// each other's lines.
struct alignas(64) page_set {
  std::atomic<uint32_t> busy;
  uint32_t clock;
  page_way ways[XDB_CACHE_WAYS];
};

bool set_try_lock(page_set* s) {
  return s->busy.exchange(1, std::memory_order_acquire) == 0;
}

void set_unlock(page_set* s) { s->busy.store(0, std::memory_order_release); }

}  // namespace

// A page of a cache that holds the whole file: empty, being read by one
// thread (which alone writes its bytes), or held, its bytes never changing
// again; the state is set with release after the bytes are written, so a
// reader that sees PAGE_HELD with acquire may read them without a lock.
enum : unsigned char { PAGE_EMPTY = 0, PAGE_READING = 1, PAGE_HELD = 2 };

struct xdb_page_cache {
  // Set when every page of the file has a place of its own (the file fits
  // in the limit): page p at pages + p * XDB_PAGE_SIZE, its state at
  // whole[p]. Null otherwise: sets of ways, below.
  std::atomic<unsigned char>* whole;
  uint32_t set_mask;  // sets - 1; the set of page p is p & set_mask
  page_set* sets;
  unsigned char* pages;      // XDB_PAGE_SIZE bytes per way, or per page
  std::atomic<bool> single;  // one thread at a time; zero-filled: false
};

xdb_page_cache* xdb_page_cache_create(uint32_t size, uint32_t limit) {
  const uint32_t pages = size / XDB_PAGE_SIZE + 1;
  const uint32_t max_pages = limit / XDB_PAGE_SIZE;
  // One zero-filled block: the record, the sets or page states, and the
  // page bytes. A block this large comes from the system as zero pages
  // mapped on first touch, so the parts never used cost no memory and the
  // open no time. The sets start at a multiple of 64 in memory. Zero bytes
  // are empty pages and empty, unlocked sets: nothing to write.
  const size_t sets_at = (sizeof(xdb_page_cache) + 63) / 64 * 64;
  if (pages <= max_pages) {
    const size_t head = sets_at + 63 + pages;
    const size_t total = head + static_cast<size_t>(pages) * XDB_PAGE_SIZE;
    unsigned char* block = static_cast<unsigned char*>(std::calloc(1, total));
    if (block == nullptr) return nullptr;
    xdb_page_cache* c = reinterpret_cast<xdb_page_cache*>(block);
    static_assert(sizeof(std::atomic<unsigned char>) == 1,
                  "a page's state is one byte");
    c->whole = reinterpret_cast<std::atomic<unsigned char>*>(
        (reinterpret_cast<uintptr_t>(block) + sets_at + 63) / 64 * 64);
    c->pages = block + head;
    return c;
  }
  uint32_t sets = 1;
  while (sets * XDB_CACHE_WAYS < pages &&
         sets * 2 * XDB_CACHE_WAYS <= max_pages) {
    sets *= 2;
  }
  const size_t head = sets_at + 63 + sets * sizeof(page_set);
  const size_t total =
      head + static_cast<size_t>(sets) * XDB_CACHE_WAYS * XDB_PAGE_SIZE;
  unsigned char* block = static_cast<unsigned char*>(std::calloc(1, total));
  if (block == nullptr) return nullptr;
  xdb_page_cache* c = reinterpret_cast<xdb_page_cache*>(block);
  c->set_mask = sets - 1;
  c->sets = reinterpret_cast<page_set*>(
      (reinterpret_cast<uintptr_t>(block) + sets_at + 63) / 64 * 64);
  c->pages = block + head;
  return c;
}

void xdb_page_cache_destroy(xdb_page_cache* cache) { std::free(cache); }

namespace {

// The bytes of page p that lie before the logical size, from the set (held
// by the caller) or read into it; *held is how many there are (fewer than
// asked when the file is shorter than its header says, 0 on a read error).
const unsigned char* set_page(xdb_page_cache* c, page_set* set, int fd,
                              uint32_t size, uint32_t p, uint32_t* held) {
  const uint64_t start = static_cast<uint64_t>(p) * XDB_PAGE_SIZE;
  const uint64_t left = size - start;  // start < size: callers check
  const uint32_t want =
      left < XDB_PAGE_SIZE ? static_cast<uint32_t>(left) : XDB_PAGE_SIZE;
  unsigned char* set_pages = c->pages + static_cast<size_t>(p & c->set_mask) *
                                            XDB_CACHE_WAYS * XDB_PAGE_SIZE;
  const uint32_t tag = p + 1;
  for (uint32_t i = 0; i < XDB_CACHE_WAYS; ++i) {
    page_way& w = set->ways[i];
    if (w.tag == tag) {
      w.used = ++set->clock;
      *held = want;
      return set_pages + i * XDB_PAGE_SIZE;
    }
  }
  // An empty way first, else the least recently used.
  uint32_t victim = 0;
  for (uint32_t i = 1; i < XDB_CACHE_WAYS; ++i) {
    const page_way& w = set->ways[i];
    if (set->ways[victim].tag != 0 &&
        (w.tag == 0 || w.used < set->ways[victim].used)) {
      victim = i;
    }
  }
  unsigned char* dst = set_pages + victim * XDB_PAGE_SIZE;
  const int64_t got = platform_read_at(fd, dst, want, start);
  page_way& w = set->ways[victim];
  if (got == static_cast<int64_t>(want)) {
    w.tag = tag;
    w.used = ++set->clock;
  } else {
    w.tag = 0;
    w.used = 0;
  }
  *held = got < 0 ? 0 : static_cast<uint32_t>(got);
  return dst;
}

// Page p of a cache that holds the whole file, when it is held or this
// thread could read it whole: its bytes, else null (another thread is
// reading it, or the file holds fewer bytes there than it should: the
// caller then reads the file itself).
const unsigned char* whole_page(xdb_page_cache* c, int fd, uint32_t size,
                                uint32_t p) {
  std::atomic<unsigned char>& state = c->whole[p];
  unsigned char* page = c->pages + static_cast<size_t>(p) * XDB_PAGE_SIZE;
  if (state.load(std::memory_order_acquire) == PAGE_HELD) return page;
  unsigned char expected = PAGE_EMPTY;
  if (!state.compare_exchange_strong(expected, PAGE_READING,
                                     std::memory_order_acquire)) {
    return expected == PAGE_HELD ? page : nullptr;
  }
  const uint64_t start = static_cast<uint64_t>(p) * XDB_PAGE_SIZE;
  const uint64_t left = size - start;  // start < size: callers check
  const uint32_t want =
      left < XDB_PAGE_SIZE ? static_cast<uint32_t>(left) : XDB_PAGE_SIZE;
  const int64_t got = platform_read_at(fd, page, want, start);
  if (got != static_cast<int64_t>(want)) {
    state.store(PAGE_EMPTY, std::memory_order_release);
    return nullptr;
  }
  state.store(PAGE_HELD, std::memory_order_release);
  return page;
}

}  // namespace

void xdb_page_cache_set_shared(xdb_page_cache* c, bool shared) {
  if (c != nullptr) c->single.store(!shared, std::memory_order_relaxed);
}

bool xdb_page_cache_view(xdb_page_cache* c, int fd, uint32_t size,
                         uint64_t offset, uint32_t n, xdb_page_view* view) {
  assert(offset + n <= size);
  const uint32_t p = static_cast<uint32_t>(offset / XDB_PAGE_SIZE);
  const uint32_t in_page = static_cast<uint32_t>(offset % XDB_PAGE_SIZE);
  if (n > XDB_PAGE_SIZE - in_page) return false;
  if (c->whole != nullptr) {
    // A held page never changes: nothing to lock. Its bytes reach the
    // logical size, past offset + n.
    const unsigned char* page = whole_page(c, fd, size, p);
    if (page == nullptr) return false;
    view->bytes = page + in_page;
    view->held = nullptr;
    return true;
  }
  page_set* set = &c->sets[p & c->set_mask];
  const bool shared = !c->single.load(std::memory_order_relaxed);
  if (shared && !set_try_lock(set)) return false;
  uint32_t held;
  const unsigned char* page = set_page(c, set, fd, size, p, &held);
  if (held < in_page + n) {
    if (shared) set_unlock(set);
    return false;
  }
  view->bytes = page + in_page;
  view->held = shared ? &set->busy : nullptr;
  return true;
}

void xdb_page_cache_prefetch(const xdb_page_cache* c, uint32_t size,
                             uint64_t offset, uint32_t n) {
  if (c->whole == nullptr || offset >= size || n == 0) return;
  if (n > size - offset) n = static_cast<uint32_t>(size - offset);
  // Pages not held have no bytes to fetch yet (and may be being read):
  // the bytes end before the first of them.
  const uint32_t first = static_cast<uint32_t>(offset / XDB_PAGE_SIZE);
  if (c->whole[first].load(std::memory_order_relaxed) != PAGE_HELD) return;
  uint64_t end = offset + n;
  const uint32_t last = static_cast<uint32_t>((end - 1) / XDB_PAGE_SIZE);
  for (uint32_t p = first + 1; p <= last; ++p) {
    if (c->whole[p].load(std::memory_order_relaxed) != PAGE_HELD) {
      end = static_cast<uint64_t>(p) * XDB_PAGE_SIZE;
      break;
    }
  }
  for (uint64_t at = offset & ~uint64_t{63}; at < end; at += 64) {
    prefetch_line(c->pages + at);
  }
}

uint32_t xdb_page_cache_read(xdb_page_cache* c, int fd, uint32_t size,
                             uint64_t offset, void* dst, uint32_t n) {
  assert(offset + n <= size);
  unsigned char* out = static_cast<unsigned char*>(dst);
  uint32_t done = 0;
  // A cache nobody shares takes no lock.
  const bool shared = !c->single.load(std::memory_order_relaxed);
  while (done < n) {
    const uint64_t at = offset + done;
    const uint32_t p = static_cast<uint32_t>(at / XDB_PAGE_SIZE);
    const uint32_t in_page = static_cast<uint32_t>(at % XDB_PAGE_SIZE);
    uint32_t take = XDB_PAGE_SIZE - in_page;
    if (take > n - done) take = n - done;
    if (c->whole != nullptr) {
      const unsigned char* page = whole_page(c, fd, size, p);
      if (page != nullptr) {
        std::memcpy(out + done, page + in_page, take);
        done += take;
        continue;
      }
      // Being read by another thread, or not whole in the file: this piece
      // comes from the file.
      const int64_t got = platform_read_at(fd, out + done, take, at);
      if (got < 0) break;
      done += static_cast<uint32_t>(got);
      if (got < static_cast<int64_t>(take)) break;
      continue;
    }
    page_set* set = &c->sets[p & c->set_mask];
    if (shared && !set_try_lock(set)) {
      // Another thread works in this set: this piece comes from the file.
      const int64_t got = platform_read_at(fd, out + done, take, at);
      if (got < 0) break;
      done += static_cast<uint32_t>(got);
      if (got < static_cast<int64_t>(take)) break;
      continue;
    }
    uint32_t held;
    const unsigned char* page = set_page(c, set, fd, size, p, &held);
    uint32_t copied = 0;
    if (held > in_page) {
      copied = held - in_page;
      if (copied > take) copied = take;
      std::memcpy(out + done, page + in_page, copied);
    }
    if (shared) set_unlock(set);
    done += copied;
    // A page that holds fewer bytes than it should ends the read, as the
    // end of the file would.
    if (copied < take) break;
  }
  return done;
}

}  // namespace tavu
