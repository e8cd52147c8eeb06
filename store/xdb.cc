// SPDX-License-Identifier: MIT
// store/xdb.cc: the XDB dictionary file (store/xdb_format.h), searched and
// extended in place, loaded whole, or written whole from a tree through an
// image in memory. Read-only handles read through a page cache and keep a
// memo of answers.
#include "store/xdb.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/key_hash.h"
#include "base/mem_pool.h"
#include "base/platform.h"
#include "store/hash_tree.h"
#include "store/xdb_format.h"
#include "store/xdb_memo.h"
#include "store/xdb_page_cache.h"

namespace tavu {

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
  bool write_failed;      // some write to the file did not complete
  // Pages read so far and answers given, for read-only handles; null for
  // writable ones and when they could not be allocated (every read then
  // goes to the file, every lookup walks it).
  xdb_page_cache* cache;
  xdb_memo* memo;
};

namespace {

// How much of a file a read-only handle keeps in its page cache. A text's
// lookups walk the trees of every bucket, spread over the whole file, so a
// cache holding only part of it sends most walks back to the system: the
// whole of a dictionary of the usual size is kept (the default one is
// 32 MB), only the pages read costing memory, and larger files are kept up
// to this bound.
constexpr uint32_t XDB_PAGE_CACHE_LIMIT = 64u << 20;

// How many bytes from a bucket's root node a walk fetches ahead: a built
// file keeps about eight entries to a bucket (store/xdb_build.h), some 40
// bytes each, written one after the other.
constexpr uint32_t XDB_WALK_PREFETCH = 512;

// Where a key's node is, or where its reference would go.
struct xdb_position {
  uint64_t slot;  // file offset of the reference to the node
  uint32_t node_offset;
  uint32_t node_length;  // 0 when the key is absent
  uint32_t value_offset;
  uint32_t value_length;
  // Some node on the way was passed by bytes past its end: the search key
  // begins with that node's whole key and value and goes on. Those bytes
  // belong to other nodes or lie past the logical end, and can change
  // while a file is written, so a key placed this way may later be looked
  // for elsewhere.
  bool beyond_node;
  bool value_copied;  // the value is in the caller's value_out already
};

// Every read of the file goes through here. Nothing is read at or past the
// logical size and a request is cut to it; bytes not read leave dst as it
// was. Returns the number of bytes read; *cut becomes true when given and
// fewer bytes were read than the file should hold there.
// Inline: a walk reads through here once per node.
[[gnu::always_inline]] inline uint32_t xdb_read_at(const xdb_handle* xdb,
                                                   uint64_t offset, void* dst,
                                                   uint32_t n,
                                                   bool* cut = nullptr) {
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
  uint32_t got;
  if (xdb->cache != nullptr) {
    got = xdb_page_cache_read(xdb->cache, xdb->fd, xdb->size, offset, dst, n);
  } else {
    const int64_t read = platform_read_at(xdb->fd, dst, n, offset);
    got = read < 0 ? 0 : static_cast<uint32_t>(read);
  }
  if (got < n && cut != nullptr) *cut = true;
  return got;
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
  // Noted for xdb_finish_file; the close still writes the logical size,
  // which then no longer matches the real size, so the file will not open.
  if (!platform_write_at(xdb->fd, src, n, offset)) xdb->write_failed = true;
}

xdb_node_ref xdb_read_ref(const xdb_handle* xdb, uint64_t slot,
                          bool* cut = nullptr) {
  unsigned char b[XDB_REF_SIZE] = {};
  xdb_read_at(xdb, slot, b, XDB_REF_SIZE, cut);
  return xdb_ref_decode(b);
}

// The order of the k key bytes against the k bytes at node: negative,
// zero or positive as memcmp gives, with a byte-order load or two for the
// short keys almost every lookup has.
[[gnu::always_inline]] inline int key_order(const char* key,
                                            const unsigned char* node, int k) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(key);
  if (k > 16 || k < 4) return std::memcmp(a, node, static_cast<size_t>(k));
  uint64_t x, y;
  if (k >= 8) {
    // The first 8 bytes decide, else the last 8 (overlapping them): the
    // first difference then lies in the last 8.
    x = __builtin_bswap64(key_load64(a));
    y = __builtin_bswap64(key_load64(node));
    if (x == y) {
      x = __builtin_bswap64(key_load64(a + k - 8));
      y = __builtin_bswap64(key_load64(node + k - 8));
    }
  } else {
    x = static_cast<uint64_t>(__builtin_bswap32(
            static_cast<uint32_t>(key_load32(a))))
            << 32 |
        __builtin_bswap32(static_cast<uint32_t>(key_load32(a + k - 4)));
    y = static_cast<uint64_t>(__builtin_bswap32(
            static_cast<uint32_t>(key_load32(node))))
            << 32 |
        __builtin_bswap32(static_cast<uint32_t>(key_load32(node + k - 4)));
  }
  return x < y ? -1 : x > y ? 1 : 0;
}

// The reference at the root of the bucket whose slot is given: read
// where it lies in the cached page, the bucket's nodes then fetched at
// once, or from the file. *cut as for xdb_read_at.
xdb_node_ref xdb_bucket_root(const xdb_handle* xdb, uint64_t slot,
                             bool* cut) {
  xdb_page_view view;
  if (xdb->cache == nullptr || slot + XDB_REF_SIZE > xdb->size ||
      !xdb_page_cache_view(xdb->cache, xdb->fd, xdb->size, slot, XDB_REF_SIZE,
                           &view)) {
    return xdb_read_ref(xdb, slot, cut);
  }
  const xdb_node_ref ref = xdb_ref_decode(view.bytes);
  xdb_page_cache_unview(&view);
  // A file written whole holds each bucket's nodes one after the other,
  // the root first: the walk's nodes are all fetched at once.
  if (ref.length != 0) {
    xdb_page_cache_prefetch(xdb->cache, xdb->size, ref.offset,
                            XDB_WALK_PREFETCH);
  }
  return ref;
}

// The bytes of the node at ref a step of the walk compares: the child
// references, the key length byte and the head - XDB_NODE_HEAD bytes after
// it, which run into the value (and beyond) when the node's key is shorter
// than the search key; bytes past the logical end read as zero. They are
// read where they lie in the cached page when the node's span bytes lie
// inside the file and in one page (*view then holds the page; otherwise
// view->held is null), else copied into copy in one read. *cut as for
// xdb_read_at.
const unsigned char* xdb_node_bytes(const xdb_handle* xdb, xdb_node_ref ref,
                                    uint32_t head, uint32_t span,
                                    xdb_page_view* view, unsigned char* copy,
                                    bool* cut) {
  view->held = nullptr;
  if (xdb->cache != nullptr &&
      static_cast<uint64_t>(ref.offset) + span <= xdb->size &&
      xdb_page_cache_view(xdb->cache, xdb->fd, xdb->size, ref.offset, span,
                          view)) {
    return view->bytes;
  }
  std::memset(copy, 0, head);
  xdb_read_at(xdb, ref.offset, copy, head, cut);
  return copy;
}

// Finds the node of the key (k bytes, 1 to 240) by the file's key order;
// *cut as for xdb_read_at, over every read made. When value_out is given
// and the value found has at most value_cap bytes, they may be copied
// there at once (pos->value_copied then says so).
void xdb_locate(const xdb_handle* xdb, const char* key, int k,
                xdb_position* pos, bool* cut = nullptr,
                char* value_out = nullptr, uint32_t value_cap = 0) {
  std::memset(pos, 0, sizeof(*pos));
  uint64_t slot =
      xdb_bucket_slot(xdb_bucket_of(key, k, xdb->base, xdb->prime));
  xdb_node_ref ref = xdb_bucket_root(xdb, slot, cut);
  uint32_t budget = xdb_node_budget(xdb->size);
  unsigned char copy[XDB_NODE_HEAD + XDB_MAX_KEY];
  const uint32_t head = XDB_NODE_HEAD + static_cast<uint32_t>(k);
  xdb_page_view view;
  while (ref.length != 0 && budget-- > 0) {
    if (!xdb_ref_in_file(ref, xdb->size)) break;
    const uint32_t span = head > ref.length ? head : ref.length;
    const unsigned char* node =
        xdb_node_bytes(xdb, ref, head, span, &view, copy, cut);
    const unsigned m = node[16];
    if (!xdb_node_sound(ref.length, m)) {
      if (node != copy) xdb_page_cache_unview(&view);
      break;
    }
    int c = key_order(key, node + XDB_NODE_HEAD, k);
    const uint32_t inside = ref.length - XDB_NODE_HEAD;  // key and value
    if (static_cast<uint32_t>(k) > inside &&
        std::memcmp(key, node + XDB_NODE_HEAD, inside) == 0) {
      pos->beyond_node = true;
    }
    if (c == 0) c = k - static_cast<int>(m);
    if (c == 0) {
      pos->slot = slot;
      pos->node_offset = ref.offset;
      pos->node_length = ref.length;
      pos->value_offset = ref.offset + XDB_NODE_HEAD + k;
      pos->value_length = ref.length - XDB_NODE_HEAD - k;
      if (node != copy) {
        // The whole node is in the view.
        if (value_out != nullptr && pos->value_length <= value_cap) {
          std::memcpy(value_out, node + head, pos->value_length);
          pos->value_copied = true;
        }
        xdb_page_cache_unview(&view);
      }
      return;
    }
    slot = static_cast<uint64_t>(ref.offset) + (c > 0 ? XDB_REF_SIZE : 0);
    ref = xdb_ref_decode(node + (c > 0 ? XDB_REF_SIZE : 0));
    if (node != copy) xdb_page_cache_unview(&view);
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
  uint32_t budget = xdb_node_budget(xdb->size);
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
      if (!xdb_ref_in_file(ref, xdb->size)) continue;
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
      xdb_node_ref left = xdb_ref_decode(node);
      xdb_node_ref right = xdb_ref_decode(node + XDB_REF_SIZE);
      if (!stack.push(right) || !stack.push(left)) return load_end::no_memory;
    }
  }
  return load_end::done;
}

enum class store_end {
  stored,
  stored_past_node,  // stored, but placed by bytes past some node's end
  ignored,
};

store_end xdb_store_entry(xdb_handle* xdb, const char* value, int value_len,
                          const char* key, int key_len);

struct key_span {
  const char* key;
  int key_len;
};

// A whole-file write: the handle, and the keys placed by bytes past a
// node's end, to be searched for again in the finished image.
struct save_context {
  xdb_handle* xdb;
  key_span* recheck;
  size_t recheck_count;
  size_t recheck_cap;
  bool no_memory;
};

void save_node(void* ctx, const char* key, int key_len, void* value,
               int value_len) {
  if (value == nullptr || value_len <= 0) return;  // no entry to write
  save_context* c = static_cast<save_context*>(ctx);
  if (xdb_store_entry(c->xdb, static_cast<const char*>(value), value_len, key,
                      key_len) != store_end::stored_past_node ||
      c->no_memory) {
    return;
  }
  if (c->recheck_count == c->recheck_cap) {
    const size_t cap = c->recheck_cap == 0 ? 16 : c->recheck_cap * 2;
    void* grown = std::realloc(c->recheck, cap * sizeof(key_span));
    if (grown == nullptr) {
      c->no_memory = true;
      return;
    }
    c->recheck = static_cast<key_span*>(grown);
    c->recheck_cap = cap;
  }
  c->recheck[c->recheck_count++] = {key, key_len};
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
  unsigned char bytes[XDB_HEADER_SIZE];
  xdb_header h;
  bool ok = platform_file_info_fd(fd, &info) && info.is_regular &&
            info.size > 0 && info.size <= XDB_MAX_SIZE &&
            platform_read_at(fd, bytes, XDB_HEADER_SIZE, 0) ==
                XDB_HEADER_SIZE &&
            xdb_header_decode(bytes, &h) && h.size == info.size;
  if (!ok) {
    platform_close(fd);
    std::free(xdb);
    return nullptr;
  }
  xdb->size = h.size;
  xdb->version = h.version;
  xdb->base = h.base;
  xdb->prime = h.prime;
  xdb->mode = mode == 'w' ? 'w' : 'r';
  if (xdb->mode == 'w') {
    xdb_lock(fd, 2);
  } else {
    // Without them the handle still works, one read per request.
    xdb->cache = xdb_page_cache_create(xdb->size, XDB_PAGE_CACHE_LIMIT);
    xdb->memo = xdb_memo_create(xdb->size);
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

xdb_handle* xdb_create(const char* path, int base, int prime, bool buffered,
                       bool shared) {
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
  xdb->fd = shared ? platform_create_new_shared(path)
                   : platform_create_new(path);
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

  unsigned char h[XDB_HEADER_SIZE];
  xdb_header_encode({xdb->version, xdb->base, xdb->prime, xdb->size}, h);
  xdb_write_at(xdb, 0, h, XDB_HEADER_SIZE);
  return xdb;
}

}  // namespace

xdb_handle* xdb_create_file(const char* path, int base, int prime) {
  return xdb_create(path, base, prime, false, false);
}

bool xdb_finish_file(xdb_handle* xdb) {
  if (xdb == nullptr) return false;
  bool whole = true;
  if (xdb->fd >= 0) {
    if (xdb->mode == 'w') {
      unsigned char b[4];
      put_u32(b, xdb->size);
      if (xdb->image != nullptr) {
        if (!xdb->image_failed) {
          std::memcpy(xdb->image + 12, b, 4);
          if (!platform_write_at(xdb->fd, xdb->image, xdb->image_extent, 0)) {
            xdb->write_failed = true;
          }
        }
      } else {
        xdb_write_at(xdb, 12, b, 4);
      }
      whole = !xdb->image_failed && !xdb->write_failed;
      xdb_lock(xdb->fd, 8);
    }
    platform_close(xdb->fd);
  }
  std::free(xdb->image);
  xdb_page_cache_destroy(xdb->cache);
  xdb_memo_destroy(xdb->memo);
  std::free(xdb);
  return whole;
}

void xdb_close_file(xdb_handle* xdb) { (void)xdb_finish_file(xdb); }

bool xdb_file_info(const xdb_handle* xdb, platform_file_info* out) {
  return xdb != nullptr && platform_file_info_fd(xdb->fd, out);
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
uint32_t xdb_find(xdb_handle* xdb, const char* key, int key_len,
                  uint64_t hash, char* out, uint32_t cap, uint32_t* offset) {
  xdb_memo* memo = key_len <= XDB_MEMO_KEY ? xdb->memo : nullptr;
  if (memo != nullptr) {
    uint32_t n;
    if (xdb_memo_find(memo, key, key_len, hash, out, &n)) return n;
  }
  xdb_position pos;
  bool cut = false;
  xdb_locate(xdb, key, key_len, &pos, &cut, out, cap);
  // Only an answer read whole is remembered: a read that came back short
  // (a file cut while open, a read error) may find more the next time.
  if (cut) memo = nullptr;
  const uint32_t n = pos.value_length;
  if (n == 0 || n >= INT32_MAX) {
    if (memo != nullptr && n == 0 && pos.node_length == 0) {
      xdb_memo_put(memo, key, key_len, hash, nullptr, 0);
    }
    return 0;
  }
  if (n > cap) {
    *offset = pos.value_offset;
    return n;
  }
  // The node was checked to lie inside the file, so a short read is a read
  // error, and the key counts as absent.
  if (!pos.value_copied && xdb_read_at(xdb, pos.value_offset, out, n) != n) {
    return 0;
  }
  if (memo != nullptr && n <= XDB_MEMO_VALUE) {
    xdb_memo_put(memo, key, key_len, hash, out, n);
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
  const uint32_t n = xdb_find(xdb, key, key_len, key_hash(key, key_len), small,
                              sizeof small, &offset);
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

int xdb_lookup_into_hashed(xdb_handle* xdb, const char* key, int key_len,
                           uint64_t hash, char* out, int cap) {
  if (!xdb_key_usable(xdb, key, key_len) || out == nullptr ||
      cap < XDB_MEMO_VALUE) {
    return 0;
  }
  uint32_t offset = 0;
  const uint32_t n = xdb_find(xdb, key, key_len, hash, out,
                              static_cast<uint32_t>(cap), &offset);
  if (n > static_cast<uint32_t>(cap) &&
      !xdb_read_value(xdb, offset, n, out, static_cast<uint32_t>(cap))) {
    return 0;
  }
  return static_cast<int>(n);
}

int xdb_lookup_into(xdb_handle* xdb, const char* key, int key_len, char* out,
                    int cap) {
  if (key == nullptr || key_len <= 0) return 0;
  return xdb_lookup_into_hashed(xdb, key, key_len, key_hash(key, key_len),
                                out, cap);
}

void xdb_prefetch_hashed(const xdb_handle* xdb, int key_len, uint64_t hash) {
  if (xdb == nullptr || xdb->memo == nullptr || key_len <= 0 ||
      key_len > XDB_MEMO_KEY) {
    return;
  }
  xdb_memo_prefetch(xdb->memo, hash);
}

void xdb_prefetch(const xdb_handle* xdb, const char* key, int key_len) {
  if (key == nullptr || key_len <= 0) return;
  xdb_prefetch_hashed(xdb, key_len, key_hash(key, key_len));
}

void xdb_set_shared(xdb_handle* xdb, bool shared) {
  if (xdb == nullptr) return;
  xdb_page_cache_set_shared(xdb->cache, shared);
  xdb_memo_set_shared(xdb->memo, shared);
}

namespace {

store_end xdb_store_entry(xdb_handle* xdb, const char* value, int value_len,
                          const char* key, int key_len) {
  if (xdb == nullptr || xdb->fd < 0 || xdb->mode != 'w' || key == nullptr ||
      key_len <= 0 || key_len > XDB_MAX_KEY || value_len < 0 ||
      (value == nullptr && value_len > 0)) {
    return store_end::ignored;
  }
  xdb_position pos;
  xdb_locate(xdb, key, key_len, &pos);
  // The reference that will change must lie inside the file; only a damaged
  // header (a prime too large for the file) puts it elsewhere.
  if (pos.slot + XDB_REF_SIZE > xdb->size) return store_end::ignored;
  const store_end stored =
      pos.beyond_node ? store_end::stored_past_node : store_end::stored;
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
    return stored;
  }
  if (n == 0) return store_end::ignored;

  uint32_t head_len = XDB_NODE_HEAD + static_cast<uint32_t>(key_len);
  uint64_t node_len = static_cast<uint64_t>(head_len) + n;
  if (xdb->size + node_len > XDB_MAX_SIZE) return store_end::ignored;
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
  return stored;
}

}  // namespace

void xdb_store(xdb_handle* xdb, const char* value, int value_len,
               const char* key, int key_len) {
  (void)xdb_store_entry(xdb, value, value_len, key, key_len);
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

xdb_write_result hash_tree_write_xdb(const hash_tree* tree, const char* path,
                                     int sharing) {
  xdb_write_result r = {xdb_write_status::done, 0, nullptr, 0};
  if (tree == nullptr || path == nullptr) {
    r.status = xdb_write_status::cannot_create;
    return r;
  }
  errno = 0;
  xdb_handle* xdb =
      xdb_create(path, static_cast<int>(hash_tree_base(tree)),
                 hash_tree_prime(tree), true, sharing == XDB_FILE_SHARED);
  if (xdb == nullptr) {
    r.status = xdb_write_status::cannot_create;
    r.error = errno;
    return r;
  }
  save_context ctx = {xdb, nullptr, 0, 0, false};
  const bool walked = hash_tree_walk(tree, save_node, &ctx) && !ctx.no_memory;
  // A key placed by bytes past a node's end went where those bytes said
  // when it was stored; other nodes written after it may have changed them
  // (the next node's references, or zeros past the end that became a
  // node). Only a key the finished image still leads to is sound.
  const key_span* lost = nullptr;
  for (size_t i = 0; walked && lost == nullptr && i < ctx.recheck_count;
       ++i) {
    xdb_position pos;
    xdb_locate(xdb, ctx.recheck[i].key, ctx.recheck[i].key_len, &pos);
    if (pos.node_length == 0) lost = &ctx.recheck[i];
  }
  errno = 0;
  const bool finished = xdb_finish_file(xdb);
  const int error = errno;
  if (!walked) {
    r.status = xdb_write_status::no_memory;
  } else if (lost != nullptr) {
    r.status = xdb_write_status::key_unplaceable;
    r.key = lost->key;
    r.key_len = lost->key_len;
  } else if (!finished) {
    // The image could not grow, or a write failed (a full disk: ENOSPC).
    r.status = error == ENOMEM || error == 0 ? xdb_write_status::no_memory
                                             : xdb_write_status::cannot_write;
    r.error = r.status == xdb_write_status::cannot_write ? error : 0;
  }
  // A walk cut short by memory exhaustion would leave a file that opens but
  // lacks entries, a lost key one that reads back differently from the
  // tree, a write that failed (a full disk) one that does not open and is
  // rewritten by every later import; none is left behind.
  std::free(ctx.recheck);
  if (r.status != xdb_write_status::done) platform_remove_file(path);
  return r;
}

void hash_tree_save_xdb(const hash_tree* tree, const char* path) {
  (void)hash_tree_write_xdb(tree, path, XDB_FILE_PRIVATE);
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
