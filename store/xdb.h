/* SPDX-License-Identifier: MIT */
// store/xdb.h: the XDB dictionary file, searched in place. Its bytes are
// laid out in store/xdb_format.h; a file read in place keeps its pages in a
// page cache (store/xdb_page_cache.h) and recent answers in a memo
// (store/xdb_memo.h). Files are untrusted: a damaged node counts as absent.
//
// A read-only handle may be searched by several threads at once (the
// lookups, the loads and the queries of its header); a writable one
// belongs to one thread.
#ifndef TAVU_STORE_XDB_H_
#define TAVU_STORE_XDB_H_

#include <cstdint>
#include <cstdio>

#include "store/xdb_format.h"

namespace tavu {

struct hash_tree;
struct xdb_handle;
struct platform_file_info;

// Opens an existing file; mode 'w' for reading and writing (taking the
// exclusive lock on the first byte, waiting for it), anything else
// read-only. Null when the file is missing, not a regular file, empty,
// shorter than a header, lacks the magic, or its size field differs from
// its real size.
xdb_handle* xdb_open_file(const char* path, char mode);

// As xdb_open_file over fd, an already open descriptor of the file (opened
// for reading and writing when mode is 'w'), which the handle takes over:
// it is closed when the handle is, or at once when the checks fail.
xdb_handle* xdb_open_fd(int fd, char mode);

// Creates a new file (failing if anything of that name exists, a symbolic
// link included) with owner read/write permission, holding the exclusive
// lock; base 0 means 999983 and prime 0 means 2047. Null on failure, and
// for a negative prime or one whose bucket table passes 32-bit offsets.
xdb_handle* xdb_create_file(const char* path, int base, int prime);

// Writes back the logical size of a writable file, releases its lock and
// closes it. Null does nothing.
void xdb_close_file(xdb_handle* xdb);

// The status of the open file behind xdb; false when unknown.
bool xdb_file_info(const xdb_handle* xdb, platform_file_info* out);

// As xdb_close_file; for a writable file, true when every write to it since
// it was opened went through whole (false for null, and when a disk ran
// full or a buffered image could not grow). A read-only file gives true.
[[nodiscard]] bool xdb_finish_file(xdb_handle* xdb);

// A heap copy (free with std::free) of the value stored under the key,
// with one zero byte after it; null when absent, empty, or key_len > 240.
// The value length goes to *value_len when given.
char* xdb_lookup(xdb_handle* xdb, const char* key, int key_len,
                 int* value_len);

// The value xdb_lookup would return, without a heap copy: its length, with
// its first min(length, cap) bytes in out; 0 when xdb_lookup would return
// null, and when cap is under 12. Requires: out holds cap bytes.
int xdb_lookup_into(xdb_handle* xdb, const char* key, int key_len, char* out,
                    int cap);

// Starts loading what a lookup of the key will read first, where that can
// be done without waiting; a lookup made soon after then waits less.
// Changes nothing.
void xdb_prefetch(const xdb_handle* xdb, const char* key, int key_len);

// As xdb_prefetch and xdb_lookup_into, for a caller that computed
// hash = key_hash(key, key_len) (base/key_hash.h) once for both.
void xdb_prefetch_hashed(const xdb_handle* xdb, int key_len, uint64_t hash);
int xdb_lookup_into_hashed(xdb_handle* xdb, const char* key, int key_len,
                           uint64_t hash, char* out, int cap);

// Whether several threads may search the open file at once (the default:
// its page cache and memo try their locks) or one thread at a time (no
// lock taken). Requires: called by the one thread that searches the file,
// before another may (dict/dict_stack.cc: a layer's file is searched
// without locks until a second handle holds the layer).
void xdb_set_shared(xdb_handle* xdb, bool shared);

// Stores value under key: reused in place when the old value is at least
// as long, otherwise appended as a new node that takes over the old node's
// children. Keys over 240 bytes, read-only handles, stores that would
// take the file past 32-bit offsets are ignored. A key that begins with a
// node's whole key and value is placed by the bytes after that node, and
// later stores may change them (xdb_write_status::key_unplaceable).
void xdb_store(xdb_handle* xdb, const char* value, int value_len,
               const char* key, int key_len);

// Every entry of the file put into tree (a new one with the file's base and
// prime when tree is null), the values being the file's bytes, without a
// terminating zero, in blocks of the tree's pool. Returns that tree; for a
// damaged file, with what was loaded before the damage. Null when the heap
// is exhausted (a new tree is released then) or, for a new tree, when the
// header's bucket table does not fit in the file.
hash_tree* xdb_load_into_tree(xdb_handle* xdb, hash_tree* tree);

// Writes the tree to a new XDB file at path with the tree's base and prime,
// each bucket in pre-order; empty values and keys over 240 bytes are left
// out. Nothing happens when the file cannot be made; a file that could not
// be written whole (see hash_tree_write_xdb) is removed again rather than
// left incomplete.
void hash_tree_save_xdb(const hash_tree* tree, const char* path);

enum : int {
  XDB_FILE_PRIVATE = 0,  // readable and writable by its owner only
  XDB_FILE_SHARED = 1,   // with the permissions of any new file
};

enum class xdb_write_status {
  done,
  cannot_create,  // the file cannot be made (error: errno when known)
  no_memory,      // the heap is exhausted
  cannot_write,   // a write failed (error: errno, ENOSPC for a full disk)
  // A key begins with the whole key and value of a node on its way and
  // goes on, so the file's key order placed it by bytes of other nodes (or
  // past the end); later nodes changed them, and a search of the finished
  // file would not find it. Such a key cannot be stored soundly.
  key_unplaceable,
};

struct xdb_write_result {
  xdb_write_status status;
  int error;        // errno as noted above, else 0
  const char* key;  // key_unplaceable: the tree's key (not a copy), else null
  int key_len;
};

// As hash_tree_save_xdb, the new file having the permissions sharing
// gives. Done when the whole file was made; otherwise nothing is left at
// path (every write is checked: one that failed removes the file).
[[nodiscard]] xdb_write_result hash_tree_write_xdb(const hash_tree* tree,
                                                   const char* path,
                                                   int sharing);

// Writes "XDB/<major>.<minor> (base=<base>, prime=<prime>)\n" to out.
void xdb_print_version(const xdb_handle* xdb, std::FILE* out);

uint32_t xdb_base(const xdb_handle* xdb);
int xdb_prime(const xdb_handle* xdb);
uint32_t xdb_logical_size(const xdb_handle* xdb);

// Lock operation on the first byte of the file behind fd: 1 shared,
// 2 exclusive, +4 do not wait, 8 release. 0 when done, -1 when refused.
int xdb_lock(int fd, int op);

}  // namespace tavu

#endif  // TAVU_STORE_XDB_H_
