// SPDX-License-Identifier: MIT
// dict/dict_stack.cc: a handle's dictionaries as a chain of shared layers,
// asked from the top down, with their flags merged.
#include "dict/dict_stack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/char_width.h"
#include "base/key_hash.h"
#include "base/platform.h"
#include "base/status.h"
#include "store/cache_sweep.h"
#include "store/dict_image.h"
#include "store/file_identity.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "store/xdb_format.h"
#include "tavu.h"
#include "tavu_ext.h"

namespace tavu {

namespace {

// The entry of up to 12 stored bytes, missing bytes reading as zero, put
// in *e.
void decode_copy(const char* bytes, int len, word_entry* e) {
  unsigned char stored[WORD_ENTRY_SIZE] = {};
  if (len > WORD_ENTRY_SIZE) len = WORD_ENTRY_SIZE;
  if (len > 0) std::memcpy(stored, bytes, static_cast<size_t>(len));
  *e = word_entry_decode(stored);
}

}  // namespace

// What a layer does with its store, one entry of kLayerOps per kind of
// store (STORE_*): adding a kind of dictionary is one entry and its
// functions, and nothing in the stack asks which kind a layer is.
struct dict_layer_ops {
  int kind;  // the STORE_* kind of the entry, its place in kLayerOps
  // Closes the store and frees everything of it.
  void (*close)(void* store);
  // The stored value for len bytes at s (hash: their key_hash, computed
  // once for every layer and for the prefetch before), its length in
  // *value_len: bytes in place, which belong to the store and are only
  // read, or the first of them (at most WORD_ENTRY_SIZE) copied into buf;
  // null when there is none. Writes nothing into the store that another
  // lookup could see (a file's page cache and memo keep their own lines).
  const void* (*get)(void* store, const char* s, int len, uint64_t hash,
                     int* value_len, char* buf);
  // Starts loading what get will read, where that can be done without
  // waiting.
  void (*prefetch)(const void* store, int len, uint64_t hash);
  // Called when a second holder may search the store from another thread
  // (null: nothing to do).
  void (*share)(void* store);
  // The frozen index lookups may search inline in place of find, when the
  // store is a stack by itself (null: none).
  const frozen_index* (*index)(const void* store);
  // The store as a tree in memory, for walks over all its words (null: it
  // is not one).
  const hash_tree* (*tree)(const void* store);
  // The words changed at run time (dict/user_words.h): the store is changed
  // in place, and its ENTRY_USER_DELETED markers hide the words of the
  // layers below.
  bool run_time_words;
};

namespace {

void tree_layer_close(void* store) {
  hash_tree_destroy(static_cast<hash_tree*>(store));
}

const void* tree_layer_get(void* store, const char* s, int len, uint64_t hash,
                           int* value_len, char*) {
  return hash_tree_get_hashed(static_cast<const hash_tree*>(store), s, len,
                              hash, value_len);
}

void tree_layer_prefetch(const void* store, int, uint64_t hash) {
  hash_tree_prefetch_hashed(static_cast<const hash_tree*>(store), hash);
}

const frozen_index* tree_layer_index(const void* store) {
  return hash_tree_index(static_cast<const hash_tree*>(store));
}

const hash_tree* tree_layer_tree(const void* store) {
  return static_cast<const hash_tree*>(store);
}

void xdb_layer_close(void* store) {
  xdb_close_file(static_cast<xdb_handle*>(store));
}

const void* xdb_layer_get(void* store, const char* s, int len, uint64_t hash,
                          int* value_len, char* buf) {
  *value_len = xdb_lookup_into_hashed(static_cast<xdb_handle*>(store), s, len,
                                      hash, buf, WORD_ENTRY_SIZE);
  return *value_len > 0 ? buf : nullptr;
}

void xdb_layer_prefetch(const void* store, int len, uint64_t hash) {
  xdb_prefetch_hashed(static_cast<const xdb_handle*>(store), len, hash);
}

// A file searched in place takes the locks of its page cache and memo once
// a second holder may search it from another thread. The first share comes
// from the one thread that searches it until then.
void xdb_layer_share(void* store) {
  xdb_set_shared(static_cast<xdb_handle*>(store), true);
}

// In the order of the STORE_* kinds.
constexpr dict_layer_ops kLayerOps[STORE_KINDS] = {
    // STORE_XDB: a file searched in place.
    {STORE_XDB, &xdb_layer_close, &xdb_layer_get, &xdb_layer_prefetch,
     &xdb_layer_share, nullptr, nullptr, false},
    // STORE_TREE: a frozen tree in memory (a file loaded whole, a word list
    // parsed, a mapped image).
    {STORE_TREE, &tree_layer_close, &tree_layer_get, &tree_layer_prefetch,
     nullptr, &tree_layer_index, &tree_layer_tree, false},
    // STORE_USER: the handle's words changed at run time, a tree never
    // frozen.
    {STORE_USER, &tree_layer_close, &tree_layer_get, &tree_layer_prefetch,
     nullptr, nullptr, &tree_layer_tree, true},
};
static_assert(kLayerOps[STORE_XDB].kind == STORE_XDB &&
                  kLayerOps[STORE_TREE].kind == STORE_TREE &&
                  kLayerOps[STORE_USER].kind == STORE_USER,
              "kLayerOps in the order of the kinds");

[[gnu::always_inline]] inline const dict_layer_ops& ops_of(
    const dict_layer* layer) {
  return *layer->ops;
}

dict_layer* layer_new(void* store, int kind) {
  dict_layer* layer =
      static_cast<dict_layer*>(std::calloc(1, sizeof(dict_layer)));
  if (layer == nullptr) return nullptr;
  layer->store = store;
  layer->kind = kind;
  layer->ops = &kLayerOps[kind];
  new (&layer->ref_count) std::atomic<int32_t>(1);
  layer->next = nullptr;
  return layer;
}

}  // namespace

bool dict_layer_holds_run_time_words(const dict_layer* layer) {
  return layer != nullptr && ops_of(layer).run_time_words;
}

const hash_tree* dict_layer_tree(const dict_layer* layer) {
  if (layer == nullptr || ops_of(layer).tree == nullptr) return nullptr;
  return ops_of(layer).tree(layer->store);
}

namespace {

void layer_free(dict_layer* layer) {
  ops_of(layer).close(layer->store);
  std::free(layer);
}

// The layer's entry for len bytes at s: a whole entry in place, one decoded
// into *copy when the layer has no entry in place to hand out, or null.
// Nothing of the layer is written.
[[gnu::always_inline]] inline const word_entry* layer_find(
    const dict_layer* layer, const char* s, int len, uint64_t hash,
    word_entry* copy) {
  char buf[WORD_ENTRY_SIZE];
  int value_len = 0;
  const void* value =
      ops_of(layer).get(layer->store, s, len, hash, &value_len, buf);
  if (value == nullptr || value_len <= 0) return nullptr;
  if (value != buf && value_len >= WORD_ENTRY_SIZE) {
    return static_cast<const word_entry*>(value);
  }
  // A file's bytes, or a value too short to be an entry (only a foreign
  // file loaded whole has one).
  decode_copy(static_cast<const char*>(value), value_len, copy);
  return copy;
}

// What a merge of the layers gives: the entry that supplies tf, idf and
// attr (null: none), the layer it comes from, and whether ENTRY_HAS_LONGER
// is to be added to it.
struct merged_entry {
  const word_entry* e;
  const dict_layer* from;
  bool add_longer;
};

// Two places for the copies a merge holds at once: the entry kept so far
// and the next layer's.
struct merge_copies {
  word_entry at[2];

  word_entry* other_than(const word_entry* kept) {
    return kept == &at[0] ? &at[1] : &at[0];
  }
  bool holds(const word_entry* e) const { return e == &at[0] || e == &at[1]; }
};

// The layers' entries for len bytes at s merged from the top down: the
// first entry found, given ENTRY_HAS_LONGER when it is a word and a lower
// layer knows longer words, or a lower layer's word taking its place when
// the first was only the beginning of longer words. The bit is added by the
// caller in its own copy: the layers stay as they are, the same for every
// stack that shares them, whatever was looked up before.
//
// A user layer's marker of a deleted word hides the word from the layers
// below it: their entries count as prefix entries only (or as nothing,
// when they begin no longer word). The marker itself counts as a prefix
// entry when the user's own words begin with the string.
merged_entry merge_layers(const dict_layer* top, const char* s, int len,
                          uint64_t hash, merge_copies* copies) {
  merged_entry m = {nullptr, nullptr, false};
  bool deleted = false;
  for (const dict_layer* l = top; l != nullptr; l = l->next) {
    const word_entry* e = layer_find(l, s, len, hash, copies->other_than(m.e));
    if (e == nullptr) continue;
    // From the marker down no entry is a word; what the layers above gave
    // is kept.
    if (ops_of(l).run_time_words && (e->flags & ENTRY_USER_DELETED)) {
      deleted = true;
    }
    if (deleted) {
      if (!(e->flags & ENTRY_HAS_LONGER)) continue;
      word_entry* prefix = copies->other_than(m.e);
      std::memset(prefix, 0, sizeof *prefix);
      prefix->flags = ENTRY_HAS_LONGER;
      e = prefix;
    }
    if (m.e == nullptr) {
      m.e = e;
      m.from = l;
      if ((e->flags & ENTRY_IS_WORD) && (e->flags & ENTRY_HAS_LONGER)) {
        return m;
      }
      continue;
    }
    if ((m.e->flags & ENTRY_IS_WORD) && (e->flags & ENTRY_HAS_LONGER)) {
      m.add_longer = true;
      return m;
    }
    if ((m.e->flags & ENTRY_HAS_LONGER) && (e->flags & ENTRY_IS_WORD)) {
      m.e = e;
      m.from = l;
      m.add_longer = true;
      return m;
    }
  }
  return m;
}

// The merged entry for len bytes at s copied to *out, as dict_stack_find
// describes it.
bool merged_copy(const dict_layer* top, const char* s, int len, uint64_t hash,
                 word_entry* out) {
  if (top != nullptr && top->next == nullptr && !ops_of(top).run_time_words) {
    // One layer, the usual case: its entry as it is, nothing to merge.
    const word_entry* e = layer_find(top, s, len, hash, out);
    if (e == nullptr) return false;
    if (e != out) *out = *e;
    return true;
  }
  merge_copies copies;
  const merged_entry m = merge_layers(top, s, len, hash, &copies);
  if (m.e == nullptr) return false;
  *out = *m.e;
  if (m.add_longer) out->flags |= ENTRY_HAS_LONGER;
  return true;
}

// The whole XDB file as a frozen tree whose entries are handed out in
// place, or null when it cannot be loaded (no memory, a damaged header).
// The file stays open.
hash_tree* load_frozen_tree(xdb_handle* xdb) {
  hash_tree* tree = xdb_load_into_tree(xdb, nullptr);
  // The tree is complete: freezing it gives lookups its index (without
  // the memory for one, the buckets answer).
  if (tree != nullptr) hash_tree_freeze(tree);
  return tree;
}

// A layer over the tree loaded from the open xdb, the file closed then, or
// over the file searched in place when there is no tree. Null, the tree
// destroyed and the file closed, when the layer cannot be allocated.
dict_layer* layer_over_file(xdb_handle* xdb, hash_tree* tree) {
  dict_layer* layer =
      tree != nullptr ? layer_new(tree, STORE_TREE) : layer_new(xdb, STORE_XDB);
  if (layer == nullptr) {
    hash_tree_destroy(tree);
    xdb_close_file(xdb);
    return nullptr;
  }
  if (tree != nullptr) {
    xdb_close_file(xdb);
  } else {
    // A new layer has one holder: its file is searched without locks until
    // dict_stack_retain gives it another.
    xdb_set_shared(xdb, false);
  }
  return layer;
}

// A layer over the mapped image of the XDB at full (its status info), the
// file closed; null when there is no image that may be used.
dict_layer* layer_from_image(xdb_handle* xdb, const char* full,
                             const platform_file_info& info) {
  hash_tree* image = dict_image_open(full, info);
  if (image == nullptr) return nullptr;
  dict_layer* layer = layer_new(image, STORE_TREE);
  if (layer == nullptr) {
    hash_tree_destroy(image);
    return nullptr;
  }
  xdb_close_file(xdb);
  return layer;
}

// The open XDB whose full path is full through its image
// (store/dict_image.h). With DICT_IN_MEMORY: the image mapped when there is
// one for the file as it is now (the file then closed), else the file
// loaded as dict_layer_from_xdb does and its image written for the next
// time. With TAVU_DICT_MAPPED alone: the image mapped, written first from
// a loaded copy that is then freed when there is none, and the file
// searched in place when no image can be written or mapped.
dict_layer* xdb_in_memory(xdb_handle* xdb, const char* full, int flags) {
  const bool mapped_only = !(flags & DICT_IN_MEMORY);
  platform_file_info info;
  if (xdb == nullptr || full == nullptr || !xdb_file_info(xdb, &info) ||
      !info.is_regular) {
    return dict_layer_from_xdb(xdb, flags);
  }
  if (dict_layer* layer = layer_from_image(xdb, full, info)) return layer;
  // An XDB changed a moment ago may change again without its status
  // showing it: its content is hashed before the load and after, and the
  // image records the hash for its readers to check.
  uint64_t content = 0;
  const bool racy = file_identity_is_racy(info);
  const bool hashed = !racy || file_identity_content_hash(full, info, &content);
  auto write_image = [&](const hash_tree* tree) {
    uint64_t after = 0;
    if (hash_tree_index(tree) != nullptr && hashed &&
        (!racy || (file_identity_content_hash(full, info, &after) &&
                   after == content))) {
      char written[DICT_PATH_MAX + 40];
      if (dict_image_write(tree, full, info, content, written,
                           sizeof written)) {
        cache_sweep(written);
      }
    }
  };
  if (mapped_only) {
    if (hash_tree* tree = load_frozen_tree(xdb)) {
      write_image(tree);
      hash_tree_destroy(tree);
      if (dict_layer* layer = layer_from_image(xdb, full, info)) return layer;
    }
    return dict_layer_from_xdb(xdb, flags);
  }
  hash_tree* tree = load_frozen_tree(xdb);
  if (tree != nullptr) write_image(tree);
  return layer_over_file(xdb, tree);
}

}  // namespace

dict_layer* dict_layer_from_xdb(xdb_handle* xdb, int flags) {
  if (xdb == nullptr) return nullptr;
  // Without a tree the layer searches the file.
  return layer_over_file(
      xdb, (flags & DICT_IN_MEMORY) ? load_frozen_tree(xdb) : nullptr);
}

dict_layer* dict_layer_for_user(hash_tree* tree) {
  if (tree == nullptr) return nullptr;
  return layer_new(tree, STORE_USER);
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

dict_layer* dict_layer_from_text_observed(const char* path, int flags,
                                          const char_width_table* widths,
                                          void (*after_parse)(void* ctx),
                                          void* ctx) {
  text_dict_store store;
  if (!text_dict_load(path, widths, after_parse, ctx, &store)) return nullptr;
  if (store.xdb != nullptr) {
    // A list's cache in memory goes through its image like any XDB.
    char full[DICT_PATH_MAX];
    char cache[DICT_PATH_MAX];
    if ((flags & (DICT_IN_MEMORY | TAVU_DICT_MAPPED)) &&
        dict_full_path(path, full) && text_dict_cache_path(full, cache)) {
      return xdb_in_memory(store.xdb, cache, flags);
    }
    return dict_layer_from_xdb(store.xdb, flags);
  }
  // The list was parsed and its cache (most likely) written: the cache
  // directory is swept, that cache kept.
  char full[DICT_PATH_MAX];
  char cache[DICT_PATH_MAX];
  if (dict_full_path(path, full) && text_dict_cache_path(full, cache)) {
    cache_sweep(cache);
  }
  return dict_layer_from_tree(store.tree);
}

dict_layer* dict_layer_from_text(const char* path, int flags,
                                 const char_width_table* widths) {
  return dict_layer_from_text_observed(path, flags, widths, nullptr, nullptr);
}

dict_layer* xdb_dict_open(const char* path, int flags) {
  char full[DICT_PATH_MAX];
  if (path != nullptr && (flags & (DICT_IN_MEMORY | TAVU_DICT_MAPPED)) &&
      dict_full_path(path, full)) {
    return xdb_in_memory(xdb_open_file(path, 'r'), full, flags);
  }
  return dict_layer_from_xdb(xdb_open_file(path, 'r'), flags);
}

namespace {

// Why the dictionary at path could not be opened, into st: the file, its
// header, or (when both are sound) the memory that ran out.
void explain_open_failure(const char* path, int flags, status* st) {
  if (st == nullptr || status_explain_path(st, path)) return;
  if (std::strlen(path) >= static_cast<size_t>(DICT_PATH_MAX)) {
    status_set(st, TAVU_STATUS_BAD_ARGUMENT, "%.200s...: path too long", path);
    return;
  }
  if (flags & DICT_TEXT) {
    status_set(st, TAVU_STATUS_OUT_OF_MEMORY,
               "%s: out of memory importing the word list", path);
    return;
  }
  platform_file_info info;
  unsigned char bytes[XDB_HEADER_SIZE];
  xdb_header h;
  const int fd = platform_open(path, 0);
  const bool have_info = fd >= 0 && platform_file_info_fd(fd, &info);
  const bool have_header =
      have_info && info.size >= static_cast<uint64_t>(XDB_HEADER_SIZE) &&
      platform_read_at(fd, bytes, XDB_HEADER_SIZE, 0) == XDB_HEADER_SIZE;
  if (fd >= 0) platform_close(fd);
  if (!have_info) {
    status_set(st, TAVU_STATUS_UNREADABLE, "%s: cannot be read", path);
  } else if (info.size == 0) {
    status_set(st, TAVU_STATUS_NOT_XDB,
               "%s: not an XDB dictionary (the file is empty)", path);
  } else if (!have_header || !xdb_header_decode(bytes, &h)) {
    status_set(st, TAVU_STATUS_NOT_XDB,
               "%s: not an XDB dictionary (no XDB header)", path);
  } else if (info.size > XDB_MAX_SIZE || h.size != info.size) {
    status_set(st, TAVU_STATUS_DAMAGED,
               "%s: damaged XDB dictionary (its header gives %lu bytes, the "
               "file has %llu)",
               path, static_cast<unsigned long>(h.size),
               static_cast<unsigned long long>(info.size));
  } else {
    status_set(st, TAVU_STATUS_OUT_OF_MEMORY,
               "%s: out of memory opening the dictionary", path);
  }
}

}  // namespace

namespace {

// Whether the len bytes at s read as characters of the widths' charset: no
// byte of 80..FF on its own, no character cut off, every later byte one
// that may continue it. ASCII is valid in every charset.
bool key_valid(const unsigned char* s, int len, const char_width_table& t) {
  for (int i = 0; i < len;) {
    const int w = t.width[s[i]];
    if (w == 1) {
      if (s[i] >= 0x80) return false;
      ++i;
      continue;
    }
    if (w > len - i) return false;
    for (int j = 1; j < w; ++j) {
      if (!t.trail[s[i + j]]) return false;
    }
    i += w;
  }
  return true;
}

// The keys sampled from a dictionary file: how many hold a byte of 80..FF,
// how many of those are not valid in the charset, and the first of them.
struct key_sample {
  const char_width_table* widths;
  int wide = 0;
  int invalid = 0;
  int words = 0;       // keys seen at all
  bool whole = false;  // the file was read to its end
};

void sample_key(key_sample* k, const unsigned char* s, int len) {
  if (len <= 0) return;
  ++k->words;
  bool wide = false;
  for (int i = 0; i < len && !wide; ++i) wide = s[i] >= 0x80;
  if (!wide) return;
  ++k->wide;
  if (!key_valid(s, len, *k->widths)) ++k->invalid;
}

// At most this many keys are looked at: a few node reads of an XDB, the
// first lines of a word list, never the whole of a large file.
constexpr int kSampleKeys = 256;

// Keys of the XDB at path: the nodes of evenly spaced buckets and their
// children, breadth first, at most kSampleKeys node reads.
void sample_xdb(const char* path, key_sample* k) {
  const int fd = platform_open(path, 0);
  if (fd < 0) return;
  unsigned char head[XDB_HEADER_SIZE];
  xdb_header h;
  if (platform_read_at(fd, head, XDB_HEADER_SIZE, 0) != XDB_HEADER_SIZE ||
      !xdb_header_decode(head, &h)) {
    platform_close(fd);
    return;
  }
  const uint32_t buckets = h.prime > 1 ? static_cast<uint32_t>(h.prime) : 1;
  xdb_node_ref queue[kSampleKeys];
  int n = 0;
  const uint32_t step = buckets / 64 > 0 ? buckets / 64 : 1;
  for (uint32_t b = 0; b < buckets && n < 64; b += step) {
    unsigned char ref[XDB_REF_SIZE];
    if (platform_read_at(fd, ref, XDB_REF_SIZE, xdb_bucket_slot(b)) !=
        XDB_REF_SIZE) {
      break;
    }
    const xdb_node_ref r = xdb_ref_decode(ref);
    if (r.length > 0 && xdb_ref_in_file(r, h.size)) queue[n++] = r;
  }
  for (int at = 0; at < n && at < kSampleKeys; ++at) {
    unsigned char node[17 + XDB_MAX_KEY];
    const uint32_t want =
        queue[at].length < sizeof node ? queue[at].length : sizeof node;
    if (platform_read_at(fd, node, want, queue[at].offset) !=
        static_cast<int64_t>(want)) {
      continue;
    }
    if (want < 17) continue;
    const unsigned m = node[16];
    if (!xdb_node_sound(queue[at].length, m) || 17 + m > want) continue;
    sample_key(k, node + 17, static_cast<int>(m));
    for (int side = 0; side < 2 && n < kSampleKeys; ++side) {
      const xdb_node_ref c = xdb_ref_decode(node + 8 * side);
      if (c.length > 0 && xdb_ref_in_file(c, h.size)) queue[n++] = c;
    }
  }
  platform_close(fd);
}

// Words of the text word list at path: the first field of its first lines.
void sample_text(const char* path, key_sample* k) {
  std::FILE* f = platform_open_text(path);
  if (f == nullptr) return;
  char line[1024];
  int lines = 0;
  while (lines < kSampleKeys && std::fgets(line, sizeof line, f) != nullptr) {
    ++lines;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(line);
    if (s[0] == ';' || s[0] == '#') continue;
    int len = 0;
    while (s[len] != '\0' && s[len] != ' ' && s[len] != '\t' &&
           s[len] != '\r' && s[len] != '\n') {
      ++len;
    }
    sample_key(k, s, len);
  }
  k->whole = std::feof(f) != 0;
  std::fclose(f);
}

const char* charset_title(const char_width_table* widths) {
  return widths == &utf8_widths ? "UTF-8" : "GBK or Big5";
}

// Whether the dictionary just opened from path reads as words of the
// handle's charset, judged on a sample of its keys: false, with the reason
// in st, when a quarter or more of the sampled keys that are not ASCII are
// not valid in it (a dictionary of another charset, or no word list at
// all). An empty list is a warning.
}  // namespace

bool dict_file_fits_charset(const char* path, int flags,
                            const char_width_table* widths, status* st) {
  if (widths == nullptr) widths = &dbcs_widths;
  key_sample k;
  k.widths = widths;
  if (flags & DICT_TEXT) {
    sample_text(path, &k);
  } else {
    sample_xdb(path, &k);
  }
  if (k.wide > 0 && k.invalid * 4 >= k.wide) {
    status_set(st, TAVU_STATUS_WRONG_CHARSET,
               "%s: not a dictionary of %s words (%d of the %d sampled words "
               "that are not ASCII are not valid %s; set the charset before "
               "loading, or use the dictionary of this charset)",
               path, charset_title(widths), k.invalid, k.wide,
               charset_title(widths));
    return false;
  }
  if ((flags & DICT_TEXT) && k.whole && k.words == 0) {
    status_set(st, TAVU_STATUS_NO_WORDS,
               "%s: holds no word (the word list is empty)", path);
  }
  return true;
}

dict_layer* dict_stack_add(dict_layer* top, const char* path, int flags,
                           const char_width_table* widths, status* st) {
  dict_layer* layer = (flags & DICT_TEXT)
                          ? dict_layer_from_text(path, flags, widths)
                          : xdb_dict_open(path, flags);
  if (layer == nullptr) {
    explain_open_failure(path, flags, st);
    return top;
  }
  if (!dict_file_fits_charset(path, flags, widths, st)) {
    dict_stack_release(layer);
    return top;
  }
  // The new layer takes over the caller's reference to the chain below.
  layer->next = top;
  return layer;
}

dict_layer* dict_stack_retain(dict_layer* top) {
  // The caller holds the chain, so no count can reach zero meanwhile.
  for (dict_layer* l = top; l != nullptr; l = l->next) {
    l->ref_count.fetch_add(1, std::memory_order_relaxed);
    // The first retain comes from the one thread that searches the layer
    // until then.
    if (ops_of(l).share != nullptr) ops_of(l).share(l->store);
  }
  return top;
}

void dict_stack_release(dict_layer* top) {
  dict_layer* l = top;
  while (l != nullptr) {
    dict_layer* next = l->next;  // read before the layer may be freed
    // The last holder frees the layer, after everything the others did
    // with it.
    if (l->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      layer_free(l);
    }
    l = next;
  }
}

void dict_stack_prefetch_hashed(const dict_layer* top, int len, uint64_t hash) {
  for (const dict_layer* l = top; l != nullptr; l = l->next) {
    ops_of(l).prefetch(l->store, len, hash);
  }
}

void dict_stack_prefetch(const dict_layer* top, const char* s, int len) {
  if (top == nullptr || s == nullptr || len <= 0) return;
  dict_stack_prefetch_hashed(top, len, key_hash(s, len));
}

bool dict_layer_find(const dict_layer* layer, const char* s, int len,
                     word_entry* out) {
  if (layer == nullptr || s == nullptr || len <= 0 || out == nullptr) {
    return false;
  }
  word_entry copy;
  const word_entry* e = layer_find(layer, s, len, key_hash(s, len), &copy);
  if (e == nullptr) return false;
  *out = *e;
  return true;
}

const frozen_index* dict_stack_single_index(const dict_layer* top) {
  if (top == nullptr || top->next != nullptr) return nullptr;
  const dict_layer_ops& ops = ops_of(top);
  return ops.index != nullptr ? ops.index(top->store) : nullptr;
}

const word_entry* dict_stack_lookup(dict_layer* top, const char* s, int len,
                                    word_entry** copy) {
  if (copy == nullptr) return nullptr;
  *copy = nullptr;
  if (s == nullptr || len <= 0) return nullptr;
  merge_copies copies;
  const merged_entry m = merge_layers(top, s, len, key_hash(s, len), &copies);
  if (m.e == nullptr) return nullptr;
  // A tree's entry as it is: handed out in place, the layer's own.
  if (!copies.holds(m.e) && !m.add_longer) return m.e;
  word_entry* owned = static_cast<word_entry*>(std::malloc(sizeof(word_entry)));
  if (owned == nullptr) return nullptr;
  *owned = *m.e;
  if (m.add_longer) owned->flags |= ENTRY_HAS_LONGER;
  *copy = owned;
  return owned;
}

bool dict_stack_find(dict_layer* top, const char* s, int len, word_entry* out) {
  if (s == nullptr || len <= 0 || out == nullptr) return false;
  return merged_copy(top, s, len, key_hash(s, len), out);
}

bool dict_stack_find_hashed(dict_layer* top, const char* s, int len,
                            uint64_t hash, word_entry* out) {
  if (s == nullptr || len <= 0 || out == nullptr) return false;
  return merged_copy(top, s, len, hash, out);
}

}  // namespace tavu
