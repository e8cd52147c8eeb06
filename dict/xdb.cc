// dict/xdb.cc: the XDB dictionary file, searched and extended in place.
//
// Layout (little-endian, offsets in bytes from the start of the file):
//   header   0   3  "XDB"
//            3   1  version byte, 0x22 when written here (1.2)
//            4   4  base            8   4  prime
//            12  4  logical size    16  4  float 3.14     20  12  zero
//   buckets  32  8 * max(prime, 1) references (offset 4, length 4)
//   node     0   8  left reference  8   8  right reference
//            16  1  key length k    17  k  key   17 + k  value
// A reference of length 0 points to no node; a node's length is known only
// from the reference that points to it.
//
// Files come from outside, so every reference is checked before it is
// followed: a node must lie inside the logical size, hold at least its key,
// and have a key length of 1 to 240. A node that fails is treated as absent
// and its branch ends there; walks are bounded by the number of nodes the
// file could hold, so a cycle ends too.
#include "dict/xdb.h"

#include <cstdlib>
#include <cstring>

#include "dict/hash_tree.h"
#include "dict/key_hash.h"
#include "dict/mem_pool.h"
#include "dict/platform.h"
#include "dict/prefetch.h"

namespace tavu {

namespace {

// A read-only handle keeps the file pages it has read, so that a lookup
// costs copies from memory instead of a system call per node: 4096-byte
// pages in sets of four, the least recently used of a set giving way, at
// most 1024 pages (4 MB) and never more than the file needs. Only a page
// read whole (up to the logical size) is kept: a read that comes back
// short, because the file was cut or failed, serves that one request and
// is read again the next time. A file changed on disk after its pages were
// read may be seen as it was; no read ever goes past the buffers, so a
// reader never crashes whatever happens to the file.
constexpr uint32_t XDB_PAGE_SIZE = 4096;
constexpr uint32_t XDB_CACHE_WAYS = 4;
constexpr uint32_t XDB_CACHE_MAX_PAGES = 1024;

struct xdb_page_slot {
  uint32_t tag;   // page number in the file plus one; 0 when empty
  uint32_t used;  // the cache's clock at the last use
};

// Beside the pages, a read-only handle remembers the answers of recent
// lookups of keys of up to 18 bytes. A text's lookups are mostly of a few
// ten thousand strings, three in four of them absent (pairs of characters
// that make no word), and the file's hash spreads their walks over the
// whole file, so that pages kept hardly help them; answers kept do. The
// memo is an array of 64-byte lines (one cache line each), a key's line
// chosen by its hash. A line holds answers packed from its first byte, the
// most recently used first, each opening with a tag byte (0: no more
// answers in the line):
//   XDB_MEMO_ABSENT  16 bytes  tag, key (up to 15 bytes): no value
//   XDB_MEMO_SHORT   16 bytes  tag, key (up to 3 bytes), 12-byte value
//   XDB_MEMO_LONG    32 bytes  tag, value length (0: no value), key (up to
//                              18 bytes), value (up to 12 bytes)
// with the key length in the tag's low 5 bits. A new answer goes first and
// pushes out whatever no longer fits. The memo takes up to half the
// file's size, from 1 MB to 8 MB; like the pages, only the lines used cost
// memory.
constexpr int XDB_MEMO_KEY = 18;
constexpr int XDB_MEMO_VALUE = 12;
constexpr uint32_t XDB_MEMO_LINE = 64;
constexpr uint32_t XDB_MEMO_MIN_LINES = 16384;
constexpr uint32_t XDB_MEMO_MAX_LINES = 131072;
constexpr unsigned char XDB_MEMO_ABSENT = 1 << 5;
constexpr unsigned char XDB_MEMO_SHORT = 2 << 5;
constexpr unsigned char XDB_MEMO_LONG = 3 << 5;
constexpr unsigned char XDB_MEMO_KIND = 3 << 5;
constexpr int XDB_MEMO_ABSENT_KEY = 15;
constexpr int XDB_MEMO_SHORT_KEY = 3;

struct alignas(64) xdb_memo_line {
  unsigned char b[XDB_MEMO_LINE];
};
static_assert(sizeof(xdb_memo_line) == XDB_MEMO_LINE, "one cache line");

}  // namespace

struct xdb_page_cache {
  uint32_t set_mask;  // sets - 1; the set of page p is p & set_mask
  uint32_t clock;
  xdb_page_slot* slots;  // XDB_CACHE_WAYS per set
  unsigned char* pages;  // XDB_PAGE_SIZE bytes per slot
  xdb_memo_line* memo;
  uint32_t memo_mask;    // lines - 1
  uint32_t short_reads;  // reads that found fewer bytes than the file should
};

struct xdb_handle {
  int fd;
  uint32_t base;
  int32_t prime;
  uint32_t size;  // logical size, ahead of the header until the close
  unsigned char version;
  char mode;  // 'r' or 'w'
  // A file written whole by hash_tree_save_xdb is built in memory and
  // written at the close in one call: the same stores over an image of the
  // file, without a system call per node. Null for every other handle.
  unsigned char* image;
  uint32_t image_cap;
  uint32_t image_extent;  // bytes of the image that the file will hold
  bool image_failed;      // the image could not grow: write nothing
  // Pages read so far, for read-only handles; null for writable ones and
  // when it could not be allocated (every read then goes to the file).
  xdb_page_cache* cache;
};

namespace {

constexpr int XDB_HEADER_SIZE = 32;
constexpr int XDB_REF_SIZE = 8;
constexpr int XDB_NODE_HEAD = 17;  // two references and the key length byte
constexpr unsigned char XDB_VERSION = 0x22;
constexpr uint32_t XDB_DEFAULT_BASE = 999983;
constexpr int XDB_DEFAULT_PRIME = 2047;
constexpr uint32_t XDB_FLOAT_314 = 0x4048F5C3u;
constexpr uint64_t XDB_MAX_SIZE = 0xFFFFFFFFu;
// The smallest node: both references, a key length byte and one key byte.
constexpr uint32_t XDB_MIN_NODE = XDB_NODE_HEAD + 1;

void put_u32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t get_u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct xdb_node_ref {
  uint32_t offset;
  uint32_t length;  // 0: no node
};

// Where a key's node is, or where its reference would go.
struct xdb_position {
  uint64_t slot;  // file offset of the reference to the node
  uint32_t node_offset;
  uint32_t node_length;  // 0 when the key is absent
  uint32_t value_offset;
  uint32_t value_length;
};

// A cache for a read-only file of size bytes, or null when the heap is
// exhausted. One zero-filled block: the record, the page slots, the memo
// and the page bytes. A block this large comes from the system as zero
// pages mapped on first touch, so the parts never used cost no memory and
// the open no time.
xdb_page_cache* xdb_cache_create(uint32_t size) {
  const uint32_t pages = size / XDB_PAGE_SIZE + 1;
  uint32_t sets = 1;
  while (sets * XDB_CACHE_WAYS < pages &&
         sets * XDB_CACHE_WAYS < XDB_CACHE_MAX_PAGES) {
    sets *= 2;
  }
  uint32_t lines = XDB_MEMO_MIN_LINES;
  while (lines < XDB_MEMO_MAX_LINES &&
         static_cast<uint64_t>(lines) * 2 * XDB_MEMO_LINE * 2 <= size) {
    lines *= 2;
  }
  const size_t slots = static_cast<size_t>(sets) * XDB_CACHE_WAYS;
  const size_t head = sizeof(xdb_page_cache) + slots * sizeof(xdb_page_slot);
  // The memo starts at a multiple of 64 in memory, whatever alignment the
  // heap gives the block, so that no line straddles two cache lines.
  const size_t memo_bytes = static_cast<size_t>(lines) * XDB_MEMO_LINE;
  const size_t total =
      head + XDB_MEMO_LINE + memo_bytes + slots * XDB_PAGE_SIZE;
  unsigned char* block = static_cast<unsigned char*>(std::calloc(1, total));
  if (block == nullptr) return nullptr;
  const uintptr_t memo_addr =
      (reinterpret_cast<uintptr_t>(block) + head + XDB_MEMO_LINE - 1) /
      XDB_MEMO_LINE * XDB_MEMO_LINE;
  unsigned char* memo = reinterpret_cast<unsigned char*>(memo_addr);
  xdb_page_cache* c = reinterpret_cast<xdb_page_cache*>(block);
  c->set_mask = sets - 1;
  c->slots = reinterpret_cast<xdb_page_slot*>(block + sizeof(xdb_page_cache));
  c->memo = reinterpret_cast<xdb_memo_line*>(memo);
  c->memo_mask = lines - 1;
  c->pages = memo + memo_bytes;
  return c;
}

// The memo line of a key (1 to XDB_MEMO_KEY bytes). Its hash is computed
// twice for most keys, by the prefetch and the lookup, so it is the fast
// one of the tables in memory.
xdb_memo_line* xdb_memo_line_of(const xdb_page_cache* c, const char* key,
                                int k) {
  return &c->memo[static_cast<uint32_t>(key_hash(key, k)) & c->memo_mask];
}

// The bytes an answer takes in a line, by its tag.
uint32_t xdb_memo_size(unsigned char tag) {
  return (tag & XDB_MEMO_KIND) == XDB_MEMO_LONG ? 32 : 16;
}

// Looks the key up in its line. On a hit the answer moves to the front,
// its value (n bytes, 0 when the key has none) goes to out (12 bytes) and
// the result is true.
bool xdb_memo_find(xdb_memo_line* line, const char* key, int k, char* out,
                   uint32_t* n) {
  unsigned char* b = line->b;
  uint32_t at = 0;
  while (at < XDB_MEMO_LINE && b[at] != 0) {
    const unsigned char tag = b[at];
    const uint32_t size = xdb_memo_size(tag);
    const unsigned char kind = tag & XDB_MEMO_KIND;
    const uint32_t key_at = at + (kind == XDB_MEMO_LONG ? 2 : 1);
    if ((tag & 31) == k &&
        std::memcmp(b + key_at, key, static_cast<size_t>(k)) == 0) {
      if (kind == XDB_MEMO_ABSENT) {
        *n = 0;
      } else if (kind == XDB_MEMO_SHORT) {
        *n = XDB_MEMO_VALUE;
        std::memcpy(out, b + key_at + k, XDB_MEMO_VALUE);
      } else {
        *n = b[at + 1];
        std::memcpy(out, b + 2 + at + XDB_MEMO_KEY, *n);
      }
      if (at != 0) {
        unsigned char moved[32];
        std::memcpy(moved, b + at, size);
        std::memmove(b + size, b, at);
        std::memcpy(b, moved, size);
      }
      return true;
    }
    at += size;
  }
  return false;
}

// Puts the answer for the key (n value bytes, 0 when it has none; n at
// most 12) at the front of its line; answers that no longer fit leave it.
void xdb_memo_put(xdb_memo_line* line, const char* key, int k,
                  const char* value, uint32_t n) {
  unsigned char rec[32] = {};
  const unsigned char kl = static_cast<unsigned char>(k);
  uint32_t size;
  if (n == 0 && k <= XDB_MEMO_ABSENT_KEY) {
    rec[0] = XDB_MEMO_ABSENT | kl;
    std::memcpy(rec + 1, key, static_cast<size_t>(k));
    size = 16;
  } else if (n == XDB_MEMO_VALUE && k <= XDB_MEMO_SHORT_KEY) {
    rec[0] = XDB_MEMO_SHORT | kl;
    std::memcpy(rec + 1, key, static_cast<size_t>(k));
    std::memcpy(rec + 1 + k, value, XDB_MEMO_VALUE);
    size = 16;
  } else {
    rec[0] = XDB_MEMO_LONG | kl;
    rec[1] = static_cast<unsigned char>(n);
    std::memcpy(rec + 2, key, static_cast<size_t>(k));
    if (n > 0) std::memcpy(rec + 2 + XDB_MEMO_KEY, value, n);
    size = 32;
  }
  unsigned char* b = line->b;
  std::memmove(b + size, b, XDB_MEMO_LINE - size);
  std::memcpy(b, rec, size);
  // The answer pushed across the end is cut off, and everything after it.
  uint32_t at = 0;
  while (at < XDB_MEMO_LINE && b[at] != 0) {
    const uint32_t s = xdb_memo_size(b[at]);
    if (at + s > XDB_MEMO_LINE) {
      std::memset(b + at, 0, XDB_MEMO_LINE - at);
      break;
    }
    at += s;
  }
}

// The bytes of page p that lie before the logical size, from the cache or
// read into it; *held is how many there are (fewer than asked when the
// file is shorter than its header says, 0 on a read error).
const unsigned char* xdb_cache_page(const xdb_handle* xdb, uint32_t p,
                                    uint32_t* held) {
  xdb_page_cache* c = xdb->cache;
  const uint64_t start = static_cast<uint64_t>(p) * XDB_PAGE_SIZE;
  const uint64_t left = xdb->size - start;  // start < size: callers check
  const uint32_t want =
      left < XDB_PAGE_SIZE ? static_cast<uint32_t>(left) : XDB_PAGE_SIZE;
  const size_t first = static_cast<size_t>(p & c->set_mask) * XDB_CACHE_WAYS;
  const uint32_t tag = p + 1;
  size_t victim = first;
  for (size_t i = first; i < first + XDB_CACHE_WAYS; ++i) {
    xdb_page_slot& s = c->slots[i];
    if (s.tag == tag) {
      s.used = ++c->clock;
      *held = want;
      return c->pages + i * XDB_PAGE_SIZE;
    }
    // An empty slot first, else the least recently used.
    if (c->slots[victim].tag != 0 &&
        (s.tag == 0 || s.used < c->slots[victim].used)) {
      victim = i;
    }
  }
  unsigned char* dst = c->pages + victim * XDB_PAGE_SIZE;
  const int64_t got = platform_read_at(xdb->fd, dst, want, start);
  xdb_page_slot& s = c->slots[victim];
  if (got == static_cast<int64_t>(want)) {
    s.tag = tag;
    s.used = ++c->clock;
  } else {
    s.tag = 0;
    s.used = 0;
  }
  *held = got < 0 ? 0 : static_cast<uint32_t>(got);
  return dst;
}

// n bytes at offset, inside the logical size, through the cache; stops at
// the first page that holds fewer bytes than it should, as a single read
// of the file stops where the file ends.
uint32_t xdb_cached_read(const xdb_handle* xdb, uint64_t offset, void* dst,
                         uint32_t n) {
  unsigned char* out = static_cast<unsigned char*>(dst);
  uint32_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    const uint32_t in_page = static_cast<uint32_t>(at % XDB_PAGE_SIZE);
    uint32_t held;
    const unsigned char* page = xdb_cache_page(
        xdb, static_cast<uint32_t>(at / XDB_PAGE_SIZE), &held);
    if (held <= in_page) break;
    uint32_t take = held - in_page;
    if (take > n - done) take = n - done;
    std::memcpy(out + done, page + in_page, take);
    done += take;
    if (held < XDB_PAGE_SIZE && done < n) break;
  }
  if (done < n) ++xdb->cache->short_reads;
  return done;
}

// Every read of the file goes through here. Nothing is read at or past the
// logical size and a request is cut to it; bytes not read leave dst as it
// was. Returns the number of bytes read.
uint32_t xdb_read_at(const xdb_handle* xdb, uint64_t offset, void* dst,
                     uint32_t n) {
  if (offset >= xdb->size) return 0;
  uint64_t left = xdb->size - offset;
  if (n > left) n = static_cast<uint32_t>(left);
  if (n == 0) return 0;
  if (xdb->image != nullptr) {
    // The image holds what the file will hold, holes as zeros: a read past
    // its extent comes out short, as at the end of the file. The logical
    // size runs ahead of the extent by the bucket table until the first
    // store, and the image's allocation may not reach that far.
    if (offset >= xdb->image_extent) return 0;
    if (n > xdb->image_extent - offset) {
      n = static_cast<uint32_t>(xdb->image_extent - offset);
    }
    std::memcpy(dst, xdb->image + offset, n);
    return n;
  }
  if (xdb->cache != nullptr) return xdb_cached_read(xdb, offset, dst, n);
  int64_t got = platform_read_at(xdb->fd, dst, n, offset);
  return got < 0 ? 0 : static_cast<uint32_t>(got);
}

// Grows the image to hold at least need bytes, zero-filled.
bool xdb_image_reserve(xdb_handle* xdb, uint64_t need) {
  if (need <= xdb->image_cap) return true;
  if (need > XDB_MAX_SIZE) return false;
  uint64_t cap = xdb->image_cap < 65536 ? 65536 : xdb->image_cap;
  while (cap < need) cap *= 2;
  if (cap > XDB_MAX_SIZE) cap = XDB_MAX_SIZE;
  unsigned char* grown = static_cast<unsigned char*>(
      std::realloc(xdb->image, static_cast<size_t>(cap)));
  if (grown == nullptr) return false;
  std::memset(grown + xdb->image_cap, 0,
              static_cast<size_t>(cap - xdb->image_cap));
  xdb->image = grown;
  xdb->image_cap = static_cast<uint32_t>(cap);
  return true;
}

void xdb_write_at(xdb_handle* xdb, uint64_t offset, const void* src,
                  uint32_t n) {
  if (xdb->image != nullptr) {
    if (xdb->image_failed) return;
    if (!xdb_image_reserve(xdb, offset + n)) {
      xdb->image_failed = true;
      return;
    }
    std::memcpy(xdb->image + offset, src, n);
    if (offset + n > xdb->image_extent) {
      xdb->image_extent = static_cast<uint32_t>(offset + n);
    }
    return;
  }
  // A failed write is not reported; the close still writes the logical
  // size, which no longer matches the real size, so the file will not open.
  platform_write_at(xdb->fd, src, n, offset);
}

xdb_node_ref xdb_read_ref(const xdb_handle* xdb, uint64_t slot) {
  unsigned char b[XDB_REF_SIZE] = {};
  xdb_read_at(xdb, slot, b, XDB_REF_SIZE);
  return {get_u32(b), get_u32(b + 4)};
}

uint32_t xdb_bucket(const xdb_handle* xdb, const char* key, int key_len) {
  if (xdb->prime <= 1) return 0;
  return dict_key_hash(key, key_len, xdb->base, xdb->prime);
}

uint64_t xdb_bucket_slot(uint32_t bucket) {
  return XDB_HEADER_SIZE + static_cast<uint64_t>(XDB_REF_SIZE) * bucket;
}

// How many nodes the file could hold; no sound walk visits more.
uint32_t xdb_node_budget(const xdb_handle* xdb) {
  return xdb->size / XDB_MIN_NODE + 1;
}

// Whether the reference can be followed at all: the node lies inside the
// logical size and has room for its two references and key length byte.
bool xdb_ref_in_file(const xdb_handle* xdb, const xdb_node_ref& ref) {
  return ref.length >= XDB_NODE_HEAD &&
         static_cast<uint64_t>(ref.offset) + ref.length <= xdb->size;
}

// Whether a node of the given length with key length byte m is sound.
bool xdb_node_sound(uint32_t length, unsigned m) {
  return m >= 1 && m <= XDB_MAX_KEY && length >= XDB_NODE_HEAD + m;
}

// Finds the node of the key (k bytes, 1 to 240) by the file's key order.
void xdb_locate(const xdb_handle* xdb, const char* key, int k,
                xdb_position* pos) {
  std::memset(pos, 0, sizeof(*pos));
  uint64_t slot = xdb_bucket_slot(xdb_bucket(xdb, key, k));
  xdb_node_ref ref = xdb_read_ref(xdb, slot);
  uint32_t budget = xdb_node_budget(xdb);
  unsigned char node[XDB_NODE_HEAD + XDB_MAX_KEY];
  while (ref.length != 0 && budget-- > 0) {
    if (!xdb_ref_in_file(xdb, ref)) break;
    // One read for the child references, the key length byte and the k
    // bytes after it, which run into the value (and beyond) when the
    // node's key is shorter than the search key; bytes past the logical
    // end read as zero.
    const uint32_t head = XDB_NODE_HEAD + static_cast<uint32_t>(k);
    std::memset(node, 0, head);
    xdb_read_at(xdb, ref.offset, node, head);
    unsigned m = node[16];
    if (!xdb_node_sound(ref.length, m)) break;
    int c = std::memcmp(key, node + XDB_NODE_HEAD, static_cast<size_t>(k));
    if (c == 0) c = k - static_cast<int>(m);
    if (c == 0) {
      pos->slot = slot;
      pos->node_offset = ref.offset;
      pos->node_length = ref.length;
      pos->value_offset = ref.offset + XDB_NODE_HEAD + k;
      pos->value_length = ref.length - XDB_NODE_HEAD - k;
      return;
    }
    const unsigned char* child = node + (c > 0 ? XDB_REF_SIZE : 0);
    slot = static_cast<uint64_t>(ref.offset) + (c > 0 ? XDB_REF_SIZE : 0);
    ref = {get_u32(child), get_u32(child + 4)};
  }
  // Absent, or behind a damaged node, which counts as absent: its slot is
  // where a new node's reference goes.
  pos->slot = slot;
}

// A growable stack of references for the whole-file load; heap-allocated so
// that a deep or crafted file cannot exhaust the call stack.
class ref_stack {
 public:
  ref_stack() = default;
  ref_stack(const ref_stack&) = delete;
  ref_stack& operator=(const ref_stack&) = delete;
  ~ref_stack() { std::free(data_); }

  bool empty() const { return size_ == 0; }
  xdb_node_ref pop() { return data_[--size_]; }
  bool push(xdb_node_ref r) {
    if (r.length == 0) return true;  // nothing to visit
    if (size_ == capacity_) {
      size_t cap = capacity_ == 0 ? 64 : capacity_ * 2;
      void* p = std::realloc(data_, cap * sizeof(xdb_node_ref));
      if (p == nullptr) return false;
      data_ = static_cast<xdb_node_ref*>(p);
      capacity_ = cap;
    }
    data_[size_++] = r;
    return true;
  }

 private:
  xdb_node_ref* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A heap buffer that grows to the largest node read so far; never larger
// than the file's logical size, since only checked nodes are read.
class node_buffer {
 public:
  node_buffer() = default;
  node_buffer(const node_buffer&) = delete;
  node_buffer& operator=(const node_buffer&) = delete;
  ~node_buffer() { std::free(data_); }

  unsigned char* get(uint32_t n) {
    if (n > capacity_) {
      void* p = std::realloc(data_, n);
      if (p == nullptr) return nullptr;
      data_ = static_cast<unsigned char*>(p);
      capacity_ = n;
    }
    return data_;
  }

 private:
  unsigned char* data_ = nullptr;
  uint32_t capacity_ = 0;
};

enum class load_end { done, damaged, no_memory };

// Loads every node reachable from the bucket references into tree, each
// bucket in pre-order. Stops at the first allocation failure, or when more
// nodes were visited than the file could hold (a cycle).
load_end xdb_load_nodes(const xdb_handle* xdb, hash_tree* tree) {
  mem_pool* pool = hash_tree_pool(tree);
  uint32_t buckets = xdb->prime <= 1 ? 1 : static_cast<uint32_t>(xdb->prime);
  uint32_t budget = xdb_node_budget(xdb);
  ref_stack stack;
  node_buffer buffer;
  for (uint32_t b = 0; b < buckets; ++b) {
    uint64_t slot = xdb_bucket_slot(b);
    // References at or past the logical end read as empty, and so do all
    // later ones.
    if (slot >= xdb->size) break;
    if (!stack.push(xdb_read_ref(xdb, slot))) return load_end::no_memory;
    while (!stack.empty()) {
      xdb_node_ref ref = stack.pop();
      if (budget == 0) return load_end::damaged;
      --budget;
      if (!xdb_ref_in_file(xdb, ref)) continue;
      unsigned char* node = buffer.get(ref.length);
      if (node == nullptr) return load_end::no_memory;
      if (xdb_read_at(xdb, ref.offset, node, ref.length) != ref.length) {
        continue;  // a read error: the node counts as absent
      }
      unsigned k = node[16];
      if (!xdb_node_sound(ref.length, k)) continue;
      uint32_t value_len = ref.length - XDB_NODE_HEAD - k;
      // A node with an empty value carries no entry, but its subtrees are
      // reached by lookups and so are loaded too.
      if (value_len > 0 && value_len <= INT32_MAX) {
        // Aligned, so that a 12-byte value can be read as a word_entry.
        void* value =
            mem_pool_alloc_aligned(pool, static_cast<int>(value_len));
        if (value == nullptr) return load_end::no_memory;
        std::memcpy(value, node + XDB_NODE_HEAD + k, value_len);
        if (!hash_tree_put(tree, value, static_cast<int>(value_len),
                           reinterpret_cast<const char*>(node) +
                               XDB_NODE_HEAD,
                           static_cast<int>(k))) {
          return load_end::no_memory;
        }
      }
      // Right first, so that the whole left subtree comes off the stack
      // before it.
      xdb_node_ref left = {get_u32(node), get_u32(node + 4)};
      xdb_node_ref right = {get_u32(node + 8), get_u32(node + 12)};
      if (!stack.push(right) || !stack.push(left)) return load_end::no_memory;
    }
  }
  return load_end::done;
}

struct save_context {
  xdb_handle* xdb;
};

void save_node(void* ctx, const char* key, int key_len, void* value,
               int value_len) {
  if (value == nullptr || value_len <= 0) return;  // no entry to write
  xdb_store(static_cast<save_context*>(ctx)->xdb,
            static_cast<const char*>(value), value_len, key, key_len);
}

}  // namespace

xdb_handle* xdb_open_fd(int fd, char mode) {
  if (fd < 0) return nullptr;
  xdb_handle* xdb =
      static_cast<xdb_handle*>(std::calloc(1, sizeof(xdb_handle)));
  if (xdb == nullptr) {
    platform_close(fd);
    return nullptr;
  }
  xdb->fd = fd;
  platform_file_info info;
  unsigned char h[XDB_HEADER_SIZE];
  bool ok = platform_file_info_fd(fd, &info) && info.is_regular &&
            info.size > 0 && info.size <= XDB_MAX_SIZE &&
            platform_read_at(fd, h, XDB_HEADER_SIZE, 0) == XDB_HEADER_SIZE &&
            std::memcmp(h, "XDB", 3) == 0 && get_u32(h + 12) == info.size;
  if (!ok) {
    platform_close(fd);
    std::free(xdb);
    return nullptr;
  }
  xdb->size = static_cast<uint32_t>(info.size);
  xdb->version = h[3];
  xdb->base = get_u32(h + 4);
  xdb->prime = static_cast<int32_t>(get_u32(h + 8));
  xdb->mode = mode == 'w' ? 'w' : 'r';
  if (xdb->mode == 'w') {
    xdb_lock(fd, 2);
  } else {
    // Without the cache the handle still works, one read per request.
    xdb->cache = xdb_cache_create(xdb->size);
  }
  return xdb;
}

xdb_handle* xdb_open_file(const char* path, char mode) {
  if (path == nullptr) return nullptr;
  int fd = platform_open(path, mode == 'w' ? PLATFORM_OPEN_WRITE : 0);
  if (fd < 0) return nullptr;
  return xdb_open_fd(fd, mode);
}

namespace {

xdb_handle* xdb_create(const char* path, int base, int prime, bool buffered) {
  if (path == nullptr) return nullptr;
  if (prime == 0) prime = XDB_DEFAULT_PRIME;
  uint32_t ubase = base == 0 ? XDB_DEFAULT_BASE : static_cast<uint32_t>(base);
  // A negative prime would put the bucket table's end inside the header,
  // and a huge one past what 32-bit offsets reach; neither makes a file.
  if (prime < 0) return nullptr;
  uint64_t size = xdb_bucket_slot(static_cast<uint32_t>(prime));
  if (size > XDB_MAX_SIZE) return nullptr;

  xdb_handle* xdb =
      static_cast<xdb_handle*>(std::calloc(1, sizeof(xdb_handle)));
  if (xdb == nullptr) return nullptr;
  xdb->fd = platform_create_new(path);
  if (xdb->fd < 0) {
    std::free(xdb);
    return nullptr;
  }
  xdb_lock(xdb->fd, 2);
  xdb->base = ubase;
  xdb->prime = prime;
  xdb->size = static_cast<uint32_t>(size);
  xdb->version = XDB_VERSION;
  xdb->mode = 'w';
  if (buffered && !xdb_image_reserve(xdb, XDB_HEADER_SIZE)) {
    xdb_close_file(xdb);
    platform_remove_file(path);
    return nullptr;
  }

  unsigned char h[XDB_HEADER_SIZE] = {};
  std::memcpy(h, "XDB", 3);
  h[3] = XDB_VERSION;
  put_u32(h + 4, xdb->base);
  put_u32(h + 8, static_cast<uint32_t>(xdb->prime));
  put_u32(h + 12, xdb->size);
  put_u32(h + 16, XDB_FLOAT_314);
  xdb_write_at(xdb, 0, h, XDB_HEADER_SIZE);
  return xdb;
}

}  // namespace

xdb_handle* xdb_create_file(const char* path, int base, int prime) {
  return xdb_create(path, base, prime, false);
}

void xdb_close_file(xdb_handle* xdb) {
  if (xdb == nullptr) return;
  if (xdb->fd >= 0) {
    if (xdb->mode == 'w') {
      unsigned char b[4];
      put_u32(b, xdb->size);
      if (xdb->image != nullptr) {
        if (!xdb->image_failed) {
          std::memcpy(xdb->image + 12, b, 4);
          platform_write_at(xdb->fd, xdb->image, xdb->image_extent, 0);
        }
      } else {
        xdb_write_at(xdb, 12, b, 4);
      }
      xdb_lock(xdb->fd, 8);
    }
    platform_close(xdb->fd);
  }
  std::free(xdb->image);
  std::free(xdb->cache);
  std::free(xdb);
}

namespace {

// Reads n value bytes at offset, the first cap of them into out and the
// rest only to see that they can be read: whether all n bytes were read.
bool xdb_read_value(const xdb_handle* xdb, uint32_t offset, uint32_t n,
                    char* out, uint32_t cap) {
  const uint32_t first = n < cap ? n : cap;
  if (xdb_read_at(xdb, offset, out, first) != first) return false;
  char rest[256];
  for (uint32_t done = first; done < n;) {
    uint32_t take = n - done < sizeof rest ? n - done : sizeof rest;
    if (xdb_read_at(xdb, static_cast<uint64_t>(offset) + done, rest, take) !=
        take) {
      return false;
    }
    done += take;
  }
  return true;
}

// The lookup behind xdb_lookup and xdb_lookup_into: 0 when the key has no
// value (or it cannot be read), else the value's length. A value of at
// most cap bytes (cap >= 12) goes to out; a longer one is left in the file
// at *offset for the caller to read.
uint32_t xdb_find(xdb_handle* xdb, const char* key, int key_len, char* out,
                  uint32_t cap, uint32_t* offset) {
  xdb_memo_line* memo = nullptr;
  uint32_t short_before = 0;
  if (xdb->cache != nullptr && key_len <= XDB_MEMO_KEY) {
    short_before = xdb->cache->short_reads;
    memo = xdb_memo_line_of(xdb->cache, key, key_len);
    uint32_t n;
    if (xdb_memo_find(memo, key, key_len, out, &n)) return n;
  }
  xdb_position pos;
  xdb_locate(xdb, key, key_len, &pos);
  // Only an answer read whole is remembered: a read that came back short
  // (a file cut while open, a read error) may find more the next time.
  if (memo != nullptr && xdb->cache->short_reads != short_before) {
    memo = nullptr;
  }
  const uint32_t n = pos.value_length;
  if (n == 0 || n >= INT32_MAX) {
    if (memo != nullptr && n == 0 && pos.node_length == 0) {
      xdb_memo_put(memo, key, key_len, nullptr, 0);
    }
    return 0;
  }
  if (n > cap) {
    *offset = pos.value_offset;
    return n;
  }
  // The node was checked to lie inside the file, so a short read is a read
  // error, and the key counts as absent.
  if (xdb_read_at(xdb, pos.value_offset, out, n) != n) return 0;
  if (memo != nullptr && n <= XDB_MEMO_VALUE &&
      xdb->cache->short_reads == short_before) {
    xdb_memo_put(memo, key, key_len, out, n);
  }
  return n;
}

bool xdb_key_usable(const xdb_handle* xdb, const char* key, int key_len) {
  return xdb != nullptr && xdb->fd >= 0 && key != nullptr && key_len > 0 &&
         key_len <= XDB_MAX_KEY;
}

}  // namespace

char* xdb_lookup(xdb_handle* xdb, const char* key, int key_len,
                 int* value_len) {
  if (!xdb_key_usable(xdb, key, key_len)) return nullptr;
  char small[XDB_MEMO_VALUE];
  uint32_t offset = 0;
  const uint32_t n = xdb_find(xdb, key, key_len, small, sizeof small, &offset);
  if (n == 0) return nullptr;
  char* value = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (value == nullptr) return nullptr;
  if (n <= sizeof small) {
    std::memcpy(value, small, n);
  } else if (xdb_read_at(xdb, offset, value, n) != n) {
    std::free(value);
    return nullptr;
  }
  value[n] = '\0';
  if (value_len != nullptr) *value_len = static_cast<int>(n);
  return value;
}

int xdb_lookup_into(xdb_handle* xdb, const char* key, int key_len, char* out,
                    int cap) {
  if (!xdb_key_usable(xdb, key, key_len) || out == nullptr ||
      cap < XDB_MEMO_VALUE) {
    return 0;
  }
  uint32_t offset = 0;
  const uint32_t n = xdb_find(xdb, key, key_len, out,
                              static_cast<uint32_t>(cap), &offset);
  if (n > static_cast<uint32_t>(cap) &&
      !xdb_read_value(xdb, offset, n, out, static_cast<uint32_t>(cap))) {
    return 0;
  }
  return static_cast<int>(n);
}

void xdb_prefetch(const xdb_handle* xdb, const char* key, int key_len) {
  if (xdb == nullptr || xdb->cache == nullptr || key == nullptr ||
      key_len <= 0 || key_len > XDB_MEMO_KEY) {
    return;
  }
  prefetch_line(xdb_memo_line_of(xdb->cache, key, key_len));
}

void xdb_store(xdb_handle* xdb, const char* value, int value_len,
               const char* key, int key_len) {
  if (xdb == nullptr || xdb->fd < 0 || xdb->mode != 'w' || key == nullptr ||
      key_len <= 0 || key_len > XDB_MAX_KEY || value_len < 0 ||
      (value == nullptr && value_len > 0)) {
    return;
  }
  xdb_position pos;
  xdb_locate(xdb, key, key_len, &pos);
  // The reference that will change must lie inside the file; only a damaged
  // header (a prime too large for the file) puts it elsewhere.
  if (pos.slot + XDB_REF_SIZE > xdb->size) return;
  uint32_t n = static_cast<uint32_t>(value_len);
  uint32_t old_len = pos.value_length;

  if (old_len > 0 && old_len >= n) {
    // Reused in place; a shorter value shortens the node through the length
    // half of the reference, and the surplus bytes stay behind unreferenced.
    if (n > 0) xdb_write_at(xdb, pos.value_offset, value, n);
    if (old_len > n) {
      unsigned char b[4];
      put_u32(b, pos.node_length - old_len + n);
      xdb_write_at(xdb, pos.slot + 4, b, 4);
    }
    return;
  }
  if (n == 0) return;

  uint32_t head_len = XDB_NODE_HEAD + static_cast<uint32_t>(key_len);
  uint64_t node_len = static_cast<uint64_t>(head_len) + n;
  if (xdb->size + node_len > XDB_MAX_SIZE) return;
  unsigned char head[XDB_NODE_HEAD + XDB_MAX_KEY] = {};
  if (pos.node_length != 0) {
    // The new node takes over the old one's subtrees.
    xdb_read_at(xdb, pos.node_offset, head, head_len);
  } else {
    head[16] = static_cast<unsigned char>(key_len);
    std::memcpy(head + XDB_NODE_HEAD, key, static_cast<size_t>(key_len));
  }
  uint32_t offset = xdb->size;
  xdb_write_at(xdb, offset, head, head_len);
  xdb_write_at(xdb, static_cast<uint64_t>(offset) + head_len, value, n);
  xdb->size += static_cast<uint32_t>(node_len);
  unsigned char ref[XDB_REF_SIZE];
  put_u32(ref, offset);
  put_u32(ref + 4, static_cast<uint32_t>(node_len));
  xdb_write_at(xdb, pos.slot, ref, XDB_REF_SIZE);
}

hash_tree* xdb_load_into_tree(xdb_handle* xdb, hash_tree* tree) {
  if (xdb == nullptr || xdb->fd < 0) return nullptr;
  bool fresh = tree == nullptr;
  if (fresh) {
    // The new tree gets one bucket per file bucket; a bucket table that
    // does not fit in the file is a damaged header, and no reason to
    // allocate gigabytes of buckets.
    if (xdb->prime > 1 &&
        xdb_bucket_slot(static_cast<uint32_t>(xdb->prime)) > xdb->size) {
      return nullptr;
    }
    tree = hash_tree_create(static_cast<int>(xdb->base), xdb->prime);
    if (tree == nullptr) return nullptr;
  }
  if (xdb_load_nodes(xdb, tree) == load_end::no_memory) {
    if (fresh) hash_tree_destroy(tree);
    return nullptr;
  }
  // A damaged file yields what could be loaded before the damage.
  return tree;
}

void hash_tree_save_xdb(const hash_tree* tree, const char* path) {
  if (tree == nullptr || path == nullptr) return;
  xdb_handle* xdb = xdb_create(path, static_cast<int>(hash_tree_base(tree)),
                               hash_tree_prime(tree), true);
  if (xdb == nullptr) return;
  save_context ctx = {xdb};
  bool complete = hash_tree_walk(tree, save_node, &ctx);
  complete = complete && !xdb->image_failed;
  xdb_close_file(xdb);
  // A walk cut short by memory exhaustion would leave a file that opens but
  // lacks entries; without it the next load starts from scratch instead.
  if (!complete) platform_remove_file(path);
}

void xdb_print_version(const xdb_handle* xdb, std::FILE* out) {
  if (xdb == nullptr || out == nullptr) return;
  std::fprintf(out, "%s/%d.%d (base=%d, prime=%d)\n", "XDB",
               xdb->version >> 5, xdb->version & 0x1F,
               static_cast<int32_t>(xdb->base), static_cast<int>(xdb->prime));
}

uint32_t xdb_base(const xdb_handle* xdb) {
  return xdb == nullptr ? 0 : xdb->base;
}

int xdb_prime(const xdb_handle* xdb) {
  return xdb == nullptr ? 0 : xdb->prime;
}

uint32_t xdb_logical_size(const xdb_handle* xdb) {
  return xdb == nullptr ? 0 : xdb->size;
}

int xdb_lock(int fd, int op) {
  // Whatever this descriptor held on the byte goes first.
  platform_lock_first_byte(fd, PLATFORM_UNLOCK, false);
  if (op == 8 || op == 8 + 4) return 0;
  bool wait = (op & 4) == 0;
  switch (op & ~4) {
    case 1:
      return platform_lock_first_byte(fd, PLATFORM_LOCK_SHARED, wait) ? 0 : -1;
    case 2:
      return platform_lock_first_byte(fd, PLATFORM_LOCK_EXCLUSIVE, wait) ? 0
                                                                          : -1;
    default:
      return -1;
  }
}

}  // namespace tavu
