/* SPDX-License-Identifier: MIT */
// store/file_identity.h: what says that a derived file (a text list's cache,
// a dictionary's image) was made from a file as it is now.
//
// An identity records a file's full path and its state when it was read:
// size, modification time, device and file number, and for a file changed
// a moment before it was read the hash of its content. A derived file keeps
// the identity of its source with it (a list cache under a key of its own,
// an image in its header), so that the two are replaced together, and is
// used only while the identity still holds. Its bytes, little-endian:
//   0  1  STORE_FORMAT_VERSION (store/store_format.h)
//   1  8  the file's size in bytes
//   9  8  its modification time: seconds (signed)
//  17  4  and nanoseconds
//  21  8  its device (volume)
//  29  8  its file number on that device (inode)
//  37  1  the widths a list's prefixes were cut by: DICT_WIDTHS_UTF8 or
//         DICT_WIDTHS_DBCS (DICT_WIDTHS_NONE for an image, which has none)
//  38  8  0, or the file's content hash (file_identity_content_hash) when
//         it was changed within DICT_RACY_SECONDS of being read: its status
//         may then not show a change made in the same tick of its clock, so
//         a reader checks the content again before trusting the rest
//  46  n  its full path, without a terminating zero
#ifndef TAVU_STORE_FILE_IDENTITY_H_
#define TAVU_STORE_FILE_IDENTITY_H_

#include <cstddef>
#include <cstdint>

namespace tavu {

struct platform_file_info;

// Room for a full path with its terminating zero.
constexpr int DICT_PATH_MAX = 1024;

constexpr int FILE_IDENTITY_HEAD = 46;
// Room for any identity.
constexpr int FILE_IDENTITY_ROOM = FILE_IDENTITY_HEAD + DICT_PATH_MAX;

constexpr char DICT_WIDTHS_UTF8 = 'u';
constexpr char DICT_WIDTHS_DBCS = 'd';
constexpr char DICT_WIDTHS_NONE = '-';

// Timestamps of some file systems count whole seconds (FAT two): a file
// modified this close to now, or later, could change again without its
// status showing it.
constexpr int64_t DICT_RACY_SECONDS = 2;

// The full path of path into out (DICT_PATH_MAX bytes): absolute paths as
// they are, others behind the current directory and a separator. False
// when the result would not fit or the current directory is unknown.
bool dict_full_path(const char* path, char out[DICT_PATH_MAX]);

// The identity of the file at full_path whose status is file, with the
// widths code and content check given, into out (FILE_IDENTITY_ROOM
// bytes); returns its length.
int file_identity_make(const char* full_path, const platform_file_info& file,
                       char widths, uint64_t content, unsigned char* out);

// Whether a and b are one file in one state: the same file number on the
// same device, of the same size and modification time.
bool file_identity_same_state(const platform_file_info& a,
                              const platform_file_info& b);

// Whether file was modified within DICT_RACY_SECONDS of now, or later.
bool file_identity_is_racy(const platform_file_info& file);

// A 64-bit hash (never 0) of the bytes of the file at full_path (their
// CRC-32C in four stripes, base/crc32c.h, with the length), into *out; false
// when it cannot be read whole or is not, by its status, the file described by
// file (same device, number, size and time).
bool file_identity_content_hash(const char* full_path,
                                const platform_file_info& file, uint64_t* out);

// The hash file_identity_content_hash makes of a file holding the n bytes
// at data (for the fingerprint of store/store_format.h, which digests it).
uint64_t file_identity_content_hash_of(const unsigned char* data, size_t n);

// Whether identity (len bytes) is one of this format recording the file
// whose status is file, in that state, with the widths code given. Its
// path and its content check are not looked at (file_identity_path_is,
// file_identity_content_holds).
bool file_identity_records(const unsigned char* identity, int len,
                           const platform_file_info& file, char widths);

// Whether identity (len bytes) records full_path.
bool file_identity_path_is(const unsigned char* identity, int len,
                           const char* full_path);

// Whether identity (len bytes) is one of this format recording a file of
// file's size with a content check: what a copy of the file made elsewhere
// (another device, number and time) still matches, its content check then
// deciding.
bool file_identity_records_size_and_content(const unsigned char* identity,
                                            int len,
                                            const platform_file_info& file);

// Whether the file at the path an identity (len bytes) records is there
// and in the state it records (size, time, device and number), and the
// identity of this format.
bool file_identity_is_current(const unsigned char* identity, int len);

// Whether the file at full_path, whose status is file, may be trusted to
// be what identity (len bytes) recorded as far as its content check goes:
// true when the identity has none, else when the file's content hash is
// still the one recorded.
bool file_identity_content_holds(const char* full_path,
                                 const platform_file_info& file,
                                 const unsigned char* identity, int len);

}  // namespace tavu

#endif  // TAVU_STORE_FILE_IDENTITY_H_
