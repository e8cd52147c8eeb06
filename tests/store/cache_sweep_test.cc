// SPDX-License-Identifier: MIT
// Tests of the cache directory's sweep: temporaries of writers that are
// gone, images and list caches whose file is gone or changed, and the size
// limit that removes what was used least lately. TMPDIR points into a
// scratch directory, so the shared /tmp is never touched.
#include "store/cache_sweep.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "base/platform.h"
#include "dict/dict_stack.h"
#include "store/dict_image.h"
#include "store/store_format.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "tavu.h"
#include "tests/test_util.h"

namespace {

using tavu_test::scratch_dir;

struct layer_releaser {
  void operator()(tavu::dict_layer* l) const { tavu::dict_stack_release(l); }
};
using layer_ptr = std::unique_ptr<tavu::dict_layer, layer_releaser>;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class CacheSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = dir_.path() + "/tmp";
    ASSERT_EQ(0, mkdir(tmp_.c_str(), 0700));
    tavu_test::set_env(tavu_test::kTempDirEnv, tmp_);
    tavu_test::unset_env(tavu::CACHE_LIMIT_ENV);
    char cache[tavu::DICT_PATH_MAX];
    ASSERT_TRUE(tavu::platform_cache_dir(cache, sizeof cache));
    cache_dir_ = cache;
  }

  // An XDB of n words (about 56 bytes of image each).
  std::string write_xdb(const std::string& name, int n) {
    const std::string path = dir_.path() + "/" + name;
    tavu::xdb_handle* x = tavu::xdb_create_file(path.c_str(), 0, 251);
    EXPECT_NE(nullptr, x);
    unsigned char value[tavu::WORD_ENTRY_SIZE];
    tavu::word_entry e = {1.0f, 2.0f, tavu::ENTRY_IS_WORD, {'n', 0, 0}};
    tavu::word_entry_encode(e, value);
    for (int i = 0; i < n; ++i) {
      const std::string key = name + std::to_string(i);
      tavu::xdb_store(x, reinterpret_cast<const char*>(value), sizeof value,
                      key.data(), static_cast<int>(key.size()));
    }
    tavu::xdb_close_file(x);
    return path;
  }

  std::string image_of(const std::string& xdb) {
    tavu::platform_file_info info;
    EXPECT_TRUE(tavu::platform_file_info_path(xdb.c_str(), &info));
    char out[tavu::DICT_PATH_MAX + 40];
    EXPECT_TRUE(tavu::dict_image_path(info, out, sizeof out));
    return out;
  }

  static void load(const std::string& xdb) {
    layer_ptr l(tavu::xdb_dict_open(xdb.c_str(), DICT_IN_MEMORY));
    ASSERT_NE(nullptr, l);
  }

  std::string touch_in_cache(const std::string& name, time_t when) {
    const std::string path = cache_dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f);
    std::fputs("part of a file", f);
    std::fclose(f);
    struct timespec ts[2] = {{when, 0}, {when, 0}};
    EXPECT_EQ(0, utimensat(AT_FDCWD, path.c_str(), ts, 0));
    return path;
  }

  scratch_dir dir_;
  std::string tmp_;
  std::string cache_dir_;
  tavu_test::scoped_env tmpdir_{tavu_test::kTempDirEnv};
  tavu_test::scoped_env limit_{tavu::CACHE_LIMIT_ENV};
};

TEST_F(CacheSweep, TemporariesOfWritersThatAreGoneAreRemoved) {
  // A process that has ended: its number is free.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(child, waitpid(child, nullptr, 0));
  const time_t now = std::time(nullptr);
  const std::string dead = touch_in_cache(
      "tavu-0123456789abcdef.img." + std::to_string(child) + "-0x1234", now);
  const std::string dead_list = touch_in_cache(
      "tavu-01234567.xdb." + std::to_string(child) + "-0x99", now);
  // One of this process, writing now; one of it left from long ago.
  const std::string mine = touch_in_cache(
      "tavu-0123456789abcdef.img." + std::to_string(getpid()) + "-0x1", now);
  const std::string old = touch_in_cache(
      "tavu-0123456789abcdef.img." + std::to_string(getpid()) + "-0x2",
      now - 2 * tavu::CACHE_STALE_TEMP_SECONDS);
  const std::string other = touch_in_cache("not-ours.img.1-0x1", now - 99999);
  load(write_xdb("a.xdb", 10));
  EXPECT_FALSE(exists(dead));
  EXPECT_FALSE(exists(dead_list));
  EXPECT_TRUE(exists(mine));
  EXPECT_FALSE(exists(old));
  EXPECT_TRUE(exists(other)) << "files of other names are left alone";
}

TEST_F(CacheSweep, ImagesAndCachesOfFilesGoneOrChangedAreRemoved) {
  const std::string a = write_xdb("a.xdb", 10);
  const std::string b = write_xdb("b.xdb", 10);
  load(a);
  load(b);
  const std::string image_a = image_of(a), image_b = image_of(b);
  ASSERT_TRUE(exists(image_a));
  ASSERT_TRUE(exists(image_b));
  const std::string list = dir_.write("words.txt", "ab 1 1 n\n");
  { layer_ptr l(tavu::dict_layer_from_text(list.c_str(), 0, nullptr)); }
  char full[tavu::DICT_PATH_MAX], cache[tavu::DICT_PATH_MAX];
  ASSERT_TRUE(tavu::dict_full_path(list.c_str(), full));
  ASSERT_TRUE(tavu::text_dict_cache_path(full, cache));
  ASSERT_TRUE(exists(cache));

  ASSERT_EQ(0, unlink(a.c_str()));
  ASSERT_EQ(0, unlink(list.c_str()));
  // b made anew: its old image records a file that is no longer there.
  ASSERT_EQ(0, unlink(b.c_str()));
  write_xdb("b.xdb", 12);
  load(b);
  EXPECT_FALSE(exists(image_a));
  EXPECT_FALSE(exists(image_b));
  EXPECT_TRUE(exists(image_of(b)));
  EXPECT_FALSE(exists(cache));
}

// The byte at `at` of the file at path replaced by `to`.
void rewrite_byte(const std::string& path, long at, char to) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(0, std::fseek(f, at, SEEK_SET));
  ASSERT_EQ(to, std::fputc(to, f));
  std::fclose(f);
}

// Files that record another format version (store/store_format.h), or an
// image of another key hash, are of no use to this build: removed, their
// files still there and unchanged. What this build made stays.
TEST_F(CacheSweep, ImagesAndCachesOfAnotherFormatAreRemoved) {
  const std::string a = write_xdb("a.xdb", 10);
  const std::string b = write_xdb("b.xdb", 10);
  const std::string c = write_xdb("c.xdb", 10);
  for (const std::string& x : {a, b, c}) load(x);
  const std::string list = dir_.write("words.txt", "ab 1 1 n\n");
  { layer_ptr l(tavu::dict_layer_from_text(list.c_str(), 0, nullptr)); }
  char full[tavu::DICT_PATH_MAX], cache[tavu::DICT_PATH_MAX];
  ASSERT_TRUE(tavu::dict_full_path(list.c_str(), full));
  ASSERT_TRUE(tavu::text_dict_cache_path(full, cache));
  // a's image of another version, b's of another key hash, the list's
  // cache recording another version (the byte after its identity's key).
  rewrite_byte(image_of(a), 8,
               static_cast<char>(tavu::STORE_FORMAT_VERSION + 1));
  rewrite_byte(image_of(b), tavu::DICT_IMAGE_FINGERPRINT_AT, '\x5A');
  const std::string bytes = tavu_test::read_file(cache);
  const size_t key = bytes.find(std::string(tavu::TEXT_DICT_IDENTITY_KEY,
                                            tavu::TEXT_DICT_IDENTITY_KEY_LEN));
  ASSERT_NE(std::string::npos, key);
  const long version_at =
      static_cast<long>(key) + tavu::TEXT_DICT_IDENTITY_KEY_LEN;
  ASSERT_EQ(static_cast<char>(tavu::STORE_FORMAT_VERSION), bytes[version_at]);
  rewrite_byte(cache, version_at,
               static_cast<char>(tavu::STORE_FORMAT_VERSION + 1));

  load(write_xdb("d.xdb", 10));  // writes an image, and sweeps
  EXPECT_FALSE(exists(image_of(a)));
  EXPECT_FALSE(exists(image_of(b)));
  EXPECT_FALSE(exists(cache));
  EXPECT_TRUE(exists(image_of(c)));
  for (const std::string& x : {a, b, list}) EXPECT_TRUE(exists(x)) << x;
}

TEST_F(CacheSweep, TheLimitRemovesWhatWasUsedLeastLately) {
  // Three images of about 0.45 MB under a limit of 1 MB: two fit.
  const std::string a = write_xdb("a.xdb", 4000);
  const std::string b = write_xdb("b.xdb", 4000);
  const std::string c = write_xdb("c.xdb", 4000);
  tavu_test::set_env(tavu::CACHE_LIMIT_ENV, "1");
  load(a);
  struct stat st;
  ASSERT_EQ(0, stat(image_of(a).c_str(), &st));
  ASSERT_GT(st.st_size, 350000);
  ASSERT_LT(st.st_size, 500000);
  load(b);
  // a used again (mapped from its image), after b.
  struct timespec earlier[2] = {{std::time(nullptr) - 100, 0},
                                {std::time(nullptr) - 100, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, image_of(b).c_str(), earlier, 0));
  load(a);
  load(c);
  EXPECT_TRUE(exists(image_of(a)));
  EXPECT_FALSE(exists(image_of(b)));
  EXPECT_TRUE(exists(image_of(c)));
  // 0: only what was just written stays.
  tavu_test::set_env(tavu::CACHE_LIMIT_ENV, "0");
  load(b);
  EXPECT_TRUE(exists(image_of(b)));
  EXPECT_FALSE(exists(image_of(a)));
  EXPECT_FALSE(exists(image_of(c)));
}

// An image checked whole has a mark beside it (store/dict_image.h); the
// mark goes when its image goes, whoever removed the image.
TEST_F(CacheSweep, AMarkGoesWithItsImage) {
  const std::string a = write_xdb("a.xdb", 10);
  const std::string b = write_xdb("b.xdb", 10);
  for (const std::string& x : {a, a, b, b}) load(x);  // written, then marked
  const std::string image_a = image_of(a), image_b = image_of(b);
  const std::string mark_a = image_a + tavu::DICT_IMAGE_MARK_SUFFIX;
  const std::string mark_b = image_b + tavu::DICT_IMAGE_MARK_SUFFIX;
  if (!exists(mark_a)) GTEST_SKIP() << "no boot id here: nothing is marked";
  ASSERT_TRUE(exists(mark_b));
  // a's image removed by hand: the next sweep takes its mark.
  ASSERT_EQ(0, std::remove(image_a.c_str()));
  tavu::cache_sweep(nullptr);
  EXPECT_FALSE(exists(mark_a));
  EXPECT_TRUE(exists(mark_b));
  // b's XDB gone: the sweep removes its image and the mark with it.
  ASSERT_EQ(0, std::remove(b.c_str()));
  tavu::cache_sweep(nullptr);
  EXPECT_FALSE(exists(image_b));
  EXPECT_FALSE(exists(mark_b));
}

TEST(CacheLimit, DefaultAndSetting) {
  tavu_test::scoped_env limit(tavu::CACHE_LIMIT_ENV);
  struct LimitCase {
    const char* value;  // null: unset
    uint64_t want;
  };
  const LimitCase cases[] = {
      {nullptr, tavu::CACHE_DEFAULT_LIMIT_MB << 20},
      {"2048", 2048ull << 20},
      {"0", 0},
      {"12x", tavu::CACHE_DEFAULT_LIMIT_MB << 20},
      {"", tavu::CACHE_DEFAULT_LIMIT_MB << 20},
      {"-5", tavu::CACHE_DEFAULT_LIMIT_MB << 20},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      tavu_test::unset_env(tavu::CACHE_LIMIT_ENV);
    } else {
      tavu_test::set_env(tavu::CACHE_LIMIT_ENV, c.value);
    }
    EXPECT_EQ(c.want, tavu::cache_limit_bytes());
  }
}

}  // namespace
