/* SPDX-License-Identifier: MIT */
// store/dict_image.h: images of dictionaries in memory, mapped, not loaded.
//
// The first time an XDB file is loaded into memory, its frozen index is
// also written, whole, as an image in the private cache directory
// (platform_cache_dir); later loads of the same file, in this process or
// any other of this user, map the image read-only instead of loading the
// file, so that they are ready at once and share its pages. An image is
// named after its XDB's identity (device, file number, size, modification
// time), so that every path to one file shares it, and records that
// identity with the path it was loaded by (which store/cache_sweep.h uses
// to remove images whose XDB is gone or changed); it is used only when
// that identity is the XDB's as it is now, when it is a regular file of
// this user nobody else may write to, and when its header, sizes and
// checksum hold. Anything else is refused, and the XDB is loaded as
// without an image (and its image written anew).
//
// An image is always written under a name of its own and renamed into
// place, never written in place, so a mapped image does not change under
// its readers; one truncated by hand while mapped faults its readers
// (SIGBUS), as any mapped file does.
//
// The layout, little-endian as the machine writes it (an image written on
// a machine of another byte order is refused by its order mark):
//   offset size
//     0     8   DICT_IMAGE_MAGIC
//     8     4   STORE_FORMAT_VERSION (store/store_format.h)
//    12     4   header size (DICT_IMAGE_HEAD + the identity)
//    16     4   0x01020304, the byte order mark
//    20     4   the identity's length
//    24     8   checksum of the whole image (dict_image_checksum), these
//               8 bytes read as zero
//    32    72   the tree's layout (hash_tree.h's tree_image_layout):
//               slot count, base, prime, 0, then as 64-bit numbers the
//               node count, the offsets of the marks and slots, of the far
//               area and its size, of the walk order, and the total size
//   104     8   dict_image_fingerprint() of the build that wrote it
//   112     -   the XDB's identity (store/file_identity.h), with the path
//               it was loaded by
// then the index's parts where the layout puts them.
//
// The index is laid out by key_hash (base/key_hash.h) and by the slot and
// mark layout of store/frozen_index.h: an image written by a build whose
// hash or layout differs would map and find nothing. The fingerprint, of
// key_hash's values on fixed keys and of those layout constants, refuses
// such an image (which is then written anew), as the version refuses
// another header; store/store_format.h says when the version is raised and
// pins the fingerprint to it.
#ifndef TAVU_STORE_DICT_IMAGE_H_
#define TAVU_STORE_DICT_IMAGE_H_

#include <cstdint>

namespace tavu {

struct hash_tree;
struct platform_file_info;

constexpr char DICT_IMAGE_MAGIC[8] = {'T', 'A', 'V', 'U', 'I', 'M', 'G', '\n'};
constexpr int DICT_IMAGE_HEAD = 112;
constexpr int DICT_IMAGE_FINGERPRINT_AT = 104;

// The fingerprint of this build's key_hash and index layout
// (STORE_FORMAT_FINGERPRINT on a little-endian machine).
uint64_t dict_image_fingerprint();

constexpr char DICT_IMAGE_PREFIX[] = "tavu-";
constexpr char DICT_IMAGE_SUFFIX[] = ".img";

// A cache image checked whole (its checksum) gets a mark beside it, its
// path and DICT_IMAGE_MARK_SUFFIX, saying that the image in the state its
// status shows (size, device, number, modification and status change
// times) was found whole during this boot of the system; later opens in
// that state and boot map it without reading it whole, so that a start
// costs only the pages a text needs. Any change to the image moves its
// status change time, which no call can set back, and a restart changes
// the boot: the image is then checked whole again (and marked anew).
// Images beside their XDB are checked whole at every open. The mark,
// DICT_IMAGE_MARK_SIZE bytes, little-endian:
//   offset size
//     0     8   DICT_IMAGE_MARK_MAGIC
//     8     4   STORE_FORMAT_VERSION
//    12     4   the boot id's length (platform_boot_id), at most 64
//    16    64   the boot id, zero-padded
//    80     8   the image's size, 88 its device, 96 its file number
//   104     8   its modification time, seconds; 112 its status change time
//   120     4   the modification time's nanoseconds; 124 the status change's
//   128     8   the checksum its header records
//   136     8   0, or the XDB's status change time, seconds, when the
//               XDB's content was confirmed: found to hash as the image's
//               identity records once the XDB was last changed more than
//               DICT_RACY_SECONDS before (so that no change could have kept
//               its modification time); 144 its nanoseconds
//   148     4   1 when the content was confirmed so, else 0
// An XDB in the state its mark confirmed is not hashed again.
constexpr char DICT_IMAGE_MARK_MAGIC[8] = {'T', 'A', 'V', 'U', 'M', 'R', 'K',
                                           '\n'};
constexpr char DICT_IMAGE_MARK_SUFFIX[] = ".mark";
constexpr int DICT_IMAGE_MARK_SIZE = 152;
constexpr int DICT_IMAGE_MARK_BOOT_ROOM = 64;

// An image's use is noted (its modification time set to now, for the
// cache's size limit) when it was noted longer ago than this.
constexpr int DICT_IMAGE_USE_SECONDS = 60;

// The mark of the image at image_path, into out (room bytes); false when
// it does not fit.
bool dict_image_mark_path(const char* image_path, char* out, int room);

// The image file in the cache directory for the XDB whose status is xdb,
// named after its identity (device, number, size, time), into out (room
// bytes); false without a cache directory or when the name does not fit.
bool dict_image_path(const platform_file_info& xdb, char* out, int room);

// The image beside the XDB at full_path (full_path and ".img"), as
// tavu-dict image writes it, into out; false when it does not fit.
bool dict_image_beside_path(const char* full_path, char* out, int room);

// A frozen tree over a mapped image of the XDB at full_path whose status
// (of the descriptor it is read from) is xdb, or null when there is no
// image that may be used. The image beside the XDB is tried first (one of
// this user or of the system that nobody else may write, made from an XDB
// of this size and content hash), then the one in the cache directory
// (one of this user that nobody else may write, recording the XDB's
// identity as it is now; when its identity holds a content check the XDB's
// content must still hash to it). An image of the cache that is used is
// noted as used now (its time, at most every DICT_IMAGE_USE_SECONDS), for
// the cache's size limit, and marked as checked when it was checked whole.
hash_tree* dict_image_open(const char* full_path,
                           const platform_file_info& xdb);

// Writes the image of tree, loaded from the XDB at full_path whose status
// was xdb, into the cache directory, unless the file has changed since;
// failures leave no file. content: 0, or the XDB's content hash
// from before its load when it was changed within DICT_RACY_SECONDS of it.
// The image's path goes into written (room bytes) when that is not null.
// False when nothing was written.
bool dict_image_write(const hash_tree* tree, const char* full_path,
                      const platform_file_info& xdb, uint64_t content,
                      char* written, int room);

// Writes the image of tree, loaded from the XDB at full_path whose status
// is xdb, as the file out_path (usually dict_image_beside_path's), with
// the XDB's content hash, readable by all the file creation mask allows:
// for packages and read-only systems. False, with errno telling why and
// no file left behind (a write cut short by a file size limit or a full
// disk included), when it could not be written.
bool dict_image_write_beside(const hash_tree* tree, const char* full_path,
                             const platform_file_info& xdb,
                             const char* out_path);

// The identity recorded in the image file at path, into out
// (FILE_IDENTITY_ROOM bytes) and *len; false when
// the file is not an image this build could use (another version,
// fingerprint or byte order) or cannot be read.
bool dict_image_read_identity(const char* path, unsigned char* out, int* len);

// The checksum images carry: of n bytes at data (n a multiple of 8), the
// 8 at 24 read as zero; the CRC-32C of four stripes of them (base/crc32c.h)
// mixed with n.
uint64_t dict_image_checksum(const unsigned char* data, uint64_t n);

}  // namespace tavu

#endif  // TAVU_STORE_DICT_IMAGE_H_
