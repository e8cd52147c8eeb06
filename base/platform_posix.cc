// SPDX-License-Identifier: MIT
// base/platform_posix.cc: the platform layer on POSIX systems.
//
// The first-byte lock uses Linux open-file-description locks: they belong
// to the descriptor's open file, as Windows locks belong to a handle, so a
// second open of the same file in this process is refused too. Classic
// POSIX record locks belong to the process instead and vanish when any
// descriptor of the file is closed; where open-file-description locks are
// missing, flock (also per open file, but over the whole file) stands in.
//
// Caches live in a directory of our own, tavu-<uid>, inside $TMPDIR (when
// it is an absolute path) or /tmp, which are shared with other users.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"

namespace tavu {

namespace {

// Room for the temporary directory's path, its zero included.
constexpr size_t PLATFORM_TEMP_ROOM = 1004;

void fill_info(const struct stat& st, platform_file_info* out) {
  out->size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  out->mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
  out->mtime_nsec = static_cast<int32_t>(st.st_mtim.tv_nsec);
  out->ctime_sec = static_cast<int64_t>(st.st_ctim.tv_sec);
  out->ctime_nsec = static_cast<int32_t>(st.st_ctim.tv_nsec);
  out->is_regular = S_ISREG(st.st_mode);
  out->is_directory = S_ISDIR(st.st_mode);
  out->owned_by_user = st.st_uid == geteuid();
  out->owned_by_admin = st.st_uid == 0;
  out->writable_by_others = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  out->device = static_cast<uint64_t>(st.st_dev);
  out->file_id = static_cast<uint64_t>(st.st_ino);
}

const char* temp_dir_env() {
#if defined(__GLIBC__)
  // A set-user-id program must not take its cache directory from the
  // caller's environment.
  return secure_getenv("TMPDIR");
#else
  return getenv("TMPDIR");
#endif
}

}  // namespace

int platform_open(const char* path, int how) {
  if (path == nullptr) return -1;
  int flags = (how & PLATFORM_OPEN_WRITE) ? O_RDWR : O_RDONLY;
  // O_NONBLOCK keeps a FIFO planted under a dictionary's name from hanging
  // the open; it changes nothing for the regular files that are used.
  flags |= O_CLOEXEC | O_NONBLOCK;
  if (how & PLATFORM_OPEN_NO_FOLLOW) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::FILE* platform_open_text(const char* path) {
  int fd = platform_open(path, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  // Reads of a regular file never wait; blocking mode is put back anyway,
  // so the stream behaves as one from fopen.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) close(fd);
  return f;
}

namespace {

int create_new(const char* path, mode_t mode) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int platform_create_new(const char* path) {
  return create_new(path, S_IRUSR | S_IWUSR);
}

int platform_create_new_shared(const char* path) {
  // The kernel applies the creation mask, atomically with the creation.
  return create_new(path, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH |
                              S_IWOTH);
}

bool platform_replace_file(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    errno = EINVAL;
    return false;
  }
  return std::rename(from, to) == 0;
}

uint32_t platform_process_id() { return static_cast<uint32_t>(getpid()); }

void platform_close(int fd) {
  if (fd >= 0) close(fd);
}

bool platform_file_info_fd(int fd, platform_file_info* out) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  fill_info(st, out);
  return true;
}

platform_path_problem platform_path_check(const char* path) {
  struct stat st;
  if (path == nullptr) return PLATFORM_PATH_MISSING;
  if (stat(path, &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PLATFORM_PATH_MISSING;
    return errno == EACCES ? PLATFORM_PATH_DENIED : PLATFORM_PATH_OTHER;
  }
  if (!S_ISREG(st.st_mode)) return PLATFORM_PATH_OK;
  int fd = platform_open(path, 0);
  if (fd < 0) {
    return errno == EACCES || errno == EPERM ? PLATFORM_PATH_DENIED
                                             : PLATFORM_PATH_OTHER;
  }
  close(fd);
  return PLATFORM_PATH_OK;
}

bool platform_file_info_path(const char* path, platform_file_info* out) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return false;
  fill_info(st, out);
  return true;
}

bool platform_file_info_stream(std::FILE* stream, platform_file_info* out) {
  return stream != nullptr && platform_file_info_fd(fileno(stream), out);
}

int64_t platform_read_at(int fd, void* dst, size_t n, uint64_t offset) {
  char* p = static_cast<char*>(dst);
  size_t got = 0;
  // One call reads everything from a regular file; the loop only picks up
  // after a signal or the kernel's cap on a single transfer.
  while (got < n) {
    ssize_t r = pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return got > 0 ? static_cast<int64_t>(got) : -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(got);
}

bool platform_write_at(int fd, const void* src, size_t n, uint64_t offset) {
  const char* p = static_cast<const char*>(src);
  size_t done = 0;
  while (done < n) {
    ssize_t w =
        pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool platform_list_dir(const char* dir, void (*fn)(void* ctx, const char* name),
                       void* ctx) {
  DIR* d = opendir(dir);
  if (d == nullptr) return false;
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    fn(ctx, e->d_name);
  }
  closedir(d);
  return true;
}

bool platform_process_running(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return true;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool platform_touch(int fd) { return fd >= 0 && futimens(fd, nullptr) == 0; }

bool platform_remove_file(const char* path) {
  return path != nullptr && unlink(path) == 0;
}

bool platform_make_owner_writable(const char* path) {
  int fd = platform_open(path, PLATFORM_OPEN_NO_FOLLOW);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    mode_t mode = (st.st_mode & 07777 & ~(S_IWGRP | S_IWOTH)) | S_IWUSR;
    ok = fchmod(fd, mode) == 0;
  }
  close(fd);
  return ok;
}

bool platform_lock_first_byte(int fd, platform_lock_kind kind, bool wait) {
  if (fd < 0) return false;
#if defined(F_OFD_SETLK)
  struct flock fl;
  std::memset(&fl, 0, sizeof(fl));
  fl.l_type = kind == PLATFORM_UNLOCK
                  ? F_UNLCK
                  : (kind == PLATFORM_LOCK_SHARED ? F_RDLCK : F_WRLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  fl.l_pid = 0;  // required for open-file-description locks
  int cmd = wait ? F_OFD_SETLKW : F_OFD_SETLK;
  while (fcntl(fd, cmd, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
#else
  int op = kind == PLATFORM_UNLOCK
               ? LOCK_UN
               : (kind == PLATFORM_LOCK_SHARED ? LOCK_SH : LOCK_EX);
  if (!wait) op |= LOCK_NB;
  while (flock(fd, op) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
#endif
}

bool platform_current_dir(char* out, size_t room) {
  if (out == nullptr || room == 0) return false;
  // getcwd fails with ERANGE when the directory does not fit; it never
  // returns a cut path.
  return getcwd(out, room) != nullptr && out[0] == '/';
}

bool platform_is_absolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

bool platform_cache_dir(char* out, size_t room) {
  if (out == nullptr || room == 0) return false;
  const char* tmp = temp_dir_env();
  if (tmp == nullptr || tmp[0] != '/') tmp = "/tmp";
  size_t len = std::strlen(tmp);
  if (len > 0 && tmp[len - 1] == '/') --len;  // one trailing separator
  if (len >= PLATFORM_TEMP_ROOM) return false;
  unsigned uid = static_cast<unsigned>(geteuid());
  int n = std::snprintf(out, room, "%.*s/tavu-%u", static_cast<int>(len), tmp,
                        uid);
  if (n < 0 || static_cast<size_t>(n) >= room) return false;

  // Made private at creation; an existing entry of that name is accepted
  // only if it is a real directory of ours that nobody else may write to,
  // so no other user can plant or swap caches in it.
  if (mkdir(out, S_IRWXU) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(out, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

char platform_separator() { return '/'; }

void* platform_alloc_table(size_t n) {
  // Large pages are 2 MiB here; a block smaller than one gains nothing.
  constexpr size_t kLargePage = size_t{2} << 20;
  if (n < kLargePage) return std::calloc(1, n == 0 ? 1 : n);
  if (n > SIZE_MAX - kLargePage) return nullptr;
  const size_t rounded = (n + kLargePage - 1) & ~(kLargePage - 1);
  void* block = std::aligned_alloc(kLargePage, rounded);
  if (block == nullptr) return nullptr;
#ifdef MADV_HUGEPAGE
  // Only advice: without large pages the block works the same.
  madvise(block, rounded, MADV_HUGEPAGE);
#endif
  std::memset(block, 0, rounded);
  return block;
}

void platform_free_table(void* block) { std::free(block); }

const void* platform_map_file(int fd, uint64_t size, bool whole) {
  if (fd < 0 || size == 0 || size > SIZE_MAX) return nullptr;
  int how = MAP_SHARED;
#ifdef MAP_POPULATE
  // A file read whole at once (a checksum): all its pages mapped in one
  // go cost less than a fault for each group of them.
  if (whole) how |= MAP_POPULATE;
#endif
  void* at = mmap(nullptr, static_cast<size_t>(size), PROT_READ, how, fd, 0);
  if (at == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  // Only advice: where the file's pages can be mapped large, searches
  // spread over them miss the address-translation cache less.
  madvise(at, static_cast<size_t>(size), MADV_HUGEPAGE);
#endif
  return at;
}

bool platform_maps_files() { return true; }

int platform_boot_id(char* out, int room) {
  if (out == nullptr || room <= 0) return 0;
  const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char id[64];
  const ssize_t got = read(fd, id, sizeof id);
  close(fd);
  int n = got > 0 ? static_cast<int>(got) : 0;
  while (n > 0 && (id[n - 1] == '\n' || id[n - 1] == ' ')) --n;
  if (n == 0 || n > room) return 0;
  std::memcpy(out, id, static_cast<size_t>(n));
  return n;
}

void platform_unmap_file(const void* at, uint64_t size) {
  if (at != nullptr) munmap(const_cast<void*>(at), static_cast<size_t>(size));
}

}  // namespace tavu
