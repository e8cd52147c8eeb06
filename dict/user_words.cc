// SPDX-License-Identifier: MIT
// dict/user_words.cc: the user layer, changed in place while it is the
// handle's alone, copied first when a fork shares it.
#include "dict/user_words.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/char_width.h"
#include "base/mem_pool.h"
#include "dict/dict_stack.h"
#include "store/hash_tree.h"
#include "store/xdb.h"

namespace tavu {

namespace {

// Buckets of a user layer's tree: room for some thousands of words before
// its trees grow deep.
constexpr int USER_BUCKETS = 1021;

word_entry* entry_of(hash_tree* tree, const char* key, int len) {
  int value_len = 0;
  void* v = hash_tree_get(tree, key, len, &value_len);
  return value_len == WORD_ENTRY_SIZE ? static_cast<word_entry*>(v) : nullptr;
}

// The tree's entry for the key, made zero-filled when absent; null when
// memory ran out.
word_entry* entry_for(hash_tree* tree, const char* key, int len) {
  word_entry* e = entry_of(tree, key, len);
  if (e != nullptr) return e;
  e = static_cast<word_entry*>(
      mem_pool_alloc(hash_tree_pool(tree), WORD_ENTRY_SIZE));
  if (e == nullptr) return nullptr;
  std::memset(e, 0, sizeof *e);
  if (!hash_tree_put(tree, e, WORD_ENTRY_SIZE, key, len)) return nullptr;
  return e;
}

struct copy_ctx {
  hash_tree* into;
  bool failed;
};

void copy_entry(void* ctx, const char* key, int key_len, void* value,
                int value_len) {
  copy_ctx* c = static_cast<copy_ctx*>(ctx);
  if (c->failed || value_len != WORD_ENTRY_SIZE) return;
  word_entry* e = entry_for(c->into, key, key_len);
  if (e == nullptr) {
    c->failed = true;
    return;
  }
  std::memcpy(e, value, WORD_ENTRY_SIZE);
}

dict_layer* new_user_layer(const hash_tree* from) {
  hash_tree* tree = hash_tree_create(0, USER_BUCKETS);
  if (tree == nullptr) return nullptr;
  if (from != nullptr) {
    copy_ctx c{tree, false};
    if (!hash_tree_walk(from, &copy_entry, &c) || c.failed) {
      hash_tree_destroy(tree);
      return nullptr;
    }
  }
  dict_layer* layer = dict_layer_for_user(tree);
  if (layer == nullptr) hash_tree_destroy(tree);
  return layer;
}

// The user layer at the top of *top that this handle alone holds: the
// one there, a private copy of it when forks share it, or a new one on top
// of a stack whose top is another kind. Null when memory ran out.
hash_tree* own_user_tree(dict_layer** top) {
  dict_layer* old = *top;
  if (dict_layer_holds_run_time_words(old)) {
    if (old->ref_count.load(std::memory_order_acquire) == 1) {
      return static_cast<hash_tree*>(old->store);
    }
    dict_layer* copy = new_user_layer(static_cast<hash_tree*>(old->store));
    if (copy == nullptr) return nullptr;
    // The copy takes over this handle's references to the layers below;
    // the old layer keeps the forks' (more than one reference is left on
    // it, so it is never freed here).
    copy->next = old->next;
    old->ref_count.fetch_sub(1, std::memory_order_acq_rel);
    *top = copy;
    return static_cast<hash_tree*>(copy->store);
  }
  dict_layer* layer = new_user_layer(nullptr);
  if (layer == nullptr) return nullptr;
  layer->next = old;
  *top = layer;
  return static_cast<hash_tree*>(layer->store);
}

int char_width(const char_width_table* widths, unsigned char first) {
  const int w = widths->width[first];
  return w > 0 ? w : 1;
}

bool usable(const char* word, int len) {
  return word != nullptr && len > 0 && len <= XDB_MAX_KEY;
}

}  // namespace

bool user_words_add(dict_layer** top, const char* word, int len, float tf,
                    float idf, const char attr[3],
                    const char_width_table* widths) {
  if (!usable(word, len)) return false;
  hash_tree* tree = own_user_tree(top);
  if (tree == nullptr) return false;
  // The prefixes first, so that a failure leaves no word without them.
  const unsigned char* w = reinterpret_cast<const unsigned char*>(word);
  int p = char_width(widths, w[0]);
  while (p < len) {
    p += char_width(widths, w[p]);
    if (p >= len) break;
    word_entry* prefix = entry_for(tree, word, p);
    if (prefix == nullptr) return false;
    prefix->flags |= ENTRY_HAS_LONGER;
  }
  word_entry* e = entry_for(tree, word, len);
  if (e == nullptr) return false;
  e->tf = tf;
  e->idf = idf;
  std::memcpy(e->attr, attr, 3);
  e->attr[2] = '\0';
  e->flags =
      static_cast<unsigned char>((e->flags & ENTRY_HAS_LONGER) | ENTRY_IS_WORD);
  return true;
}

bool user_words_delete(dict_layer** top, const char* word, int len) {
  if (!usable(word, len)) return false;
  hash_tree* tree = own_user_tree(top);
  if (tree == nullptr) return false;
  word_entry* e = entry_for(tree, word, len);
  if (e == nullptr) return false;
  e->tf = 0;
  e->idf = 0;
  std::memset(e->attr, 0, sizeof e->attr);
  e->flags = static_cast<unsigned char>((e->flags & ENTRY_HAS_LONGER) |
                                        ENTRY_USER_DELETED);
  return true;
}

}  // namespace tavu
