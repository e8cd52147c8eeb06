// SPDX-License-Identifier: MIT
// store/xdb_build.cc: whole XDB files, rebucketed, balanced and renamed
// into place.
#include "store/xdb_build.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/platform.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb.h"

namespace tavu {

namespace {

// Bucket counts to choose from: the smallest that gives at most about
// eight entries a bucket.
const int kBuildPrimes[] = {31,   61,   127,  251,   509,   1021,
                            2039, 4093, 8191, 16381, 32749, 65521};

using tree_ptr = std::unique_ptr<hash_tree, void (*)(hash_tree*)>;

// Zeroes the whole struct first, so a failure that returns early still has zero counts, an empty
// key and key_len 0.
xdb_build_result result_of(xdb_build_status status, int error = 0) {
  xdb_build_result r;
  std::memset(&r, 0, sizeof r);
  r.status = status;
  r.error = error;
  return r;
}

// Totals gathered over one walk of the source. Entries decide the bucket count, and words decide
// whether a file is made at all.
struct count_ctx {
  size_t entries;
  size_t words;
};

void count_entry(void* ctx, const char*, int, void* value, int value_len) {
  count_ctx* c = static_cast<count_ctx*>(ctx);
  ++c->entries;
  // The length is tested before decoding, which reads a fixed-size entry. A value of another
  // length still counts as an entry, but not as a word.
  if (value != nullptr && value_len == WORD_ENTRY_SIZE) {
    const word_entry e =
        word_entry_decode(static_cast<const unsigned char*>(value));
    if (e.flags & ENTRY_IS_WORD) ++c->words;
  }
}

// The walk callback returns nothing, so a put that fails is remembered here and looked at once the
// walk is over.
struct copy_ctx {
  hash_tree* into;
  bool failed;
};

void copy_entry(void* ctx, const char* key, int key_len, void* value,
                int value_len) {
  copy_ctx* c = static_cast<copy_ctx*>(ctx);
  if (!hash_tree_put(c->into, value, value_len, key, key_len)) {
    c->failed = true;
  }
}

}  // namespace

// Writes to a temporary name, opens the result as a check, then renames it over out_path. Until
// that last step the target is untouched, so every earlier failure leaves it as it was.
xdb_build_result xdb_build_write(const hash_tree* tree, const char* out_path) {
  if (tree == nullptr || out_path == nullptr) {
    return result_of(xdb_build_status::cannot_read);
  }
  const size_t n = std::strlen(out_path);
  // The suffix needs at most 26 bytes: 5 for ".tmp-", 20 for the digits of a 64-bit id and 1 for
  // the terminating zero. The 32 spare bytes cover it.
  std::unique_ptr<char, void (*)(void*)> tmp(
      static_cast<char*>(std::malloc(n + 32)), &std::free);
  if (tmp == nullptr) return result_of(xdb_build_status::no_memory);
  std::snprintf(tmp.get(), n + 32, "%s.tmp-%lu", out_path,
                static_cast<unsigned long>(platform_process_id()));
  // A name left by a build of an earlier process with this id.
  platform_remove_file(tmp.get());
  // Made once first to learn why it cannot be, which the writer does not
  // say.
  const int probe = platform_create_new_shared(tmp.get());
  if (probe < 0) return result_of(xdb_build_status::cannot_create, errno);
  platform_close(probe);
  // The writer makes its own new file under this name, so the one made by the probe has to go
  // first.
  platform_remove_file(tmp.get());
  const xdb_write_result w =
      hash_tree_write_xdb(tree, tmp.get(), XDB_FILE_SHARED);
  // The failure cases need no cleanup, as the writer leaves nothing at the temporary path unless
  // it is done.
  switch (w.status) {
    case xdb_write_status::done:
      break;
    case xdb_write_status::cannot_create:
      return result_of(xdb_build_status::cannot_create, w.error);
    case xdb_write_status::no_memory:
      return result_of(xdb_build_status::no_memory);
    case xdb_write_status::cannot_write:
      return result_of(xdb_build_status::cannot_write, w.error);
    case xdb_write_status::key_unplaceable: {
      xdb_build_result r = result_of(xdb_build_status::key_unplaceable);
      // w.key points into the tree, which a caller may destroy on return, so the bytes are copied
      // out. The copy has no terminating zero; key_len gives its length.
      r.key_len = w.key_len < XDB_MAX_KEY ? w.key_len : XDB_MAX_KEY;
      std::memcpy(r.key, w.key, static_cast<size_t>(r.key_len));
      return r;
    }
  }
  // Opening compares the header's magic and size field with the real file, so a file cut short is
  // caught before it can replace the target.
  xdb_handle* check = xdb_open_file(tmp.get(), 'r');
  if (check == nullptr) {
    platform_remove_file(tmp.get());
    return result_of(xdb_build_status::cannot_write);
  }
  xdb_close_file(check);
  if (!platform_replace_file(tmp.get(), out_path)) {
    // Saved before the removal, which may change errno.
    const int error = errno;
    platform_remove_file(tmp.get());
    return result_of(xdb_build_status::cannot_replace, error);
  }
  return result_of(xdb_build_status::done);
}

// Picks the first prime with entries <= prime * 8: 248 entries give 31, 249 give 61. Past 65521 *
// 8 = 524168 entries the last prime is used and buckets grow beyond eight.
int xdb_build_prime(size_t entries) {
  for (int p : kBuildPrimes) {
    if (entries <= static_cast<size_t>(p) * 8) return p;
  }
  return kBuildPrimes[sizeof kBuildPrimes / sizeof kBuildPrimes[0] - 1];
}

xdb_build_result xdb_build_from_tree(const hash_tree* source,
                                     const char* out_path) {
  if (source == nullptr || out_path == nullptr) {
    return result_of(xdb_build_status::cannot_read);
  }
  count_ctx counts = {0, 0};
  if (!hash_tree_walk(source, &count_entry, &counts)) {
    return result_of(xdb_build_status::no_memory);
  }
  // A file without a single node never opens: its header promises a bucket
  // table that is never written.
  if (counts.words == 0) return result_of(xdb_build_status::no_words);

  // The values stay in the source's pool until the file is written.
  tree_ptr tree(hash_tree_create(0, xdb_build_prime(counts.entries)),
                &hash_tree_destroy);
  if (tree == nullptr) return result_of(xdb_build_status::no_memory);
  // Every key is put again because its bucket depends on the prime, which may differ from the
  // source's.
  copy_ctx copy{tree.get(), false};
  if (!hash_tree_walk(source, &copy_entry, &copy) || copy.failed) {
    return result_of(xdb_build_status::no_memory);
  }
  // Must follow the last put and precede the write, since the file takes the shape each bucket has
  // in the tree.
  hash_tree_rebalance(tree.get());
  xdb_build_result r = xdb_build_write(tree.get(), out_path);
  // xdb_build_write leaves both counts at zero, so they are filled in here, whatever status it
  // returned.
  r.entries = counts.entries;
  r.words = counts.words;
  return r;
}

xdb_build_result xdb_build_from_text(const char* list_path,
                                     const char_width_table* widths,
                                     const char* out_path) {
  if (list_path == nullptr) return result_of(xdb_build_status::cannot_read);
  // A list that cannot be opened is told from an exhausted heap first.
  std::FILE* in = std::fopen(list_path, "rb");
  if (in == nullptr) return result_of(xdb_build_status::cannot_read, errno);
  std::fclose(in);
  tree_ptr tree(text_dict_parse(list_path, widths), &hash_tree_destroy);
  if (tree == nullptr) return result_of(xdb_build_status::no_memory);
  return xdb_build_from_tree(tree.get(), out_path);
}

xdb_build_result xdb_build_from_xdb(const char* xdb_path,
                                    const char* out_path) {
  xdb_handle* xdb = xdb_open_file(xdb_path, 'r');
  if (xdb == nullptr) return result_of(xdb_build_status::cannot_read);
  tree_ptr tree(xdb_load_into_tree(xdb, nullptr), &hash_tree_destroy);
  // The loaded values live in the tree's pool, so the file can be closed now. It is then no longer
  // open here when out_path, which may be the same path, is replaced.
  xdb_close_file(xdb);
  // A bucket table that does not fit the file, or no memory for the tree.
  if (tree == nullptr) return result_of(xdb_build_status::cannot_read);
  return xdb_build_from_tree(tree.get(), out_path);
}

xdb_build_result xdb_build_from_words(const list_word* words, size_t count,
                                      const char_width_table* widths,
                                      const char* out_path) {
  tree_ptr tree(text_dict_from_words(words, count, widths),
                &hash_tree_destroy);
  if (tree == nullptr) return result_of(xdb_build_status::no_memory);
  return xdb_build_from_tree(tree.get(), out_path);
}

}  // namespace tavu
