// SPDX-License-Identifier: MIT
// store/dict_image.cc: writing, checking and mapping dictionary images.
#include "store/dict_image.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/key_hash.h"
#include "base/platform.h"
#include "store/frozen_index.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"

namespace tavu {

namespace {

constexpr uint32_t kByteOrderMark = 0x01020304u;
constexpr int kIdentityRoom = TEXT_DICT_IDENTITY_HEAD + DICT_PATH_MAX;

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

// Whether the mapped image of size bytes at p is whole and is the image,
// made by this build, of the XDB at full_path whose status is xdb (its content
// check aside, which the caller makes).
bool image_holds(const unsigned char* p, uint64_t size,
                 const platform_file_info& xdb, const char* full_path) {
  if (size < static_cast<uint64_t>(DICT_IMAGE_HEAD)) return false;
  if (std::memcmp(p, DICT_IMAGE_MAGIC, 8) != 0 ||
      get32(p + 8) != DICT_IMAGE_VERSION || get32(p + 16) != kByteOrderMark ||
      get64(p + DICT_IMAGE_FINGERPRINT_AT) != dict_image_fingerprint()) {
    return false;
  }
  const uint32_t got_len = get32(p + 20);
  if (got_len > static_cast<uint32_t>(kIdentityRoom) ||
      got_len < static_cast<uint32_t>(TEXT_DICT_IDENTITY_HEAD) ||
      get32(p + 12) != DICT_IMAGE_HEAD + got_len ||
      size < static_cast<uint64_t>(DICT_IMAGE_HEAD) + got_len) {
    return false;
  }
  unsigned char want[kIdentityRoom];
  const int want_len = dict_file_identity(
      full_path, xdb, DICT_WIDTHS_NONE,
      dict_identity_content(p + DICT_IMAGE_HEAD, static_cast<int>(got_len)),
      want);
  if (got_len != static_cast<uint32_t>(want_len)) return false;
  const tree_image_layout l = get_layout(p);
  if (l.total_size != size || size % 8 != 0 ||
      l.marks_offset < static_cast<uint64_t>(DICT_IMAGE_HEAD + want_len)) {
    return false;
  }
  if (std::memcmp(p + DICT_IMAGE_HEAD, want, static_cast<size_t>(want_len)) !=
      0) {
    return false;
  }
  return dict_image_checksum(p, size) == get64(p + 24);
}

}  // namespace

uint64_t dict_image_fingerprint() {
  // key_hash and what the index makes of it on keys of every length class
  // (1-3, 4-8, 9-16 and longer bytes), then the layout's constants.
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
      static_cast<uint64_t>(TEXT_DICT_IDENTITY_HEAD),
      sizeof(void*)};
  for (uint64_t c : constants) h = key_hash_mix(h, c);
  return h;
}

uint64_t dict_image_checksum(const unsigned char* data, uint64_t n) {
  // Eight independent lanes over 64-byte blocks, so that the multiplies
  // overlap and the sum keeps up with memory. Each step (lane ^ word) times
  // an odd number is one-to-one in the lane, so a changed word changes its
  // lane for good; the lanes are mixed at the end. Damage is what it
  // catches: trust in an image comes from the private directory. The
  // checksum's own 8 bytes (24..31) read as zero.
  constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;
  uint64_t lane[8];
  for (int k = 0; k < 8; ++k) lane[k] = kOdd * static_cast<uint64_t>(k + 1);
  uint64_t i = 0;
  if (n >= 64) {
    for (int k = 0; k < 8; ++k) {
      lane[k] = (lane[k] ^ (k == 3 ? 0 : get64(data + 8 * k))) * kOdd;
    }
    i = 64;
  }
  for (; i + 64 <= n; i += 64) {
    for (int k = 0; k < 8; ++k) lane[k] = (lane[k] ^ get64(data + i + 8 * k)) * kOdd;
  }
  for (int k = 0; i < n; i += 8, ++k) {
    const uint64_t w = i == 24 ? 0 : get64(data + i);
    lane[k] = (lane[k] ^ w) * kOdd;
  }
  uint64_t h = n;
  for (int k = 0; k < 8; ++k) h = key_hash_mix(h, lane[k]);
  return h;
}

bool dict_image_path(const char* full_path, char* out, int room) {
  if (full_path == nullptr || out == nullptr || room <= 0) return false;
  char dir[DICT_PATH_MAX];
  if (!platform_cache_dir(dir, sizeof(dir))) return false;
  const size_t n = std::strlen(full_path);
  if (n > INT32_MAX) return false;
  const uint64_t h = key_hash(full_path, static_cast<int>(n));
  const int len = std::snprintf(out, static_cast<size_t>(room),
                                "%s%ctavu-%016llx.img", dir,
                                platform_separator(),
                                static_cast<unsigned long long>(h));
  return len > 0 && len < room;
}

hash_tree* dict_image_open(const char* full_path,
                           const platform_file_info& xdb) {
  char path[DICT_PATH_MAX + 40];
  if (!dict_image_path(full_path, path, sizeof path)) return nullptr;
  const int fd = platform_open(path, PLATFORM_OPEN_NO_FOLLOW);
  if (fd < 0) return nullptr;
  platform_file_info info;
  if (!platform_file_info_fd(fd, &info) || !info.is_regular ||
      !info.owned_by_user || info.writable_by_others ||
      info.size < static_cast<uint64_t>(DICT_IMAGE_HEAD)) {
    platform_close(fd);
    return nullptr;
  }
  const void* at = platform_map_file(fd, info.size);
  platform_close(fd);
  if (at == nullptr) return nullptr;
  const unsigned char* p = static_cast<const unsigned char*>(at);
  mapping* m = static_cast<mapping*>(std::malloc(sizeof(mapping)));
  hash_tree* tree = nullptr;
  if (m != nullptr && image_holds(p, info.size, xdb, full_path) &&
      dict_identity_content_holds(full_path, xdb, p + DICT_IMAGE_HEAD,
                                  static_cast<int>(get32(p + 20)))) {
    m->at = at;
    m->size = info.size;
    tree = hash_tree_over_image(p, get_layout(p), &unmap, m);
  }
  if (tree == nullptr) {
    std::free(m);
    platform_unmap_file(at, info.size);
  }
  return tree;
}

void dict_image_write(const hash_tree* tree, const char* full_path,
                      const platform_file_info& xdb, uint64_t content) {
  if (!platform_maps_files()) return;
  platform_file_info now;
  if (!platform_file_info_path(full_path, &now) || now.device != xdb.device ||
      now.file_id != xdb.file_id || now.size != xdb.size ||
      now.mtime_sec != xdb.mtime_sec || now.mtime_nsec != xdb.mtime_nsec) {
    return;
  }
  char path[DICT_PATH_MAX + 40];
  if (!dict_image_path(full_path, path, sizeof path)) return;
  unsigned char identity[kIdentityRoom];
  const int identity_len =
      dict_file_identity(full_path, xdb, DICT_WIDTHS_NONE, content, identity);
  const uint64_t head = static_cast<uint64_t>(DICT_IMAGE_HEAD + identity_len);
  tree_image_layout layout;
  if (!hash_tree_image_layout(tree, head, &layout) ||
      layout.total_size > SIZE_MAX) {
    return;
  }
  unsigned char* image = static_cast<unsigned char*>(
      std::calloc(1, static_cast<size_t>(layout.total_size)));
  if (image == nullptr) return;
  if (!hash_tree_image_write(tree, layout, image)) {
    std::free(image);
    return;
  }
  std::memcpy(image, DICT_IMAGE_MAGIC, 8);
  put32(image + 8, DICT_IMAGE_VERSION);
  put32(image + 12, static_cast<uint32_t>(head));
  put32(image + 16, kByteOrderMark);
  put32(image + 20, static_cast<uint32_t>(identity_len));
  put_layout(image, layout);
  put64(image + DICT_IMAGE_FINGERPRINT_AT, dict_image_fingerprint());
  std::memcpy(image + DICT_IMAGE_HEAD, identity,
              static_cast<size_t>(identity_len));
  put64(image + 24, dict_image_checksum(image, layout.total_size));
  // Under a name of its own (the process and the tree tell this writer
  // from any other at the same time), renamed over the image once whole.
  char tmp[DICT_PATH_MAX + 80];
  std::snprintf(tmp, sizeof tmp, "%s.%lu-%p", path,
                static_cast<unsigned long>(platform_process_id()),
                static_cast<const void*>(tree));
  platform_remove_file(tmp);
  const int fd = platform_create_new(tmp);
  bool ok = fd >= 0 && platform_write_at(fd, image, static_cast<size_t>(
                                                        layout.total_size),
                                         0);
  platform_close(fd);
  std::free(image);
  if (fd < 0) return;
  if (!ok || !platform_replace_file(tmp, path)) platform_remove_file(tmp);
}

}  // namespace tavu
