// SPDX-License-Identifier: MIT
// Tests of the XDB file: golden bytes of what stores write, the file's own
// key order, the header checks, the first-byte lock, a std::map model of
// stores and lookups, and damaged files that must neither crash nor hang.
#include "store/xdb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/mem_pool.h"
#include "dict/dict_stack.h"
#include "store/hash_tree.h"
#include "store/word_entry.h"
#include "store/xdb_page_cache.h"
#include "tavu.h"
#include "tests/test_util.h"

namespace {

using tavu::xdb_handle;
using tavu_test::read_file;
using tavu_test::scratch_dir;

struct xdb_closer {
  void operator()(xdb_handle* x) const { tavu::xdb_close_file(x); }
};
using xdb_ptr = std::unique_ptr<xdb_handle, xdb_closer>;

struct tree_destroyer {
  void operator()(tavu::hash_tree* t) const { tavu::hash_tree_destroy(t); }
};
using tree_ptr = std::unique_ptr<tavu::hash_tree, tree_destroyer>;

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string ref(uint32_t offset, uint32_t length) {
  return le32(offset) + le32(length);
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

// What xdb_print_version writes, caught in a binary scratch file (no
// open_memstream everywhere, and no newline translation).
std::string printed_version(const xdb_handle* x) {
  scratch_dir d;
  std::string p = d.path() + "/version.txt";
  std::FILE* out = std::fopen(p.c_str(), "wb");
  if (out == nullptr) return "cannot write " + p;
  tavu::xdb_print_version(x, out);
  std::fclose(out);
  return read_file(p);
}

// A node as stores write it: children, key length byte, key, value.
std::string node(const std::string& left, const std::string& right,
                 const std::string& key, const std::string& value) {
  return left + right + std::string(1, static_cast<char>(key.size())) + key +
         value;
}

using tavu_test::entry_bytes;

// --- tamper helpers: change bytes of a file in place ---

void patch(const std::string& path, long offset, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good()) << path;
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good());
}

void patch_u32(const std::string& path, long offset, uint32_t v) {
  patch(path, offset, le32(v));
}

void flip(const std::string& path, long offset, unsigned char mask) {
  std::string all = read_file(path);
  ASSERT_LT(static_cast<size_t>(offset), all.size());
  patch(path, offset,
        std::string(1, static_cast<char>(all[offset] ^ static_cast<char>(mask))));
}

void zero_bytes(const std::string& path, long offset, size_t n) {
  patch(path, offset, zeros(n));
}

// Cuts the file to size bytes and makes the header agree, so that the file
// still opens and its references run past the end.
void cut(const std::string& path, off_t size) {
  ASSERT_EQ(0, truncate(path.c_str(), size));
  patch_u32(path, 12, static_cast<uint32_t>(size));
}

std::optional<std::string> lookup(xdb_handle* x, const std::string& key) {
  int len = -1;
  char* v = tavu::xdb_lookup(x, key.data(), static_cast<int>(key.size()), &len);
  if (v == nullptr) return std::nullopt;
  EXPECT_EQ('\0', v[len]) << "a zero byte follows the value";
  std::string s(v, static_cast<size_t>(len));
  std::free(v);
  return s;
}

// What xdb_lookup_into gives with room for cap bytes: the value's length
// and the bytes it copied (the first min(length, cap)).
struct into_result {
  int length;
  std::string bytes;
  bool operator==(const into_result& o) const {
    return length == o.length && bytes == o.bytes;
  }
};

into_result lookup_into(xdb_handle* x, const std::string& key, int cap) {
  std::vector<char> out(static_cast<size_t>(cap) + 8, '\x5A');
  int n = tavu::xdb_lookup_into(x, key.data(), static_cast<int>(key.size()),
                                out.data(), cap);
  for (size_t i = static_cast<size_t>(cap); i < out.size(); ++i) {
    EXPECT_EQ('\x5A', out[i]) << "written past the room given";
  }
  return {n, std::string(out.data(), static_cast<size_t>(
                                         n < cap ? (n > 0 ? n : 0) : cap))};
}

// What xdb_lookup_into must give for a value (nullopt: none).
into_result expected_into(const std::optional<std::string>& v, int cap) {
  if (!v) return {0, ""};
  return {static_cast<int>(v->size()),
          v->substr(0, std::min(v->size(), static_cast<size_t>(cap)))};
}

void store(xdb_handle* x, const std::string& key, const std::string& value) {
  tavu::xdb_store(x, value.data(), static_cast<int>(value.size()), key.data(),
                  static_cast<int>(key.size()));
}

std::map<std::string, std::string> tree_contents(const tavu::hash_tree* t) {
  std::map<std::string, std::string> out;
  tavu::hash_tree_walk(
      t,
      [](void* ctx, const char* key, int key_len, void* value, int value_len) {
        if (value == nullptr) return;
        (*static_cast<std::map<std::string, std::string>*>(ctx))[std::string(
            key, static_cast<size_t>(key_len))] =
            std::string(static_cast<char*>(value),
                        static_cast<size_t>(value_len));
      },
      &out);
  return out;
}

std::string header(uint32_t base, uint32_t prime, uint32_t size) {
  return std::string("XDB\x22", 4) + le32(base) + le32(prime) + le32(size) +
         std::string("\xC3\xF5\x48\x40", 4) + zeros(12);
}

class XdbFile : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const {
    return dir_.path() + "/" + name;
  }
  scratch_dir dir_;
};

// --- creation, the worked examples ---

TEST_F(XdbFile, NewFileHasOnlyItsHeaderAndFailsToOpenUnstored) {
  std::string p = path("new.xdb");
  xdb_ptr x(tavu::xdb_create_file(p.c_str(), 0, 0));
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(999983u, tavu::xdb_base(x.get()));
  EXPECT_EQ(2047, tavu::xdb_prime(x.get()));
  EXPECT_EQ(16408u, tavu::xdb_logical_size(x.get()));
  EXPECT_EQ(header(999983, 2047, 16408), read_file(p));
  EXPECT_EQ(std::nullopt, lookup(x.get(), "ab"));

  EXPECT_EQ("XDB/1.2 (base=999983, prime=2047)\n", printed_version(x.get()));

  x.reset();
  EXPECT_EQ(header(999983, 2047, 16408), read_file(p));
  EXPECT_EQ(nullptr, tavu::xdb_open_file(p.c_str(), 'r'));
  EXPECT_EQ(nullptr, tavu::xdb_open_file(p.c_str(), 'w'));
}

TEST_F(XdbFile, CreationNeverReplacesOrFollows) {
  std::string p = path("exists.xdb");
  std::string existing = dir_.write("exists.xdb", "old bytes");
  EXPECT_EQ(nullptr, tavu::xdb_create_file(existing.c_str(), 0, 31));
  EXPECT_EQ("old bytes", read_file(existing));
  EXPECT_EQ(nullptr, tavu::xdb_create_file(path("neg.xdb").c_str(), 0, -1));
  xdb_ptr x(tavu::xdb_create_file(path("mode.xdb").c_str(), 0, 31));
  ASSERT_NE(nullptr, x);
#ifndef _WIN32
  // Symbolic links need a privilege on Windows, and access there is the
  // directory's access list, not a mode.
  tavu_test::scratch_dir other;
  std::string target = other.write("target", "keep");
  ASSERT_EQ(0, symlink(target.c_str(), path("link.xdb").c_str()));
  EXPECT_EQ(nullptr, tavu::xdb_create_file(path("link.xdb").c_str(), 0, 31));
  EXPECT_EQ("keep", read_file(target));
  struct stat st;
  ASSERT_EQ(0, stat(path("mode.xdb").c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 077) << "owner read/write only";
#endif
}

TEST_F(XdbFile, FirstStoreWritesNodeAtLogicalEndAndBucketReference) {
  ASSERT_EQ(6u, tavu::dict_key_hash("ab", 2, 999983, 31));
  std::string p = path("ab.xdb");
  std::string value = entry_bytes(2.5f, 3.0f, 0x01, "nr");
  {
    xdb_ptr x(tavu::xdb_create_file(p.c_str(), 999983, 31));
    ASSERT_NE(nullptr, x);
    EXPECT_EQ(280u, tavu::xdb_logical_size(x.get()));
    store(x.get(), "ab", value);
    EXPECT_EQ(311u, tavu::xdb_logical_size(x.get()));
    // The header keeps its creation size until the close.
    EXPECT_EQ(le32(280), read_file(p).substr(12, 4));
    EXPECT_EQ(value, lookup(x.get(), "ab"));
  }
  std::string want = header(999983, 31, 311) + zeros(48) + ref(280, 31) +
                     zeros(280 - 88) + node(zeros(8), zeros(8), "ab", value);
  EXPECT_EQ(want, read_file(p));

  xdb_ptr r(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(value, lookup(r.get(), "ab"));
  EXPECT_EQ(std::nullopt, lookup(r.get(), "a"));
  EXPECT_EQ(std::nullopt, lookup(r.get(), "abc"));
}

TEST_F(XdbFile, RewriteInPlaceShrinkAndAppendKeepChildren) {
  // AN and bp share bucket 6 with ab; AN sorts left of it, bp right.
  ASSERT_EQ(6u, tavu::dict_key_hash("AN", 2, 999983, 31));
  ASSERT_EQ(6u, tavu::dict_key_hash("bp", 2, 999983, 31));
  std::string p = path("rw.xdb");
  std::string v1 = entry_bytes(1, 1, 1, "n");
  std::string vl = entry_bytes(2, 2, 1, "l");
  std::string vr = entry_bytes(3, 3, 1, "r");
  std::string v2 = entry_bytes(4, 4, 3, "v");
  xdb_ptr x(tavu::xdb_create_file(p.c_str(), 999983, 31));
  ASSERT_NE(nullptr, x);
  store(x.get(), "ab", v1);
  store(x.get(), "AN", vl);
  store(x.get(), "bp", vr);
  ASSERT_EQ(373u, tavu::xdb_logical_size(x.get()));
  const std::string children = ref(311, 31) + ref(342, 31);
  EXPECT_EQ(children, read_file(p).substr(280, 16));

  // Same length: the value is rewritten where it is.
  store(x.get(), "ab", v2);
  EXPECT_EQ(373u, tavu::xdb_logical_size(x.get()));
  EXPECT_EQ(v2, read_file(p).substr(299, 12));
  EXPECT_EQ(ref(280, 31), read_file(p).substr(80, 8));

  // Shorter: its first bytes are rewritten, the node shrinks to 23 through
  // the length half of the reference, the rest stays behind.
  store(x.get(), "ab", "WXYZ");
  EXPECT_EQ(373u, tavu::xdb_logical_size(x.get()));
  EXPECT_EQ("WXYZ" + v2.substr(4), read_file(p).substr(299, 12));
  EXPECT_EQ(ref(280, 23), read_file(p).substr(80, 8));
  EXPECT_EQ("WXYZ", lookup(x.get(), "ab"));

  // Longer: a 39-byte node at the end takes over both children.
  std::string v20 = "0123456789abcdefghij";
  store(x.get(), "ab", v20);
  EXPECT_EQ(412u, tavu::xdb_logical_size(x.get()));
  std::string all = read_file(p);
  EXPECT_EQ(ref(373, 39), all.substr(80, 8));
  EXPECT_EQ(node(ref(311, 31), ref(342, 31), "ab", v20), all.substr(373));
  EXPECT_EQ(v20, lookup(x.get(), "ab"));
  EXPECT_EQ(vl, lookup(x.get(), "AN"));
  EXPECT_EQ(vr, lookup(x.get(), "bp"));

  x.reset();
  xdb_ptr r(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(v20, lookup(r.get(), "ab"));
  EXPECT_EQ(vl, lookup(r.get(), "AN"));
  EXPECT_EQ(vr, lookup(r.get(), "bp"));
}

TEST_F(XdbFile, EmptyValuesAreNotFoundAndNotWritten) {
  std::string p = path("empty.xdb");
  xdb_ptr x(tavu::xdb_create_file(p.c_str(), 0, 1));
  ASSERT_NE(nullptr, x);
  store(x.get(), "zz", "");  // absent key, empty value: nothing at all
  EXPECT_EQ(40u, tavu::xdb_logical_size(x.get()));
  EXPECT_EQ(32u, read_file(p).size());

  store(x.get(), "m", "123456789012");
  store(x.get(), "c", "left");
  store(x.get(), "m", "");  // shrinks the node to its key
  EXPECT_EQ(ref(40, 18), read_file(p).substr(32, 8));
  EXPECT_EQ(std::nullopt, lookup(x.get(), "m"));
  EXPECT_EQ("left", lookup(x.get(), "c"));

  store(x.get(), "m", "again");  // appended, keeping the child c
  EXPECT_EQ("again", lookup(x.get(), "m"));
  EXPECT_EQ("left", lookup(x.get(), "c"));
  x.reset();

  xdb_ptr r(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, r);
  tree_ptr t(tavu::xdb_load_into_tree(r.get(), nullptr));
  ASSERT_NE(nullptr, t);
  std::map<std::string, std::string> want = {{"c", "left"}, {"m", "again"}};
  EXPECT_EQ(want, tree_contents(t.get()));
}

TEST_F(XdbFile, LoadDescendsBelowEmptyValues) {
  std::string p = path("hollow.xdb");
  {
    xdb_ptr x(tavu::xdb_create_file(p.c_str(), 0, 1));
    store(x.get(), "m", "root");
    store(x.get(), "c", "left");
    store(x.get(), "t", "right");
    store(x.get(), "m", "");
  }
  xdb_ptr r(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, r);
  tree_ptr t(tavu::xdb_load_into_tree(r.get(), nullptr));
  ASSERT_NE(nullptr, t);
  std::map<std::string, std::string> want = {{"c", "left"}, {"t", "right"}};
  EXPECT_EQ(want, tree_contents(t.get()));
  EXPECT_EQ(nullptr, tavu::hash_tree_get(t.get(), "m", 1, nullptr));
}

// --- the file's key order ---

struct OrderCase {
  unsigned char first_value_byte;
  bool goes_left;  // abc is placed left of ab
};

TEST_F(XdbFile, ValueBytesDecideWhereALongerKeyGoes) {
  // abc against ab compares a, b, c with a, b and ab's first value byte;
  // only when those are equal does the longer key go right by length.
  const OrderCase cases[] = {{0xFF, true}, {0x64, true}, {0x63, false},
                             {0x00, false}};
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first_value_byte));
    std::string p = path("order" + std::to_string(c.first_value_byte));
    std::string v_ab = std::string(1, static_cast<char>(c.first_value_byte)) +
                       "23456789012";
    std::string v_abc = "ABCDEFGHIJKL";
    xdb_ptr x(tavu::xdb_create_file(p.c_str(), 0, 1));
    ASSERT_NE(nullptr, x);
    store(x.get(), "ab", v_ab);   // node at 40, 31 bytes
    store(x.get(), "abc", v_abc);  // node at 71, 32 bytes
    std::string all = read_file(p);
    EXPECT_EQ(c.goes_left ? ref(71, 32) : zeros(8), all.substr(40, 8));
    EXPECT_EQ(c.goes_left ? zeros(8) : ref(71, 32), all.substr(48, 8));
    EXPECT_EQ(v_ab, lookup(x.get(), "ab"));
    EXPECT_EQ(v_abc, lookup(x.get(), "abc"));
  }
}

// A key that begins with a node's whole key and value and goes on is
// placed by the bytes after that node: zero past the end while the file is
// written, the next node's references and key once it is. Written from a
// tree, the key "ab" + value + 17 zero bytes went right of "ab" (its zeros
// against zeros past the end) and was then looked for left of it (against
// the key length byte of its own node, written next), and lost. A write
// that would lose a key is refused and names it; keys the finished file
// still leads to are kept, as are those that differ inside the node.
struct PastNodeCase {
  const char* name;
  std::string key;
  bool lost;
};

TEST_F(XdbFile, WholeFileWriteRefusesAKeyItWouldLose) {
  const std::string v_ab = entry_bytes(0.0f, 0.0f, 0x02, "");
  const std::string whole = "ab" + v_ab;
  const PastNodeCase cases[] = {
      {"zeros up to the next node's key length", whole + zeros(17), true},
      {"zeros over the next node's references", whole + zeros(16), false},
      {"a byte above the next node's first", whole + "x", false},
      {"ends with the node", whole, false},
      {"differs at the value's last byte",
       whole.substr(0, 13) + "\x01" + zeros(20), false},
  };
  for (const PastNodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    tree_ptr t(tavu::hash_tree_create(0, 1));  // one bucket: ab at its root
    ASSERT_NE(nullptr, t);
    std::string va = v_ab, vk = entry_bytes(1.0f, 2.0f, 0x01, "n");
    ASSERT_TRUE(tavu::hash_tree_put(t.get(), &va[0], 12, "ab", 2));
    ASSERT_TRUE(tavu::hash_tree_put(t.get(), &vk[0], 12, c.key.data(),
                                    static_cast<int>(c.key.size())));
    const std::string p = path("past.xdb");
    std::remove(p.c_str());
    const tavu::xdb_write_result w =
        tavu::hash_tree_write_xdb(t.get(), p.c_str(), tavu::XDB_FILE_PRIVATE);
    if (c.lost) {
      EXPECT_EQ(tavu::xdb_write_status::key_unplaceable, w.status);
      ASSERT_NE(nullptr, w.key);
      EXPECT_EQ(c.key, std::string(w.key, static_cast<size_t>(w.key_len)));
      EXPECT_FALSE(std::filesystem::exists(p)) << "nothing is left behind";
      continue;
    }
    ASSERT_EQ(tavu::xdb_write_status::done, w.status);
    xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'r'));
    ASSERT_NE(nullptr, x);
    EXPECT_EQ(v_ab, lookup(x.get(), "ab"));
    EXPECT_EQ(vk, lookup(x.get(), c.key));
  }
}

TEST_F(XdbFile, KeysUpTo240Bytes) {
  std::string p = path("long.xdb");
  std::string k240(240, 'k'), k241(241, 'k');
  xdb_ptr x(tavu::xdb_create_file(p.c_str(), 0, 7));
  ASSERT_NE(nullptr, x);
  store(x.get(), k240, "v240");
  uint32_t size = tavu::xdb_logical_size(x.get());
  EXPECT_EQ(7u * 8 + 32 + 17 + 240 + 4, size);
  store(x.get(), k241, "v241");
  EXPECT_EQ(size, tavu::xdb_logical_size(x.get()));
  EXPECT_EQ("v240", lookup(x.get(), k240));
  EXPECT_EQ(std::nullopt, lookup(x.get(), k241));
  EXPECT_EQ(std::nullopt, lookup(x.get(), ""));
}

TEST_F(XdbFile, ReadOnlyHandlesNeverWrite) {
  std::string p = path("ro.xdb");
  {
    xdb_ptr x(tavu::xdb_create_file(p.c_str(), 0, 3));
    store(x.get(), "ab", "12");
  }
  std::string before = read_file(p);
  xdb_ptr r(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, r);
  store(r.get(), "ab", "1234");
  store(r.get(), "cd", "1234");
  EXPECT_EQ(before.size(), tavu::xdb_logical_size(r.get()));
  EXPECT_EQ("12", lookup(r.get(), "ab"));
  r.reset();
  EXPECT_EQ(before, read_file(p));
}

// --- opening ---

struct OpenCase {
  const char* name;
  void (*tamper)(const std::string& path);
  bool opens;
};

TEST_F(XdbFile, OpenChecksRealFileMagicAndSize) {
  const OpenCase cases[] = {
      {"intact", [](const std::string&) {}, true},
      {"version byte 0", [](const std::string& p) { zero_bytes(p, 3, 1); },
       true},
      {"float zeroed", [](const std::string& p) { zero_bytes(p, 16, 4); },
       true},
      {"longer than header says",
       [](const std::string& p) {
         std::ofstream(p, std::ios::app | std::ios::binary) << "ninebytes";
       },
       false},
      {"shorter than header says",
       [](const std::string& p) { ASSERT_EQ(0, truncate(p.c_str(), 300)); },
       false},
      {"empty", [](const std::string& p) { ASSERT_EQ(0, truncate(p.c_str(), 0)); },
       false},
      {"short header",
       [](const std::string& p) {
         ASSERT_EQ(0, truncate(p.c_str(), 20));
       },
       false},
      {"wrong magic", [](const std::string& p) { flip(p, 1, 0x20); }, false},
      {"missing", [](const std::string& p) { ASSERT_EQ(0, unlink(p.c_str())); },
       false},
      {"directory",
       [](const std::string& p) {
         ASSERT_EQ(0, unlink(p.c_str()));
         ASSERT_TRUE(std::filesystem::create_directory(p));
       },
       false},
  };
  int i = 0;
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("open" + std::to_string(i++));
    {
      xdb_ptr x(tavu::xdb_create_file(p.c_str(), 999983, 31));
      ASSERT_NE(nullptr, x);
      store(x.get(), "ab", entry_bytes(1, 2, 1, "n"));
    }
    ASSERT_EQ(311u, read_file(p).size());
    c.tamper(p);
    for (char mode : {'r', 'w'}) {
      xdb_ptr x(tavu::xdb_open_file(p.c_str(), mode));
      EXPECT_EQ(c.opens, x != nullptr) << mode;
      if (x != nullptr) {
        EXPECT_EQ(entry_bytes(1, 2, 1, "n"), lookup(x.get(), "ab"));
      }
    }
  }
}

TEST_F(XdbFile, VersionLineShowsTheStoredVersionByte) {
  std::string p = path("v.xdb");
  {
    xdb_ptr x(tavu::xdb_create_file(p.c_str(), 12345, 7));
    store(x.get(), "a", "1");
  }
  patch(p, 3, std::string(1, '\x41'));  // 2.1
  xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, x);
  EXPECT_EQ("XDB/2.1 (base=12345, prime=7)\n", printed_version(x.get()));
}

// --- writing a tree ---

TEST_F(XdbFile, SavedTreeMatchesTheStoreByteForByte) {
  tree_ptr t(tavu::hash_tree_create(999983, 31));
  ASSERT_NE(nullptr, t);
  std::string value = entry_bytes(2.5f, 3.0f, 0x01, "nr");
  ASSERT_TRUE(tavu::hash_tree_put(t.get(), &value[0], 12, "ab", 2));
  std::string p = path("saved.xdb");
  tavu::hash_tree_save_xdb(t.get(), p.c_str());
  std::string want = header(999983, 31, 311) + zeros(48) + ref(280, 31) +
                     zeros(280 - 88) + node(zeros(8), zeros(8), "ab", value);
  EXPECT_EQ(want, read_file(p));

  // An existing file is left alone.
  tree_ptr other(tavu::hash_tree_create(0, 0));
  tavu::hash_tree_save_xdb(other.get(), p.c_str());
  EXPECT_EQ(want, read_file(p));
}

TEST_F(XdbFile, SavedTreeGoesBucketByBucketInPreorder) {
  tree_ptr t(tavu::hash_tree_create(0, 1));
  ASSERT_NE(nullptr, t);
  std::string va = "A-value", vb = "B-value", vc = "C-value", empty;
  std::string v241 = "long";
  std::string k241(241, 'z');
  tavu::hash_tree_put(t.get(), &va[0], 7, "a", 1);
  tavu::hash_tree_put(t.get(), &vb[0], 7, "b", 1);
  tavu::hash_tree_put(t.get(), &vc[0], 7, "c", 1);
  tavu::hash_tree_rebalance(t.get());  // b at the root, a and c below
  // Leaves below c that the file cannot hold: an empty value and a key
  // over 240 bytes.
  tavu::hash_tree_put(t.get(), &empty[0], 0, "e", 1);
  tavu::hash_tree_put(t.get(), &v241[0], 4, k241.data(), 241);
  std::string p = path("pre.xdb");
  tavu::hash_tree_save_xdb(t.get(), p.c_str());

  std::string all = read_file(p);
  ASSERT_EQ(40u + 3 * 25, all.size());
  EXPECT_EQ(ref(40, 25), all.substr(32, 8));
  EXPECT_EQ(node(ref(65, 25), ref(90, 25), "b", vb), all.substr(40, 25));
  EXPECT_EQ(node(zeros(8), zeros(8), "a", va), all.substr(65, 25));
  EXPECT_EQ(node(zeros(8), zeros(8), "c", vc), all.substr(90, 25));

  xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(std::nullopt, lookup(x.get(), "e"));
  EXPECT_EQ(std::nullopt, lookup(x.get(), k241));
}

struct SaveCase {
  int base;
  int prime;
  bool rebalance;
  int random_puts;
};

TEST_F(XdbFile, SavedTreeMatchesAFileWrittenStoreByStore) {
  // The saved file is built in memory and written at the close; it must be
  // the file that creating, storing node by node and closing writes. Keys
  // extend one another, so that the file's order (which runs into value
  // bytes) and the tree's disagree; some values are empty and some keys too
  // long for the file. A prime of 20011 puts most bucket references far
  // past the first 64 KiB of the file; alone there, a key's first store
  // reads a reference beyond anything written so far.
  const SaveCase cases[] = {
      {0, 1, false, 3000},       {0, 31, true, 3000},
      {0, 31, false, 3000},      {12345, 7, true, 3000},
      {999983, 2047, true, 3000}, {0, 20011, true, 3000},
      {0, 20011, true, 0},
  };
  int i = 0;
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.prime) + (c.rebalance ? " balanced" : ""));
    const std::string name = std::to_string(i++);
    tree_ptr t(tavu::hash_tree_create(c.base, c.prime));
    ASSERT_NE(nullptr, t);
    tavu::mem_pool* pool = tavu::hash_tree_pool(t.get());
    static char high_value[] = "high-bucket!";
    for (int j = 0; j < 1000; ++j) {
      std::string k = "q" + std::to_string(j);
      uint32_t b = tavu::dict_key_hash(k.data(), static_cast<int>(k.size()),
                                       c.base == 0 ? 999983 : c.base, c.prime);
      if (32 + 8 * b > 100000) {
        tavu::hash_tree_put(t.get(), high_value, 12, k.data(),
                            static_cast<int>(k.size()));
        break;
      }
    }
    std::mt19937 rng(static_cast<unsigned>(c.prime));
    for (int n_put = 0; n_put < c.random_puts; ++n_put) {
      std::string k(1 + rng() % 5, 'a');
      for (char& ch : k) ch = static_cast<char>('a' + rng() % 4);
      if (rng() % 100 == 0) k.append(240, 'z');
      int n = rng() % 8 == 0 ? 0 : 12;
      char* v = static_cast<char*>(tavu::mem_pool_alloc(pool, n + 1));
      for (int j = 0; j < n; ++j) v[j] = static_cast<char>(rng());
      tavu::hash_tree_put(t.get(), v, n, k.data(), static_cast<int>(k.size()));
    }
    if (c.rebalance) tavu::hash_tree_rebalance(t.get());

    std::string saved = path("saved-" + name);
    tavu::hash_tree_save_xdb(t.get(), saved.c_str());

    std::string stored = path("stored-" + name);
    xdb_handle* x = tavu::xdb_create_file(stored.c_str(), c.base, c.prime);
    ASSERT_NE(nullptr, x);
    tavu::hash_tree_walk(
        t.get(),
        [](void* ctx, const char* key, int key_len, void* value,
           int value_len) {
          if (value_len == 0) return;  // empty values are not written
          tavu::xdb_store(static_cast<xdb_handle*>(ctx),
                          static_cast<const char*>(value), value_len, key,
                          key_len);
        },
        x);
    tavu::xdb_close_file(x);

    const std::string want = read_file(stored);
    ASSERT_GT(want.size(), 32u + 8u * static_cast<unsigned>(c.prime));
    EXPECT_TRUE(want == read_file(saved)) << "the files differ";
  }
}

// --- the lock on the first byte ---

TEST_F(XdbFile, WriterLockExcludesOtherDescriptorsOfThisProcess) {
  std::string p = path("lock.xdb");
  {
    xdb_ptr x(tavu::xdb_create_file(p.c_str(), 0, 3));
    ASSERT_NE(nullptr, x);
    int fd = open(p.c_str(), O_RDWR);
    EXPECT_EQ(-1, tavu::xdb_lock(fd, 6)) << "creation holds the lock";
    close(fd);
    store(x.get(), "ab", "v");
  }
  xdb_ptr writer(tavu::xdb_open_file(p.c_str(), 'w'));
  ASSERT_NE(nullptr, writer);
  int fd2 = open(p.c_str(), O_RDWR);
  int fd3 = open(p.c_str(), O_RDWR);
  ASSERT_GE(fd2, 0);
  ASSERT_GE(fd3, 0);
  EXPECT_EQ(-1, tavu::xdb_lock(fd2, 6));
  EXPECT_EQ(-1, tavu::xdb_lock(fd2, 5));
  // Closing another descriptor of the file leaves the writer's lock alone.
  tavu::xdb_close_file(tavu::xdb_open_file(p.c_str(), 'r'));
  close(open(p.c_str(), O_RDONLY));
  EXPECT_EQ(-1, tavu::xdb_lock(fd2, 6));

  writer.reset();
  EXPECT_EQ(0, tavu::xdb_lock(fd2, 6));
  EXPECT_EQ(-1, tavu::xdb_lock(fd3, 5));
  // Every call first gives up what the descriptor held, even a call with
  // an unknown code.
  EXPECT_EQ(-1, tavu::xdb_lock(fd2, 3));
  EXPECT_EQ(0, tavu::xdb_lock(fd3, 6));
  EXPECT_EQ(0, tavu::xdb_lock(fd3, 12));
  EXPECT_EQ(0, tavu::xdb_lock(fd2, 5));
  EXPECT_EQ(0, tavu::xdb_lock(fd3, 5)) << "shared locks coexist";
  EXPECT_EQ(-1, tavu::xdb_lock(fd3, 6));
  EXPECT_EQ(0, tavu::xdb_lock(fd2, 8));
  EXPECT_EQ(0, tavu::xdb_lock(fd3, 6));
  for (int bad : {0, 3, 4, 7, 9, 16, -1}) {
    EXPECT_EQ(-1, tavu::xdb_lock(fd2, bad)) << bad;
  }
  close(fd2);
  close(fd3);
}

// --- stores and lookups against a std::map model ---

// Keys over a small alphabet, so that many keys extend one another and the
// file's comparison runs into value bytes. All values start with a byte of
// one class (below or above the letters): a key that extends a node's key
// then always sorts to the same side of it, whatever value the node holds
// at the time. (Which side depends on the value's bytes, so a rewrite with
// a first byte of the other class would hide keys placed earlier.)
void run_model(const std::string& path, unsigned seed, bool high_values) {
  std::mt19937 rng(seed);
  auto random_key = [&] {
    std::string k(1 + rng() % 6, 'a');
    for (char& ch : k) ch = static_cast<char>('a' + rng() % 3);
    if (rng() % 50 == 0) k.append(200, 'b');  // some long keys
    return k;
  };
  auto random_value = [&] {
    std::string v(rng() % 21, '\0');
    for (char& ch : v) ch = static_cast<char>(rng());
    if (!v.empty()) {
      v[0] = static_cast<char>(high_values ? 0x80 | rng() : rng() % 0x20);
    }
    return v;
  };

  std::map<std::string, std::string> model;
  xdb_ptr x(tavu::xdb_create_file(path.c_str(), 0, 5));
  ASSERT_NE(nullptr, x);
  for (int i = 0; i < 3000; ++i) {
    std::string k = random_key();
    std::string v = random_value();
    store(x.get(), k, v);
    auto it = model.find(k);
    if (!v.empty()) {
      model[k] = v;
    } else if (it != model.end()) {
      model.erase(it);  // an empty value reads as absent
    }
  }
  auto check = [&](xdb_handle* h) {
    for (const auto& [k, v] : model) ASSERT_EQ(v, lookup(h, k)) << k;
    for (int i = 0; i < 500; ++i) {
      std::string k = random_key();
      if (model.count(k) == 0) {
        ASSERT_EQ(std::nullopt, lookup(h, k)) << k;
      }
    }
  };
  check(x.get());
  x.reset();

  xdb_ptr r(tavu::xdb_open_file(path.c_str(), 'r'));
  ASSERT_NE(nullptr, r);
  check(r.get());
  tree_ptr t(tavu::xdb_load_into_tree(r.get(), nullptr));
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(model, tree_contents(t.get()));
  EXPECT_EQ(999983u, tavu::hash_tree_base(t.get()));
  EXPECT_EQ(5, tavu::hash_tree_prime(t.get()));

  // Loading into a given tree adds to it and hands the same tree back.
  tree_ptr given(tavu::hash_tree_create(0, 1));
  static char marker[] = "kept";
  tavu::hash_tree_put(given.get(), marker, 4, "zzzz-not-in-file", 16);
  EXPECT_EQ(given.get(), tavu::xdb_load_into_tree(r.get(), given.get()));
  std::map<std::string, std::string> want = model;
  want["zzzz-not-in-file"] = "kept";
  EXPECT_EQ(want, tree_contents(given.get()));

  // A tree saved and read back holds the same entries.
  std::string copy = path + ".copy";
  tavu::hash_tree_save_xdb(t.get(), copy.c_str());
  xdb_ptr c(tavu::xdb_open_file(copy.c_str(), 'r'));
  ASSERT_NE(nullptr, c);
  check(c.get());
}

TEST_F(XdbFile, StoresAndLookupsMatchAMapModel) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    run_model(path("model-low" + std::to_string(seed)), seed, false);
    run_model(path("model-high" + std::to_string(seed)), seed, true);
  }
}

// --- damaged files ---

// A single-bucket file whose layout the cases below rely on:
//   m at 40 (root), f at 70 (left of m), t at 100 (right of m),
//   c at 130 (left of f); each node 30 bytes (1-byte key, 12-byte value).
std::string make_small_file(const std::string& p) {
  xdb_ptr x(tavu::xdb_create_file(p.c_str(), 0, 1));
  for (const char* k : {"m", "f", "t", "c"}) {
    store(x.get(), k, std::string(12, k[0]));
  }
  return p;
}

struct DamageCase {
  const char* name;
  void (*tamper)(const std::string& path);
  const char* found;   // keys still found by lookups
  const char* loaded;  // keys a whole-file load yields
};

TEST_F(XdbFile, DamagedNodesEndTheirBranchOnly) {
  const DamageCase cases[] = {
      {"intact", [](const std::string&) {}, "cfmt", "cfmt"},
      {"bucket length huge",
       [](const std::string& p) { patch_u32(p, 36, 0xFFFFFFFFu); }, "", ""},
      {"bucket offset past end",
       [](const std::string& p) { patch_u32(p, 32, 100000); }, "", ""},
      {"bucket length below a node head",
       [](const std::string& p) { patch_u32(p, 36, 16); }, "", ""},
      {"child past end",
       [](const std::string& p) { patch(p, 70, ref(160, 30)); }, "fmt", "fmt"},
      {"child length below key",
       [](const std::string& p) { patch_u32(p, 44, 17); }, "mt", "mt"},
      {"key length byte 0", [](const std::string& p) { zero_bytes(p, 86, 1); },
       "mt", "mt"},
      {"key length byte 241",
       [](const std::string& p) { patch(p, 86, std::string(1, '\xF1')); },
       "mt", "mt"},
      {"key longer than node",
       [](const std::string& p) { patch(p, 86, std::string(1, '\x0E')); },
       "mt", "mt"},
      {"node points to itself",
       [](const std::string& p) { patch(p, 70, ref(70, 30)); }, "fmt", "fm"},
      {"node points back to the root",
       [](const std::string& p) { patch(p, 70, ref(40, 30)); }, "fmt", "fm"},
      {"two nodes point at each other",
       [](const std::string& p) {
         patch(p, 100, ref(40, 30));  // t's left is m
         patch(p, 48, ref(100, 30));
       },
       "cfmt", "cfmt"},
      {"truncated inside t, header agreeing",
       [](const std::string& p) { cut(p, 115); }, "fm", "fm"},
      {"truncated inside the bucket table",
       [](const std::string& p) { cut(p, 36); }, "", ""},
      {"prime huge",
       [](const std::string& p) { patch_u32(p, 8, 0x7FFFFFFFu); }, "*", "-"},
      {"prime negative",
       [](const std::string& p) { patch_u32(p, 8, 0xFFFFFFFFu); }, "cfmt",
       "cfmt"},
  };
  int i = 0;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = make_small_file(path("damaged" + std::to_string(i++)));
    ASSERT_EQ(160u, read_file(p).size());
    c.tamper(p);
    xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'r'));
    ASSERT_NE(nullptr, x);
    std::string found;
    for (const char* k : {"c", "f", "m", "t"}) {
      std::optional<std::string> v = lookup(x.get(), k);
      if (v) {
        EXPECT_EQ(std::string(12, k[0]), *v);
        found += k;
      }
    }
    // A huge prime sends each key to some bucket past the table: which
    // keys survive depends on the hash, so only the absence of a crash
    // is checked.
    if (std::string(c.found) != "*") {
      EXPECT_EQ(c.found, found);
    }

    tree_ptr t(tavu::xdb_load_into_tree(x.get(), nullptr));
    if (std::string(c.loaded) == "-") {
      // A bucket table larger than the file is no reason to allocate it.
      EXPECT_EQ(nullptr, t);
    } else {
      ASSERT_NE(nullptr, t);
      std::string loaded;
      for (const auto& kv : tree_contents(t.get())) loaded += kv.first;
      EXPECT_EQ(c.loaded, loaded);
    }
    // The dictionary layer over the file opens either way.
    tavu::dict_layer* layer = tavu::xdb_dict_open(p.c_str(), DICT_IN_MEMORY);
    EXPECT_NE(nullptr, layer);
    tavu::dict_stack_release(layer);
  }
}

TEST_F(XdbFile, StoreIntoADamagedBranchReplacesIt) {
  std::string p = make_small_file(path("repair.xdb"));
  patch(p, 70, ref(70, 30));  // f's left points to f: c is lost in a loop
  xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'w'));
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(std::nullopt, lookup(x.get(), "c"));
  store(x.get(), "c", "new c");
  EXPECT_EQ("new c", lookup(x.get(), "c"));
  EXPECT_EQ(std::string(12, 'f'), lookup(x.get(), "f"));
  tree_ptr t(tavu::xdb_load_into_tree(x.get(), nullptr));
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(4u, tree_contents(t.get()).size());
}

TEST_F(XdbFile, RandomlyCorruptedFilesAreSearchedAndLoadedSafely) {
  // A file with several buckets and deep trees; then bytes past the header
  // are flipped, zeroed or cut at random. Nothing must crash, hang or read
  // outside its buffers (the sanitizer build checks the latter).
  std::string base_path = path("base.xdb");
  std::vector<std::string> keys;
  {
    xdb_ptr x(tavu::xdb_create_file(base_path.c_str(), 0, 3));
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
      std::string k(1 + rng() % 8, 'a');
      for (char& ch : k) ch = static_cast<char>('a' + rng() % 4);
      keys.push_back(k);
      store(x.get(), k, entry_bytes(static_cast<float>(i), 1, 1, "n"));
    }
  }
  const std::string original = read_file(base_path);
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::string p = path("corrupt.xdb");
    {
      std::ofstream(p, std::ios::binary | std::ios::trunc) << original;
    }
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      long at = 32 + static_cast<long>(rng() % (original.size() - 32));
      switch (rng() % 4) {
        case 0: flip(p, at, static_cast<unsigned char>(1u << (rng() % 8))); break;
        case 1: zero_bytes(p, at, 1); break;
        case 2: patch(p, at, std::string(1, static_cast<char>(rng()))); break;
        default: patch_u32(p, 32 + 8 * (rng() % 3) + 4 * (rng() % 2),
                           static_cast<uint32_t>(rng())); break;
      }
    }
    if (rng() % 5 == 0) cut(p, 32 + static_cast<off_t>(rng() % (original.size() - 32)));
    xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'r'));
    ASSERT_NE(nullptr, x) << round;
    for (const std::string& k : keys) lookup(x.get(), k);
    tree_ptr t(tavu::xdb_load_into_tree(x.get(), nullptr));
    EXPECT_NE(nullptr, t) << round;
  }
}


// --- read-only handles keep what they read ---

// A file of count random keys (1 to 20 bytes, sharing prefixes) and values
// (mostly 12 bytes, some longer or shorter), with the model of its contents.
std::map<std::string, std::string> write_random_file(const std::string& p,
                                                     size_t count) {
  std::mt19937 rng(5);
  std::map<std::string, std::string> model;
  tree_ptr t(tavu::hash_tree_create(0, 4093));
  std::vector<std::string> values;
  values.reserve(count);
  while (model.size() < count) {
    std::string key(1 + rng() % 20, '\0');
    for (char& c : key) c = static_cast<char>("abcdefgh\xe4\xb8"[rng() % 10]);
    std::string value(rng() % 8 == 0 ? 1 + rng() % 30 : 12, '\0');
    for (char& c : value) c = static_cast<char>(rng());
    model[key] = value;
  }
  for (const auto& kv : model) {
    values.push_back(kv.second);
    tavu::hash_tree_put(t.get(), &values.back()[0],
                        static_cast<int>(kv.second.size()), kv.first.data(),
                        static_cast<int>(kv.first.size()));
  }
  tavu::hash_tree_save_xdb(t.get(), p.c_str());
  return model;
}

TEST_F(XdbFile, RepeatedLookupsBeyondWhatIsKeptMatchAMapModel) {
  // More than the answer memo keeps, over a file of many pages.
  std::string p = path("large.xdb");
  const std::map<std::string, std::string> model = write_random_file(p, 120000);
  ASSERT_GT(read_file(p).size(), 4u << 20);
  xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, x);
  std::vector<std::string> keys;
  for (const auto& kv : model) {
    keys.push_back(kv.first);
    keys.push_back(kv.first + "a");  // absent unless the model has it
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  // The first pass reads the file, the second is answered from what the
  // handle kept or reads again what it let go of.
  for (int pass = 0; pass < 2; ++pass) {
    int wrong = 0;
    for (const std::string& k : keys) {
      auto it = model.find(k);
      std::optional<std::string> want;
      if (it != model.end()) want = it->second;
      if (lookup(x.get(), k) != want) ++wrong;
    }
    EXPECT_EQ(0, wrong) << "pass " << pass;
  }
}

struct page_cache_destroyer {
  void operator()(tavu::xdb_page_cache* c) const {
    tavu::xdb_page_cache_destroy(c);
  }
};
using page_cache_ptr =
    std::unique_ptr<tavu::xdb_page_cache, page_cache_destroyer>;

// Reads and views of a file of forty pages and a bit, through a cache that
// keeps eight of them (sets whose pages give way, many reads of pages the
// cache let go of) and through one that holds the whole file: in and
// across pages, then after the file was cut, when reads of pages no longer
// kept come back short and their views fail, but never with a wrong byte
// (a cache of the whole file has every page by then, and reads the file as
// it was).
struct PageCacheCase {
  const char* name;
  uint32_t limit_pages;
  bool short_after_cut;
};

TEST_F(XdbFile, PageCacheReadsAndViewsTheFileBytes) {
  const PageCacheCase cases[] = {{"sets of pages", 8, true},
                                 {"the whole file", 64, false}};
  for (const PageCacheCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("pages.bin");
    std::string bytes(40 * 4096 + 100, '\0');
    std::mt19937 rng(11);
    for (char& ch : bytes) ch = static_cast<char>(rng());
    {
      std::ofstream out(p, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    page_cache_ptr cache(
        tavu::xdb_page_cache_create(size, c.limit_pages * 4096));
    ASSERT_NE(nullptr, cache);
    std::string got(3 * 4096, '\0');
    int wrong = 0;
    int views = 0;
    auto view_agrees = [&](uint32_t at, uint32_t n, bool must) {
      tavu::xdb_page_view v;
      if (!tavu::xdb_page_cache_view(cache.get(), fd, size, at, n, &v)) {
        // Only a piece across pages, or of a page the file no longer
        // holds whole, has no view.
        return !must || at / 4096 != (at + n - 1) / 4096;
      }
      ++views;
      const bool same = std::memcmp(v.bytes, bytes.data() + at, n) == 0;
      tavu::xdb_page_cache_unview(&v);
      return same;
    };
    for (int i = 0; i < 4000; ++i) {
      const uint32_t n = 1 + rng() % (3 * 4096);
      const uint32_t at = rng() % (size - n + 1);
      if (tavu::xdb_page_cache_read(cache.get(), fd, size, at, &got[0], n) !=
              n ||
          std::memcmp(got.data(), bytes.data() + at, n) != 0) {
        ++wrong;
      }
      const uint32_t vn = 1 + rng() % 64;
      const uint32_t vat = rng() % (size - vn + 1);
      if (!view_agrees(vat, vn, true)) ++wrong;
    }
    EXPECT_EQ(0, wrong);
    EXPECT_GT(views, 3000);
    const uint32_t cut = 10 * 4096 + 50;
    ASSERT_EQ(0, truncate(p.c_str(), cut));
    int short_reads = 0;
    for (int i = 0; i < 4000; ++i) {
      const uint32_t n = 1 + rng() % 4096;
      const uint32_t at = rng() % (size - n + 1);
      const uint32_t r =
          tavu::xdb_page_cache_read(cache.get(), fd, size, at, &got[0], n);
      if (r > n || std::memcmp(got.data(), bytes.data() + at, r) != 0 ||
          (at + n <= cut && r != n)) {
        ++wrong;
      }
      if (r < n) ++short_reads;
      const uint32_t vn = 1 + rng() % 64;
      const uint32_t vat = rng() % (size - vn + 1);
      if (!view_agrees(vat, vn, vat + vn <= cut / 4096 * 4096)) ++wrong;
    }
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(c.short_after_cut, short_reads > 0);
    close(fd);
  }
}

TEST_F(XdbFile, FileCutWhileOpenGivesStoredValuesOrNothing) {
  std::string p = path("cut.xdb");
  const std::map<std::string, std::string> model = write_random_file(p, 20000);
  xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, x);
  // A few lookups before the cut, whose pages the handle may keep.
  int n = 0;
  for (const auto& kv : model) {
    if (n++ % 200 == 0) {
      EXPECT_EQ(kv.second, lookup(x.get(), kv.first));
    }
  }
  // The header keeps its size: the handle still believes the old length,
  // and reads past the cut come back short.
  ASSERT_EQ(0, truncate(p.c_str(), static_cast<off_t>(read_file(p).size() / 3)));
  int wrong = 0, found = 0;
  for (const auto& kv : model) {
    std::optional<std::string> v = lookup(x.get(), kv.first);
    if (v) ++found;
    if (v && *v != kv.second) ++wrong;
  }
  EXPECT_EQ(0, wrong);
  EXPECT_LT(found, static_cast<int>(model.size()));
}

TEST_F(XdbFile, RememberedAnswersAtTheirSizeLimits) {
  // Keys and values at the edges of what a read-only handle keeps of an
  // answer: each is looked up several times, the later times answered
  // from what the first kept, through both lookups.
  const std::string v12 = "0123456789AB";
  const std::vector<std::pair<std::string, std::string>> stored = {
      {"a", v12},                      // one byte, a whole entry
      {"abc", v12},                    // the longest key kept beside a value
      {"abcd", v12},                   // one byte more
      {"ab", "short"},                 // a value shorter than an entry
      {"abx", "0123456789ABC"},        // a value longer than one: not kept
      {std::string(18, 'k'), v12},     // the longest key kept at all
      {std::string(19, 'k'), v12},     // never kept
      {"\xe4\xb8\xad\xe6\x96\x87", v12},  // two characters
  };
  const std::vector<std::string> absent = {
      "b", "abcde", std::string(15, 'z'), std::string(16, 'z'),
      std::string(18, 'z'), std::string(19, 'z'), "\xe4\xb8\xad\xe4\xb8\xad"};
  std::string p = path("limits.xdb");
  {
    xdb_ptr w(tavu::xdb_create_file(p.c_str(), 0, 7));
    ASSERT_NE(nullptr, w);
    for (const auto& [k, v] : stored) store(w.get(), k, v);
  }
  xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, x);
  for (int round = 0; round < 3; ++round) {
    for (const auto& [k, v] : stored) {
      SCOPED_TRACE(k + " round " + std::to_string(round));
      EXPECT_EQ(v, lookup(x.get(), k));
      EXPECT_EQ(expected_into(v, 12), lookup_into(x.get(), k, 12));
      EXPECT_EQ(expected_into(v, 40), lookup_into(x.get(), k, 40));
    }
    for (const std::string& k : absent) {
      SCOPED_TRACE(k + " round " + std::to_string(round));
      EXPECT_EQ(std::nullopt, lookup(x.get(), k));
      EXPECT_EQ(expected_into(std::nullopt, 12), lookup_into(x.get(), k, 12));
    }
  }
  EXPECT_EQ(0, lookup_into(x.get(), "abc", 11).length) << "room under 12";
  EXPECT_EQ(0, tavu::xdb_lookup_into(x.get(), "abc", 3, nullptr, 12));
  // Prefetching changes no answer, for any key.
  for (const std::string& k : {std::string("abc"), std::string(19, 'k')}) {
    tavu::xdb_prefetch(x.get(), k.data(), static_cast<int>(k.size()));
  }
  tavu::xdb_prefetch(nullptr, "abc", 3);
  tavu::xdb_prefetch(x.get(), "abc", 0);
  EXPECT_EQ(v12, lookup(x.get(), "abc"));
}

TEST_F(XdbFile, LookupIntoAgreesWithLookupOnARandomFile) {
  // Many more answers than a small file's handle keeps, so that kept
  // answers push each other out; values of 1 to 30 bytes.
  std::string p = path("random.xdb");
  const std::map<std::string, std::string> model = write_random_file(p, 40000);
  xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, x);
  std::vector<std::string> keys;
  for (const auto& kv : model) {
    keys.push_back(kv.first);
    keys.push_back(kv.first.substr(0, kv.first.size() / 2) + "z");
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
  for (int pass = 0; pass < 2; ++pass) {
    int wrong = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      const std::string& k = keys[i];
      auto it = model.find(k);
      std::optional<std::string> want;
      if (it != model.end()) want = it->second;
      // The two lookups take turns, so that each meets answers the other
      // left behind.
      const int cap = i % 3 == 0 ? 12 : 32;
      if (i % 2 == 0) {
        if (lookup(x.get(), k) != want) ++wrong;
      } else if (!(lookup_into(x.get(), k, cap) == expected_into(want, cap))) {
        ++wrong;
      }
    }
    EXPECT_EQ(0, wrong) << "pass " << pass;
  }
}

TEST_F(XdbFile, LookupIntoFindsNothingWhenTheValueIsCutOff) {
  // Only the first 12 bytes of the long value are copied, but a value whose
  // end cannot be read counts as absent, as for xdb_lookup.
  std::string p = path("long.xdb");
  const std::string value(9000, 'v');
  {
    xdb_ptr w(tavu::xdb_create_file(p.c_str(), 0, 1));
    ASSERT_NE(nullptr, w);
    store(w.get(), "key", value);
  }
  const off_t full = static_cast<off_t>(read_file(p).size());
  xdb_ptr x(tavu::xdb_open_file(p.c_str(), 'r'));
  ASSERT_NE(nullptr, x);
  ASSERT_EQ(0, truncate(p.c_str(), full - 100));
  EXPECT_EQ(std::nullopt, lookup(x.get(), "key"));
  EXPECT_EQ(0, lookup_into(x.get(), "key", 12).length);
  // Once the file is whole again, both find the value.
  {
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f << std::string(100, 'v');
  }
  EXPECT_EQ(value, lookup(x.get(), "key"));
  EXPECT_EQ(expected_into(value, 12), lookup_into(x.get(), "key", 12));
}

}  // namespace
