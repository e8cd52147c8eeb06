// dict/dict_stack.h: a handle's dictionaries, a stack of shared layers.
#ifndef TAVU_DICT_DICT_STACK_H_
#define TAVU_DICT_DICT_STACK_H_

#include <cstdint>

namespace tavu {

struct char_width_table;
struct word_entry;

enum { STORE_XDB = 1, STORE_TREE = 2 };

// Fields in this order. A layer's count is the number of handles whose
// chain contains it.
struct dict_layer {
  void* store;  // xdb_handle* for STORE_XDB, hash_tree* for STORE_TREE
  int kind;
  int32_t ref_count;
  dict_layer* next;  // the layer below, null at the bottom
};

// Opens the dictionary at path (a text list with DICT_TEXT, else XDB) and
// returns a new top whose next is top; top itself when it cannot be opened.
dict_layer* dict_stack_add(dict_layer* top, const char* path, int flags,
                           const char_width_table* widths);

// One more reference on every layer of the chain; returns top.
dict_layer* dict_stack_retain(dict_layer* top);

// One reference less on every layer; layers at zero are closed and freed.
void dict_stack_release(dict_layer* top);

// The merged entry for len bytes at s, or null. An entry with
// ENTRY_OWNED_COPY is the caller's (std::free); any other belongs to its
// layer.
word_entry* dict_stack_lookup(dict_layer* top, const char* s, int len);

// A new layer over the XDB file at path (loaded into memory with
// DICT_IN_MEMORY), or null.
dict_layer* xdb_dict_open(const char* path, int flags);

}  // namespace tavu

#endif  // TAVU_DICT_DICT_STACK_H_
