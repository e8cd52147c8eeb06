/* SPDX-License-Identifier: MIT */
// store/xdb_memo.h: the answers of recent lookups in a read-only XDB file.
//
// A text's lookups are mostly of a few ten thousand strings, three in four
// of them absent (pairs of characters that make no word), and the file's
// hash spreads their walks over the whole file, so that pages kept hardly
// help them; answers kept do. Keys of up to 18 bytes with values of up to
// 12 bytes (or none) are remembered.
//
// Threads looking up in one file at once share its memo: each line has a
// lock that is only ever tried, and a lookup that finds its line taken by
// another thread goes to the file as if nothing were remembered.
#ifndef TAVU_STORE_XDB_MEMO_H_
#define TAVU_STORE_XDB_MEMO_H_

#include <cstdint>

namespace tavu {

struct xdb_memo;

constexpr int XDB_MEMO_KEY = 18;
constexpr int XDB_MEMO_VALUE = 12;

// A memo sized for a file of size bytes (up to its size, from 1 MB to
// 16 MB), or null when the heap is exhausted. Like a page cache, only the
// lines used cost memory. Release with xdb_memo_destroy.
xdb_memo* xdb_memo_create(uint32_t size);

// Null is fine.
void xdb_memo_destroy(xdb_memo* memo);

// The answers are placed by hash, key_hash(key, k) (base/key_hash.h),
// which the caller computes once for a key's prefetch, find and put.

// True when the answer for the key is remembered: its value (n bytes, 0
// when the key has none) goes to out. Requires: 1 <= k <= XDB_MEMO_KEY,
// out holds XDB_MEMO_VALUE bytes.
bool xdb_memo_find(xdb_memo* memo, const char* key, int k, uint64_t hash,
                   char* out, uint32_t* n);

// Remembers the answer for the key: n value bytes (0 when it has none),
// pushing out older answers. Requires: 1 <= k <= XDB_MEMO_KEY,
// n <= XDB_MEMO_VALUE.
void xdb_memo_put(xdb_memo* memo, const char* key, int k, uint64_t hash,
                  const char* value, uint32_t n);

// Starts loading the line a find of the key of this hash reads. Changes
// nothing.
void xdb_memo_prefetch(const xdb_memo* memo, uint64_t hash);

// Whether several threads may use the memo at once (the default: its
// lines' locks are tried) or one thread at a time (finds and puts take no
// lock, no atomic read-modify-write). Requires: called by the one thread
// that uses the memo, before another may.
void xdb_memo_set_shared(xdb_memo* memo, bool shared);

}  // namespace tavu

#endif  // TAVU_STORE_XDB_MEMO_H_
