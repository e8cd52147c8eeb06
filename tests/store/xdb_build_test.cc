// SPDX-License-Identifier: MIT
// Tests of whole-file XDB builds: the bytes of a built file, the same file
// from a word list, from words in memory and from the built file itself,
// the bucket count, and failures that leave the target as it was.
#include "store/xdb_build.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/char_width.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "tests/test_util.h"

namespace {

using tavu::xdb_build_status;
using tavu_test::dir_names;
using tavu_test::read_file;
using tavu_test::scratch_dir;

// A comment, a word given twice (the later line wins), a word without
// values, and words of three-byte characters whose beginnings become
// prefix entries.
const char kList[] =
    "# a comment\n"
    "abc 1 2 n\n"
    "ab 3 4\n"
    "\xe5\x8c\x97\xe4\xba\xac 5 6 ns\n"
    "\xe5\x8c\x97\xe4\xba\xac\xe5\xa4\xa7\xe5\xad\xa6 7 8 nt\n"
    "xy\n"
    "ab 9 10 v\n";

// The same words as a list in memory.
std::vector<tavu::list_word> list_words() {
  static const std::string words[] = {
      "abc", "ab", "\xe5\x8c\x97\xe4\xba\xac",
      "\xe5\x8c\x97\xe4\xba\xac\xe5\xa4\xa7\xe5\xad\xa6", "xy", "ab"};
  const float tf[] = {1, 3, 5, 7, 1, 9};
  const float idf[] = {2, 4, 6, 8, 1, 10};
  const char* attr[] = {"n", "@", "ns", "nt", "@", "v"};
  std::vector<tavu::list_word> out;
  for (int i = 0; i < 6; ++i) {
    tavu::list_word w = {words[i].data(), static_cast<int>(words[i].size()),
                         tf[i], idf[i], {0, 0, 0}};
    std::strncpy(w.attr, attr[i], 2);
    out.push_back(w);
  }
  return out;
}

// Entries of a file: flags and tf of a key, or "-" when absent.
std::string entry_of(const std::string& path, const std::string& key) {
  tavu::xdb_handle* x = tavu::xdb_open_file(path.c_str(), 'r');
  if (x == nullptr) return "no file";
  int len = 0;
  char* v =
      tavu::xdb_lookup(x, key.data(), static_cast<int>(key.size()), &len);
  std::string out = "-";
  if (v != nullptr && len == tavu::WORD_ENTRY_SIZE) {
    const tavu::word_entry e =
        tavu::word_entry_decode(reinterpret_cast<unsigned char*>(v));
    out = std::to_string(e.flags) + "/" + std::to_string(e.tf) + "/" +
          std::string(e.attr, strnlen(e.attr, 3));
  }
  std::free(v);
  tavu::xdb_close_file(x);
  return out;
}

TEST(XdbBuild, EverySourceGivesTheSameFile) {
  scratch_dir dir;
  const std::string list = dir.write("w.txt", kList);
  const std::string from_text = dir.path() + "/text.xdb";
  const std::string from_words = dir.path() + "/words.xdb";
  const std::string from_xdb = dir.path() + "/again.xdb";

  tavu::xdb_build_result r =
      tavu::xdb_build_from_text(list.c_str(), &tavu::utf8_widths,
                                from_text.c_str());
  ASSERT_EQ(xdb_build_status::done, r.status);
  EXPECT_EQ(6u, r.entries);  // five words and the prefix of the long one
  EXPECT_EQ(5u, r.words);

  // The bytes every build so far has written for this list: its size and
  // CRC-32 pin the format, the bucket count and each bucket's shape.
  const std::string bytes = read_file(from_text);
  EXPECT_EQ(488u, bytes.size());
  EXPECT_EQ(0x5b69cd9fu,
            tavu::crc32_bytes(bytes.data(), static_cast<int>(bytes.size())));

  const std::vector<tavu::list_word> words = list_words();
  r = tavu::xdb_build_from_words(words.data(), words.size(),
                                 &tavu::utf8_widths, from_words.c_str());
  ASSERT_EQ(xdb_build_status::done, r.status);
  EXPECT_EQ(bytes, read_file(from_words));

  r = tavu::xdb_build_from_xdb(from_text.c_str(), from_xdb.c_str());
  ASSERT_EQ(xdb_build_status::done, r.status);
  EXPECT_EQ(bytes, read_file(from_xdb)) << "a built file rebuilds as it was";

  EXPECT_EQ("3/9.000000/v", entry_of(from_text, "ab"));  // word and prefix
  EXPECT_EQ("1/1.000000/@", entry_of(from_text, "xy"));
  EXPECT_EQ("2/0.000000/",
            entry_of(from_text, "\xe5\x8c\x97\xe4\xba\xac\xe5\xa4\xa7"));
  EXPECT_EQ("-", entry_of(from_text, "a"));
  EXPECT_EQ((std::vector<std::string>{"again.xdb", "text.xdb", "w.txt",
                                      "words.xdb"}),
            dir_names(dir.path()))
      << "no temporary file stays behind";
}

TEST(XdbBuild, BucketCountKeepsAboutEightEntriesABucket) {
  const struct {
    size_t entries;
    int prime;
  } kCases[] = {{0, 31},       {248, 31},       {249, 61},
                {524168, 65521}, {10000000, 65521}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entries);
    EXPECT_EQ(c.prime, tavu::xdb_build_prime(c.entries));
  }

  // A list of 300 words gets 61 buckets.
  scratch_dir dir;
  std::string list;
  for (int i = 0; i < 300; ++i) list += "w" + std::to_string(i) + " 1 1 n\n";
  const std::string in = dir.write("many.txt", list);
  const std::string out = dir.path() + "/many.xdb";
  ASSERT_EQ(xdb_build_status::done,
            tavu::xdb_build_from_text(in.c_str(), nullptr, out.c_str()).status);
  tavu::xdb_handle* x = tavu::xdb_open_file(out.c_str(), 'r');
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(61, tavu::xdb_prime(x));
  tavu::xdb_close_file(x);
}

TEST(XdbBuild, FailuresLeaveTheTargetAsItWas) {
  scratch_dir dir;
  const std::string good = dir.write("good.txt", "old 1 1 n\n");
  const std::string target = dir.path() + "/t.xdb";
  ASSERT_EQ(xdb_build_status::done,
            tavu::xdb_build_from_text(good.c_str(), nullptr, target.c_str())
                .status);
  const std::string before = read_file(target);
  dir.write("empty.txt", "# nothing but a comment\n");
  dir.write("notxdb.xdb", "XDB but not a dictionary");

  const struct {
    const char* name;
    bool from_xdb;
    const char* source;
    const char* out;  // null: the target
    xdb_build_status status;
    int error;
  } kCases[] = {
      {"no words", false, "empty.txt", nullptr, xdb_build_status::no_words, 0},
      {"missing list", false, "missing.txt", nullptr,
       xdb_build_status::cannot_read, ENOENT},
      {"missing file", true, "missing.xdb", nullptr,
       xdb_build_status::cannot_read, 0},
      {"no dictionary", true, "notxdb.xdb", nullptr,
       xdb_build_status::cannot_read, 0},
      {"no directory", false, "good.txt", "nodir/t.xdb",
       xdb_build_status::cannot_create, ENOENT},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.path() + "/" + c.source;
    const std::string out =
        c.out == nullptr ? target : dir.path() + "/" + c.out;
    const tavu::xdb_build_result r =
        c.from_xdb ? tavu::xdb_build_from_xdb(source.c_str(), out.c_str())
                   : tavu::xdb_build_from_text(source.c_str(), nullptr,
                                               out.c_str());
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.error, r.error);
    EXPECT_EQ(before, read_file(target));
    EXPECT_EQ((std::vector<std::string>{"empty.txt", "good.txt",
                                        "notxdb.xdb", "t.xdb"}),
              dir_names(dir.path()));
  }

  // Words in memory without any bytes make no file either.
  const tavu::list_word none[] = {{"x", 0, 1, 1, {0, 0, 0}}};
  EXPECT_EQ(xdb_build_status::no_words,
            tavu::xdb_build_from_words(none, 1, nullptr, target.c_str())
                .status);
  EXPECT_EQ(before, read_file(target));
}

TEST(XdbBuild, KeyTheFileCannotPlaceIsNamedAndNothingWritten) {
  // An entry ab, and a key that begins with ab's key and value bytes and
  // goes on, made to fall into ab's bucket of the built file: the file's
  // key order would place it by bytes outside ab's node.
  const int prime = tavu::xdb_build_prime(2);
  std::string v_ab = tavu_test::entry_bytes(0.0f, 0.0f, 0x02, "");
  std::string key = "ab" + v_ab + std::string(17, '\0') + "?";
  const uint32_t want =
      tavu::dict_key_hash("ab", 2, tavu::XDB_DEFAULT_BASE, prime);
  for (char c = 'a'; c <= 'z'; ++c) {
    key.back() = c;
    if (tavu::dict_key_hash(key.data(), static_cast<int>(key.size()),
                            tavu::XDB_DEFAULT_BASE, prime) == want) {
      break;
    }
  }
  ASSERT_EQ(want, tavu::dict_key_hash(key.data(), static_cast<int>(key.size()),
                                      tavu::XDB_DEFAULT_BASE, prime));
  tavu::hash_tree* t = tavu::hash_tree_create(0, 1);
  ASSERT_NE(nullptr, t);
  std::string v_key = tavu_test::entry_bytes(1.0f, 2.0f, 0x01, "n");
  ASSERT_TRUE(tavu::hash_tree_put(t, &v_ab[0], 12, "ab", 2));
  ASSERT_TRUE(tavu::hash_tree_put(t, &v_key[0], 12, key.data(),
                                  static_cast<int>(key.size())));
  scratch_dir dir;
  const std::string out = dir.path() + "/t.xdb";
  const tavu::xdb_build_result r = tavu::xdb_build_from_tree(t, out.c_str());
  tavu::hash_tree_destroy(t);
  EXPECT_EQ(xdb_build_status::key_unplaceable, r.status);
  EXPECT_EQ(key, std::string(r.key, static_cast<size_t>(r.key_len)));
  EXPECT_EQ(std::vector<std::string>{}, dir_names(dir.path()));
}

#ifndef _WIN32
TEST(XdbBuild, FileGetsThePermissionsOfAnyNewFile) {
  // The text import's cache is private to its owner; a built dictionary
  // is made to be shared and follows the creation mask instead.
  scratch_dir dir;
  const std::string in = dir.write("w.txt", kList);
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    const mode_t old = umask(mask);
    const std::string out = dir.path() + "/m" + std::to_string(mask) + ".xdb";
    const xdb_build_status s =
        tavu::xdb_build_from_text(in.c_str(), nullptr, out.c_str()).status;
    umask(old);
    ASSERT_EQ(xdb_build_status::done, s);
    struct stat st;
    ASSERT_EQ(0, stat(out.c_str(), &st));
    EXPECT_EQ(0666 & ~mask, st.st_mode & 0777);
  }
}
#endif

}  // namespace
