/* SPDX-License-Identifier: MIT */
// store/xdb_build.h: XDB dictionary files made whole, from a text word list,
// from another XDB file or from words in memory.
//
// A built file holds the entries a text import of the same words would
// (store/text_dict.h), in as many buckets as keep about eight entries to a
// bucket, each bucket balanced, so that a lookup in the file reads few
// nodes. It is written under a temporary name beside the target, checked
// to open, and renamed over the target, so the target is always either
// the old file or the whole new one; it gets the permissions of any new
// file of the process.
#ifndef TAVU_STORE_XDB_BUILD_H_
#define TAVU_STORE_XDB_BUILD_H_

#include <cstddef>

#include "store/xdb_format.h"

namespace tavu {

struct char_width_table;
struct list_word;
struct hash_tree;

enum class xdb_build_status {
  done,
  cannot_read,     // the source cannot be read (error: errno when known),
                   // or is no XDB file that loads
  no_words,        // the source holds no word; nothing is written
  no_memory,       // the heap is exhausted
  cannot_create,   // the temporary file cannot be made (error: errno)
  cannot_write,    // the file was made but does not open (disk full?)
  cannot_replace,  // the rename over the target failed (error: errno)
  key_unplaceable,  // an entry (key) cannot be stored where a search of
                    // the file finds it (xdb_write_status in store/xdb.h);
                    // nothing is written
};

struct xdb_build_result {
  xdb_build_status status;
  int error;       // errno as noted above, else 0
  size_t entries;  // entries of the file written: words and prefixes
  size_t words;    // entries with ENTRY_IS_WORD
  char key[XDB_MAX_KEY];  // key_unplaceable: the entry's key bytes
  int key_len;
};

// The bucket count a built file of this many entries gets.
int xdb_build_prime(size_t entries);

// From the text word list at list_path, parsed with the widths (null: the
// double-byte table); no import cache is read or written.
xdb_build_result xdb_build_from_text(const char* list_path,
                                     const char_width_table* widths,
                                     const char* out_path);

// From the entries of the XDB file at xdb_path, every value as it is
// stored. A file built here comes out byte for byte as it was.
xdb_build_result xdb_build_from_xdb(const char* xdb_path,
                                    const char* out_path);

// From count words in memory, entered as the lines of a list would be, in
// that order (widths as for xdb_build_from_text).
xdb_build_result xdb_build_from_words(const list_word* words, size_t count,
                                      const char_width_table* widths,
                                      const char* out_path);

// The tree as it is (its base, buckets and shapes), written as described
// above; entries and words are not counted.
xdb_build_result xdb_build_write(const hash_tree* tree, const char* out_path);

// From the entries of a tree whose values are stored entries (a tree
// another build step made, which stays the caller's).
xdb_build_result xdb_build_from_tree(const hash_tree* source,
                                     const char* out_path);

}  // namespace tavu

#endif  // TAVU_STORE_XDB_BUILD_H_
