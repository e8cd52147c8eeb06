// dict/hash_tree.cc: hash buckets of unbalanced binary search trees, all
// allocated from the tree's own pool.
#include "dict/hash_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dict/mem_pool.h"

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

// Every node of the tree under root, into a heap array (*count of them);
// null when the heap is exhausted. The array doubles as the work list:
// the children of the element at i are appended behind it, so no stack is
// needed however deep the tree.
tree_node** collect_nodes(tree_node* root, int* count) {
  size_t cap = 64, n = 0;
  tree_node** all = static_cast<tree_node**>(std::malloc(cap * sizeof(*all)));
  if (all == nullptr) return nullptr;
  all[n++] = root;
  for (size_t i = 0; i < n; ++i) {
    tree_node* children[2] = {all[i]->left, all[i]->right};
    for (tree_node* c : children) {
      if (c == nullptr) continue;
      if (n == cap) {
        tree_node** p =
            static_cast<tree_node**>(std::realloc(all, cap * 2 * sizeof(*all)));
        if (p == nullptr) {
          std::free(all);
          return nullptr;
        }
        all = p;
        cap *= 2;
      }
      all[n++] = c;
    }
  }
  *count = static_cast<int>(n);
  return all;
}

}  // namespace

struct hash_tree {
  mem_pool* pool;
  uint32_t base;
  int prime;
  int bucket_count;  // max(prime, 1): a prime of 1 or less is one bucket
  tree_node** buckets;
};

namespace {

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
  for (int i = len - 1; i >= 0; --i) {
    h = (h * 33u) ^ k[i];
    h &= 0x7FFFFFFFu;
  }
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
  *slot = node;
  return true;
}

void* hash_tree_get(const hash_tree* tree, const char* key, int key_len,
                    int* value_len) {
  if (tree == nullptr || key == nullptr || key_len <= 0) return nullptr;
  tree_node* node = *find_slot(tree, key, key_len);
  if (node == nullptr) return nullptr;
  if (value_len != nullptr) *value_len = node->value_len;
  return node->value;
}

void hash_tree_rebalance(hash_tree* tree) {
  if (tree == nullptr) return;
  for (int b = 0; b < tree->bucket_count; ++b) {
    tree_node* root = tree->buckets[b];
    if (root == nullptr) continue;
    int count = 0;
    tree_node** all = collect_nodes(root, &count);
    // Without memory for the array the bucket keeps its shape: still a
    // correct search tree, only deeper.
    if (all == nullptr) continue;
    if (count > 2) {
      std::sort(all, all + count, node_less);
      tree->buckets[b] = build_balanced(all, 0, count - 1);
    }
    std::free(all);
  }
}

void hash_tree_destroy(hash_tree* tree) {
  if (tree == nullptr) return;
  mem_pool_destroy(tree->pool);  // the tree record lives in its own pool
}

bool hash_tree_walk(const hash_tree* tree, hash_tree_visitor visit, void* ctx) {
  if (tree == nullptr || visit == nullptr) return true;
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
