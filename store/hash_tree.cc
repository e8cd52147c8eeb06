// SPDX-License-Identifier: MIT
// store/hash_tree.cc: hash buckets of unbalanced binary search trees, all
// allocated from the tree's own pool.
#include "store/hash_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/key_hash.h"
#include "base/mem_pool.h"
#include "base/platform.h"
#include "store/frozen_index.h"

namespace tavu {

namespace {

constexpr int HASH_TREE_DEFAULT_BASE = 999983;
constexpr int HASH_TREE_DEFAULT_PRIME = 31;

struct tree_node {
  char* key;  // pool copy of the key bytes plus a zero
  void* value;
  int value_len;
  // The key's length, kept so that comparisons and walks never depend on
  // the terminating zero.
  int key_len;
  tree_node* left;
  tree_node* right;
  // The node made before this one: the nodes in the order they were made,
  // which is also their order in the pool's blocks.
  tree_node* made_before;
};

// Key order: unsigned bytes, the first difference deciding; a proper prefix
// orders before the longer key.
int key_compare(const char* a, int a_len, const char* b, int b_len) {
  int n = a_len < b_len ? a_len : b_len;
  int c = std::memcmp(a, b, static_cast<size_t>(n));
  if (c != 0) return c;
  return a_len < b_len ? -1 : (a_len > b_len ? 1 : 0);
}

bool node_less(const tree_node* a, const tree_node* b) {
  return key_compare(a->key, a->key_len, b->key, b->key_len) < 0;
}

// A stack of node pointers for the walk: starts in place and moves to the
// heap only when a bucket's tree is deeper than that.
class node_stack {
 public:
  node_stack() = default;
  node_stack(const node_stack&) = delete;
  node_stack& operator=(const node_stack&) = delete;
  ~node_stack() {
    if (data_ != local_) std::free(data_);
  }

  bool empty() const { return size_ == 0; }
  tree_node* pop() { return data_[--size_]; }
  bool push(tree_node* n) {
    if (size_ == capacity_ && !grow()) return false;
    data_[size_++] = n;
    return true;
  }

 private:
  bool grow() {
    size_t cap = capacity_ * 2;
    tree_node** p =
        static_cast<tree_node**>(std::malloc(cap * sizeof(tree_node*)));
    if (p == nullptr) return false;
    std::memcpy(p, data_, size_ * sizeof(tree_node*));
    if (data_ != local_) std::free(data_);
    data_ = p;
    capacity_ = cap;
    return true;
  }

  static constexpr size_t kLocal = 128;
  tree_node* local_[kLocal];
  tree_node** data_ = local_;
  size_t size_ = 0;
  size_t capacity_ = kLocal;
};

// Links sorted[lo..hi] into a tree whose root is the middle element, and
// returns that root. The depth of recursion is log2 of the count.
tree_node* build_balanced(tree_node** sorted, int lo, int hi) {
  if (hi < lo) return nullptr;
  int mid = lo + (hi - lo) / 2;
  tree_node* root = sorted[mid];
  root->left = build_balanced(sorted, lo, mid - 1);
  root->right = build_balanced(sorted, mid + 1, hi);
  return root;
}

// A growing heap array of node pointers.
struct node_list {
  tree_node** at = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  bool push(tree_node* n) {
    if (size == capacity) {
      size_t cap = capacity == 0 ? 64 : capacity * 2;
      tree_node** p =
          static_cast<tree_node**>(std::realloc(at, cap * sizeof(*at)));
      if (p == nullptr) return false;
      at = p;
      capacity = cap;
    }
    at[size++] = n;
    return true;
  }
};

// Appends every node of the tree under root to list; false when the heap
// is exhausted. The list doubles as the work list: the children of the
// element at i are appended behind it, so no stack is needed however deep
// the tree.
bool collect_into(tree_node* root, node_list* list) {
  size_t i = list->size;
  if (!list->push(root)) return false;
  for (; i < list->size; ++i) {
    tree_node* children[2] = {list->at[i]->left, list->at[i]->right};
    for (tree_node* c : children) {
      if (c != nullptr && !list->push(c)) return false;
    }
  }
  return true;
}

}  // namespace

struct hash_tree {
  mem_pool* pool;
  uint32_t base;
  int prime;
  int bucket_count;  // max(prime, 1): a prime of 1 or less is one bucket
  tree_node** buckets;
  tree_node* last_made;  // head of the made_before chain
  size_t node_count;
  frozen_index* index;  // null until hash_tree_freeze
  // A tree over an image (hash_tree_over_image) has no nodes: its index
  // and these lie in memory it releases with release(release_ctx).
  const uint32_t* image_order;  // per node in walk order: slot, key offset
  const char* image_far;        // the keys, each with a zero, then values
  void (*release)(void* ctx);
  void* release_ctx;
};

namespace {

// Takes the hole where the search for a key that is not there ends, and
// returns its slot with the tag set; null when the search would run past
// the overflow positions.
index_slot* index_take_hole(frozen_index* index, const char* key,
                            int key_len) {
  const uint64_t h = key_hash(key, key_len);
  const uint32_t end = index->slot_count + kIndexOverflow;
  uint32_t i = index_start_of(h, index->slot_count);
  while (index->marks[i] != 0) {
    if (++i == end) return nullptr;
  }
  index->marks[i] = index_mark_of(h);
  index_slot* s = &index->slots[i];
  s->tag = index_tag_of(h);
  return s;
}

void index_destroy(frozen_index* index) {
  if (index == nullptr) return;
  platform_free_table(index->block);
  std::free(index);
}

// The slot that holds, or would hold, the node of the key.
tree_node** find_slot(const hash_tree* tree, const char* key, int key_len) {
  uint32_t b = dict_key_hash(key, key_len, tree->base, tree->prime);
  tree_node** slot = &tree->buckets[b];
  while (*slot != nullptr) {
    int c = key_compare(key, key_len, (*slot)->key, (*slot)->key_len);
    if (c == 0) break;
    slot = c < 0 ? &(*slot)->left : &(*slot)->right;
  }
  return slot;
}

}  // namespace

uint32_t dict_key_hash(const char* key, int len, uint32_t base, int prime) {
  if (prime <= 1) return 0;
  uint32_t h = base;
  const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
  // The low 31 bits of h * 33 ^ b depend only on the low 31 bits of h, so
  // masking once after the last byte gives what masking after every byte
  // does.
  for (int i = len - 1; i >= 0; --i) h = (h * 33u) ^ k[i];
  if (len > 0) h &= 0x7FFFFFFFu;
  return h % static_cast<uint32_t>(prime);
}

hash_tree* hash_tree_create(int base, int prime) {
  if (base == 0) base = HASH_TREE_DEFAULT_BASE;
  if (prime == 0) prime = HASH_TREE_DEFAULT_PRIME;
  int bucket_count = prime < 1 ? 1 : prime;
  // The bucket array's size is a 32-bit pool request.
  if (static_cast<size_t>(bucket_count) > INT32_MAX / sizeof(tree_node*)) {
    return nullptr;
  }
  mem_pool* pool = mem_pool_create();
  if (pool == nullptr) return nullptr;
  hash_tree* tree = static_cast<hash_tree*>(
      mem_pool_alloc_aligned(pool, static_cast<int>(sizeof(hash_tree))));
  int array_size = static_cast<int>(bucket_count * sizeof(tree_node*));
  tree_node** buckets =
      static_cast<tree_node**>(mem_pool_alloc_aligned(pool, array_size));
  if (tree == nullptr || buckets == nullptr) {
    mem_pool_destroy(pool);
    return nullptr;
  }
  std::memset(buckets, 0, static_cast<size_t>(array_size));
  tree->pool = pool;
  tree->base = static_cast<uint32_t>(base);
  tree->prime = prime;
  tree->bucket_count = bucket_count;
  tree->buckets = buckets;
  tree->last_made = nullptr;
  tree->image_order = nullptr;
  tree->image_far = nullptr;
  tree->release = nullptr;
  tree->release_ctx = nullptr;
  tree->node_count = 0;
  tree->index = nullptr;
  return tree;
}

mem_pool* hash_tree_pool(hash_tree* tree) {
  return tree == nullptr ? nullptr : tree->pool;
}

uint32_t hash_tree_base(const hash_tree* tree) {
  return tree == nullptr ? 0 : tree->base;
}

int hash_tree_prime(const hash_tree* tree) {
  return tree == nullptr ? 0 : tree->prime;
}

bool hash_tree_put(hash_tree* tree, void* value, int value_len, const char* key,
                   int key_len) {
  if (tree == nullptr || key == nullptr || key_len <= 0) return true;
  if (tree->index != nullptr) return false;
  tree_node** slot = find_slot(tree, key, key_len);
  if (*slot != nullptr) {
    // A null value is stored too: the node stays and reads as absent.
    (*slot)->value = value;
    (*slot)->value_len = value_len;
    return true;
  }
  if (value == nullptr) return true;
  tree_node* node = static_cast<tree_node*>(
      mem_pool_alloc_aligned(tree->pool, static_cast<int>(sizeof(tree_node))));
  if (node == nullptr) return false;
  node->key = mem_pool_dup_bytes(tree->pool, key, key_len);
  if (node->key == nullptr) return false;
  node->key_len = key_len;
  node->value = value;
  node->value_len = value_len;
  node->left = nullptr;
  node->right = nullptr;
  node->made_before = tree->last_made;
  tree->last_made = node;
  ++tree->node_count;
  *slot = node;
  return true;
}

namespace {

// A get from the buckets, for trees not frozen.
[[gnu::noinline]] const void* bucket_get(const hash_tree* tree,
                                         const char* key, int key_len,
                                         int* value_len) {
  tree_node* node = *find_slot(tree, key, key_len);
  if (node == nullptr) return nullptr;
  if (value_len != nullptr) *value_len = node->value_len;
  return node->value;
}

}  // namespace

const void* hash_tree_get_hashed(const hash_tree* tree, const char* key,
                                 int key_len, uint64_t hash, int* value_len) {
  if (tree == nullptr || key == nullptr || key_len <= 0) return nullptr;
  if (tree->index == nullptr) return bucket_get(tree, key, key_len, value_len);
  const index_slot* s = index_find(tree->index, key, key_len, hash);
  if (s == nullptr) return nullptr;
  return index_slot_value(s, value_len);
}

const void* hash_tree_get(const hash_tree* tree, const char* key, int key_len,
                          int* value_len) {
  if (tree == nullptr || key == nullptr || key_len <= 0) return nullptr;
  return hash_tree_get_hashed(tree, key, key_len, key_hash(key, key_len),
                              value_len);
}

void* hash_tree_get(hash_tree* tree, const char* key, int key_len,
                    int* value_len) {
  if (tree == nullptr || key == nullptr || key_len <= 0) return nullptr;
  if (tree->index == nullptr) {
    tree_node* node = *find_slot(tree, key, key_len);
    if (node == nullptr) return nullptr;
    if (value_len != nullptr) *value_len = node->value_len;
    return node->value;
  }
  const index_slot* s =
      index_find(tree->index, key, key_len, key_hash(key, key_len));
  if (s == nullptr) return nullptr;
  // The owner of the tree reaches its own slot for writing.
  index_slot* own = &tree->index->slots[s - tree->index->slots];
  if (own->value_len != kIndexElsewhere) {
    if (value_len != nullptr) *value_len = own->value_len;
    return own->value;
  }
  const far_bytes f = far_of(own->value);
  if (value_len != nullptr) *value_len = f.len;
  return f.at;
}

void hash_tree_prefetch(const hash_tree* tree, const char* key, int key_len) {
  if (tree == nullptr || tree->index == nullptr || key == nullptr ||
      key_len <= 0) {
    return;
  }
  index_prefetch(tree->index, key_hash(key, key_len));
}

void hash_tree_prefetch_hashed(const hash_tree* tree, uint64_t hash) {
  if (tree == nullptr || tree->index == nullptr) return;
  index_prefetch(tree->index, hash);
}

const frozen_index* hash_tree_index(const hash_tree* tree) {
  return tree != nullptr ? tree->index : nullptr;
}

bool index_far_key_is(const index_slot* s, const char* key, uint32_t len) {
  const far_bytes f = far_of(s->key);
  return static_cast<uint32_t>(f.len) == len &&
         std::memcmp(f.at, key, len) == 0;
}

void hash_tree_rebalance(hash_tree* tree) {
  if (tree == nullptr || tree->index != nullptr) return;
  for (int b = 0; b < tree->bucket_count; ++b) {
    tree_node* root = tree->buckets[b];
    if (root == nullptr) continue;
    node_list all;
    // Without memory for the array the bucket keeps its shape: still a
    // correct search tree, only deeper.
    if (collect_into(root, &all) && all.size > 2) {
      std::sort(all.at, all.at + all.size, node_less);
      tree->buckets[b] =
          build_balanced(all.at, 0, static_cast<int>(all.size) - 1);
    }
    std::free(all.at);
  }
}

namespace {

// A node in its new bucket, with the rank of its making (0 first).
struct rehash_item {
  tree_node* node;
  uint32_t bucket;
  uint32_t rank;
};

bool rehash_item_less(const rehash_item& a, const rehash_item& b) {
  if (a.bucket != b.bucket) return a.bucket < b.bucket;
  return node_less(a.node, b.node);
}

// Links items[lo..hi] (one bucket, sorted) as a tree with the middle at its
// root, as build_balanced does.
tree_node* link_balanced(rehash_item* items, size_t lo, size_t hi) {
  const size_t mid = lo + (hi - lo) / 2;
  tree_node* root = items[mid].node;
  root->left = mid > lo ? link_balanced(items, lo, mid - 1) : nullptr;
  root->right = mid < hi ? link_balanced(items, mid + 1, hi) : nullptr;
  return root;
}

}  // namespace

bool hash_tree_rehash(hash_tree* tree, int base, int prime) {
  if (tree == nullptr || tree->index != nullptr) return false;
  if (base == 0) base = HASH_TREE_DEFAULT_BASE;
  if (prime == 0) prime = HASH_TREE_DEFAULT_PRIME;
  const int bucket_count = prime < 1 ? 1 : prime;
  if (static_cast<size_t>(bucket_count) > INT32_MAX / sizeof(tree_node*)) {
    return false;
  }
  const int array_size = static_cast<int>(bucket_count * sizeof(tree_node*));
  // From the pool: the old array stays there until the tree goes.
  tree_node** buckets =
      static_cast<tree_node**>(mem_pool_alloc_aligned(tree->pool, array_size));
  const size_t n = tree->node_count;
  rehash_item* items = static_cast<rehash_item*>(
      std::malloc((n == 0 ? 1 : n) * sizeof(rehash_item)));
  if (buckets == nullptr || items == nullptr) {
    std::free(items);
    return false;
  }
  std::memset(buckets, 0, static_cast<size_t>(array_size));
  // The chain runs from the last node made to the first.
  size_t i = n;
  for (tree_node* node = tree->last_made; node != nullptr && i > 0;
       node = node->made_before) {
    --i;
    items[i] = {node,
                dict_key_hash(node->key, node->key_len,
                              static_cast<uint32_t>(base), prime),
                static_cast<uint32_t>(i)};
  }
  std::sort(items + i, items + n, rehash_item_less);
  for (size_t lo = i; lo < n;) {
    size_t hi = lo;
    while (hi + 1 < n && items[hi + 1].bucket == items[lo].bucket) ++hi;
    tree_node* root;
    if (hi == lo + 1 && items[hi].rank < items[lo].rank) {
      // Two keys: the one made first is the root, as putting them gives.
      root = items[hi].node;
      root->left = items[lo].node;
      root->right = nullptr;
      items[lo].node->left = items[lo].node->right = nullptr;
    } else {
      root = link_balanced(items, lo, hi);
    }
    buckets[items[lo].bucket] = root;
    lo = hi + 1;
  }
  std::free(items);
  tree->base = static_cast<uint32_t>(base);
  tree->prime = prime;
  tree->bucket_count = bucket_count;
  tree->buckets = buckets;
  return true;
}

bool hash_tree_freeze(hash_tree* tree) {
  if (tree == nullptr) return false;
  if (tree->index != nullptr) return true;
  const size_t node_count = tree->node_count;
  // At most half full (most searches end in the slot they start at or the
  // next), and never full: a search always ends at a hole.
  const size_t slot_count = node_count * 2 + 1;
  if (slot_count > UINT32_MAX / 2) return false;
  frozen_index* index =
      static_cast<frozen_index*>(std::malloc(sizeof(frozen_index)));
  // The marks first (with the overflow and the padding holes), rounded up
  // to a cache line, then the slots (with the overflow).
  const size_t positions = slot_count + kIndexOverflow;
  const size_t marks_size = (positions + kIndexMarkPad + 63) & ~size_t{63};
  void* block =
      platform_alloc_table(marks_size + positions * sizeof(index_slot));
  if (index == nullptr || block == nullptr) {
    std::free(index);
    platform_free_table(block);
    return false;
  }
  index->block = block;
  index->marks = static_cast<unsigned char*>(block);
  index->slots =
      reinterpret_cast<index_slot*>(static_cast<char*>(block) + marks_size);
  index->slot_count = static_cast<uint32_t>(slot_count);
  // Each node's slot, in chain order, for the second pass.
  index_slot** placed = static_cast<index_slot**>(
      std::malloc((node_count > 0 ? node_count : 1) * sizeof(index_slot*)));
  if (placed == nullptr) {
    index_destroy(index);
    return false;
  }
  // First every key goes in, the nodes left as they are: along the chain
  // the nodes, keys and values lie in the pool nearly in address order, so
  // the reads stream and only the slots are scattered.
  size_t k = 0;
  for (tree_node* n = tree->last_made; n != nullptr; n = n->made_before) {
    // Keys are unique: each goes into the hole its search ends at.
    index_slot* s = index_take_hole(index, n->key, n->key_len);
    if (s == nullptr) {
      // A run of full slots too long for the overflow (it takes a hash
      // that fails badly): no index, and the tree is as it was.
      std::free(placed);
      index_destroy(index);
      return false;
    }
    placed[k++] = s;
    if (n->key_len <= kIndexInlineKey) {
      s->key_len = static_cast<unsigned char>(n->key_len);
      std::memcpy(s->key, n->key, static_cast<size_t>(n->key_len));
    } else {
      s->key_len = kIndexElsewhere;
      far_put(s->key, n->key, n->key_len);
    }
    if (n->value != nullptr && n->value_len > 0 &&
        n->value_len <= kIndexInlineValue) {
      s->value_len = static_cast<unsigned char>(n->value_len);
      std::memcpy(s->value, n->value, static_cast<size_t>(n->value_len));
    } else {
      s->value_len = kIndexElsewhere;
      far_put(s->value, n->value, n->value_len);
    }
  }
  // Then the nodes of moved values point at the copies.
  k = 0;
  for (tree_node* n = tree->last_made; n != nullptr; n = n->made_before) {
    index_slot* s = placed[k++];
    if (s->value_len != kIndexElsewhere) n->value = s->value;
  }
  std::free(placed);
  tree->index = index;
  return true;
}

void hash_tree_destroy(hash_tree* tree) {
  if (tree == nullptr) return;
  if (tree->release != nullptr) {
    // The index's marks and slots are the image's, not a block of ours.
    std::free(tree->index);
    tree->release(tree->release_ctx);
  } else {
    index_destroy(tree->index);
  }
  mem_pool_destroy(tree->pool);  // the tree record lives in its own pool
}

namespace {

constexpr uint64_t kImageAlign = 64;

uint64_t align_up(uint64_t n, uint64_t to) { return (n + to - 1) & ~(to - 1); }

// The bytes of an image's far area a walk needs: each key with its zero,
// and each value not in place, 8-byte aligned.
struct far_sizer {
  const frozen_index* index;
  uint64_t keys;
  uint64_t values;
  bool ok;
};

const index_slot* slot_of(const frozen_index* index, const char* key,
                          int key_len) {
  return index_find(index, key, key_len, key_hash(key, key_len));
}

void size_far(void* ctx, const char* key, int key_len, void* value,
              int value_len) {
  far_sizer* z = static_cast<far_sizer*>(ctx);
  const index_slot* s = slot_of(z->index, key, key_len);
  if (s == nullptr) {
    z->ok = false;
    return;
  }
  z->keys += static_cast<uint64_t>(key_len) + 1;
  if (s->value_len == kIndexElsewhere) {
    // A null value has no bytes to point at from the image.
    if (value == nullptr || value_len <= 0) z->ok = false;
    z->values = align_up(z->values + static_cast<uint64_t>(value_len), 8);
  }
}

struct far_filler {
  const frozen_index* index;
  unsigned char* out;  // the image
  const tree_image_layout* layout;
  uint64_t next_key;    // from the far area's start
  uint64_t next_value;  // from the far area's start
  uint64_t node;
};

void fill_far(void* ctx, const char* key, int key_len, void* value,
              int value_len) {
  far_filler* f = static_cast<far_filler*>(ctx);
  const index_slot* s = slot_of(f->index, key, key_len);
  const uint32_t at = static_cast<uint32_t>(s - f->index->slots);
  index_slot* copy = reinterpret_cast<index_slot*>(
      f->out + f->layout->slots_offset) + at;
  unsigned char* far = f->out + f->layout->far_offset;
  std::memcpy(far + f->next_key, key, static_cast<size_t>(key_len));
  far[f->next_key + static_cast<uint64_t>(key_len)] = 0;
  if (s->key_len == kIndexElsewhere) {
    far_put(copy->key, far + f->next_key, key_len);
  }
  uint32_t entry[2] = {at, static_cast<uint32_t>(f->next_key)};
  std::memcpy(f->out + f->layout->order_offset + f->node * 8, entry, 8);
  ++f->node;
  f->next_key += static_cast<uint64_t>(key_len) + 1;
  if (s->value_len == kIndexElsewhere) {
    std::memcpy(far + f->next_value, value, static_cast<size_t>(value_len));
    far_put(copy->value, far + f->next_value, value_len);
    f->next_value =
        align_up(f->next_value + static_cast<uint64_t>(value_len), 8);
  }
}

uint64_t index_marks_size(uint32_t slot_count) {
  const uint64_t positions = uint64_t{slot_count} + kIndexOverflow;
  return align_up(positions + kIndexMarkPad, 64);
}

uint64_t index_slots_size(uint32_t slot_count) {
  return (uint64_t{slot_count} + kIndexOverflow) * sizeof(index_slot);
}

}  // namespace

bool hash_tree_image_layout(const hash_tree* tree, uint64_t start,
                            tree_image_layout* out) {
  if (tree == nullptr || tree->index == nullptr || out == nullptr ||
      tree->release != nullptr) {
    return false;
  }
  far_sizer z = {tree->index, 0, 0, true};
  if (!hash_tree_walk(tree, &size_far, &z) || !z.ok) return false;
  out->slot_count = tree->index->slot_count;
  out->base = tree->base;
  out->prime = tree->prime;
  out->node_count = tree->node_count;
  out->marks_offset = align_up(start, kImageAlign);
  out->slots_offset = align_up(
      out->marks_offset + index_marks_size(out->slot_count), kImageAlign);
  out->far_offset = align_up(
      out->slots_offset + index_slots_size(out->slot_count), kImageAlign);
  out->far_size = align_up(z.keys, 8) + z.values;
  out->order_offset = align_up(out->far_offset + out->far_size, kImageAlign);
  out->total_size = out->order_offset + out->node_count * 8;
  return true;
}

bool hash_tree_image_write(const hash_tree* tree,
                           const tree_image_layout& layout,
                           unsigned char* out) {
  tree_image_layout again;
  if (!hash_tree_image_layout(tree, 0, &again) ||
      again.slot_count != layout.slot_count ||
      again.node_count != layout.node_count) {
    return false;
  }
  const frozen_index* index = tree->index;
  std::memcpy(out + layout.marks_offset, index->marks,
              static_cast<size_t>(index_marks_size(index->slot_count)));
  std::memcpy(out + layout.slots_offset, index->slots,
              static_cast<size_t>(index_slots_size(index->slot_count)));
  // Keys first, values after them, as size_far counted them.
  uint64_t keys = 0;
  for (tree_node* n = tree->last_made; n != nullptr; n = n->made_before) {
    keys += static_cast<uint64_t>(n->key_len) + 1;
  }
  far_filler f = {index, out, &layout, 0, align_up(keys, 8), 0};
  return hash_tree_walk(tree, &fill_far, &f) && f.node == layout.node_count;
}

hash_tree* hash_tree_over_image(const unsigned char* image,
                                const tree_image_layout& layout,
                                void (*release)(void* ctx),
                                void* release_ctx) {
  if (image == nullptr || release == nullptr ||
      layout.slot_count != layout.node_count * 2 + 1 ||
      layout.marks_offset + index_marks_size(layout.slot_count) >
          layout.slots_offset ||
      layout.slots_offset + index_slots_size(layout.slot_count) >
          layout.far_offset ||
      layout.far_offset + layout.far_size > layout.order_offset ||
      layout.order_offset + layout.node_count * 8 > layout.total_size ||
      layout.slots_offset % alignof(index_slot) != 0 ||
      layout.order_offset % 4 != 0) {
    return nullptr;
  }
  hash_tree* tree = hash_tree_create(static_cast<int>(layout.base), 1);
  frozen_index* index =
      static_cast<frozen_index*>(std::malloc(sizeof(frozen_index)));
  if (tree == nullptr || index == nullptr) {
    hash_tree_destroy(tree);
    std::free(index);
    return nullptr;
  }
  index->block = nullptr;
  index->marks = const_cast<unsigned char*>(image + layout.marks_offset);
  index->slots = reinterpret_cast<index_slot*>(
      const_cast<unsigned char*>(image + layout.slots_offset));
  index->slot_count = layout.slot_count;
  tree->base = layout.base;
  tree->prime = layout.prime;
  tree->bucket_count = 0;  // no buckets: walks follow the image's order
  tree->node_count = static_cast<size_t>(layout.node_count);
  tree->index = index;
  tree->image_order =
      reinterpret_cast<const uint32_t*>(image + layout.order_offset);
  tree->image_far = reinterpret_cast<const char*>(image + layout.far_offset);
  tree->release = release;
  tree->release_ctx = release_ctx;
  return tree;
}

bool hash_tree_walk(const hash_tree* tree, hash_tree_visitor visit, void* ctx) {
  if (tree == nullptr || visit == nullptr) return true;
  if (tree->image_order != nullptr) {
    for (size_t k = 0; k < tree->node_count; ++k) {
      const index_slot* s = &tree->index->slots[tree->image_order[2 * k]];
      const char* key = tree->image_far + tree->image_order[2 * k + 1];
      int value_len = 0;
      const void* value = index_slot_value(s, &value_len);
      const int key_len = s->key_len != kIndexElsewhere
                              ? s->key_len
                              : far_of(s->key).len;
      // The image is read-only: visitors of a frozen tree only read.
      visit(ctx, key, key_len, const_cast<void*>(value), value_len);
    }
    return true;
  }
  node_stack stack;
  for (int b = 0; b < tree->bucket_count; ++b) {
    if (tree->buckets[b] == nullptr) continue;
    if (!stack.push(tree->buckets[b])) return false;
    while (!stack.empty()) {
      tree_node* n = stack.pop();
      visit(ctx, n->key, n->key_len, n->value, n->value_len);
      // Right pushed first so that the whole left subtree comes out before.
      if (n->right != nullptr && !stack.push(n->right)) return false;
      if (n->left != nullptr && !stack.push(n->left)) return false;
    }
  }
  return true;
}

}  // namespace tavu
