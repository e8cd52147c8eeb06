// SPDX-License-Identifier: MIT
// Tests of the platform layer on Windows: the cache directory from
// GetTempPathA and the cache name behind a backslash, ':' making a path
// absolute, the first-byte lock of LockFileEx between handles, untranslated
// binary access, file times, the read-only mark, and text dictionaries and
// rule files with CRLF line ends. Every test works in a directory of its
// own, which is also the temporary directory (TMP) while it runs.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <direct.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/handle.h"
#include "base/platform.h"
#include "dict/dict_stack.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "tavu.h"

namespace {

using tavu::platform_file_info;

// Bit by bit, independent of the library's table.
uint32_t reference_crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

std::string env_or_empty(const char* name, bool* had) {
  const char* v = std::getenv(name);
  *had = v != nullptr;
  return v != nullptr ? v : "";
}

class PlatformWin : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof base, base);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, sizeof base);
    static int serial = 0;
    for (int tries = 0; tries < 100 && dir_.empty(); ++tries) {
      std::string d = std::string(base) + "tavu-win-test-" +
                      std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(serial++);
      if (CreateDirectoryA(d.c_str(), nullptr)) dir_ = d;
    }
    ASSERT_FALSE(dir_.empty());
    old_tmp_ = env_or_empty("TMP", &had_tmp_);
    set_tmp(dir_);
  }

  void TearDown() override {
    _putenv_s("TMP", had_tmp_ ? old_tmp_.c_str() : "");
    remove_tree(dir_);
  }

  static void set_tmp(const std::string& value) {
    ASSERT_EQ(0, _putenv_s("TMP", value.c_str()));
  }

  static void remove_tree(const std::string& d) {
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((d + "\\*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        std::string p = d + "\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove_tree(p);
        } else {
          SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileA(p.c_str());
        }
      } while (FindNextFileA(f, &fd));
      FindClose(f);
    }
    RemoveDirectoryA(d.c_str());
  }

  std::string path(const std::string& name) const { return dir_ + "\\" + name; }

  // Writes bytes exactly (binary stream) and returns the path.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::string p = path(name);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    EXPECT_NE(nullptr, f) << p;
    if (f == nullptr) return p;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
  }

  static std::string read(const std::string& p) {
    std::string out;
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }

  // Unix time plus 100-ns ticks as the file's last write time.
  static void set_mtime(const std::string& p, int64_t unix_sec,
                        int64_t ticks = 0) {
    HANDLE h = CreateFileA(p.c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << p;
    uint64_t t = static_cast<uint64_t>(unix_sec * 10000000LL +
                                       116444736000000000LL + ticks);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
  }

  static bool exists(const std::string& p) {
    return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::string dir_;
  std::string old_tmp_;
  bool had_tmp_ = false;
};

struct layer_releaser {
  void operator()(tavu::dict_layer* l) const { tavu::dict_stack_release(l); }
};
using layer_ptr = std::unique_ptr<tavu::dict_layer, layer_releaser>;

struct handle_deleter {
  void operator()(tavu_handle* h) const { tavu_free(h); }
};
using handle_ptr = std::unique_ptr<tavu_handle, handle_deleter>;

// "flags tf idf attr" of the merged entry for s, or "absent".
std::string describe(tavu::dict_layer* top, const std::string& s) {
  tavu::word_entry e;
  if (!tavu::dict_stack_find(top, s.data(), static_cast<int>(s.size()), &e)) {
    return "absent";
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u %g %g %.*s",
                static_cast<unsigned>(e.flags), e.tf, e.idf,
                static_cast<int>(strnlen(e.attr, 3)), e.attr);
  return buf;
}

// --- paths ---

TEST_F(PlatformWin, ColonAnywhereMakesAPathAbsolute) {
  struct Case {
    const char* path;
    bool absolute;
  };
  const Case cases[] = {
      {"C:\\data\\dict.txt", true},
      {"C:dict.txt", true},
      {"C:/data/dict.txt", true},
      {"dir\\a:b.txt", true},
      {"dict.txt", false},
      {".\\dict.txt", false},
      {"\\data\\dict.txt", false},
      {"/data/dict.txt", false},
      {"\\\\server\\share\\d.txt", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.absolute, tavu::platform_is_absolute(c.path));
  }
  EXPECT_FALSE(tavu::platform_is_absolute(nullptr));
}

TEST_F(PlatformWin, FullPathPutsRelativePathsBehindTheDriveLetterDirectory) {
  char old_cwd[1024];
  ASSERT_NE(nullptr, _getcwd(old_cwd, sizeof old_cwd));
  ASSERT_EQ(0, _chdir(dir_.c_str()));
  char cwd[1024];
  bool have_cwd = tavu::platform_current_dir(cwd, sizeof cwd);
  char full[tavu::DICT_PATH_MAX];
  bool made = tavu::dict_full_path("dict.txt", full);
  char dotted[tavu::DICT_PATH_MAX];
  bool made_dotted = tavu::dict_full_path(".\\dict.txt", dotted);
  char absolute[tavu::DICT_PATH_MAX];
  bool made_absolute = tavu::dict_full_path("Q:\\x/y.txt", absolute);
  char tiny[3];
  bool fits_tiny = tavu::platform_current_dir(tiny, sizeof tiny);
  ASSERT_EQ(0, _chdir(old_cwd));

  ASSERT_TRUE(have_cwd);
  EXPECT_TRUE(tavu::platform_is_absolute(cwd)) << cwd;
  // The directory as the system spells it (a drive letter, backslashes),
  // then a forward slash, then the path unchanged.
  ASSERT_TRUE(made);
  EXPECT_EQ(std::string(cwd) + "/dict.txt", full);
  ASSERT_TRUE(made_dotted);
  EXPECT_EQ(std::string(cwd) + "/.\\dict.txt", dotted);
  ASSERT_TRUE(made_absolute);
  EXPECT_STREQ("Q:\\x/y.txt", absolute);
  EXPECT_FALSE(fits_tiny) << "a directory that does not fit is no directory";
}

// --- the cache directory and name ---

TEST_F(PlatformWin, CacheDirectoryIsTheTempPathWithoutItsBackslash) {
  for (const std::string& tmp : {dir_, dir_ + "\\"}) {
    SCOPED_TRACE(tmp);
    set_tmp(tmp);
    char got[tavu::DICT_PATH_MAX];
    ASSERT_TRUE(tavu::platform_cache_dir(got, sizeof got));
    EXPECT_STREQ(dir_.c_str(), got);
    char small[8];
    EXPECT_FALSE(tavu::platform_cache_dir(small, sizeof small));
  }
  EXPECT_EQ('\\', tavu::platform_separator());

  const std::string full = "C:\\data/dict.txt";
  char cache[tavu::DICT_PATH_MAX];
  ASSERT_TRUE(tavu::text_dict_cache_path(full.c_str(), cache));
  char name[32];
  std::snprintf(name, sizeof name, "\\tavu-%08x.xdb",
                static_cast<unsigned>(reference_crc32(full)));
  EXPECT_EQ(dir_ + name, cache);
}

TEST_F(PlatformWin, TextDictionaryIsCachedInTheTempDirectoryAndReused) {
  std::string list = write("words.txt", "abcd 2.5 3 nr\r\nxy\r\n");
  set_mtime(list, 1000000000);  // well before the cache is written
  char full[tavu::DICT_PATH_MAX];
  ASSERT_TRUE(tavu::dict_full_path(list.c_str(), full));
  char name[32];
  std::snprintf(name, sizeof name, "\\tavu-%08x.xdb",
                static_cast<unsigned>(reference_crc32(full)));
  const std::string cache = dir_ + name;

  layer_ptr first(tavu::dict_layer_from_text(list.c_str(), 0, nullptr));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(tavu::STORE_TREE, first->kind);
  ASSERT_TRUE(exists(cache)) << cache;
  EXPECT_EQ(0u, GetFileAttributesA(cache.c_str()) & FILE_ATTRIBUTE_READONLY);

  // Unchanged and older than the cache: searched in place from the cache.
  layer_ptr again(tavu::dict_layer_from_text(list.c_str(), 0, nullptr));
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(tavu::STORE_XDB, again->kind) << "the cache was not reused";
  for (tavu::dict_layer* l : {first.get(), again.get()}) {
    EXPECT_EQ("1 2.5 3 nr", describe(l, "abcd"));
    EXPECT_EQ("2 0 0 ", describe(l, "abc"));
    EXPECT_EQ("1 1 1 @", describe(l, "xy"));
    EXPECT_EQ("absent", describe(l, "xy\r"));
  }

  // A list changed after its cache was written is parsed again, and the
  // cache is replaced even while the earlier layer has it open.
  write("words.txt", "wxyz 4 5 v\r\n");
  set_mtime(list, 4000000000LL);
  layer_ptr rebuilt(tavu::dict_layer_from_text(list.c_str(), 0, nullptr));
  ASSERT_NE(nullptr, rebuilt);
  EXPECT_EQ(tavu::STORE_TREE, rebuilt->kind);
  EXPECT_EQ("1 4 5 v", describe(rebuilt.get(), "wxyz"));
  EXPECT_EQ("absent", describe(rebuilt.get(), "abcd"));
  EXPECT_EQ("1 2.5 3 nr", describe(again.get(), "abcd"));
}

// --- CRLF text files through the public interface ---

TEST_F(PlatformWin, CrlfDictionariesAndRulesReadAsTheirLfForms) {
  struct Case {
    const char* eol;
  };
  const Case cases[] = {{"\n"}, {"\r\n"}};
  std::vector<std::string> results;
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eol[0] == '\r' ? "CRLF" : "LF");
    std::string eol = c.eol;
    std::string list =
        write("list" + std::to_string(serial) + ".txt",
              "# comment" + eol + "abcd 2 3 nr" + eol + "wxyz" + eol);
    std::string rules =
        write("rules" + std::to_string(serial) + ".ini",
              "[special]" + eol + ":attr = x" + eol + "TCP/IP" + eol);
    ++serial;
    handle_ptr h(tavu_new());
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(0, tavu_set_dict(h.get(), list.c_str(), DICT_TEXT));
    tavu_set_rule(h.get(), rules.c_str());
    EXPECT_EQ("1 2 3 nr", describe(h->dicts, "abcd"));
    EXPECT_EQ("1 1 1 @", describe(h->dicts, "wxyz"));
    const std::string text = "TCP/IP abcd";
    tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
    std::string got;
    while (tavu_token* list_head = tavu_get_result(h.get())) {
      for (tavu_token* t = list_head; t != nullptr; t = t->next) {
        got += text.substr(t->byte_pos, t->byte_len) + "/" + t->attr + " ";
      }
      tavu_free_result(list_head);
    }
    EXPECT_EQ(0u, got.find("TCP/IP/")) << got;
    results.push_back(got);
  }
  EXPECT_EQ(results[0], results[1]);
}

// --- the first-byte lock ---

TEST_F(PlatformWin, FirstByteLockExcludesOtherHandlesOfThisProcess) {
  std::string p = write("lock.bin", "0123456789");
  int a = tavu::platform_open(p.c_str(), tavu::PLATFORM_OPEN_WRITE);
  int b = tavu::platform_open(p.c_str(), tavu::PLATFORM_OPEN_WRITE);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  using tavu::platform_lock_first_byte;
  const auto SH = tavu::PLATFORM_LOCK_SHARED;
  const auto EX = tavu::PLATFORM_LOCK_EXCLUSIVE;
  const auto UN = tavu::PLATFORM_UNLOCK;

  ASSERT_TRUE(platform_lock_first_byte(a, EX, false));
  EXPECT_FALSE(platform_lock_first_byte(b, SH, false));
  EXPECT_FALSE(platform_lock_first_byte(b, EX, false));
  // Only the first byte is locked. (Windows also refuses other handles'
  // reads of that byte; Wine does not, so that is not asserted.)
  char c = '?';
  EXPECT_EQ(1, tavu::platform_read_at(b, &c, 1, 5));
  EXPECT_EQ('5', c);

  // A handle changes its own lock in either direction without waiting on
  // itself; shared locks of one handle do not pile up.
  EXPECT_TRUE(platform_lock_first_byte(a, SH, false));
  EXPECT_TRUE(platform_lock_first_byte(b, SH, false)) << "shared coexist";
  EXPECT_FALSE(platform_lock_first_byte(a, EX, false));
  EXPECT_TRUE(platform_lock_first_byte(b, UN, false));
  EXPECT_TRUE(platform_lock_first_byte(a, SH, false));
  EXPECT_TRUE(platform_lock_first_byte(a, EX, false));
  EXPECT_TRUE(platform_lock_first_byte(a, UN, false));
  EXPECT_TRUE(platform_lock_first_byte(b, EX, false)) << "a kept a lock";

  // Closing the holder releases its lock. A waiting request is granted at
  // once when nothing holds the byte (on a fresh handle, so that a lock
  // left behind by a or b above cannot make it wait forever).
  tavu::platform_close(b);
  EXPECT_TRUE(platform_lock_first_byte(a, EX, false));
  tavu::platform_close(a);
  int c2 = tavu::platform_open(p.c_str(), tavu::PLATFORM_OPEN_WRITE);
  ASSERT_GE(c2, 0);
  EXPECT_TRUE(platform_lock_first_byte(c2, EX, true));
  tavu::platform_close(c2);
  EXPECT_FALSE(platform_lock_first_byte(-1, EX, false));
}

TEST_F(PlatformWin, XdbWriterHoldsTheLockUntilClosed) {
  std::string p = path("held.xdb");
  tavu::xdb_handle* w = tavu::xdb_create_file(p.c_str(), 0, 3);
  ASSERT_NE(nullptr, w);
  tavu::xdb_store(w, "v", 1, "ab", 2);
  int other = tavu::platform_open(p.c_str(), tavu::PLATFORM_OPEN_WRITE);
  ASSERT_GE(other, 0);
  EXPECT_EQ(-1, tavu::xdb_lock(other, 6)) << "creation holds the lock";
  EXPECT_EQ(-1, tavu::xdb_lock(other, 5));
  // A second creation fails outright, the file existing; a reader finds
  // the header's size behind the file's while it is written.
  EXPECT_EQ(nullptr, tavu::xdb_create_file(p.c_str(), 0, 3));
  EXPECT_EQ(nullptr, tavu::xdb_open_file(p.c_str(), 'r'));
  tavu::xdb_close_file(w);

  EXPECT_EQ(0, tavu::xdb_lock(other, 6));
  EXPECT_EQ(0, tavu::xdb_lock(other, 8));
  tavu::platform_close(other);
  tavu::xdb_handle* r = tavu::xdb_open_file(p.c_str(), 'r');
  ASSERT_NE(nullptr, r);
  int len = 0;
  char* v = tavu::xdb_lookup(r, "ab", 2, &len);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ("v", std::string(v, len));
  std::free(v);
  tavu::xdb_close_file(r);
}

// --- descriptors: binary access, positioned transfers, status ---

TEST_F(PlatformWin, TransfersAreUntranslatedAndPositioned) {
  // Text mode would turn LF into CRLF on writing and stop reading at ^Z.
  const std::string bytes(
      "a\nb\r\nc\x1a"
      "d\0e",
      9);
  int fd = tavu::platform_create_new(path("bin.dat").c_str());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(tavu::platform_write_at(fd, bytes.data(), bytes.size(), 0));
  EXPECT_TRUE(tavu::platform_write_at(fd, "XY", 2, 12));  // past the end
  char buf[32];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(14, tavu::platform_read_at(fd, buf, sizeof buf, 0));
  EXPECT_EQ(bytes, std::string(buf, bytes.size()));
  EXPECT_EQ(std::string("\0\0\0XY", 5), std::string(buf + 9, 5));
  EXPECT_EQ('#', buf[14]) << "bytes not read are left alone";
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(3, tavu::platform_read_at(fd, buf, 3, 3));
  EXPECT_EQ("\r\nc", std::string(buf, 3));
  EXPECT_EQ(0, tavu::platform_read_at(fd, buf, 4, 14));
  EXPECT_EQ(0, tavu::platform_read_at(fd, buf, 4, 1000));
  EXPECT_EQ('#', buf[3]);
  platform_file_info info;
  ASSERT_TRUE(tavu::platform_file_info_fd(fd, &info));
  EXPECT_EQ(14u, info.size);
  tavu::platform_close(fd);
  EXPECT_EQ(std::string(bytes) + std::string("\0\0\0XY", 5),
            read(path("bin.dat")));

  EXPECT_EQ(-1, tavu::platform_create_new(path("bin.dat").c_str()));
  EXPECT_EQ(-1, tavu::platform_open(path("missing").c_str(), 0));
  int ro = tavu::platform_open(path("bin.dat").c_str(), 0);
  ASSERT_GE(ro, 0);
  EXPECT_FALSE(tavu::platform_write_at(ro, "z", 1, 0)) << "opened read-only";
  tavu::platform_close(ro);
}

TEST_F(PlatformWin, StatusReportsSizeTimeAndKind) {
  std::string p = write("timed.txt", "12345");
  set_mtime(p, 1000000000, 5000000);  // and half a second
  platform_file_info info;
  ASSERT_TRUE(tavu::platform_file_info_path(p.c_str(), &info));
  EXPECT_EQ(5u, info.size);
  EXPECT_EQ(1000000000, info.mtime_sec);
  EXPECT_EQ(500000000, info.mtime_nsec);
  EXPECT_TRUE(info.is_regular);
  EXPECT_FALSE(info.is_directory);
  EXPECT_TRUE(info.owned_by_user);
  EXPECT_FALSE(info.writable_by_others);

  set_mtime(p, -1, 5000000);  // half a second before 1970 rounds down
  ASSERT_TRUE(tavu::platform_file_info_path(p.c_str(), &info));
  EXPECT_EQ(-1, info.mtime_sec);
  EXPECT_EQ(500000000, info.mtime_nsec);

  ASSERT_TRUE(tavu::platform_file_info_path(dir_.c_str(), &info));
  EXPECT_TRUE(info.is_directory);
  EXPECT_FALSE(info.is_regular);
  EXPECT_FALSE(tavu::platform_file_info_path(path("missing").c_str(), &info));
  // A directory never opens as a dictionary file.
  EXPECT_EQ(-1, tavu::platform_open(dir_.c_str(), 0));
}

TEST_F(PlatformWin, ReadOnlyMarkIsClearedSoTheFileCanBeRemoved) {
  std::string p = write("ro.xdb", "x");
  ASSERT_TRUE(SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(tavu::platform_remove_file(p.c_str()));
  EXPECT_TRUE(tavu::platform_make_owner_writable(p.c_str()));
  EXPECT_EQ(0u, GetFileAttributesA(p.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(tavu::platform_make_owner_writable(p.c_str())) << "already";
  EXPECT_TRUE(tavu::platform_remove_file(p.c_str()));
  EXPECT_FALSE(exists(p));
  EXPECT_FALSE(tavu::platform_remove_file(p.c_str()));
  EXPECT_FALSE(tavu::platform_make_owner_writable(p.c_str()));
  EXPECT_FALSE(tavu::platform_make_owner_writable(dir_.c_str()));
  EXPECT_FALSE(tavu::platform_remove_file(dir_.c_str()));
}

}  // namespace
