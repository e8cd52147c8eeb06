// SPDX-License-Identifier: MIT
// store/file_identity.cc: identities of files, made and checked.
#include "store/file_identity.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/crc32c.h"
#include "base/key_hash.h"
#include "base/platform.h"
#include "store/store_format.h"

namespace tavu {

namespace {

constexpr int kSizeAt = 1;
constexpr int kWidthsAt = 37;
constexpr int kContentAt = 38;

void put_le(unsigned char* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out[i] = static_cast<unsigned char>(v >> (8 * i));
  }
}

uint64_t get_le64(const unsigned char* in) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

// The content check of an identity of len bytes; 0 when it has none or is
// shorter than a head.
uint64_t file_identity_content(const unsigned char* identity, int len) {
  if (identity == nullptr || len < FILE_IDENTITY_HEAD) return 0;
  return get_le64(identity + kContentAt);
}

// Whether identity (len bytes) has a head and room for a path, and records
// this format.
bool is_of_this_format(const unsigned char* identity, int len) {
  return identity != nullptr && len >= FILE_IDENTITY_HEAD &&
         len <= FILE_IDENTITY_ROOM && identity[0] == STORE_FORMAT_VERSION;
}

// The content hash of size bytes whose stripes are sum.
uint64_t content_hash_of(const crc32c_stripes& sum, uint64_t size) {
  uint64_t h = 0x6A09E667F3BCC908ull;
  for (int k = 0; k < CRC32C_STRIPES; ++k) {
    h = key_hash_mix(h, crc32c_stripes_value(sum, k));
  }
  h = key_hash_mix(h, size);
  return h == 0 ? 1 : h;
}

}  // namespace

bool dict_full_path(const char* path, char out[DICT_PATH_MAX]) {
  if (path == nullptr || out == nullptr) return false;
  size_t n = std::strlen(path);
  if (platform_is_absolute(path)) {
    if (n >= static_cast<size_t>(DICT_PATH_MAX)) return false;
    std::memcpy(out, path, n + 1);
    return true;
  }
  // The directory gets 1022 - n bytes with its zero, so that it, the
  // separator, the path and the zero fit in the buffer; a directory takes
  // at least two of them.
  if (n + 2 > static_cast<size_t>(DICT_PATH_MAX - 2)) return false;
  if (!platform_current_dir(out, DICT_PATH_MAX - 2 - n)) return false;
  size_t dir_len = std::strlen(out);
  out[dir_len] = '/';
  std::memcpy(out + dir_len + 1, path, n + 1);
  return true;
}

int file_identity_make(const char* full_path, const platform_file_info& file,
                       char widths, uint64_t content, unsigned char* out) {
  out[0] = static_cast<unsigned char>(STORE_FORMAT_VERSION);
  put_le(out + kSizeAt, file.size, 8);
  put_le(out + 9, static_cast<uint64_t>(file.mtime_sec), 8);
  put_le(out + 17, static_cast<uint32_t>(file.mtime_nsec), 4);
  put_le(out + 21, file.device, 8);
  put_le(out + 29, file.file_id, 8);
  out[kWidthsAt] = static_cast<unsigned char>(widths);
  put_le(out + kContentAt, content, 8);
  const size_t n = std::strlen(full_path);
  std::memcpy(out + FILE_IDENTITY_HEAD, full_path, n);
  return FILE_IDENTITY_HEAD + static_cast<int>(n);
}

bool file_identity_same_state(const platform_file_info& a,
                              const platform_file_info& b) {
  return a.device == b.device && a.file_id == b.file_id && a.size == b.size &&
         a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec;
}

bool file_identity_is_racy(const platform_file_info& file) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  return file.mtime_sec >= now - DICT_RACY_SECONDS;
}

bool file_identity_content_hash(const char* full_path,
                                const platform_file_info& file, uint64_t* out) {
  const int fd = platform_open(full_path, 0);
  if (fd < 0) return false;
  platform_file_info info;
  if (!platform_file_info_fd(fd, &info) ||
      !file_identity_same_state(info, file)) {
    platform_close(fd);
    return false;
  }
  // The CRC-32C of the content's four stripes (base/crc32c.h), the tail
  // zero-padded to whole words, mixed with the length.
  constexpr size_t kChunk = 1 << 16;  // a multiple of CRC32C_STRIPES_BYTES
  std::unique_ptr<unsigned char, void (*)(void*)> buf(
      static_cast<unsigned char*>(std::malloc(kChunk + 8)), &std::free);
  if (buf == nullptr) {
    platform_close(fd);
    return false;
  }
  crc32c_stripes sum = crc32c_stripes_start();
  uint64_t at = 0;
  bool ok = true;
  while (at < file.size) {
    const size_t want =
        file.size - at < kChunk ? static_cast<size_t>(file.size - at) : kChunk;
    const int64_t got = platform_read_at(fd, buf.get(), want, at);
    if (got != static_cast<int64_t>(want)) {
      ok = false;
      break;
    }
    const size_t words = (want + 7) & ~static_cast<size_t>(7);
    std::memset(buf.get() + want, 0, words - want);
    crc32c_stripes_add(&sum, buf.get(), words);
    at += want;
  }
  // The file ends where its status said: nothing was added.
  unsigned char more;
  if (ok && platform_read_at(fd, &more, 1, at) != 0) ok = false;
  platform_close(fd);
  if (!ok) return false;
  *out = content_hash_of(sum, file.size);
  return true;
}

uint64_t file_identity_content_hash_of(const unsigned char* data, size_t n) {
  crc32c_stripes sum = crc32c_stripes_start();
  const size_t even = n - n % CRC32C_STRIPES_BYTES;
  crc32c_stripes_add(&sum, data, even);
  // The rest, zero-padded to whole words as the file's tail is.
  unsigned char rest[CRC32C_STRIPES_BYTES] = {};
  std::memcpy(rest, data + even, n - even);
  crc32c_stripes_add(&sum, rest, (n - even + 7) & ~static_cast<size_t>(7));
  return content_hash_of(sum, n);
}

bool file_identity_records(const unsigned char* identity, int len,
                           const platform_file_info& file, char widths) {
  if (!is_of_this_format(identity, len)) return false;
  // The head as it would be made now, with the content check recorded.
  unsigned char want[FILE_IDENTITY_ROOM];
  file_identity_make("", file, widths, file_identity_content(identity, len),
                     want);
  return std::memcmp(want, identity, FILE_IDENTITY_HEAD) == 0;
}

bool file_identity_path_is(const unsigned char* identity, int len,
                           const char* full_path) {
  if (identity == nullptr || len < FILE_IDENTITY_HEAD) return false;
  const size_t n = std::strlen(full_path);
  return static_cast<size_t>(len - FILE_IDENTITY_HEAD) == n &&
         std::memcmp(identity + FILE_IDENTITY_HEAD, full_path, n) == 0;
}

bool file_identity_records_size_and_content(const unsigned char* identity,
                                            int len,
                                            const platform_file_info& file) {
  return is_of_this_format(identity, len) &&
         get_le64(identity + kSizeAt) == file.size &&
         file_identity_content(identity, len) != 0;
}

bool file_identity_is_current(const unsigned char* identity, int len) {
  if (!is_of_this_format(identity, len) ||
      len - FILE_IDENTITY_HEAD >= DICT_PATH_MAX) {
    return false;
  }
  char path[DICT_PATH_MAX];
  const int n = len - FILE_IDENTITY_HEAD;
  std::memcpy(path, identity + FILE_IDENTITY_HEAD, static_cast<size_t>(n));
  path[n] = '\0';
  if (std::memchr(path, '\0', static_cast<size_t>(n)) != nullptr) return false;
  platform_file_info now;
  if (!platform_file_info_path(path, &now) || !now.is_regular) return false;
  return file_identity_records(identity, len, now,
                               static_cast<char>(identity[kWidthsAt]));
}

bool file_identity_content_holds(const char* full_path,
                                 const platform_file_info& file,
                                 const unsigned char* identity, int len) {
  const uint64_t recorded = file_identity_content(identity, len);
  if (recorded == 0) return true;
  uint64_t now;
  return file_identity_content_hash(full_path, file, &now) && now == recorded;
}

}  // namespace tavu
