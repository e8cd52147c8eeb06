// SPDX-License-Identifier: MIT
// base/platform_win.cc: the platform layer on Windows.
//
// Files are opened with CreateFileA and handed out as C runtime descriptors
// (_open_osfhandle), so the rest of the library keeps plain ints; every
// read and write goes to the handle with an explicit offset, untranslated.
// Files are shared for reading, writing and deletion, so another process
// can still delete and rebuild a cache that this one holds open.
//
// The first-byte lock is LockFileEx on offset 0, length 1. Windows locks
// belong to the handle, so two opens of one file exclude each other even in
// one process. Windows also enforces them on other handles' reads (Wine
// does not): while a writer holds the exclusive lock, a reader cannot read
// the header, so one that meets a cache being written fails to open it and
// builds its own tree, as it does on the size check elsewhere.
//
// Caches go straight into the directory GetTempPathA reports. That
// directory belongs to the user (it comes from the user's profile), so
// there is no private subdirectory to make and check; ownership and write
// access of others are questions of access control lists, which this
// layer leaves to the system.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"

namespace tavu {

namespace {

// Room for the temporary directory's path, its zero included.
constexpr DWORD PLATFORM_TEMP_ROOM = 1004;

// Transfers are split so that each count fits a DWORD.
constexpr size_t PLATFORM_IO_CHUNK = 1u << 30;

// 100-nanosecond ticks between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;
constexpr int64_t FILETIME_TICKS_PER_SEC = 10000000LL;

constexpr DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE os_handle(int fd) {
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The errno value closest to a Windows error code, for messages.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// Wraps an open handle in a descriptor that owns it; -1 (and the handle
// closed) when the runtime has no descriptor left.
int adopt_handle(HANDLE h, int flags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

void fill_info(HANDLE h, const BY_HANDLE_FILE_INFORMATION& fi,
               platform_file_info* out) {
  out->size = (static_cast<uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  const FILETIME& t = fi.ftLastWriteTime;
  int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                           t.dwLowDateTime) -
      FILETIME_UNIX_EPOCH;
  int64_t sec = ticks / FILETIME_TICKS_PER_SEC;
  int64_t rem = ticks % FILETIME_TICKS_PER_SEC;
  if (rem < 0) {  // times before 1970 round down, as POSIX reports them
    rem += FILETIME_TICKS_PER_SEC;
    --sec;
  }
  out->mtime_sec = sec;
  out->mtime_nsec = static_cast<int32_t>(rem * 100);
  out->ctime_sec = 0;  // not asked: nothing mapped here needs it
  out->ctime_nsec = 0;
  bool is_dir = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out->is_directory = is_dir;
  // Pipes and devices report FILE_TYPE_PIPE or FILE_TYPE_CHAR.
  out->is_regular = !is_dir && GetFileType(h) == FILE_TYPE_DISK;
  out->owned_by_user = true;
  out->owned_by_admin = false;
  out->writable_by_others = false;
  out->device = fi.dwVolumeSerialNumber;
  out->file_id =
      (static_cast<uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
}

bool info_of_handle(HANDLE h, platform_file_info* out) {
  BY_HANDLE_FILE_INFORMATION fi;
  if (h == INVALID_HANDLE_VALUE || out == nullptr ||
      !GetFileInformationByHandle(h, &fi)) {
    return false;
  }
  fill_info(h, fi, out);
  return true;
}

}  // namespace

int platform_open(const char* path, int how) {
  if (path == nullptr) return -1;
  bool write = (how & PLATFORM_OPEN_WRITE) != 0;
  DWORD access = write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD attrs = FILE_ATTRIBUTE_NORMAL;
  if (how & PLATFORM_OPEN_NO_FOLLOW) attrs |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileA(path, access, SHARE_ALL, nullptr, OPEN_EXISTING, attrs,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  if (how & PLATFORM_OPEN_NO_FOLLOW) {
    // Opened as itself, a symbolic link or junction shows its own
    // attributes; refuse it rather than read the link's data.
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(h, &fi) ||
        (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      CloseHandle(h);
      return -1;
    }
  }
  return adopt_handle(h, write ? _O_RDWR : _O_RDONLY);
}

std::FILE* platform_open_text(const char* path) {
  if (path == nullptr) return nullptr;
  // Opening a pipe or a device does not wait here, but reading it may:
  // only a file on disk is taken.
  HANDLE h = CreateFileA(path, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  platform_file_info info;
  if (!info_of_handle(h, &info) || !info.is_regular) {
    CloseHandle(h);
    return nullptr;
  }
  int fd = adopt_handle(h, _O_RDONLY);
  if (fd < 0) return nullptr;
  std::FILE* f = _fdopen(fd, "rb");
  if (f == nullptr) _close(fd);
  return f;
}

int platform_create_new(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // CREATE_NEW fails on any existing name, a symbolic link included. The
  // new file takes the access list of its directory, which for the
  // temporary directory admits its user only.
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  return adopt_handle(h, _O_RDWR);
}

// Access comes from the directory's list here, for shared files as for
// private ones.
int platform_create_new_shared(const char* path) {
  return platform_create_new(path);
}

bool platform_replace_file(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    errno = EINVAL;
    return false;
  }
  // rename refuses an existing target here.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0) return true;
  errno = errno_of(GetLastError());
  return false;
}

uint32_t platform_process_id() {
  return static_cast<uint32_t>(GetCurrentProcessId());
}

void platform_close(int fd) {
  if (fd >= 0) _close(fd);
}

bool platform_file_info_fd(int fd, platform_file_info* out) {
  return info_of_handle(os_handle(fd), out);
}

platform_path_problem platform_path_check(const char* path) {
  if (path == nullptr) return PLATFORM_PATH_MISSING;
  HANDLE h = CreateFileA(path, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return PLATFORM_PATH_OK;
  }
  const DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ||
      e == ERROR_INVALID_NAME) {
    return PLATFORM_PATH_MISSING;
  }
  return e == ERROR_ACCESS_DENIED ? PLATFORM_PATH_DENIED : PLATFORM_PATH_OTHER;
}

bool platform_file_info_path(const char* path, platform_file_info* out) {
  if (path == nullptr || out == nullptr) return false;
  // Opening for attributes only follows links and, with backup semantics,
  // opens directories too.
  HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = info_of_handle(h, out);
  CloseHandle(h);
  return ok;
}

bool platform_file_info_stream(std::FILE* stream, platform_file_info* out) {
  return stream != nullptr && platform_file_info_fd(_fileno(stream), out);
}

int64_t platform_read_at(int fd, void* dst, size_t n, uint64_t offset) {
  HANDLE h = os_handle(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  char* p = static_cast<char*>(dst);
  size_t got = 0;
  while (got < n) {
    size_t want = n - got < PLATFORM_IO_CHUNK ? n - got : PLATFORM_IO_CHUNK;
    uint64_t at = offset + got;
    OVERLAPPED ov;
    std::memset(&ov, 0, sizeof(ov));
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD r = 0;
    if (!ReadFile(h, p + got, static_cast<DWORD>(want), &r, &ov)) {
      // A read that starts at or past the end reports it as an error.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return got > 0 ? static_cast<int64_t>(got) : -1;
    }
    if (r == 0) break;
    got += r;
  }
  return static_cast<int64_t>(got);
}

bool platform_write_at(int fd, const void* src, size_t n, uint64_t offset) {
  HANDLE h = os_handle(fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  const char* p = static_cast<const char*>(src);
  size_t done = 0;
  while (done < n) {
    size_t want = n - done < PLATFORM_IO_CHUNK ? n - done : PLATFORM_IO_CHUNK;
    uint64_t at = offset + done;
    OVERLAPPED ov;
    std::memset(&ov, 0, sizeof(ov));
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD w = 0;
    if (!WriteFile(h, p + done, static_cast<DWORD>(want), &w, &ov) || w == 0) {
      return false;
    }
    done += w;
  }
  return true;
}

bool platform_list_dir(const char*, void (*)(void*, const char*), void*) {
  return false;
}

bool platform_process_running(uint32_t) { return true; }

bool platform_touch(int) { return false; }

bool platform_remove_file(const char* path) {
  return path != nullptr && DeleteFileA(path) != 0;
}

bool platform_make_owner_writable(const char* path) {
  if (path == nullptr) return false;
  HANDLE h = CreateFileA(
      path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, SHARE_ALL, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION fi;
  bool ok = GetFileInformationByHandle(h, &fi) &&
            (fi.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  if (ok && (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    // Zero times leave the file's times alone; attributes of 0 would too,
    // so a file left with no attribute at all is marked normal.
    FILE_BASIC_INFO basic;
    std::memset(&basic, 0, sizeof(basic));
    DWORD attrs = fi.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
    basic.FileAttributes = attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
    ok = SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof(basic)) !=
         0;
  }
  CloseHandle(h);
  return ok;
}

bool platform_lock_first_byte(int fd, platform_lock_kind kind, bool wait) {
  HANDLE h = os_handle(fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof(ov));  // offset 0
  // Windows stacks locks of one handle on the same range instead of
  // converting them, and a handle waiting for an exclusive lock over its
  // own shared one would wait forever; releasing first keeps at most one
  // lock per handle, as the POSIX side has.
  BOOL unlocked = UnlockFileEx(h, 0, 1, 0, &ov);
  if (kind == PLATFORM_UNLOCK) return unlocked != 0;
  DWORD flags = kind == PLATFORM_LOCK_EXCLUSIVE ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (!wait) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  std::memset(&ov, 0, sizeof(ov));
  return LockFileEx(h, flags, 0, 1, 0, &ov) != 0;
}

bool platform_current_dir(char* out, size_t room) {
  if (out == nullptr || room == 0) return false;
  int n =
      room > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(room);
  // _getcwd fails when the directory does not fit; it never returns a cut
  // path. The result starts with a drive letter or is a UNC path.
  return _getcwd(out, n) != nullptr && out[0] != '\0';
}

bool platform_is_absolute(const char* path) {
  // A drive letter ("C:\data", "C:dict.txt") or any other colon names the
  // place without the current directory.
  return path != nullptr && std::strchr(path, ':') != nullptr;
}

bool platform_cache_dir(char* out, size_t room) {
  if (out == nullptr || room == 0) return false;
  char dir[PLATFORM_TEMP_ROOM];
  // The count excludes the zero when the path fits; a larger count is the
  // room it would have needed.
  DWORD len = GetTempPathA(PLATFORM_TEMP_ROOM, dir);
  if (len == 0 || len >= PLATFORM_TEMP_ROOM) return false;
  if (dir[len - 1] == '\\') --len;  // one trailing separator
  if (static_cast<size_t>(len) >= room) return false;
  std::memcpy(out, dir, len);
  out[len] = '\0';
  return true;
}

char platform_separator() { return '\\'; }

// Plain heap memory: large pages need a privilege that processes do not
// have by default.
void* platform_alloc_table(size_t n) { return std::calloc(1, n == 0 ? 1 : n); }

void platform_free_table(void* block) { std::free(block); }

// Mapping is not offered here yet: dictionaries in memory are loaded.
const void* platform_map_file(int, uint64_t, bool) { return nullptr; }

int platform_boot_id(char*, int) { return 0; }

bool platform_maps_files() { return false; }

void platform_unmap_file(const void*, uint64_t) {}

}  // namespace tavu
