/* SPDX-License-Identifier: MIT */
// base/platform.h: everything the dictionaries need from the operating
// system, and the only place that knows which one it is: file descriptors
// with positioned reads and writes, file status, the lock on the first byte
// of an XDB file, the current directory, what makes a path absolute, the
// private directory of dictionary caches, and memory for large tables.
//
// Descriptors are plain ints as the C library hands them out; -1 is "none".
#ifndef TAVU_BASE_PLATFORM_H_
#define TAVU_BASE_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tavu {

// What the dictionaries ask about a file.
struct platform_file_info {
  uint64_t size;
  int64_t mtime_sec;   // modification time, seconds
  int32_t mtime_nsec;  // and nanoseconds (0 where the system has no finer)
  // The status change time: moved to now by every write, rename, change of
  // mode or of the times; no call sets it to a time of the caller's
  // choosing (0 where the system does not tell it).
  int64_t ctime_sec;
  int32_t ctime_nsec;
  bool is_regular;
  bool is_directory;
  bool owned_by_user;       // owned by the user this process runs as
  bool owned_by_admin;      // owned by the system (root)
  bool writable_by_others;  // group or others may write to it
  // Which file it is: the device (volume) and the file's number on it,
  // the same for every name of one file and never for two files at once.
  uint64_t device;
  uint64_t file_id;
};

enum : int {
  PLATFORM_OPEN_WRITE = 0x1,      // read and write; otherwise read only
  PLATFORM_OPEN_NO_FOLLOW = 0x2,  // refuse a symbolic link as the last part
};

// Opens an existing file for untranslated binary access (how: the
// PLATFORM_OPEN_* bits). Opening never blocks on a special file; callers
// check that they got a regular file. -1 on failure.
int platform_open(const char* path, int how);

// Why path names no file that can be opened for reading.
enum platform_path_problem : int {
  PLATFORM_PATH_OK = 0,       // it can be opened (or the reason is unknown)
  PLATFORM_PATH_MISSING = 1,  // nothing of that name (or a folder of it)
  PLATFORM_PATH_DENIED = 2,   // not allowed to read it
  PLATFORM_PATH_OTHER = 3,    // another error of the system
};
platform_path_problem platform_path_check(const char* path);

// Creates a new file for reading and writing, readable and writable by its
// owner only. Fails (-1) if anything of that name exists, a symbolic link
// included, so nothing is ever followed or truncated; errno tells why.
int platform_create_new(const char* path);

// As platform_create_new, with the permissions any new file of the
// process gets (readable and writable by everyone the file creation mask
// lets through) instead of its owner's only: for files made to be shared,
// such as a built dictionary. errno tells why it failed.
int platform_create_new_shared(const char* path);

// Renames from to to, replacing what to names in one step, so that to is
// always either the old file or the whole new one. False when that failed,
// with errno telling why.
bool platform_replace_file(const char* from, const char* to);

// A number that tells this process from the others running at the same
// time.
uint32_t platform_process_id();

// Opens an existing regular file as a buffered stream for reading bytes
// (text word lists, rule files), untranslated. The open never waits on a
// FIFO, and a FIFO, a device or a directory is refused: reading one could
// block or never end. Null on failure; close with std::fclose.
std::FILE* platform_open_text(const char* path);

// Closes fd; -1 does nothing.
void platform_close(int fd);

// Status of an open file / of a path (links followed). False when unknown.
bool platform_file_info_fd(int fd, platform_file_info* out);
bool platform_file_info_path(const char* path, platform_file_info* out);
bool platform_file_info_stream(std::FILE* stream, platform_file_info* out);

// Reads up to n bytes at offset into dst with no separate seek; returns the
// count read (short at the end of the file), or -1 on an error. Bytes not
// read leave dst as it was.
int64_t platform_read_at(int fd, void* dst, size_t n, uint64_t offset);

// Writes all n bytes at offset; false when that failed.
bool platform_write_at(int fd, const void* src, size_t n, uint64_t offset);

// Removes the file (not a directory); false when it could not be removed.
bool platform_remove_file(const char* path);

// Makes the file writable for its owner, clearing a read-only mark, without
// following a symbolic link. False when that failed.
bool platform_make_owner_writable(const char* path);

enum platform_lock_kind {
  PLATFORM_UNLOCK,
  PLATFORM_LOCK_SHARED,
  PLATFORM_LOCK_EXCLUSIVE,
};

// Locks or unlocks the first byte of the file behind fd. The lock belongs
// to the open file itself, not to the process: two descriptors opened
// separately exclude each other even within one process, and closing some
// other descriptor of the file leaves the lock alone. With wait false a
// lock held elsewhere refuses at once. True when done.
bool platform_lock_first_byte(int fd, platform_lock_kind kind, bool wait);

// The current working directory into out (room bytes, its zero included);
// false when it is unknown or does not fit.
bool platform_current_dir(char* out, size_t room);

// Whether path names a file without reference to the current directory.
bool platform_is_absolute(const char* path);

// The directory for dictionary caches into out (room bytes): private to
// the user this process runs as, created when missing, and checked to be a
// real directory owned by that user that nobody else may write to. False
// when there is no such directory or its path does not fit; callers then
// work without a cache.
bool platform_cache_dir(char* out, size_t room);

// The character that joins the cache directory and a file name.
char platform_separator();

// A zero-filled block of n bytes for a large table that is read at random
// (the index of a frozen tree). Where the system offers it, a large block
// is backed by large pages, so that searches spread over it do not miss
// the address-translation cache at every step. Null when the memory is
// missing. Release with platform_free_table (null is fine).
void* platform_alloc_table(size_t n);
void platform_free_table(void* block);

// Maps the first size bytes of the open file fd read-only and shared, so
// that every process mapping the file shares its pages; the mapping stays
// after fd is closed. whole: all its pages mapped at once, for a file
// about to be read whole; otherwise each as it is first read. Null when
// that failed, or where the system's mapping is not offered here
// (Windows: callers then read the file as they would without one).
// Release with platform_unmap_file.
const void* platform_map_file(int fd, uint64_t size, bool whole);

// What tells this boot of the system from every other (Linux's boot id),
// into out (room bytes, no zero added); its length, or 0 where it cannot
// be told. Files that are good only until the system restarts record it.
int platform_boot_id(char* out, int room);

// Calls fn(ctx, name) for each entry of the directory dir ("." and ".."
// left out). False when the directory cannot be read, or where listing is
// not offered here (Windows: the cache directory is then not swept).
bool platform_list_dir(const char* dir, void (*fn)(void* ctx, const char* name),
                       void* ctx);

// Whether a process with the number pid (platform_process_id's) is running
// now; true where that cannot be told.
bool platform_process_running(uint32_t pid);

// Sets the modification time of the open file fd to now (marks a cache
// file as just used); false when that failed or is not offered here.
bool platform_touch(int fd);

// Whether platform_map_file is offered here (where it is not, nothing
// that only a mapping would read is worth writing).
bool platform_maps_files();
void platform_unmap_file(const void* at, uint64_t size);

}  // namespace tavu

#endif  // TAVU_BASE_PLATFORM_H_
