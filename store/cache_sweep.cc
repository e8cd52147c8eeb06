// SPDX-License-Identifier: MIT
// store/cache_sweep.cc: removing what the cache directory no longer needs.
#include "store/cache_sweep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/platform.h"
#include "store/dict_image.h"
#include "store/file_identity.h"
#include "store/text_dict.h"

namespace tavu {

namespace {

// Names of the directory's files that may be ours; longer ones are not.
constexpr size_t kNameRoom = 96;

// A growable array of T from malloc (the library never lets a container
// abort when memory runs out: the sweep just stops).
template <typename T>
struct grow_array {
  T* items = nullptr;
  size_t count = 0;
  size_t room = 0;
  bool failed = false;
  grow_array() = default;
  grow_array(const grow_array&) = delete;
  grow_array& operator=(const grow_array&) = delete;
  ~grow_array() { std::free(items); }
  T* add() {
    if (count == room) {
      const size_t more = room == 0 ? 16 : room * 2;
      T* n = static_cast<T*>(std::realloc(items, more * sizeof(T)));
      if (n == nullptr) {
        failed = true;
        return nullptr;
      }
      items = n;
      room = more;
    }
    return &items[count++];
  }
};

struct file_name {
  char name[kNameRoom];
};

// A file of the directory that may stay: its path, size and last use.
struct kept_file {
  char path[DICT_PATH_MAX + kNameRoom];
  uint64_t size;
  int64_t used_sec;
  int32_t used_nsec;
};

void note_name(void* ctx, const char* name) {
  const size_t n = std::strlen(name);
  if (n >= kNameRoom ||
      std::strncmp(name, DICT_IMAGE_PREFIX, std::strlen(DICT_IMAGE_PREFIX)) !=
          0) {
    return;
  }
  auto* names = static_cast<grow_array<file_name>*>(ctx);
  if (file_name* f = names->add()) std::memcpy(f->name, name, n + 1);
}

bool ends_with(const char* s, const char* tail) {
  const size_t n = std::strlen(s), t = std::strlen(tail);
  return n >= t && std::strcmp(s + n - t, tail) == 0;
}

// The writer's process of a temporary file "NAME.img.PID-..." or
// "NAME.xdb.PID-...", or 0 when name is not one.
uint32_t temp_writer(const char* name) {
  const char* at = std::strstr(name, ".img.");
  if (at == nullptr) at = std::strstr(name, ".xdb.");
  if (at == nullptr) return 0;
  const char* p = at + 5;
  uint64_t pid = 0;
  while (*p >= '0' && *p <= '9' && pid <= 0xFFFFFFFFu) {
    pid = pid * 10 + static_cast<uint64_t>(*p - '0');
    ++p;
  }
  if (p == at + 5 || *p != '-' || pid == 0 || pid > 0xFFFFFFFFu) return 0;
  return static_cast<uint32_t>(pid);
}

// Whether the list cache at path records a list that is there, as it was.
bool list_cache_is_current(const char* path) {
  unsigned char id[FILE_IDENTITY_ROOM];
  int len = 0;
  return text_dict_read_identity(path, id, &len) &&
         file_identity_is_current(id, len);
}

bool image_is_current(const char* path) {
  unsigned char id[FILE_IDENTITY_ROOM];
  int len = 0;
  return dict_image_read_identity(path, id, &len) &&
         file_identity_is_current(id, len);
}

// Removes the cache file at path and the mark an image may have beside it;
// whether the file itself went.
bool remove_with_mark(const char* path) {
  char mark[DICT_PATH_MAX + kNameRoom + 8];
  if (dict_image_mark_path(path, mark, sizeof mark)) platform_remove_file(mark);
  return platform_remove_file(path);
}

// Whether the mark at path (an image's path and DICT_IMAGE_MARK_SUFFIX)
// still has its image beside it.
bool mark_has_image(const char* path) {
  char image[DICT_PATH_MAX + kNameRoom];
  const size_t n = std::strlen(path) - std::strlen(DICT_IMAGE_MARK_SUFFIX);
  if (n >= sizeof image) return false;
  std::memcpy(image, path, n);
  image[n] = '\0';
  platform_file_info info;
  return platform_file_info_path(image, &info) && info.is_regular;
}

bool used_before(const kept_file& a, const kept_file& b) {
  return a.used_sec < b.used_sec ||
         (a.used_sec == b.used_sec && a.used_nsec < b.used_nsec);
}

}  // namespace

uint64_t cache_limit_bytes() {
  const char* v = std::getenv(CACHE_LIMIT_ENV);
  if (v != nullptr && *v >= '0' && *v <= '9') {
    uint64_t mb = 0;
    const char* p = v;
    while (*p >= '0' && *p <= '9' && mb < (UINT64_MAX >> 21)) {
      mb = mb * 10 + static_cast<uint64_t>(*p - '0');
      ++p;
    }
    if (*p == '\0') return mb << 20;
  }
  return CACHE_DEFAULT_LIMIT_MB << 20;
}

void cache_sweep(const char* keep) {
  char dir[DICT_PATH_MAX];
  if (!platform_cache_dir(dir, sizeof dir)) return;
  grow_array<file_name> names;
  if (!platform_list_dir(dir, &note_name, &names) || names.failed) return;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const uint32_t self = platform_process_id();
  grow_array<kept_file> kept;
  uint64_t total = 0;
  for (size_t i = 0; i < names.count; ++i) {
    const char* name = names.items[i].name;
    char path[DICT_PATH_MAX + kNameRoom];
    std::snprintf(path, sizeof path, "%s%c%s", dir, platform_separator(), name);
    platform_file_info info;
    const int fd = platform_open(path, PLATFORM_OPEN_NO_FOLLOW);
    if (fd < 0) continue;  // a link, or gone meanwhile
    const bool known = platform_file_info_fd(fd, &info);
    platform_close(fd);
    if (!known || !info.is_regular || !info.owned_by_user) continue;
    if (const uint32_t writer = temp_writer(name)) {
      const bool old = info.mtime_sec < now - CACHE_STALE_TEMP_SECONDS;
      if (old || (writer != self && !platform_process_running(writer))) {
        platform_remove_file(path);
      }
      continue;
    }
    bool current;
    if (ends_with(name, DICT_IMAGE_SUFFIX)) {
      current = image_is_current(path);
    } else if (ends_with(name, ".xdb")) {
      current = list_cache_is_current(path);
    } else if (ends_with(name, DICT_IMAGE_MARK_SUFFIX)) {
      // Tiny, and held to its image's state by its readers: it goes with
      // its image, never for the size limit.
      if (!mark_has_image(path)) platform_remove_file(path);
      continue;
    } else {
      continue;
    }
    if (!current) {
      remove_with_mark(path);
      continue;
    }
    if (keep != nullptr && std::strcmp(path, keep) == 0) continue;
    kept_file* f = kept.add();
    if (f == nullptr) return;
    std::memcpy(f->path, path, sizeof path);
    f->size = info.size;
    f->used_sec = info.mtime_sec;
    f->used_nsec = info.mtime_nsec;
    total += info.size;
  }
  const uint64_t limit = cache_limit_bytes();
  uint64_t keep_size = 0;
  platform_file_info k;
  if (keep != nullptr && platform_file_info_path(keep, &k)) keep_size = k.size;
  if (total + keep_size <= limit) return;
  std::sort(kept.items, kept.items + kept.count, used_before);
  for (size_t i = 0; i < kept.count && total + keep_size > limit; ++i) {
    if (remove_with_mark(kept.items[i].path)) total -= kept.items[i].size;
  }
}

}  // namespace tavu
