/* SPDX-License-Identifier: MIT */
// dict/dict_stack.h: a handle's dictionaries, a stack of shared layers.
#ifndef TAVU_DICT_DICT_STACK_H_
#define TAVU_DICT_DICT_STACK_H_

#include <atomic>
#include <cstdint>
#include <cstring>

#include "store/frozen_index.h"
#include "store/word_entry.h"

namespace tavu {

struct char_width_table;
struct hash_tree;
struct status;
struct xdb_handle;
struct dict_layer_ops;

// The kinds of store a layer holds, each an entry of the table of what a
// layer does with its store (kLayerOps in dict/dict_stack.cc): STORE_XDB a
// file searched in place, STORE_TREE a frozen tree in memory (a file loaded
// whole, a word list parsed, a mapped image), STORE_USER a handle's words
// changed at run time (dict/user_words.h), a tree that its handle alone
// changes while no fork shares it.
enum { STORE_XDB, STORE_TREE, STORE_USER, STORE_KINDS };

// Fields in this order. A layer's count is the number of handles whose
// chain contains it; it is atomic, so that handles sharing layers may take
// and drop references from different threads. Everything else of a layer
// is fixed once it is made: lookups only read it (a file layer's page
// cache and memo take care of their own threads).
struct dict_layer {
  void* store;  // xdb_handle* for STORE_XDB, hash_tree* for the others
  int kind;     // STORE_*
  std::atomic<int32_t> ref_count;
  dict_layer* next;           // the layer below, null at the bottom
  const dict_layer_ops* ops;  // what the layer does: its kind's entry
};

// Opens the dictionary at path (a text list with DICT_TEXT, else XDB) and
// returns a new top whose next is top; top itself when it cannot be opened,
// with the reason in *st (when st is not null).
dict_layer* dict_stack_add(dict_layer* top, const char* path, int flags,
                           const char_width_table* widths,
                           status* st = nullptr);

// Whether the dictionary file at path (a text list with DICT_TEXT, else
// XDB) reads as words of the widths' charset, judged on a sample of at most
// 256 keys (a few node reads of an XDB, the first lines of a list): false,
// with TAVU_STATUS_WRONG_CHARSET in *st, when a quarter or more of the
// sampled keys that are not ASCII are not valid in it (another charset, or
// no word list at all); true otherwise, with TAVU_STATUS_NO_WORDS in *st
// for a list without a word. dict_stack_add refuses what this refuses.
bool dict_file_fits_charset(const char* path, int flags,
                            const char_width_table* widths, status* st);

// Whether the layer holds a handle's words changed at run time (a
// STORE_USER layer): false for null.
bool dict_layer_holds_run_time_words(const dict_layer* layer);

// The tree in memory that the layer searches (a frozen tree, or a handle's
// words changed at run time), for walks over all its words; null for a
// file searched in place, and for null.
const hash_tree* dict_layer_tree(const dict_layer* layer);

// One more reference on every layer of the chain; returns top.
dict_layer* dict_stack_retain(dict_layer* top);

// One reference less on every layer; layers at zero are closed and freed.
void dict_stack_release(dict_layer* top);

// The merged entry for len bytes at s, or null (also when the heap has no
// room for a copy). The caller learns whose it is from *copy (copy must
// not be null): the entry itself when it is a heap copy that the caller
// frees (std::free(*copy)): a file's entry, and a tree's entry to which the
// merge added ENTRY_HAS_LONGER; null when it is a tree's entry in place,
// which belongs to its layer and is only read (and for no entry). Lookups
// write nothing into the layers.
const word_entry* dict_stack_lookup(dict_layer* top, const char* s, int len,
                                    word_entry** copy);

// As dict_stack_lookup, with the merged entry copied to *out instead of
// handed out: true when there is one, false (out untouched) when not.
// Nothing is allocated, and nothing of *out is to be freed; its flags are
// the merged ones, the other bits as the layer holds them.
bool dict_stack_find(dict_layer* top, const char* s, int len, word_entry* out);

// As dict_stack_find, for a caller that computed hash = key_hash(s, len)
// (base/key_hash.h) once for the lookup and its dict_stack_prefetch_hashed.
bool dict_stack_find_hashed(dict_layer* top, const char* s, int len,
                            uint64_t hash, word_entry* out);

// The entry one layer by itself holds for len bytes at s, copied to *out
// as the stack reads it (a short stored value padded with zeros): true
// when there is one, false (out untouched) when not.
bool dict_layer_find(const dict_layer* layer, const char* s, int len,
                     word_entry* out);

// Starts loading what a lookup of len bytes at s will read, where layers
// can do that without waiting; a lookup made soon after then waits less.
// Changes nothing.
void dict_stack_prefetch(const dict_layer* top, const char* s, int len);

// As dict_stack_prefetch, with hash = key_hash(s, len) for len bytes.
void dict_stack_prefetch_hashed(const dict_layer* top, int len, uint64_t hash);

// The index of the tree of a stack that is one frozen tree (a dictionary
// in memory), for lookups made inline with dict_index_find; null for any
// other stack.
const frozen_index* dict_stack_single_index(const dict_layer* top);

// What dict_stack_find gives for len bytes at s (hash being their
// key_hash) in the stack whose single index this is: 1 with *out set, 0
// when the stack has no entry, -1 when the entry is not a 12-byte one in
// place (dict_stack_find then answers). Writes nothing into the
// dictionary.
[[gnu::always_inline]] inline int dict_index_find(const frozen_index* index,
                                                  const char* s, int len,
                                                  uint64_t hash,
                                                  word_entry* out) {
  const index_slot* slot = index_find(index, s, len, hash);
  if (slot == nullptr) return 0;
  if (slot->value_len != WORD_ENTRY_SIZE) return -1;
  std::memcpy(out, slot->value, WORD_ENTRY_SIZE);
  return 1;
}

// A new layer over the XDB file at path (loaded into memory with
// DICT_IN_MEMORY), or null. The path is used exactly as given.
dict_layer* xdb_dict_open(const char* path, int flags);

// A new layer (count 1, no next) over an open file, which it takes over:
// with DICT_IN_MEMORY the file is loaded into a tree and closed, unless the
// load fails, when the layer keeps the file. Null (and the file closed)
// when the layer cannot be allocated; null for a null file.
dict_layer* dict_layer_from_xdb(xdb_handle* xdb, int flags);

// A new user layer (count 1, no next) over a tree of 12-byte entries that
// stays open for changes (dict/user_words.cc makes and changes it); null
// when the layer cannot be allocated (the tree stays the caller's).
dict_layer* dict_layer_for_user(hash_tree* tree);

// A new layer (count 1, no next) over a tree whose values are 12-byte
// stored entries; it takes the tree over and destroys it if the layer
// cannot be allocated. Null for a null tree.
dict_layer* dict_layer_from_tree(hash_tree* tree);

// A new layer (count 1, no next) holding the text list at path as
// text_dict_load (store/text_dict.h) imports it: over its cache (loaded
// with DICT_IN_MEMORY) or over the parsed tree. Null when the list cannot
// be read or the heap is exhausted.
dict_layer* dict_layer_from_text(const char* path, int flags,
                                 const char_width_table* widths);

// As dict_layer_from_text, calling after_parse(ctx) (when not null) as
// text_dict_load does: a window for tests onto an import in progress.
dict_layer* dict_layer_from_text_observed(const char* path, int flags,
                                          const char_width_table* widths,
                                          void (*after_parse)(void* ctx),
                                          void* ctx);

}  // namespace tavu

#endif  // TAVU_DICT_DICT_STACK_H_
