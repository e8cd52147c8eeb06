// dict/dict_stack.cc: a handle's dictionaries as a chain of shared layers,
// asked from the top down, with their flags merged.
#include "dict/dict_stack.h"

#include <cstdlib>
#include <cstring>

#include "dict/hash_tree.h"
#include "dict/text_dict.h"
#include "dict/word_entry.h"
#include "dict/xdb.h"
#include "tavu.h"

namespace tavu {

namespace {

dict_layer* layer_new(void* store, int kind) {
  dict_layer* layer =
      static_cast<dict_layer*>(std::calloc(1, sizeof(dict_layer)));
  if (layer == nullptr) return nullptr;
  layer->store = store;
  layer->kind = kind;
  layer->ref_count = 1;
  layer->next = nullptr;
  return layer;
}

void layer_free(dict_layer* layer) {
  if (layer->kind == STORE_TREE) {
    hash_tree_destroy(static_cast<hash_tree*>(layer->store));
  } else if (layer->kind == STORE_XDB) {
    xdb_close_file(static_cast<xdb_handle*>(layer->store));
  }
  std::free(layer);
}

// The entry of up to 12 stored bytes, missing bytes reading as zero, put
// in *e and marked as a lookup's copy.
void decode_copy(const char* bytes, int len, word_entry* e) {
  unsigned char stored[WORD_ENTRY_SIZE] = {};
  if (len > WORD_ENTRY_SIZE) len = WORD_ENTRY_SIZE;
  if (len > 0) std::memcpy(stored, bytes, static_cast<size_t>(len));
  *e = word_entry_decode(stored);
  e->flags |= ENTRY_OWNED_COPY;
}

// A tree's entry in place, or null when the tree has none or its value is
// too short to be an entry (only a foreign file loaded whole has one; its
// bytes are then at *value, *value_len of them).
word_entry* tree_entry(hash_tree* tree, const char* s, int len, void** value,
                       int* value_len) {
  *value_len = 0;
  *value = hash_tree_get(tree, s, len, value_len);
  if (*value == nullptr || *value_len < WORD_ENTRY_SIZE) return nullptr;
  word_entry* e = static_cast<word_entry*>(*value);
  // The entry stays the layer's: it must never pass for a copy the caller
  // frees, whatever bits a loaded file carried. Written only when the bit
  // is there, so that lookups leave the dictionary's memory unwritten
  // (clean cache lines, nothing written back, nothing shared between
  // threads that search one layer).
  if (e->flags & ENTRY_OWNED_COPY) {
    e->flags &= static_cast<unsigned char>(~ENTRY_OWNED_COPY);
  }
  return e;
}

// The layer's entry for len bytes at s: the entry in place in a tree, a
// copy decoded into *copy (marked ENTRY_OWNED_COPY) when the layer has no
// entry in place to hand out, or null.
[[gnu::always_inline]] inline word_entry* layer_find(const dict_layer* layer,
                                                     const char* s, int len,
                                                     word_entry* copy) {
  if (layer->kind == STORE_TREE) {
    void* value;
    int value_len;
    word_entry* e = tree_entry(static_cast<hash_tree*>(layer->store), s, len,
                               &value, &value_len);
    if (e != nullptr || value == nullptr || value_len <= 0) return e;
    decode_copy(static_cast<const char*>(value), value_len, copy);
    return copy;
  }
  if (layer->kind == STORE_XDB) {
    char stored[WORD_ENTRY_SIZE];
    const int n = xdb_lookup_into(static_cast<xdb_handle*>(layer->store), s,
                                  len, stored, WORD_ENTRY_SIZE);
    if (n <= 0) return nullptr;
    decode_copy(stored, n, copy);
    return copy;
  }
  return nullptr;
}

// As layer_find, with a copy on the heap, the caller's to free.
word_entry* layer_lookup(const dict_layer* layer, const char* s, int len) {
  word_entry copy;
  word_entry* e = layer_find(layer, s, len, &copy);
  if (e != &copy) return e;
  word_entry* owned = static_cast<word_entry*>(std::malloc(sizeof(word_entry)));
  if (owned != nullptr) *owned = copy;
  return owned;
}

void release_if_owned(word_entry* e) {
  if (e->flags & ENTRY_OWNED_COPY) std::free(e);
}

// The layers' entries merged from the top down: the first entry found,
// given ENTRY_HAS_LONGER when it is a word and a lower layer knows longer
// words, or a lower layer's word taking its place when the first was only
// the beginning of longer words. find(layer, result) is the layer's entry
// (result being the entry kept so far), drop(e) lets go of one not kept.
template <typename Find, typename Drop>
word_entry* merge_layers(dict_layer* top, Find find, Drop drop) {
  word_entry* result = nullptr;
  for (dict_layer* l = top; l != nullptr; l = l->next) {
    word_entry* e = find(l, result);
    if (e == nullptr) continue;
    if (result == nullptr) {
      if ((e->flags & ENTRY_IS_WORD) && (e->flags & ENTRY_HAS_LONGER)) {
        return e;
      }
      result = e;
      continue;
    }
    if ((result->flags & ENTRY_IS_WORD) && (e->flags & ENTRY_HAS_LONGER)) {
      result->flags |= ENTRY_HAS_LONGER;
      drop(e);
      return result;
    }
    if ((result->flags & ENTRY_HAS_LONGER) && (e->flags & ENTRY_IS_WORD)) {
      e->flags |= ENTRY_HAS_LONGER;
      drop(result);
      return e;
    }
    drop(e);
  }
  return result;
}

}  // namespace

dict_layer* dict_layer_from_xdb(xdb_handle* xdb, int flags) {
  if (xdb == nullptr) return nullptr;
  dict_layer* layer = layer_new(xdb, STORE_XDB);
  if (layer == nullptr) {
    xdb_close_file(xdb);
    return nullptr;
  }
  if (flags & DICT_IN_MEMORY) {
    hash_tree* tree = xdb_load_into_tree(xdb, nullptr);
    // Without a tree (no memory, or a damaged header) the layer keeps
    // searching the file.
    if (tree != nullptr) {
      // The tree is complete: freezing it gives lookups its index
      // (without the memory for one, the buckets answer).
      hash_tree_freeze(tree);
      xdb_close_file(xdb);
      layer->store = tree;
      layer->kind = STORE_TREE;
    }
  }
  return layer;
}

dict_layer* dict_layer_from_tree(hash_tree* tree) {
  if (tree == nullptr) return nullptr;
  dict_layer* layer = layer_new(tree, STORE_TREE);
  if (layer == nullptr) {
    hash_tree_destroy(tree);
    return nullptr;
  }
  hash_tree_freeze(tree);
  return layer;
}

dict_layer* xdb_dict_open(const char* path, int flags) {
  return dict_layer_from_xdb(xdb_open_file(path, 'r'), flags);
}

dict_layer* dict_stack_add(dict_layer* top, const char* path, int flags,
                           const char_width_table* widths) {
  dict_layer* layer = (flags & DICT_TEXT)
                          ? text_dict_import(path, flags, widths)
                          : xdb_dict_open(path, flags);
  if (layer == nullptr) return top;
  // The new layer takes over the caller's reference to the chain below.
  layer->next = top;
  return layer;
}

dict_layer* dict_stack_retain(dict_layer* top) {
  for (dict_layer* l = top; l != nullptr; l = l->next) ++l->ref_count;
  return top;
}

void dict_stack_release(dict_layer* top) {
  dict_layer* l = top;
  while (l != nullptr) {
    dict_layer* next = l->next;  // read before the layer may be freed
    if (--l->ref_count == 0) layer_free(l);
    l = next;
  }
}

void dict_stack_prefetch(const dict_layer* top, const char* s, int len) {
  for (const dict_layer* l = top; l != nullptr; l = l->next) {
    if (l->kind == STORE_TREE) {
      hash_tree_prefetch(static_cast<const hash_tree*>(l->store), s, len);
    } else if (l->kind == STORE_XDB) {
      xdb_prefetch(static_cast<const xdb_handle*>(l->store), s, len);
    }
  }
}

bool dict_layer_find(const dict_layer* layer, const char* s, int len,
                     word_entry* out) {
  if (layer == nullptr || s == nullptr || len <= 0 || out == nullptr) {
    return false;
  }
  word_entry copy;
  const word_entry* e = layer_find(layer, s, len, &copy);
  if (e == nullptr) return false;
  *out = *e;
  out->flags &= static_cast<unsigned char>(~ENTRY_OWNED_COPY);
  return true;
}

const frozen_index* dict_stack_single_index(const dict_layer* top) {
  if (top == nullptr || top->next != nullptr || top->kind != STORE_TREE) {
    return nullptr;
  }
  return hash_tree_index(static_cast<const hash_tree*>(top->store));
}

word_entry* dict_stack_lookup(dict_layer* top, const char* s, int len) {
  if (s == nullptr || len <= 0) return nullptr;
  return merge_layers(
      top,
      [s, len](const dict_layer* l, const word_entry*) {
        return layer_lookup(l, s, len);
      },
      release_if_owned);
}

bool dict_stack_find(dict_layer* top, const char* s, int len,
                     word_entry* out) {
  if (s == nullptr || len <= 0 || out == nullptr) return false;
  if (top != nullptr && top->next == nullptr) {
    // One layer, the usual case: its entry as it is, nothing to merge.
    const word_entry* e = layer_find(top, s, len, out);
    if (e == nullptr) return false;
    if (e != out) *out = *e;
    return true;
  }
  // Two places for copies: the one kept so far and the next layer's.
  word_entry copies[2];
  const word_entry* e = merge_layers(
      top,
      [s, len, &copies](const dict_layer* l, const word_entry* kept) {
        return layer_find(l, s, len,
                          kept == &copies[0] ? &copies[1] : &copies[0]);
      },
      [](word_entry*) {});
  if (e == nullptr) return false;
  *out = *e;
  return true;
}

}  // namespace tavu
