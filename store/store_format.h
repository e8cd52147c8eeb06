/* SPDX-License-Identifier: MIT */
// store/store_format.h: the one version of the files the library derives
// from dictionaries.
//
// Derived files are the caches of text word lists (store/text_dict.h) and
// the images of dictionaries loaded into memory (store/dict_image.h). They
// are made by one build and may be read by another (a cache directory
// outlives an upgrade), so each records STORE_FORMAT_VERSION: a list cache
// as the first byte of the identity it keeps (store/file_identity.h), an
// image in its header and in its identity. A reader uses a derived file only
// when the version it records is this build's; any other is refused, never
// read, and made anew from its dictionary (the cache sweep removes it).
//
// The version must be raised whenever the bytes of a derived file, or what
// they mean, change:
//   - the identity's layout (store/file_identity.h);
//   - an image's header or the index it holds (store/dict_image.h, the
//     slots and marks of store/frozen_index.h, word_entry's size);
//   - the key hash (base/key_hash.h: key_hash and key_hash_mix), which lays
//     out an image's index, names images, and hashes a file's content for
//     an identity's content check;
//   - the images' checksum and the content check's hash
//     (dict_image_checksum, file_identity_content_hash: CRC-32C in
//     stripes, base/crc32c.h).
// The XDB format itself (store/xdb_format.h) is the distributed one and has
// no part in this version.
//
// dict_image_fingerprint() digests the key hash on fixed keys with the
// layout constants and the checksum of fixed bytes; images record it beside the
// version and are refused when it is not the reading build's.
// STORE_FORMAT_FINGERPRINT is its value under this version on a little-endian
// machine, and a test holds the build to it: the hash or a layout cannot change
// without the version being raised (and the value written here anew) in the
// same change.
#ifndef TAVU_STORE_STORE_FORMAT_H_
#define TAVU_STORE_STORE_FORMAT_H_

#include <cstdint>

namespace tavu {

constexpr uint32_t STORE_FORMAT_VERSION = 5;
constexpr uint64_t STORE_FORMAT_FINGERPRINT = 0x2ebd5725cede51a2ull;

// The identity records the version in one byte.
static_assert(STORE_FORMAT_VERSION < 256, "the version must fit a byte");

}  // namespace tavu

#endif  // TAVU_STORE_STORE_FORMAT_H_
