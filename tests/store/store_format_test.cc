// SPDX-License-Identifier: MIT
// Tests of the derived files' format version (store/store_format.h): the
// key hash cannot change without the version, and a list cache recording
// another version, or a content check another key hash made, is never read:
// the list is parsed again, its cache made anew, and a caller gets the
// list's own tokens. (Images of another version or fingerprint:
// dict_image_test.) TMPDIR points into a scratch directory.
#include "store/store_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "base/char_width.h"
#include "base/platform.h"
#include "dict/dict_stack.h"
#include "store/dict_image.h"
#include "store/file_identity.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/xdb.h"
#include "tavu.h"
#include "tests/test_util.h"

namespace {

TEST(StoreFormat, TheFingerprintIsThisVersions) {
  // The fingerprint reads the key hash in host order; images of the other
  // order are refused by their byte order mark.
  if (!tavu_test::little_endian()) GTEST_SKIP() << "pinned for little-endian";
  EXPECT_EQ(tavu::STORE_FORMAT_FINGERPRINT, tavu::dict_image_fingerprint())
      << "the key hash, the images' checksum, the content hash or a layout "
         "of the derived files changed: raise "
         "STORE_FORMAT_VERSION and set STORE_FORMAT_FINGERPRINT to 0x"
      << std::hex << tavu::dict_image_fingerprint();
}

// The fingerprint digests the content hash of bytes in memory; it must be
// the hash a file holding them gets, whatever its length (a tail of no
// whole word, chunks of the file's reads).
TEST(StoreFormat, TheContentHashOfAFileIsThatOfItsBytes) {
  tavu_test::scratch_dir dir;
  for (size_t n : {0, 1, 7, 8, 31, 32, 33, 200, 65536 + 13, 131072 + 32}) {
    SCOPED_TRACE(n);
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) {
      bytes[i] = static_cast<char>((i * 131u) ^ (i >> 9));
    }
    const std::string path = dir.write("f" + std::to_string(n), bytes);
    tavu::platform_file_info info;
    ASSERT_TRUE(tavu::platform_file_info_path(path.c_str(), &info));
    uint64_t h = 0;
    ASSERT_TRUE(tavu::file_identity_content_hash(path.c_str(), info, &h));
    EXPECT_EQ(tavu::file_identity_content_hash_of(
                  reinterpret_cast<const unsigned char*>(bytes.data()), n),
              h);
  }
}

struct tree_deleter {
  void operator()(tavu::hash_tree* t) const { tavu::hash_tree_destroy(t); }
};
using tree_ptr = std::unique_ptr<tavu::hash_tree, tree_deleter>;

// How a planted cache's identity is changed from the one this build would
// record; used: whether a reader takes the cache anyway.
struct forge_case {
  const char* name;
  void (*change)(std::string* identity, const std::string& list);
  bool used;
};

void set_content(std::string* identity, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    (*identity)[static_cast<size_t>(38 + i)] = static_cast<char>(v >> (8 * i));
  }
}

uint64_t content_of(const std::string& list) {
  tavu::platform_file_info info;
  uint64_t h = 0;
  EXPECT_TRUE(tavu::platform_file_info_path(list.c_str(), &info));
  EXPECT_TRUE(tavu::file_identity_content_hash(list.c_str(), info, &h));
  return h;
}

const forge_case kForged[] = {
    // The controls: the planted cache is read when it is of this format,
    // so the cases below fail only by what they change.
    {"this format", [](std::string*, const std::string&) {}, true},
    {"this format, with this build's content check",
     [](std::string* id, const std::string& list) {
       set_content(id, content_of(list));
     },
     true},
    {"another version",
     [](std::string* id, const std::string&) {
       (*id)[0] = static_cast<char>(tavu::STORE_FORMAT_VERSION + 1);
     },
     false},
    {"an older version",
     [](std::string* id, const std::string&) {
       (*id)[0] = static_cast<char>(tavu::STORE_FORMAT_VERSION - 1);
     },
     false},
    {"a content check another key hash made",
     [](std::string* id, const std::string& list) {
       set_content(id, content_of(list) ^ 0x10);
     },
     false},
};

class ListCacheFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tmp = dir_.path() + "/tmp";
    ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));
    tavu_test::set_env("TMPDIR", tmp);
  }

  // The handle's tokens of text with the list at path as its dictionary.
  static std::string tokens(const std::string& path, const std::string& text) {
    tavu_test::handle_ptr h = tavu_test::make_handle("utf8");
    EXPECT_EQ(0, tavu_set_dict(h.get(), path.c_str(), DICT_TEXT));
    return tavu_test::all_lists_dump(h.get(), text);
  }

  tavu_test::scratch_dir dir_;
  tavu_test::scoped_env tmpdir_{"TMPDIR"};
};

// Plants, as the list's cache, the cache of other words (the list's words
// with another attribute) under the identity the list would have, changed
// as the case says.
void plant_cache(const std::string& list, const std::string& cache,
                 const forge_case& c) {
  const char word[] = "分词器";
  tavu::list_word w = {
      word, static_cast<int>(std::strlen(word)), 5, 5, {'z', 'z', '\0'}};
  std::string identity;  // outlives the tree, which points to it
  tree_ptr tree(tavu::text_dict_from_words(&w, 1, &tavu::utf8_widths));
  ASSERT_NE(nullptr, tree);
  tavu::platform_file_info info;
  ASSERT_TRUE(tavu::platform_file_info_path(list.c_str(), &info));
  unsigned char id[tavu::FILE_IDENTITY_ROOM];
  const int n = tavu::file_identity_make(list.c_str(), info,
                                         tavu::DICT_WIDTHS_UTF8, 0, id);
  identity.assign(reinterpret_cast<char*>(id), static_cast<size_t>(n));
  c.change(&identity, list);
  ASSERT_TRUE(tavu::hash_tree_put(tree.get(), &identity[0], n,
                                  tavu::TEXT_DICT_IDENTITY_KEY,
                                  tavu::TEXT_DICT_IDENTITY_KEY_LEN));
  const std::string tmp = cache + ".planted";
  ASSERT_EQ(
      tavu::xdb_write_status::done,
      tavu::hash_tree_write_xdb(tree.get(), tmp.c_str(), tavu::XDB_FILE_PRIVATE)
          .status);
  ASSERT_EQ(0, std::rename(tmp.c_str(), cache.c_str()));
}

TEST_F(ListCacheFormat, AListCacheOfAnotherFormatIsNeverRead) {
  const std::string list = dir_.write("words.txt", "分词器 5 5 nz\n");
  // Well in the past: a cache made now is newer, and no content check is
  // needed for the list's own.
  const time_t old = std::time(nullptr) - 10000;
  struct timespec ts[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, list.c_str(), ts, 0));
  char cache[tavu::DICT_PATH_MAX];
  ASSERT_TRUE(tavu::text_dict_cache_path(list.c_str(), cache));
  const std::string text = "这是分词器。";
  const std::string want = tokens(list, text);
  EXPECT_NE(std::string::npos, want.find("分词器/nz")) << want;
  const std::string good = tavu_test::read_file(cache);
  ASSERT_NE("", good) << "the list's cache";
  for (const forge_case& c : kForged) {
    SCOPED_TRACE(c.name);
    plant_cache(list, cache, c);
    const std::string got = tokens(list, text);
    if (c.used) {
      EXPECT_NE(std::string::npos, got.find("分词器/zz")) << got;
      continue;
    }
    EXPECT_EQ(want, got);
    EXPECT_EQ(good, tavu_test::read_file(cache)) << "made anew";
    EXPECT_EQ(want, tokens(list, text)) << "from the new cache";
  }
}

}  // namespace
