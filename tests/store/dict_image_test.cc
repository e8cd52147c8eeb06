// SPDX-License-Identifier: MIT
// Tests of dictionary images: an XDB loaded into memory once is mapped from
// its image afterwards, with the same answers and the same tokens, and an
// image that is cut, damaged, of another file or of another version is
// refused, the XDB loaded instead and the image written anew. TMPDIR points
// into a scratch directory, so the shared /tmp is never touched.
#include "store/dict_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "dict/dict_stack.h"
#include "store/file_identity.h"
#include "store/hash_tree.h"
#include "store/store_format.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "tavu.h"
#include "tavu_ext.h"
#include "tests/test_util.h"

namespace {

using tavu::dict_layer;
using tavu::word_entry;
using tavu_test::scratch_dir;

struct layer_releaser {
  void operator()(dict_layer* l) const { tavu::dict_stack_release(l); }
};
using layer_ptr = std::unique_ptr<dict_layer, layer_releaser>;

struct tree_deleter {
  void operator()(tavu::hash_tree* t) const { tavu::hash_tree_destroy(t); }
};
using tree_ptr = std::unique_ptr<tavu::hash_tree, tree_deleter>;

using tavu_test::entry_bytes;

using entries = std::vector<std::pair<std::string, std::string>>;

// Short keys kept in the index's slots, keys of more than 12 bytes kept
// beside them, prefix entries, and one value longer than an entry (also
// kept beside the slots), as foreign files have them.
entries fixture_entries() {
  const unsigned char word = tavu::ENTRY_IS_WORD;
  const unsigned char longer = tavu::ENTRY_HAS_LONGER;
  return {
      {"中国", entry_bytes(9.5f, 2.5f, word | longer, "ns")},
      {"中国人", entry_bytes(6.0f, 3.0f, word | longer, "n")},
      {"中国人民", entry_bytes(4.0f, 4.0f, word | longer, "nt")},
      {"中国人民银行", entry_bytes(3.0f, 7.5f, word, "nt")},
      {"人民", entry_bytes(8.0f, 2.0f, word, "n")},
      {"银行", entry_bytes(7.0f, 3.5f, word, "n")},
      {"分词", entry_bytes(5.0f, 6.0f, word, "v")},
      {"ab", entry_bytes(1.0f, 1.0f, word, "x")},
      {"中华人民共和国", entry_bytes(2.0f, 9.0f, word, "ns")},
      {"长值", entry_bytes(3.0f, 3.0f, word, "n") + "extra-bytes"},
  };
}

std::string write_xdb(const std::string& path, const entries& all) {
  tavu::xdb_handle* x = tavu::xdb_create_file(path.c_str(), 0, 7);
  EXPECT_NE(nullptr, x);
  for (const auto& [key, value] : all) {
    tavu::xdb_store(x, value.data(), static_cast<int>(value.size()),
                    key.data(), static_cast<int>(key.size()));
  }
  tavu::xdb_close_file(x);
  return path;
}

// A lookup's answer as text, so that two layers compare in one string.
std::string answer(dict_layer* layer, const std::string& s) {
  word_entry e;
  if (!tavu::dict_stack_find(layer, s.data(), static_cast<int>(s.size()),
                             &e)) {
    return s + ": none\n";
  }
  char line[160];
  std::snprintf(line, sizeof line, "%s: %u %g %g %.3s\n", s.c_str(),
                static_cast<unsigned>(e.flags), e.tf, e.idf, e.attr);
  return line;
}

struct walked {
  std::string all;
};

void note_node(void* ctx, const char* key, int key_len, void* value,
               int value_len) {
  walked* w = static_cast<walked*>(ctx);
  w->all.append(key, static_cast<size_t>(key_len));
  w->all += '=';
  w->all.append(static_cast<const char*>(value),
                static_cast<size_t>(value_len));
  w->all += '\n';
}

// What a tree layer holds, node by node in walk order.
std::string walk_of(dict_layer* layer) {
  EXPECT_EQ(tavu::STORE_TREE, layer->kind);
  walked w;
  EXPECT_TRUE(tavu::hash_tree_walk(
      static_cast<const tavu::hash_tree*>(layer->store), &note_node, &w));
  return w.all;
}

class DictImage : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = dir_.path() + "/tmp";
    ASSERT_EQ(0, mkdir(tmp_.c_str(), 0700));
    tavu_test::set_env("TMPDIR", tmp_);
    xdb_ = write_xdb(dir_.path() + "/words.xdb", fixture_entries());
  }

  std::string full_path() const {
    char full[tavu::DICT_PATH_MAX];
    EXPECT_TRUE(tavu::dict_full_path(xdb_.c_str(), full));
    return full;
  }

  std::string image_path() const {
    char out[tavu::DICT_PATH_MAX + 40];
    tavu::platform_file_info info;
    EXPECT_TRUE(tavu::platform_file_info_path(xdb_.c_str(), &info));
    EXPECT_TRUE(tavu::dict_image_path(info, out, sizeof out));
    return out;
  }

  // Whether the image as it is on disk would be mapped for the XDB as it
  // is now.
  bool image_usable() const {
    tavu::platform_file_info info;
    EXPECT_TRUE(tavu::platform_file_info_path(xdb_.c_str(), &info));
    return tree_ptr(tavu::dict_image_open(full_path().c_str(), info)) !=
           nullptr;
  }

  layer_ptr open_in_memory() const {
    return layer_ptr(tavu::xdb_dict_open(xdb_.c_str(), DICT_IN_MEMORY));
  }

  static std::vector<std::string> probes() {
    std::vector<std::string> out;
    for (const auto& e : fixture_entries()) {
      out.push_back(e.first);
      out.push_back(e.first + "x");
      out.push_back(e.first.substr(0, 3));
    }
    out.push_back("不在");
    out.push_back("中国人民银行行长");
    return out;
  }

  static std::string answers(dict_layer* layer) {
    std::string all;
    for (const std::string& s : probes()) all += answer(layer, s);
    return all;
  }

  scratch_dir dir_;
  std::string tmp_;
  std::string xdb_;
  tavu_test::scoped_env tmpdir_{"TMPDIR"};
};

TEST_F(DictImage, MappedImageAnswersAsTheLoadedIndex) {
  layer_ptr loaded = open_in_memory();
  ASSERT_NE(nullptr, loaded);
  ASSERT_TRUE(image_usable()) << "the first load writes the image";
  layer_ptr mapped = open_in_memory();
  ASSERT_NE(nullptr, mapped);
  EXPECT_EQ(tavu::STORE_TREE, mapped->kind);
  EXPECT_EQ(answers(loaded.get()), answers(mapped.get()));
  EXPECT_EQ(walk_of(loaded.get()), walk_of(mapped.get()));
  // The segmenter's inline path reads the mapped index as well.
  EXPECT_NE(nullptr, tavu::dict_stack_single_index(mapped.get()));
  // Far keys and the long value come out whole.
  EXPECT_NE(std::string::npos,
            walk_of(mapped.get()).find("中华人民共和国="));
  EXPECT_NE(std::string::npos, walk_of(mapped.get()).find("extra-bytes"));
}

TEST_F(DictImage, HandlesOverTheImageGiveTheSameTokens) {
  const std::string text =
      "中国人民银行是中华人民共和国的中央银行，分词ab中国人民。";
  auto tokens = [&] {
    tavu_test::handle_ptr h = tavu_test::make_handle("utf8");
    EXPECT_EQ(0, tavu_set_dict(h.get(), xdb_.c_str(), DICT_IN_MEMORY));
    return tavu_test::all_lists_dump(h.get(), text);
  };
  const std::string loaded = tokens();
  ASSERT_TRUE(image_usable());
  const std::string mapped = tokens();
  EXPECT_EQ(loaded, mapped);
  // The words come from the dictionary (their attributes show it).
  EXPECT_NE(std::string::npos, loaded.find("分词/v")) << loaded;
}

// Each way an image can be unfit: refused, the XDB loaded (same answers),
// and the image written anew so that the next load maps it.
struct damage_case {
  const char* name;
  void (*apply)(const std::string& image, const std::string& xdb);
};

void rewrite_bytes(const std::string& path, long at, const std::string& b) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(0, std::fseek(f, at, SEEK_SET));
  ASSERT_EQ(b.size(), std::fwrite(b.data(), 1, b.size(), f));
  std::fclose(f);
}

long size_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(0, stat(path.c_str(), &st));
  return static_cast<long>(st.st_size);
}

// The image with the 8 bytes at at replaced by v and its checksum made
// right again, as a build that writes v there would have written it.
void rewrite_as_written(const std::string& image, long at, uint64_t v) {
  std::string bytes = tavu_test::read_file(image);
  ASSERT_LT(static_cast<size_t>(at + 8), bytes.size());
  std::memcpy(&bytes[static_cast<size_t>(at)], &v, 8);
  const uint64_t sum = tavu::dict_image_checksum(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::memcpy(&bytes[24], &sum, 8);
  rewrite_bytes(image, 0, bytes);
}

const damage_case kDamage[] = {
    {"truncated",
     [](const std::string& image, const std::string&) {
       ASSERT_EQ(0, truncate(image.c_str(), size_of(image) - 8));
     }},
    {"cut to its header",
     [](const std::string& image, const std::string&) {
       ASSERT_EQ(0, truncate(image.c_str(), 60));
     }},
    {"a byte of the index changed (checksum)",
     [](const std::string& image, const std::string&) {
       rewrite_bytes(image, size_of(image) / 2, "\x5A");
     }},
    {"another version",
     [](const std::string& image, const std::string&) {
       const uint32_t v = tavu::STORE_FORMAT_VERSION + 1;
       rewrite_bytes(image, 8, std::string(reinterpret_cast<const char*>(&v), 4));
     }},
    {"an identity of another version",
     [](const std::string& image, const std::string&) {
       const std::string head = tavu_test::read_file(image).substr(
           tavu::DICT_IMAGE_HEAD, 8);
       uint64_t v;
       std::memcpy(&v, head.data(), 8);
       v ^= 0xFF;  // the identity's first byte: its version
       rewrite_as_written(image, tavu::DICT_IMAGE_HEAD, v);
     }},
    {"written by a build with another key hash (fingerprint)",
     [](const std::string& image, const std::string&) {
       rewrite_as_written(image, tavu::DICT_IMAGE_FINGERPRINT_AT,
                          tavu::dict_image_fingerprint() ^ 0x10);
     }},
    {"the XDB changed since (identity)",
     [](const std::string&, const std::string& xdb) {
       struct timespec ts[2] = {{std::time(nullptr) + 100, 7},
                                {std::time(nullptr) + 100, 7}};
       ASSERT_EQ(0, utimensat(AT_FDCWD, xdb.c_str(), ts, 0));
     }},
    {"writable by others",
     [](const std::string& image, const std::string&) {
       ASSERT_EQ(0, chmod(image.c_str(), 0666));
     }},
};

TEST_F(DictImage, UnfitImagesAreRefusedAndWrittenAnew) {
  for (const damage_case& c : kDamage) {
    SCOPED_TRACE(c.name);
    const std::string want = answers(open_in_memory().get());
    ASSERT_TRUE(image_usable());
    c.apply(image_path(), xdb_);
    EXPECT_FALSE(image_usable());
    layer_ptr again = open_in_memory();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(want, answers(again.get()));
    EXPECT_TRUE(image_usable()) << "written anew";
    struct stat st;
    ASSERT_EQ(0, stat(image_path().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
  }
}

namespace {

std::string boot_id() {
  char id[tavu::DICT_IMAGE_MARK_BOOT_ROOM];
  const int n = tavu::platform_boot_id(id, sizeof id);
  return std::string(id, static_cast<size_t>(n > 0 ? n : 0));
}

std::string mark_of(const std::string& image) {
  char out[tavu::DICT_PATH_MAX + 48];
  EXPECT_TRUE(tavu::dict_image_mark_path(image.c_str(), out, sizeof out));
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

template <typename T>
void put(std::string* s, size_t at, T v) {
  std::memcpy(&(*s)[at], &v, sizeof v);
}

// The mark of the image at image as it is now, as a reader would make it
// (store/dict_image.h), with the boot id and version given.
std::string mark_now(const std::string& image, const std::string& boot,
                     uint32_t version) {
  struct stat st;
  EXPECT_EQ(0, stat(image.c_str(), &st));
  std::string m(tavu::DICT_IMAGE_MARK_SIZE, '\0');
  std::memcpy(&m[0], tavu::DICT_IMAGE_MARK_MAGIC, 8);
  put<uint32_t>(&m, 8, version);
  put<uint32_t>(&m, 12, static_cast<uint32_t>(boot.size()));
  std::memcpy(&m[16], boot.data(), boot.size());
  put<uint64_t>(&m, 80, static_cast<uint64_t>(st.st_size));
  put<uint64_t>(&m, 88, static_cast<uint64_t>(st.st_dev));
  put<uint64_t>(&m, 96, static_cast<uint64_t>(st.st_ino));
  put<int64_t>(&m, 104, static_cast<int64_t>(st.st_mtim.tv_sec));
  put<int64_t>(&m, 112, static_cast<int64_t>(st.st_ctim.tv_sec));
  put<int32_t>(&m, 120, static_cast<int32_t>(st.st_mtim.tv_nsec));
  put<int32_t>(&m, 124, static_cast<int32_t>(st.st_ctim.tv_nsec));
  std::memcpy(&m[128], &tavu_test::read_file(image)[24], 8);
  return m;
}

void write_mark(const std::string& path, const std::string& bytes,
                mode_t mode) {
  const std::string tmp = path + ".new";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  ASSERT_EQ(0, chmod(tmp.c_str(), mode));
  ASSERT_EQ(0, std::rename(tmp.c_str(), path.c_str()));
}

uint64_t read64(const std::string& bytes, size_t at) {
  uint64_t v;
  std::memcpy(&v, &bytes[at], 8);
  return v;
}

// The parts of an image, as its header lays them out (store/dict_image.h),
// each as [begin, end).
struct image_part {
  const char* name;
  uint64_t begin, end;
};

std::vector<image_part> parts_of(const std::string& image) {
  const uint64_t marks = read64(image, 56), slots = read64(image, 64),
                 far = read64(image, 72), far_size = read64(image, 80),
                 order = read64(image, 88), total = read64(image, 96);
  EXPECT_EQ(image.size(), total);
  return {
      {"header", 0, tavu::DICT_IMAGE_HEAD},
      {"identity", tavu::DICT_IMAGE_HEAD, marks},
      {"marks", marks, slots},
      {"slots", slots, far},
      {"far keys and values", far, far + far_size},
      {"walk order", order, total},
  };
}

}  // namespace

// The checksum covers every byte: one bit changed anywhere, in any part,
// and the image is refused (the tree would otherwise follow a changed
// offset, or answer with a changed entry).
TEST_F(DictImage, OneBitChangedInAnyPartIsRefused) {
  const std::string want = answers(open_in_memory().get());
  ASSERT_TRUE(image_usable());
  const std::string path = image_path();
  // Checked whole once, and marked so where the boot can be told: a change
  // moves the image's status change time, so the mark no longer holds.
  if (boot_id() != "") {
    EXPECT_TRUE(exists(mark_of(path)));
  }
  const std::string good = tavu_test::read_file(path);
  for (const image_part& part : parts_of(good)) {
    SCOPED_TRACE(part.name);
    ASSERT_LT(part.begin, part.end);
    // Its first and last bytes and others spread between them.
    std::vector<uint64_t> at = {part.begin, part.end - 1};
    const uint64_t step = (part.end - part.begin) / 40 + 1;
    for (uint64_t i = part.begin + step / 2; i < part.end; i += step) {
      at.push_back(i);
    }
    for (uint64_t i : at) {
      SCOPED_TRACE(i);
      const char flipped =
          static_cast<char>(good[i] ^ static_cast<char>(1u << (i % 8)));
      rewrite_bytes(path, static_cast<long>(i), std::string(1, flipped));
      EXPECT_FALSE(image_usable());
      rewrite_bytes(path, static_cast<long>(i), std::string(1, good[i]));
    }
  }
  ASSERT_TRUE(image_usable()) << "the image as written";
  EXPECT_EQ(want, answers(open_in_memory().get()));
}

// An image checked whole is marked, and a later open in the same state and
// boot takes the mark's word for the check instead of reading the image
// whole. The mark is taken only when it is exactly the reader's own of the
// image as it is: of another boot (a restart, after which files written
// before may have been cut short), another version, another state of the
// image, or writable by others, it is passed over and the image checked
// whole (the damaged one then refused).
TEST_F(DictImage, AMarkStandsForTheWholeCheckOnlyInItsStateAndBoot) {
  const std::string boot = boot_id();
  if (boot == "") GTEST_SKIP() << "no boot id here: nothing is marked";
  const std::string want = answers(open_in_memory().get());
  const std::string image = image_path();
  const std::string mark = mark_of(image);
  EXPECT_FALSE(exists(mark)) << "written, not yet checked";
  ASSERT_TRUE(image_usable());
  ASSERT_TRUE(exists(mark));
  EXPECT_EQ(mark_now(image, boot, tavu::STORE_FORMAT_VERSION),
            tavu_test::read_file(mark));
  // Damage the image; the mark made for its state before no longer holds.
  const std::string good = tavu_test::read_file(image);
  const long at = static_cast<long>(read64(good, 64)) + 40;  // a slot
  const char was = good[static_cast<size_t>(at)];
  const std::string damaged(1, static_cast<char>(was ^ 0x04));
  struct {
    const char* name;
    std::string mark;
    mode_t mode;
    bool taken;
  } const cases[] = {
      {"the mark of its state before", "", 0600, false},
      {"the mark of its state before, its times set back", "times", 0600,
       false},
      {"another boot", "boot", 0600, false},
      {"another version", "version", 0600, false},
      {"writable by others", "this", 0622, false},
      // The control: a mark that is the reader's own is taken at its word.
      {"this boot, version and state", "this", 0600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat before;
    ASSERT_EQ(0, stat(image.c_str(), &before));
    rewrite_bytes(image, at, damaged);
    if (c.mark == "times") {
      const struct timespec ts[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(0, utimensat(AT_FDCWD, image.c_str(), ts, 0));
    }
    const uint32_t version = tavu::STORE_FORMAT_VERSION;
    if (c.mark == "boot") {
      write_mark(mark, mark_now(image, std::string(boot.size(), 'x'), version),
                 c.mode);
    } else if (c.mark == "version") {
      write_mark(mark, mark_now(image, boot, version + 1), c.mode);
    } else if (c.mark == "this") {
      write_mark(mark, mark_now(image, boot, version), c.mode);
    }
    EXPECT_EQ(c.taken, image_usable());
    // The image as written again, checked whole and marked.
    rewrite_bytes(image, at, std::string(1, was));
    ASSERT_EQ(0, std::remove(mark.c_str()));
    ASSERT_TRUE(image_usable());
    EXPECT_EQ(want, answers(open_in_memory().get()));
  }
}

TEST_F(DictImage, EveryPathToOneFileSharesItsImage) {
  open_in_memory();
  ASSERT_TRUE(image_usable());
  // The same file under other names, of the same length as the one that
  // wrote the image or not, maps the same image: one image per file, not
  // per path.
  char full[tavu::DICT_PATH_MAX];
  tavu::platform_file_info info;
  for (const char* name : {"/other.xdb", "/o.xdb", "/a-longer-name.xdb"}) {
    SCOPED_TRACE(name);
    const std::string other = dir_.path() + name;
    ASSERT_EQ(0, link(xdb_.c_str(), other.c_str()));
    ASSERT_TRUE(tavu::dict_full_path(other.c_str(), full));
    ASSERT_TRUE(tavu::platform_file_info_path(other.c_str(), &info));
    EXPECT_NE(nullptr, tree_ptr(tavu::dict_image_open(full, info)));
  }
  // A copy is another file: its own image.
  const std::string copy = dir_.path() + "/copy.xdb";
  {
    const std::string bytes = tavu_test::read_file(xdb_);
    std::FILE* f = std::fopen(copy.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
  }
  ASSERT_TRUE(tavu::dict_full_path(copy.c_str(), full));
  ASSERT_TRUE(tavu::platform_file_info_path(copy.c_str(), &info));
  EXPECT_EQ(nullptr, tree_ptr(tavu::dict_image_open(full, info)));
}

TEST_F(DictImage, FilesSearchedInPlaceWriteNoImage) {
  layer_ptr in_place(tavu::xdb_dict_open(xdb_.c_str(), 0));
  ASSERT_NE(nullptr, in_place);
  EXPECT_EQ(tavu::STORE_XDB, in_place->kind);
  EXPECT_FALSE(image_usable());
}

// Mapped layers: the image written by the first open and mapped by every
// open (never a tree of the process's own), the answers those of the file
// in place; without a usable cache directory, the file in place.
TEST_F(DictImage, MappedLayersUseTheImageOrTheFileInPlace) {
  layer_ptr in_place(tavu::xdb_dict_open(xdb_.c_str(), 0));
  ASSERT_NE(nullptr, in_place);
  const std::string want = answers(in_place.get());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    layer_ptr mapped(tavu::xdb_dict_open(xdb_.c_str(), TAVU_DICT_MAPPED));
    ASSERT_NE(nullptr, mapped);
    EXPECT_EQ(tavu::STORE_TREE, mapped->kind);
    EXPECT_TRUE(image_usable());
    EXPECT_EQ(want, answers(mapped.get()));
    EXPECT_NE(nullptr, tavu::dict_stack_single_index(mapped.get()));
  }
  // The cache directory's name taken by a plain file: no image anywhere.
  const std::string other_tmp = dir_.path() + "/tmp2";
  ASSERT_EQ(0, mkdir(other_tmp.c_str(), 0700));
  tavu_test::set_env("TMPDIR", other_tmp);
  const std::string blocker =
      other_tmp + "/tavu-" + std::to_string(static_cast<unsigned>(geteuid()));
  std::FILE* f = std::fopen(blocker.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fclose(f);
  layer_ptr fallback(tavu::xdb_dict_open(xdb_.c_str(), TAVU_DICT_MAPPED));
  ASSERT_NE(nullptr, fallback);
  EXPECT_EQ(tavu::STORE_XDB, fallback->kind);
  EXPECT_EQ(want, answers(fallback.get()));
  // Through a handle: the tokens of the file in place.
  const std::string text = "中国人民银行是中华人民共和国的中央银行，分词ab。";
  tavu_test::set_env("TMPDIR", tmp_);
  auto tokens = [&](int flags) {
    tavu_test::handle_ptr h = tavu_test::make_handle("utf8");
    EXPECT_EQ(0, tavu_set_dict(h.get(), xdb_.c_str(), flags));
    return tavu_test::all_lists_dump(h.get(), text);
  };
  EXPECT_EQ(tokens(0), tokens(TAVU_DICT_MAPPED));
}

}  // namespace

namespace {

// The file at path rewritten in place (the same file, the same size) with
// bytes, its time put back to what it was: on a file system that counts
// whole seconds, a rewrite within the second looks exactly like this.
void rewrite_in_place_keeping_time(const std::string& path,
                                   const std::string& bytes) {
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  ASSERT_EQ(static_cast<off_t>(bytes.size()), st.st_size);
  rewrite_bytes(path, 0, bytes);
  struct timespec ts[2] = {st.st_mtim, st.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), ts, 0));
}

// The fixture's XDB at path rewritten in place, its time kept, with the
// same words under other weights: the same size, other bytes (the other
// file is written in dir first).
void rewrite_with_other_weights(const std::string& path,
                                const std::string& dir) {
  entries changed = fixture_entries();
  changed[0].second = entry_bytes(1.5f, 8.5f, tavu::ENTRY_IS_WORD |
                                              tavu::ENTRY_HAS_LONGER, "ns");
  const std::string other = write_xdb(dir + "/other.xdb", changed);
  rewrite_in_place_keeping_time(path, tavu_test::read_file(other));
}

// The time of path set to the start of the current second.
void set_whole_second_now(const std::string& path) {
  struct timespec ts[2] = {{std::time(nullptr), 0}, {std::time(nullptr), 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), ts, 0));
}

}  // namespace

TEST_F(DictImage, AnXdbRewrittenWithinItsSecondIsNotServedFromItsImage) {
  set_whole_second_now(xdb_);
  const std::string before = answers(open_in_memory().get());
  ASSERT_TRUE(image_usable()) << "an image of a file changed just now";
  rewrite_with_other_weights(xdb_, dir_.path());
  EXPECT_FALSE(image_usable());
  layer_ptr again = open_in_memory();
  ASSERT_NE(nullptr, again);
  const std::string after = answers(again.get());
  EXPECT_NE(before, after);
  EXPECT_EQ(answers(layer_ptr(tavu::xdb_dict_open(xdb_.c_str(), 0)).get()),
            after);
  // An image of a file that has not changed for a while records no
  // content check and is used on its status alone.
  struct timespec old[2] = {{std::time(nullptr) - 60, 0},
                            {std::time(nullptr) - 60, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, xdb_.c_str(), old, 0));
  open_in_memory();
  ASSERT_TRUE(image_usable());
  // The identity's content check: 8 bytes at 38 (store/file_identity.h).
  const std::string image = tavu_test::read_file(image_path());
  ASSERT_LT(static_cast<size_t>(tavu::DICT_IMAGE_HEAD + 46), image.size());
  EXPECT_EQ(std::string(8, '\0'), image.substr(tavu::DICT_IMAGE_HEAD + 38, 8));
}

// An image recording a content check of its XDB (written while the XDB was
// just changed) has the XDB hashed at every open until an open finds the
// content as recorded with the XDB changed long enough ago: its mark then
// confirms the content for the XDB's status, and later opens hash nothing.
// A rewrite of the XDB that keeps its size and modification time moves its
// status change time: the content is hashed again, and the image refused.
TEST_F(DictImage, AMarkConfirmsTheXdbsContentUntilItsStatusChanges) {
  if (boot_id() == "") GTEST_SKIP() << "no boot id here: nothing is marked";
  struct timespec old[2] = {{std::time(nullptr) - 60, 0},
                            {std::time(nullptr) - 60, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, xdb_.c_str(), old, 0));
  tavu::platform_file_info info;
  ASSERT_TRUE(tavu::platform_file_info_path(xdb_.c_str(), &info));
  uint64_t content = 0;
  ASSERT_TRUE(
      tavu::file_identity_content_hash(full_path().c_str(), info, &content));
  {
    layer_ptr loaded = open_in_memory();  // writes an image without a check
    ASSERT_NE(nullptr, loaded);
    ASSERT_TRUE(tavu::dict_image_write(
        static_cast<const tavu::hash_tree*>(loaded->store),
        full_path().c_str(), info, content, nullptr, 0));
  }
  const std::string mark = mark_of(image_path());
  const auto confirmed = [&] {
    const std::string m = tavu_test::read_file(mark);
    return m.size() == static_cast<size_t>(tavu::DICT_IMAGE_MARK_SIZE) &&
           m[148] == 1;
  };
  ASSERT_TRUE(image_usable());
  EXPECT_TRUE(confirmed());
  ASSERT_TRUE(image_usable()) << "confirmed: the content is not hashed";
  rewrite_with_other_weights(xdb_, dir_.path());
  EXPECT_FALSE(image_usable());
  EXPECT_EQ(answers(layer_ptr(tavu::xdb_dict_open(xdb_.c_str(), 0)).get()),
            answers(open_in_memory().get()));
}

namespace {

// The image at path with the 4 bytes at at replaced by v and its checksum
// made right again.
void rewrite32_as_written(const std::string& image, long at, uint32_t v) {
  uint64_t word;
  const std::string bytes = tavu_test::read_file(image);
  ASSERT_LT(static_cast<size_t>(at + 8), bytes.size());
  std::memcpy(&word, &bytes[static_cast<size_t>(at)], 8);
  std::memcpy(&word, &v, 4);  // the low 4 bytes in the machine's order
  rewrite_as_written(image, at, word);
}

// How a planted image is made unfit for this build; used: whether a load
// maps it anyway.
struct planted_case {
  const char* name;
  void (*change)(const std::string& image);
  bool used;
};

const planted_case kPlanted[] = {
    // The control: a planted image of this format is mapped, so the cases
    // below fail only by what they change.
    {"this format", [](const std::string&) {}, true},
    {"another version",
     [](const std::string& image) {
       rewrite32_as_written(image, 8, tavu::STORE_FORMAT_VERSION + 1);
     },
     false},
    {"the version before (images summed otherwise)",
     [](const std::string& image) {
       rewrite32_as_written(image, 8, tavu::STORE_FORMAT_VERSION - 1);
     },
     false},
    {"an identity of another version",
     [](const std::string& image) {
       const std::string bytes = tavu_test::read_file(image);
       uint64_t word;
       std::memcpy(&word, &bytes[tavu::DICT_IMAGE_HEAD], 8);
       word ^= 0x03;
       rewrite_as_written(image, tavu::DICT_IMAGE_HEAD, word);
     },
     false},
    {"another key hash (fingerprint)",
     [](const std::string& image) {
       rewrite_as_written(image, tavu::DICT_IMAGE_FINGERPRINT_AT,
                          tavu::dict_image_fingerprint() ^ 0x10);
     },
     false},
};

}  // namespace

// An image that holds the index of another dictionary, planted under the
// XDB's identity: read only when it is of this build's format; otherwise
// a handle gets the XDB's own tokens and the image is made anew from it.
TEST_F(DictImage, AnImageOfAnotherFormatIsNeverRead) {
  entries other = fixture_entries();
  for (auto& e : other) {
    e.second =
        entry_bytes(1.0f, 1.0f, static_cast<unsigned char>(e.second[8]), "zz");
  }
  const std::string other_xdb = write_xdb(dir_.path() + "/other.xdb", other);
  const std::string text = "中国人民银行是中华人民共和国的中央银行，分词ab。";
  auto tokens = [&] {
    tavu_test::handle_ptr h = tavu_test::make_handle("utf8");
    EXPECT_EQ(0, tavu_set_dict(h.get(), xdb_.c_str(), DICT_IN_MEMORY));
    return tavu_test::all_lists_dump(h.get(), text);
  };
  const std::string want = tokens();
  EXPECT_NE(std::string::npos, want.find("分词/v")) << want;
  // The other dictionary's index, as an image recording the XDB.
  std::string planted;
  {
    layer_ptr from_other(
        tavu::xdb_dict_open(other_xdb.c_str(), DICT_IN_MEMORY));
    ASSERT_NE(nullptr, from_other);
    ASSERT_EQ(tavu::STORE_TREE, from_other->kind);
    tavu::platform_file_info info;
    ASSERT_TRUE(tavu::platform_file_info_path(xdb_.c_str(), &info));
    ASSERT_TRUE(tavu::dict_image_write(
        static_cast<const tavu::hash_tree*>(from_other->store),
        full_path().c_str(), info, 0, nullptr, 0));
    planted = tavu_test::read_file(image_path());
  }
  for (const planted_case& c : kPlanted) {
    SCOPED_TRACE(c.name);
    {
      const std::string tmp = image_path() + ".planted";
      std::FILE* f = std::fopen(tmp.c_str(), "wb");
      ASSERT_NE(nullptr, f);
      ASSERT_EQ(planted.size(),
                std::fwrite(planted.data(), 1, planted.size(), f));
      std::fclose(f);
      ASSERT_EQ(0, chmod(tmp.c_str(), 0600));
      ASSERT_EQ(0, std::rename(tmp.c_str(), image_path().c_str()));
    }
    c.change(image_path());
    const std::string got = tokens();
    if (c.used) {
      EXPECT_NE(std::string::npos, got.find("分词/zz")) << got;
      continue;
    }
    EXPECT_EQ(want, got);
    EXPECT_TRUE(image_usable()) << "made anew";
    EXPECT_EQ(want, tokens()) << "from the new image";
  }
}
