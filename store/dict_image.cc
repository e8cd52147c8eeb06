// SPDX-License-Identifier: MIT
// store/dict_image.cc: writing, checking and mapping dictionary images.
#include "store/dict_image.h"

#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/crc32c.h"
#include "base/key_hash.h"
#include "base/platform.h"
#include "store/file_identity.h"
#include "store/frozen_index.h"
#include "store/hash_tree.h"
#include "store/store_format.h"
#include "store/word_entry.h"

namespace tavu {

namespace {

constexpr uint32_t kByteOrderMark = 0x01020304u;

uint64_t get64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint32_t get32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void put64(unsigned char* p, uint64_t v) { std::memcpy(p, &v, 8); }
void put32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

void put_layout(unsigned char* h, const tree_image_layout& l) {
  put32(h + 32, l.slot_count);
  put32(h + 36, l.base);
  put32(h + 40, static_cast<uint32_t>(l.prime));
  put32(h + 44, 0);
  const uint64_t v[7] = {l.node_count,   l.marks_offset, l.slots_offset,
                         l.far_offset,   l.far_size,     l.order_offset,
                         l.total_size};
  for (int i = 0; i < 7; ++i) put64(h + 48 + 8 * i, v[i]);
}

tree_image_layout get_layout(const unsigned char* h) {
  tree_image_layout l;
  l.slot_count = get32(h + 32);
  l.base = get32(h + 36);
  l.prime = static_cast<int32_t>(get32(h + 40));
  uint64_t* v[7] = {&l.node_count,  &l.marks_offset, &l.slots_offset,
                    &l.far_offset,  &l.far_size,     &l.order_offset,
                    &l.total_size};
  for (int i = 0; i < 7; ++i) *v[i] = get64(h + 48 + 8 * i);
  return l;
}

struct mapping {
  const void* at;
  uint64_t size;
};

void unmap(void* ctx) {
  mapping* m = static_cast<mapping*>(ctx);
  platform_unmap_file(m->at, m->size);
  std::free(m);
}

// Whether the DICT_IMAGE_HEAD bytes at p begin an image of this build's
// format: magic, STORE_FORMAT_VERSION, byte order and the fingerprint of
// the key hash and layouts.
bool head_is_of_this_format(const unsigned char* p) {
  return std::memcmp(p, DICT_IMAGE_MAGIC, 8) == 0 &&
         get32(p + 8) == STORE_FORMAT_VERSION &&
         get32(p + 16) == kByteOrderMark &&
         get64(p + DICT_IMAGE_FINGERPRINT_AT) == dict_image_fingerprint();
}

// Whether the mapped image of size bytes at p is whole and is the image,
// made by this build, of the XDB whose status is xdb, by whatever path it
// was loaded (its content check aside, which the caller makes). sum: its
// checksum is checked too (false: its mark says it was, in this state).
bool image_holds(const unsigned char* p, uint64_t size,
                 const platform_file_info& xdb, bool sum) {
  if (size < static_cast<uint64_t>(DICT_IMAGE_HEAD)) return false;
  if (!head_is_of_this_format(p)) return false;
  const uint32_t got_len = get32(p + 20);
  if (got_len > static_cast<uint32_t>(FILE_IDENTITY_ROOM) ||
      got_len < static_cast<uint32_t>(FILE_IDENTITY_HEAD) ||
      get32(p + 12) != DICT_IMAGE_HEAD + got_len ||
      size < static_cast<uint64_t>(DICT_IMAGE_HEAD) + got_len) {
    return false;
  }
  const tree_image_layout l = get_layout(p);
  if (l.total_size != size || size % 8 != 0 ||
      l.marks_offset < static_cast<uint64_t>(DICT_IMAGE_HEAD) + got_len) {
    return false;
  }
  // The file's status, widths and content check; not the path it was
  // loaded by, so that every name of the file shares the image.
  if (!file_identity_records(p + DICT_IMAGE_HEAD, static_cast<int>(got_len),
                             xdb, DICT_WIDTHS_NONE)) {
    return false;
  }
  return !sum || dict_image_checksum(p, size) == get64(p + 24);
}

// Whether the mapped image of size bytes at p, found beside the XDB xdb,
// is whole, made by this build, and made from an XDB of xdb's size with a
// content check (which the caller makes).
bool image_holds_beside(const unsigned char* p, uint64_t size,
                        const platform_file_info& xdb) {
  if (size < static_cast<uint64_t>(DICT_IMAGE_HEAD)) return false;
  if (!head_is_of_this_format(p)) return false;
  const uint32_t id_len = get32(p + 20);
  if (id_len > static_cast<uint32_t>(FILE_IDENTITY_ROOM) ||
      id_len < static_cast<uint32_t>(FILE_IDENTITY_HEAD) ||
      get32(p + 12) != DICT_IMAGE_HEAD + id_len) {
    return false;
  }
  const tree_image_layout l = get_layout(p);
  if (l.total_size != size || size % 8 != 0 ||
      l.marks_offset < static_cast<uint64_t>(DICT_IMAGE_HEAD + id_len)) {
    return false;
  }
  if (!file_identity_records_size_and_content(p + DICT_IMAGE_HEAD,
                                              static_cast<int>(id_len), xdb)) {
    return false;
  }
  return dict_image_checksum(p, size) == get64(p + 24);
}

}  // namespace

uint64_t dict_image_fingerprint() {
  // key_hash and what the index makes of it on keys of every length class
  // (1-3, 4-8, 9-16 and longer bytes), then the layout's constants, then
  // the checksum and the content hash.
  static const char* const kKeys[] = {
      "a", "ab", "\xE4\xB8\xAD", "abcd", "\xE4\xB8\xAD\xE6\x96\x87",
      "abcdefgh", "abcdefghi", "\xE4\xB8\x8A\xE6\xB5\xB7\xE5\xB8\x82\xE6\xB5\xA6",
      "abcdefghijklmnop", "abcdefghijklmnopq",
      "the quick brown fox jumps over the lazy dog"};
  uint64_t h = 0x452821E638D01377ull;
  for (const char* k : kKeys) {
    const uint64_t v = key_hash(k, static_cast<int>(std::strlen(k)));
    h = key_hash_mix(h, v);
    h = key_hash_mix(h, index_tag_of(v));
    h = key_hash_mix(h, index_mark_of(v));
    h = key_hash_mix(h, index_start_of(v, 1000003u));
  }
  const uint64_t constants[] = {
      static_cast<uint64_t>(kIndexInlineKey),
      static_cast<uint64_t>(kIndexInlineValue),
      kIndexElsewhere,
      kIndexOverflow,
      kIndexMarkPad,
      sizeof(index_slot),
      alignof(index_slot),
      offsetof(index_slot, key_len),
      offsetof(index_slot, value_len),
      offsetof(index_slot, key),
      offsetof(index_slot, value),
      static_cast<uint64_t>(WORD_ENTRY_SIZE),
      static_cast<uint64_t>(DICT_IMAGE_HEAD),
      static_cast<uint64_t>(FILE_IDENTITY_HEAD),
      sizeof(void*)};
  for (uint64_t c : constants) h = key_hash_mix(h, c);
  // The checksum's value on fixed bytes: a build that sums images or
  // contents otherwise has another fingerprint.
  unsigned char bytes[200];
  for (size_t i = 0; i < sizeof bytes; ++i) {
    bytes[i] = static_cast<unsigned char>(i * 37u + 11u);
  }
  h = key_hash_mix(h, dict_image_checksum(bytes, sizeof bytes));
  // And the content check's hash, of a length that is no whole word.
  return key_hash_mix(h, file_identity_content_hash_of(bytes, 195));
}

uint64_t dict_image_checksum(const unsigned char* data, uint64_t n) {
  // The CRC-32C of the image's four stripes (base/crc32c.h), every byte
  // of it, the checksum's own 8 bytes (24..31) read as zero, and the size,
  // mixed into 64 bits; each mixing step is one-to-one in the CRC it
  // takes, so a stripe's changed CRC changes the sum. Damage is what it
  // catches (any one bit, any burst of up to 32 bits): trust in an image
  // comes from the private directory.
  unsigned char head[CRC32C_STRIPES_BYTES] = {};
  const uint64_t first = n < sizeof head ? n : sizeof head;
  std::memcpy(head, data, static_cast<size_t>(first));
  std::memset(head + 24, 0, 8);
  crc32c_stripes s = crc32c_stripes_start();
  crc32c_stripes_add(&s, head, first);
  if (n > first) crc32c_stripes_add(&s, data + first, n - first);
  uint64_t h = n;
  for (int k = 0; k < CRC32C_STRIPES; ++k) {
    h = key_hash_mix(h, crc32c_stripes_value(s, k));
  }
  return h;
}

bool dict_image_path(const platform_file_info& xdb, char* out, int room) {
  if (out == nullptr || room <= 0) return false;
  char dir[DICT_PATH_MAX];
  if (!platform_cache_dir(dir, sizeof(dir))) return false;
  // Named after the file's identity, not a path to it: every name of one
  // file finds the same image, and a file replaced under its name gets
  // another.
  unsigned char id[40];
  const uint64_t fields[5] = {xdb.device, xdb.file_id, xdb.size,
                              static_cast<uint64_t>(xdb.mtime_sec),
                              static_cast<uint64_t>(xdb.mtime_nsec)};
  for (int i = 0; i < 5; ++i) put64(id + 8 * i, fields[i]);
  const uint64_t h = key_hash(reinterpret_cast<const char*>(id), 40);
  const int len = std::snprintf(out, static_cast<size_t>(room),
                                "%s%c%s%016llx%s", dir, platform_separator(),
                                DICT_IMAGE_PREFIX,
                                static_cast<unsigned long long>(h),
                                DICT_IMAGE_SUFFIX);
  return len > 0 && len < room;
}

bool dict_image_beside_path(const char* full_path, char* out, int room) {
  if (full_path == nullptr || out == nullptr || room <= 0) return false;
  const int len = std::snprintf(out, static_cast<size_t>(room), "%s%s",
                                full_path, DICT_IMAGE_SUFFIX);
  return len > 0 && len < room;
}

bool dict_image_mark_path(const char* image_path, char* out, int room) {
  if (image_path == nullptr || out == nullptr || room <= 0) return false;
  const int len = std::snprintf(out, static_cast<size_t>(room), "%s%s",
                                image_path, DICT_IMAGE_MARK_SUFFIX);
  return len > 0 && len < room;
}

namespace {

bool write_whole(const char* path, const char* tmp, const unsigned char* data,
                 uint64_t size, bool shared);

// The mark of the image whose status is info and whose header records the
// checksum sum, as it would be made now, into out; xdb: the status of its
// XDB when that file's content was confirmed (below), else null. False
// when this boot cannot be told (nothing is marked then).
bool make_mark(const platform_file_info& info, uint64_t sum,
               const platform_file_info* xdb,
               unsigned char out[DICT_IMAGE_MARK_SIZE]) {
  char boot[DICT_IMAGE_MARK_BOOT_ROOM];
  const int n = platform_boot_id(boot, sizeof boot);
  if (n <= 0) return false;
  std::memset(out, 0, DICT_IMAGE_MARK_SIZE);
  std::memcpy(out, DICT_IMAGE_MARK_MAGIC, 8);
  put32(out + 8, STORE_FORMAT_VERSION);
  put32(out + 12, static_cast<uint32_t>(n));
  std::memcpy(out + 16, boot, static_cast<size_t>(n));
  put64(out + 80, info.size);
  put64(out + 88, info.device);
  put64(out + 96, info.file_id);
  put64(out + 104, static_cast<uint64_t>(info.mtime_sec));
  put64(out + 112, static_cast<uint64_t>(info.ctime_sec));
  put32(out + 120, static_cast<uint32_t>(info.mtime_nsec));
  put32(out + 124, static_cast<uint32_t>(info.ctime_nsec));
  put64(out + 128, sum);
  if (xdb != nullptr) {
    put64(out + 136, static_cast<uint64_t>(xdb->ctime_sec));
    put32(out + 144, static_cast<uint32_t>(xdb->ctime_nsec));
    put32(out + 148, 1);
  }
  return true;
}

// What the mark of an image says.
struct mark_says {
  bool checked = false;    // the image was checked whole in this state
  bool confirmed = false;  // and its XDB's content, in the XDB's state now
};

// What the mark of the image at path, open as fd with the status info,
// says for the XDB whose status is xdb in this boot. The mark is held to
// what the image is: of this user, nobody else may write to it.
mark_says read_mark(const char* path, int fd, const platform_file_info& info,
                    const platform_file_info& xdb) {
  mark_says says;
  unsigned char sum[8];
  unsigned char checked[DICT_IMAGE_MARK_SIZE];
  unsigned char confirmed[DICT_IMAGE_MARK_SIZE];
  char mark_path[DICT_PATH_MAX + 48];
  if (platform_read_at(fd, sum, 8, 24) != 8 ||
      !make_mark(info, get64(sum), nullptr, checked) ||
      !make_mark(info, get64(sum), &xdb, confirmed) ||
      !dict_image_mark_path(path, mark_path, sizeof mark_path)) {
    return says;
  }
  const int mark = platform_open(mark_path, PLATFORM_OPEN_NO_FOLLOW);
  if (mark < 0) return says;
  platform_file_info mark_info;
  unsigned char got[DICT_IMAGE_MARK_SIZE];
  const bool read =
      platform_file_info_fd(mark, &mark_info) && mark_info.is_regular &&
      mark_info.owned_by_user && !mark_info.writable_by_others &&
      mark_info.size == DICT_IMAGE_MARK_SIZE &&
      platform_read_at(mark, got, sizeof got, 0) ==
          static_cast<int64_t>(sizeof got);
  platform_close(mark);
  says.confirmed = read && std::memcmp(got, confirmed, sizeof got) == 0;
  says.checked =
      says.confirmed || (read && std::memcmp(got, checked, sizeof got) == 0);
  return says;
}

// Marks the image at path, open as fd, as checked whole in the state it
// is in now (with the checksum sum), and the content of its XDB as
// confirmed in the XDB's state xdb when that is not null. A mark that
// cannot be written costs the next open a whole check, nothing else.
void write_mark(const char* path, int fd, uint64_t sum,
                const platform_file_info* xdb) {
  platform_file_info now;
  unsigned char mark[DICT_IMAGE_MARK_SIZE];
  char mark_path[DICT_PATH_MAX + 48];
  char tmp[DICT_PATH_MAX + 80];
  if (!platform_file_info_fd(fd, &now) || !make_mark(now, sum, xdb, mark) ||
      !dict_image_mark_path(path, mark_path, sizeof mark_path)) {
    return;
  }
  // A temporary the cache sweep knows by its writer ("NAME.img.PID-"), of
  // this open alone (the mark's own address tells it from other threads').
  const int n = std::snprintf(tmp, sizeof tmp, "%s.%lu-%p-mark", path,
                              static_cast<unsigned long>(platform_process_id()),
                              static_cast<const void*>(mark));
  if (n > 0 && n < static_cast<int>(sizeof tmp)) {
    write_whole(mark_path, tmp, mark, sizeof mark, false);
  }
}

// The image at path mapped, or null when it is not one this load may use.
// beside: an image written next to its XDB by tavu-dict image, which may
// belong to the system (installed with the XDB) and whose XDB then has
// another device, number and time than where it was made: it is matched
// by the XDB's size and content hash alone.
hash_tree* open_image(const char* path, const char* full_path,
                      const platform_file_info& xdb, bool beside) {
  const int fd = platform_open(path, PLATFORM_OPEN_NO_FOLLOW);
  if (fd < 0) return nullptr;
  platform_file_info info;
  if (!platform_file_info_fd(fd, &info) || !info.is_regular ||
      !(info.owned_by_user || (beside && info.owned_by_admin)) ||
      info.writable_by_others ||
      info.size < static_cast<uint64_t>(DICT_IMAGE_HEAD)) {
    platform_close(fd);
    return nullptr;
  }
  // Checked whole before in this state: mapped as the text needs it.
  // Otherwise read whole now, so mapped at once.
  const mark_says mark =
      beside ? mark_says() : read_mark(path, fd, info, xdb);
  const void* at = platform_map_file(fd, info.size, !mark.checked);
  if (at == nullptr) {
    platform_close(fd);
    return nullptr;
  }
  const unsigned char* p = static_cast<const unsigned char*>(at);
  mapping* m = static_cast<mapping*>(std::malloc(sizeof(mapping)));
  hash_tree* tree = nullptr;
  const int id_len = static_cast<int>(get32(p + 20));
  const bool holds =
      beside ? image_holds_beside(p, info.size, xdb)
             : image_holds(p, info.size, xdb, !mark.checked);
  if (m != nullptr && holds &&
      (mark.confirmed ||
       file_identity_content_holds(full_path, xdb, p + DICT_IMAGE_HEAD,
                                   id_len))) {
    m->at = at;
    m->size = info.size;
    tree = hash_tree_over_image(p, get_layout(p), &unmap, m);
  }
  if (tree != nullptr && !beside) {
    // Used just now: the cache's size limit removes the images used least
    // lately first. Noting it moves the image's status change time, so its
    // mark is made anew then.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const bool note = info.mtime_sec < now - DICT_IMAGE_USE_SECONDS ||
                      info.mtime_sec > now;
    if (note) platform_touch(fd);
    // An XDB whose content still hashes as its identity records, now that
    // it was last changed long enough ago that no change could keep its
    // status, has that content for as long as its status change time
    // stays: the content need not be hashed again then.
    const bool confirmed = mark.confirmed || !file_identity_is_racy(xdb);
    if (note || !mark.checked || confirmed != mark.confirmed) {
      write_mark(path, fd, get64(p + 24), confirmed ? &xdb : nullptr);
    }
  }
  platform_close(fd);
  if (tree == nullptr) {
    std::free(m);
    platform_unmap_file(at, info.size);
  }
  return tree;
}

// The image of tree, with the identity given, in a new block of
// *size bytes (the caller frees it); null when it cannot be made.
unsigned char* make_image(const hash_tree* tree, const unsigned char* identity,
                          int identity_len, uint64_t* size) {
  const uint64_t head = static_cast<uint64_t>(DICT_IMAGE_HEAD + identity_len);
  tree_image_layout layout;
  if (!hash_tree_image_layout(tree, head, &layout) ||
      layout.total_size > SIZE_MAX) {
    return nullptr;
  }
  unsigned char* image = static_cast<unsigned char*>(
      std::calloc(1, static_cast<size_t>(layout.total_size)));
  if (image == nullptr) return nullptr;
  if (!hash_tree_image_write(tree, layout, image)) {
    std::free(image);
    return nullptr;
  }
  std::memcpy(image, DICT_IMAGE_MAGIC, 8);
  put32(image + 8, STORE_FORMAT_VERSION);
  put32(image + 12, static_cast<uint32_t>(head));
  put32(image + 16, kByteOrderMark);
  put32(image + 20, static_cast<uint32_t>(identity_len));
  put_layout(image, layout);
  put64(image + DICT_IMAGE_FINGERPRINT_AT, dict_image_fingerprint());
  std::memcpy(image + DICT_IMAGE_HEAD, identity,
              static_cast<size_t>(identity_len));
  put64(image + 24, dict_image_checksum(image, layout.total_size));
  *size = layout.total_size;
  return image;
}

// Writes size bytes as the file path: under the name tmp first, renamed
// over path once whole, so no reader sees part of it. shared: the
// permissions of any new file of the process, else its owner's only.
// False, with errno telling why and no file left, when that failed.
bool write_whole(const char* path, const char* tmp, const unsigned char* data,
                 uint64_t size, bool shared) {
  platform_remove_file(tmp);
  const int fd = shared ? platform_create_new_shared(tmp)
                        : platform_create_new(tmp);
  if (fd < 0) return false;
  bool ok = platform_write_at(fd, data, static_cast<size_t>(size), 0);
  const int write_errno = errno;
  platform_close(fd);
  if (ok && platform_replace_file(tmp, path)) return true;
  const int e = ok ? errno : write_errno;
  platform_remove_file(tmp);
  errno = e;
  return false;
}

}  // namespace

hash_tree* dict_image_open(const char* full_path,
                           const platform_file_info& xdb) {
  char path[DICT_PATH_MAX + 40];
  if (dict_image_beside_path(full_path, path, sizeof path)) {
    if (hash_tree* tree = open_image(path, full_path, xdb, true)) return tree;
  }
  if (!dict_image_path(xdb, path, sizeof path)) return nullptr;
  return open_image(path, full_path, xdb, false);
}

bool dict_image_write(const hash_tree* tree, const char* full_path,
                      const platform_file_info& xdb, uint64_t content,
                      char* written, int room) {
  if (!platform_maps_files()) return false;
  platform_file_info now;
  if (!platform_file_info_path(full_path, &now) ||
      !file_identity_same_state(now, xdb)) {
    return false;
  }
  char path[DICT_PATH_MAX + 40];
  if (!dict_image_path(xdb, path, sizeof path)) return false;
  unsigned char identity[FILE_IDENTITY_ROOM];
  const int identity_len =
      file_identity_make(full_path, xdb, DICT_WIDTHS_NONE, content, identity);
  uint64_t size = 0;
  unsigned char* image = make_image(tree, identity, identity_len, &size);
  if (image == nullptr) return false;
  // Under a name of its own (the process and the tree tell this writer
  // from any other at the same time), renamed over the image once whole.
  char tmp[DICT_PATH_MAX + 80];
  std::snprintf(tmp, sizeof tmp, "%s.%lu-%p", path,
                static_cast<unsigned long>(platform_process_id()),
                static_cast<const void*>(tree));
  const bool ok = write_whole(path, tmp, image, size, false);
  std::free(image);
  if (ok && written != nullptr) std::snprintf(written, static_cast<size_t>(room), "%s", path);
  return ok;
}

bool dict_image_write_beside(const hash_tree* tree, const char* full_path,
                             const platform_file_info& xdb,
                             const char* out_path) {
  uint64_t content = 0;
  if (!file_identity_content_hash(full_path, xdb, &content)) return false;
  unsigned char identity[FILE_IDENTITY_ROOM];
  const int identity_len =
      file_identity_make(full_path, xdb, DICT_WIDTHS_NONE, content, identity);
  uint64_t size = 0;
  unsigned char* image = make_image(tree, identity, identity_len, &size);
  if (image == nullptr) {
    errno = ENOMEM;
    return false;
  }
  char tmp[DICT_PATH_MAX + 80];
  const int n = std::snprintf(tmp, sizeof tmp, "%s.tmp-%lu", out_path,
                              static_cast<unsigned long>(platform_process_id()));
  bool ok = n > 0 && n < static_cast<int>(sizeof tmp);
  if (!ok) errno = ENAMETOOLONG;
  ok = ok && write_whole(out_path, tmp, image, size, true);
  std::free(image);
  return ok;
}

bool dict_image_read_identity(const char* path, unsigned char* out,
                              int* len) {
  const int fd = platform_open(path, PLATFORM_OPEN_NO_FOLLOW);
  if (fd < 0) return false;
  unsigned char head[DICT_IMAGE_HEAD];
  bool ok = platform_read_at(fd, head, sizeof head, 0) ==
                static_cast<int64_t>(sizeof head) &&
            head_is_of_this_format(head);
  const uint32_t n = ok ? get32(head + 20) : 0;
  ok = ok && n >= static_cast<uint32_t>(FILE_IDENTITY_HEAD) &&
       n <= static_cast<uint32_t>(FILE_IDENTITY_ROOM) &&
       platform_read_at(fd, out, n, DICT_IMAGE_HEAD) ==
           static_cast<int64_t>(n);
  platform_close(fd);
  if (ok) *len = static_cast<int>(n);
  return ok;
}

}  // namespace tavu
