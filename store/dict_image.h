/* SPDX-License-Identifier: MIT */
// store/dict_image.h: images of dictionaries in memory, mapped, not loaded.
//
// The first time an XDB file is loaded into memory, its frozen index is
// also written, whole, as an image in the private cache directory
// (platform_cache_dir); later loads of the same file, in this process or
// any other of this user, map the image read-only instead of loading the
// file, so that they are ready at once and share its pages. An image is
// named after its XDB's full path and records the file's identity (full
// path, size, modification time, device and file number); it is used only
// when that identity is the XDB's as it is now, when it is a regular file
// of this user nobody else may write to, and when its header, sizes and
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
//     8     4   DICT_IMAGE_VERSION
//    12     4   header size (DICT_IMAGE_HEAD + the identity)
//    16     4   0x01020304, the byte order mark
//    20     4   the identity's length
//    24     8   checksum of the whole image, these 8 bytes read as zero
//    32    72   the tree's layout (hash_tree.h's tree_image_layout):
//               slot count, base, prime, 0, then as 64-bit numbers the
//               node count, the offsets of the marks and slots, of the far
//               area and its size, of the walk order, and the total size
//   104     8   dict_image_fingerprint() of the build that wrote it
//   112     -   the identity (text_dict.h's, as list caches record it)
// then the index's parts where the layout puts them.
//
// The index is laid out by key_hash (base/key_hash.h) and by the slot and
// mark layout of store/frozen_index.h: an image written by a build whose
// hash or layout differs would map and find nothing. The fingerprint, of
// key_hash's values on fixed keys and of those layout constants, refuses
// such an image (which is then written anew), as the version refuses
// another header.
#ifndef TAVU_DICT_DICT_IMAGE_H_
#define TAVU_DICT_DICT_IMAGE_H_

#include <cstdint>

namespace tavu {

struct hash_tree;
struct platform_file_info;

constexpr char DICT_IMAGE_MAGIC[8] = {'T', 'A', 'V', 'U', 'I', 'M', 'G', '\n'};
constexpr uint32_t DICT_IMAGE_VERSION = 2;
constexpr int DICT_IMAGE_HEAD = 112;
constexpr int DICT_IMAGE_FINGERPRINT_AT = 104;

// The fingerprint of this build's key_hash and index layout.
uint64_t dict_image_fingerprint();

// The image file for the XDB at full_path into out (room bytes); false
// without a cache directory or when the name does not fit.
bool dict_image_path(const char* full_path, char* out, int room);

// A frozen tree over the mapped image of the XDB at full_path whose status
// (of the descriptor it is read from) is xdb, or null when there is no
// image that may be used. An image whose identity holds a content check
// (text_dict.h) is used only when the XDB's content still hashes to it.
hash_tree* dict_image_open(const char* full_path,
                           const platform_file_info& xdb);

// Writes the image of tree, loaded from the XDB at full_path whose status
// was xdb, unless the file has changed since; failures leave no file.
// content: 0, or the XDB's dict_file_content_hash from before its load
// when it was changed within DICT_RACY_SECONDS of it.
void dict_image_write(const hash_tree* tree, const char* full_path,
                      const platform_file_info& xdb, uint64_t content);

// The checksum images carry: of n bytes at data (n a multiple of 8).
uint64_t dict_image_checksum(const unsigned char* data, uint64_t n);

}  // namespace tavu

#endif  // TAVU_DICT_DICT_IMAGE_H_
