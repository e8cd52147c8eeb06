/* SPDX-License-Identifier: MIT */
// store/hash_tree.h: map from byte strings to values, hash buckets of binary
// search trees, allocated from the tree's own mem_pool.
#ifndef TAVU_STORE_HASH_TREE_H_
#define TAVU_STORE_HASH_TREE_H_

#include <cstdint>

namespace tavu {

struct mem_pool;
struct hash_tree;
struct frozen_index;

// The bucket of a key of len bytes: 0 when prime <= 1; otherwise h = base,
// then for each byte from the last to the first h = (h * 33) ^ byte, masked
// to 31 bits, and the bucket is h % prime. Shared with the XDB format.
uint32_t dict_key_hash(const char* key, int len, uint32_t base, int prime);

// A new empty tree; base 0 means 999983, prime 0 means 31 buckets. Null
// when the heap is exhausted. Release it with hash_tree_destroy.
hash_tree* hash_tree_create(int base, int prime);

// The pool that owns the tree; values that must live as long as the tree
// are allocated from it.
mem_pool* hash_tree_pool(hash_tree* tree);
uint32_t hash_tree_base(const hash_tree* tree);
int hash_tree_prime(const hash_tree* tree);

// Stores value (not copied) under the key. A found key gets the new value
// and length, even a null value; an absent key with a null value stores
// nothing. A null tree or key, or len 0, does nothing. Returns false only
// when a new node could not be allocated.
bool hash_tree_put(hash_tree* tree, void* value, int value_len, const char* key,
                   int key_len);

// The value stored under the key, or null. When found and value_len is not
// null, the stored length is written there. A frozen tree answers from its
// index, with the same results. Gets never write to the tree, so a tree
// nobody changes may be searched by several threads at once; through a
// const tree the value comes back read-only.
const void* hash_tree_get(const hash_tree* tree, const char* key, int key_len,
                          int* value_len);
void* hash_tree_get(hash_tree* tree, const char* key, int key_len,
                    int* value_len);

// As the const hash_tree_get, for a caller that computed
// hash = key_hash(key, key_len) (base/key_hash.h) once for the key's
// prefetch and get (and those of other layers).
const void* hash_tree_get_hashed(const hash_tree* tree, const char* key,
                                 int key_len, uint64_t hash, int* value_len);

// Starts loading, without waiting for it, what a get of the key on a
// frozen tree will read first, so that gets the caller knows it will make
// overlap their waits for memory. Changes nothing; does nothing on a tree
// that is not frozen.
void hash_tree_prefetch(const hash_tree* tree, const char* key, int key_len);
// As hash_tree_prefetch, with hash = key_hash(key, key_len).
void hash_tree_prefetch_hashed(const hash_tree* tree, uint64_t hash);

// The index of a frozen tree (store/frozen_index.h), for lookups made
// inline; null for a tree that is not frozen.
const frozen_index* hash_tree_index(const hash_tree* tree);

// Rebuilds every bucket of three nodes or more as a balanced tree.
void hash_tree_rebalance(hash_tree* tree);

// Moves every node of the tree into a new table of prime buckets hashed
// with base (0 and 0: the defaults of hash_tree_create), without copying
// a key or a value: the tree becomes what putting its keys, in the order
// they were made, into a new tree of that base and prime and then
// rebalancing it would give (a bucket of two keeps the key made first at
// its root). So a tree can be filled with many buckets, where finding each
// key is quick, and end with the few its file wants. False, and the tree
// unchanged, when the heap is exhausted or the tree is frozen.
[[nodiscard]] bool hash_tree_rehash(hash_tree* tree, int base, int prime);

// Freezes a tree that is complete: builds a flat lookup index beside the
// buckets, where most gets cost one cache line instead of a walk through
// scattered nodes. Values of at most 12 bytes move into the index and
// their nodes point at the moved copies, so gets and walks still see one
// value (a caller must not hold value pointers from before). A frozen tree
// takes no more puts (they change nothing and return false) and cannot
// be rebalanced. False, and the tree unchanged, when the heap is exhausted;
// true for a tree already frozen.
bool hash_tree_freeze(hash_tree* tree);

// Where the parts of a frozen tree's image lie, in bytes from the image's
// start: the index's marks and slots as the tree has them (each slot's far
// key or value pointing into the far area), the far area (every key with
// a zero after it, in walk order, then the values not in place), and the
// walk order (per node two 32-bit numbers: its slot and its key's offset
// in the far area). store/dict_image.h puts a header before them.
struct tree_image_layout {
  uint32_t slot_count;
  uint32_t base;
  int32_t prime;
  uint64_t node_count;
  uint64_t marks_offset;
  uint64_t slots_offset;
  uint64_t far_offset;
  uint64_t far_size;
  uint64_t order_offset;
  uint64_t total_size;  // the whole image, header included
};

// The layout of an image of the frozen tree whose parts begin at start or
// after; false for a tree not frozen, one over an image, or one with a
// null value kept outside its index (nothing to point at).
bool hash_tree_image_layout(const hash_tree* tree, uint64_t start,
                            tree_image_layout* out);

// Writes the parts of the tree's image into out (layout.total_size bytes,
// zero-filled), as hash_tree_image_layout laid them out; false when the
// layout is not the tree's.
bool hash_tree_image_write(const hash_tree* tree,
                           const tree_image_layout& layout,
                           unsigned char* out);

// A frozen tree whose index is the one in the image at image (laid out as
// layout tells, which is checked to be consistent), answering gets and
// walks as the tree the image was written from did, in the same order,
// without copying it. The image must stay as it is while the tree lives;
// hash_tree_destroy calls release(release_ctx) to let it go. Null when the
// layout does not hold together or the heap is exhausted (release is not
// called then).
hash_tree* hash_tree_over_image(const unsigned char* image,
                                const tree_image_layout& layout,
                                void (*release)(void* ctx), void* release_ctx);

// Releases the tree and everything allocated from its pool. Null is fine.
void hash_tree_destroy(hash_tree* tree);

// Visits every node: buckets 0 to prime - 1, each bucket's tree in
// pre-order (node, left subtree, right subtree). key is the pool's
// zero-terminated copy; key_len its length. Nodes whose value was replaced
// by null are visited too. Uses no recursion; its stack moves to the heap
// only for deep trees, and false comes back when that heap memory is
// missing and the walk stopped early (true otherwise, also for a null tree).
using hash_tree_visitor = void (*)(void* ctx, const char* key, int key_len,
                                   void* value, int value_len);
bool hash_tree_walk(const hash_tree* tree, hash_tree_visitor visit, void* ctx);

}  // namespace tavu

#endif  // TAVU_STORE_HASH_TREE_H_
