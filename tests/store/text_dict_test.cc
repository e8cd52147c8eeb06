// SPDX-License-Identifier: MIT
// Tests of text word lists: the line format, prefixes by character width,
// the full path and its CRC-32 cache name, reuse of a cache only when it is
// strictly newer and trustworthy, and the private cache directory. TMPDIR
// points into a scratch directory, so the shared /tmp is never touched.
#include "store/text_dict.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/handle.h"
#include "base/char_width.h"
#include "base/mem_pool.h"
#include "dict/dict_stack.h"
#include "store/file_identity.h"
#include "store/hash_tree.h"
#include "store/store_format.h"
#include "base/mem_pool.h"
#include "base/platform.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "tavu.h"
#include "tests/test_util.h"

namespace {

using tavu::dict_layer;
using tavu::word_entry;
using tavu_test::dir_names;
using tavu_test::read_file;
using tavu_test::scratch_dir;

struct layer_releaser {
  void operator()(dict_layer* l) const { tavu::dict_stack_release(l); }
};
using layer_ptr = std::unique_ptr<dict_layer, layer_releaser>;

struct seen_entry {
  bool found = false;
  unsigned flags = 0;
  float tf = 0;
  float idf = 0;
  std::string attr;
};

seen_entry look(dict_layer* layer, const std::string& s) {
  seen_entry out;
  word_entry e;
  if (!tavu::dict_stack_find(layer, s.data(), static_cast<int>(s.size()),
                             &e)) {
    return out;
  }
  out.found = true;
  out.flags = e.flags;
  out.tf = e.tf;
  out.idf = e.idf;
  out.attr.assign(e.attr, strnlen(e.attr, 3));
  return out;
}

const time_t kOld = std::time(nullptr) - 10000;
const time_t kFuture = std::time(nullptr) + 10000;

void set_mtime(const std::string& path, time_t sec, long nsec = 0) {
  struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), ts, 0)) << path;
}

struct timespec mtime_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  return st.st_mtim;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string le64(uint64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// The identity value a cache records for the list at the absolute path.
// The identity a cache of the list at path records, its prefixes cut by
// widths ('u' or 'd'); a list changed a moment ago carries the hash of its
// content.
std::string identity_of(const std::string& path, char widths) {
  struct stat st;
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  tavu::platform_file_info info;
  EXPECT_TRUE(tavu::platform_file_info_path(path.c_str(), &info));
  uint64_t content = 0;
  if (tavu::file_identity_is_racy(info)) {
    EXPECT_TRUE(
        tavu::file_identity_content_hash(path.c_str(), info, &content));
    EXPECT_NE(0u, content);
  }
  // The identity's first byte: the format's version.
  return std::string(1, static_cast<char>(tavu::STORE_FORMAT_VERSION)) +
         le64(static_cast<uint64_t>(st.st_size)) +
         le64(static_cast<uint64_t>(st.st_mtim.tv_sec)) +
         le32(static_cast<uint32_t>(st.st_mtim.tv_nsec)) +
         le64(static_cast<uint64_t>(st.st_dev)) +
         le64(static_cast<uint64_t>(st.st_ino)) + std::string(1, widths) +
         le64(content) + path;
}

std::string uid_dir_name() {
  return "tavu-" + std::to_string(static_cast<unsigned>(geteuid()));
}

class TextDict : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = dir_.path() + "/tmp";
    ASSERT_EQ(0, mkdir(tmp_.c_str(), 0700));
    use_tmpdir(tmp_);
  }
  static void use_tmpdir(const std::string& dir) {
    setenv("TMPDIR", dir.c_str(), 1);
  }

  // Writes a list whose modification time lies well in the past, so that
  // a cache made now is strictly newer.
  std::string write_list(const std::string& name, const std::string& text,
                         time_t mtime = kOld) {
    std::string p = dir_.write(name, text);
    set_mtime(p, mtime);
    return p;
  }

  static std::string cache_for(const std::string& path) {
    char full[tavu::DICT_PATH_MAX];
    char cache[tavu::DICT_PATH_MAX];
    if (!tavu::dict_full_path(path.c_str(), full)) return "";
    if (!tavu::text_dict_cache_path(full, cache)) return "";
    return cache;
  }

  static layer_ptr import(const std::string& path, int flags = 0,
                          const tavu::char_width_table* widths =
                              &tavu::dbcs_widths) {
    return layer_ptr(tavu::dict_layer_from_text(path.c_str(), flags, widths));
  }

  scratch_dir dir_;
  std::string tmp_;
  // TMPDIR as it was before the test, put back after it.
  tavu_test::scoped_env tmpdir_{"TMPDIR"};
};

// --- the line format ---

struct WordWant {
  std::string word;
  bool found;
  unsigned flags;
  float tf;
  float idf;
  const char* attr;
};

struct FormatCase {
  const char* name;
  const char* text;
  std::vector<WordWant> want;
};

const FormatCase kFormatCases[] = {
    {"fields and prefixes",
     "abcd 2.5 3 nr\n",
     {{"abcd", true, 0x01, 2.5f, 3.0f, "nr"},
      {"abc", true, 0x02, 0, 0, ""},
      {"ab", true, 0x02, 0, 0, ""},
      {"a", false, 0, 0, 0, ""},
      {"abcde", false, 0, 0, 0, ""}}},
    {"defaults", "abc\n",
     {{"abc", true, 0x01, 1, 1, "@"}, {"ab", true, 0x02, 0, 0, ""}}},
    {"a later line makes a prefix a word",
     "abcd 2.5 3 nr\nab 4 4 v\n",
     {{"ab", true, 0x03, 4, 4, "v"},
      {"abc", true, 0x02, 0, 0, ""},
      {"abcd", true, 0x01, 2.5f, 3, "nr"}}},
    {"a later longer word marks an earlier word",
     "ab 4 4 v\nabcd 2.5 3 nr\n",
     {{"ab", true, 0x03, 4, 4, "v"}}},
    {"field without a number", "ab x 2\n", {{"ab", true, 0x01, 0, 2, "@"}}},
    {"attribute cut to two bytes", "ab 1 1 nrx\n",
     {{"ab", true, 0x01, 1, 1, "nr"}}},
    {"one-byte attribute, further fields ignored", "ab 1 1 v extra 9\n",
     {{"ab", true, 0x01, 1, 1, "v"}}},
    {"the last line wins", "ab 1 1 x\nab 2 3 yz\nab 5\n",
     {{"ab", true, 0x01, 5, 1, "@"}}},
    {"comments only at the first byte", ";ab\n#cd\n ;ef\n\t#gh\n",
     {{"ab", false, 0, 0, 0, ""},
      {";ab", false, 0, 0, 0, ""},
      {"cd", false, 0, 0, 0, ""},
      {";ef", true, 0x01, 1, 1, "@"},
      {";e", true, 0x02, 0, 0, ""},
      {"#gh", true, 0x01, 1, 1, "@"}}},
    {"blank lines and every separator",
     "\r\n  \t\n  ab\t3\r\n\rcd  5 \t 6  nz\r\n",
     {{"ab", true, 0x01, 3, 1, "@"}, {"cd", true, 0x01, 5, 6, "nz"}}},
    {"leading numbers only", "ab 1e2 .5\ncd 2,5 +7x\nef -0.25 e5\n",
     {{"ab", true, 0x01, 100, 0.5f, "@"},
      {"cd", true, 0x01, 2, 7, "@"},
      {"ef", true, 0x01, -0.25f, 0, "@"}}},
    {"numbers that are not finite skip their line",
     "ab nan 1\ncd 1 inf\nef 1e400\ngh 1e39\nij -INF\nkl 2 NaN n\nmn 2\n"
     "mn inf\n",
     {{"ab", false, 0, 0, 0, ""},
      {"cd", false, 0, 0, 0, ""},
      {"ef", false, 0, 0, 0, ""},
      {"gh", false, 0, 0, 0, ""},
      {"ij", false, 0, 0, 0, ""},
      {"kl", false, 0, 0, 0, ""},
      {"mn", true, 0x01, 2, 1, "@"}}},
    {"single characters get no prefixes", "a 3\nb\n",
     {{"a", true, 0x01, 3, 1, "@"}, {"b", true, 0x01, 1, 1, "@"}}},
    {"no line feed at the end", "ab 2", {{"ab", true, 0x01, 2, 1, "@"}}},
    {"empty list", "", {{"ab", false, 0, 0, 0, ""}}},
    {"only comments and blanks", "#x\n;y\n \n", {{"#x", false, 0, 0, 0, ""}}},
};

void expect_words(dict_layer* layer, const std::vector<WordWant>& want) {
  for (const WordWant& w : want) {
    SCOPED_TRACE(w.word);
    seen_entry e = look(layer, w.word);
    ASSERT_EQ(w.found, e.found);
    if (!w.found) continue;
    EXPECT_EQ(w.flags, e.flags);
    EXPECT_EQ(w.tf, e.tf);
    EXPECT_EQ(w.idf, e.idf);
    EXPECT_EQ(w.attr, e.attr);
  }
}

TEST_F(TextDict, LineFormat) {
  int i = 0;
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.name);
    std::string p = write_list("list" + std::to_string(i++), c.text);
    layer_ptr built = import(p);
    ASSERT_NE(nullptr, built);
    EXPECT_EQ(tavu::STORE_TREE, built->kind);
    expect_words(built.get(), c.want);
    // The cache holds the same entries; even an empty list's opens, since
    // it holds the list's identity.
    layer_ptr reused = import(p);
    ASSERT_NE(nullptr, reused);
    EXPECT_EQ(tavu::STORE_XDB, reused->kind);
    expect_words(reused.get(), c.want);
  }
}

TEST_F(TextDict, LongLinesAreReadIn1022BytePieces) {
  std::string x1022(1022, 'x'), w1030(1030, 'w');
  std::string p = write_list(
      "long", x1022 + "y 7\n" + w1030 + "\n" + std::string(1021, 'v') +
                  " 4\n" + "z 2\n");
  layer_ptr l = import(p);
  ASSERT_NE(nullptr, l);
  expect_words(l.get(), {
                            {x1022, true, 0x01, 1, 1, "@"},
                            {x1022 + "y", false, 0, 0, 0, ""},
                            {"y", true, 0x01, 7, 1, "@"},
                            {std::string(500, 'x'), true, 0x02, 0, 0, ""},
                            {std::string(1022, 'w'), true, 0x01, 1, 1, "@"},
                            {w1030, false, 0, 0, 0, ""},
                            // the rest of the line, and a prefix too
                            {std::string(8, 'w'), true, 0x03, 1, 1, "@"},
                            // the piece ends after the blank: no tf field
                            {std::string(1021, 'v'), true, 0x01, 1, 1, "@"},
                            {"4", true, 0x01, 1, 1, "@"},
                            {"z", true, 0x01, 2, 1, "@"},
                        });
}

TEST_F(TextDict, WordsOver240BytesLiveOnlyInTheImportingRun) {
  std::string q241(241, 'q'), r240(240, 'r');
  std::string p = write_list("l", q241 + " 5\n" + r240 + " 6\n");
  layer_ptr built = import(p);
  ASSERT_NE(nullptr, built);
  expect_words(built.get(), {{q241, true, 0x01, 5, 1, "@"},
                             {r240, true, 0x01, 6, 1, "@"},
                             {std::string(240, 'q'), true, 0x02, 0, 0, ""}});
  for (int flags : {0, static_cast<int>(DICT_IN_MEMORY)}) {
    SCOPED_TRACE(flags);
    layer_ptr reused = import(p, flags);
    ASSERT_NE(nullptr, reused);
    EXPECT_EQ(flags ? tavu::STORE_TREE : tavu::STORE_XDB, reused->kind);
    expect_words(reused.get(), {{q241, false, 0, 0, 0, ""},
                                {r240, true, 0x01, 6, 1, "@"},
                                {std::string(240, 'q'), true, 0x02, 0, 0, ""}});
  }
}

TEST_F(TextDict, PrefixesFollowTheWidthsOfTheBuildingRun) {
  // é中国 in UTF-8: a 2-byte and two 3-byte characters. Read with the
  // double-byte table the same bytes are four 2-byte characters (valid GBK
  // too, so either charset loads the list).
  const std::string word = "\xC3\xA9\xE4\xB8\xAD\xE5\x9B\xBD";
  auto prefixes = [&](dict_layer* l) {
    std::string out;
    for (size_t n = 1; n < word.size(); ++n) {
      if (look(l, word.substr(0, n)).found) out += std::to_string(n);
    }
    return out;
  };
  std::string as_utf8 = write_list("utf8.txt", word + " 2\n");
  std::string as_dbcs = write_list("dbcs.txt", word + " 2\n");
  {
    layer_ptr u = import(as_utf8, 0, &tavu::utf8_widths);
    layer_ptr d = import(as_dbcs, 0, &tavu::dbcs_widths);
    EXPECT_EQ("5", prefixes(u.get()));
    EXPECT_EQ("46", prefixes(d.get()));
  }
  // The cache records the widths its prefixes were cut by: under another
  // character set the list is parsed anew (and its cache rewritten), so one
  // run with gbk never spoils the next UTF-8 run, nor the other way round.
  {
    tavu_test::handle_ptr h = tavu_test::make_handle("utf8");
    ASSERT_EQ(0, tavu_add_dict(h.get(), as_utf8.c_str(), DICT_TEXT));
    struct Step {
      const char* charset;
      int kind;
      const char* prefixes;
    };
    const Step steps[] = {
        {"utf8", tavu::STORE_XDB, "5"},  {"gbk", tavu::STORE_TREE, "46"},
        {"gbk", tavu::STORE_XDB, "46"}, {"utf8", tavu::STORE_TREE, "5"},
        {"utf8", tavu::STORE_XDB, "5"},
    };
    for (const Step& st : steps) {
      SCOPED_TRACE(st.charset);
      tavu_set_charset(h.get(), st.charset);
      ASSERT_EQ(0, tavu_add_dict(h.get(), as_utf8.c_str(),
                                 DICT_TEXT | DICT_REPLACE));
      EXPECT_EQ(st.kind, h->dicts->kind);
      EXPECT_EQ(st.prefixes, prefixes(h->dicts));
      EXPECT_TRUE(look(h->dicts, word).found);
    }
  }
}

// --- the cache ---

TEST_F(TextDict, SecondImportReusesTheCacheWithoutParsing) {
  std::string p = write_list("dict.txt", "ab 2.5 3 nr\n");
  std::string cache = cache_for(p);
  ASSERT_NE("", cache);
  EXPECT_FALSE(exists(cache));
  {
    layer_ptr l = import(p);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(tavu::STORE_TREE, l->kind);
  }
  // The cache of the one-word list, byte for byte: base 999983, 31
  // buckets, ab's node at 280 referenced from its bucket 6 at 80, and the
  // list's identity under its key of bucket 30 (slot 272) at 311.
  ASSERT_EQ(30u, tavu::dict_key_hash(tavu::TEXT_DICT_IDENTITY_KEY,
                                     tavu::TEXT_DICT_IDENTITY_KEY_LEN, 999983,
                                     31));
  const std::string identity = identity_of(p, 'd');
  const uint32_t identity_node = static_cast<uint32_t>(
      16 + 1 + tavu::TEXT_DICT_IDENTITY_KEY_LEN + identity.size());
  std::string want = std::string("XDB\x22", 4) + le32(999983) + le32(31) +
                     le32(311 + identity_node) +
                     std::string("\xC3\xF5\x48\x40", 4) +
                     std::string(12 + 48, '\0') + le32(280) + le32(31) +
                     std::string(272 - 88, '\0') + le32(311) +
                     le32(identity_node) + std::string(16, '\0') +
                     "\x02" "ab" + le32(0x40200000) + le32(0x40400000) +
                     "\x01nr" + std::string(1, '\0') + std::string(16, '\0') +
                     "\x0a" + std::string(tavu::TEXT_DICT_IDENTITY_KEY, 10) +
                     identity;
  EXPECT_EQ(want, read_file(cache));
  struct stat st;
  ASSERT_EQ(0, lstat(cache.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(geteuid(), st.st_uid);
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // The list unchanged: the cache answers.
  for (int flags : {0, static_cast<int>(DICT_IN_MEMORY)}) {
    SCOPED_TRACE(flags);
    layer_ptr l = import(p, flags);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(flags ? tavu::STORE_TREE : tavu::STORE_XDB, l->kind);
    EXPECT_EQ(2.5f, look(l.get(), "ab").tf);
  }

  // A list newer than its cache is parsed again and the cache rebuilt.
  dir_.write("dict.txt", "cd 3\n");
  struct timespec cache_time = mtime_of(cache);
  set_mtime(p, cache_time.tv_sec + 1);
  {
    layer_ptr l = import(p);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(tavu::STORE_TREE, l->kind);
    EXPECT_FALSE(look(l.get(), "ab").found);
    EXPECT_EQ(3.0f, look(l.get(), "cd").tf);
  }
  std::unique_ptr<tavu::xdb_handle, void (*)(tavu::xdb_handle*)> x(
      tavu::xdb_open_file(cache.c_str(), 'r'), &tavu::xdb_close_file);
  ASSERT_NE(nullptr, x);
  int len = 0;
  char* v = tavu::xdb_lookup(x.get(), "cd", 2, &len);
  EXPECT_NE(nullptr, v);
  std::free(v);
  EXPECT_EQ(nullptr, tavu::xdb_lookup(x.get(), "ab", 2, &len));
}

// One line of a list, as the plain import below reads it.
struct ListLine {
  std::string word;
  float tf;
  float idf;
  std::string attr;  // one or two bytes
};

// The cache the plain way: every line put into a tree of 31 buckets as it
// comes (the word, then its prefixes from two characters on), one rebalance,
// the list's identity, one save.
void save_plain_tree(const std::vector<ListLine>& lines,
                     const tavu::char_width_table& widths,
                     const std::string& identity, const std::string& path) {
  tavu::hash_tree* t = tavu::hash_tree_create(0, 0);
  ASSERT_NE(nullptr, t);
  tavu::mem_pool* pool = tavu::hash_tree_pool(t);
  auto entry_for = [&](const std::string& key) {
    void* v = tavu::hash_tree_get(t, key.data(), static_cast<int>(key.size()),
                                  nullptr);
    if (v != nullptr) return static_cast<word_entry*>(v);
    word_entry* e = static_cast<word_entry*>(
        tavu::mem_pool_alloc_aligned(pool, tavu::WORD_ENTRY_SIZE));
    std::memset(e, 0, sizeof(*e));
    tavu::hash_tree_put(t, e, tavu::WORD_ENTRY_SIZE, key.data(),
                        static_cast<int>(key.size()));
    return e;
  };
  for (const ListLine& l : lines) {
    word_entry* e = entry_for(l.word);
    e->flags |= tavu::ENTRY_IS_WORD;
    e->tf = l.tf;
    e->idf = l.idf;
    std::memset(e->attr, 0, 3);
    std::memcpy(e->attr, l.attr.data(), l.attr.size());
    size_t p = widths.width[static_cast<unsigned char>(l.word[0])];
    while (p < l.word.size()) {
      p += widths.width[static_cast<unsigned char>(l.word[p])];
      if (p >= l.word.size()) break;
      entry_for(l.word.substr(0, p))->flags |= tavu::ENTRY_HAS_LONGER;
    }
  }
  tavu::hash_tree_rebalance(t);
  // The identity goes in after the rebalance.
  tavu::hash_tree_put(t, const_cast<char*>(identity.data()),
                      static_cast<int>(identity.size()),
                      tavu::TEXT_DICT_IDENTITY_KEY,
                      tavu::TEXT_DICT_IDENTITY_KEY_LEN);
  tavu::hash_tree_save_xdb(t, path.c_str());
  tavu::hash_tree_destroy(t);
}

TEST_F(TextDict, CacheIsTheFileOfAPlainlyBuiltTree) {
  // abcd and its prefix ab share bucket 6 alone; so do p and o in bucket
  // 20, the larger first: a bucket of two keeps the shape its puts gave
  // it. The rest fills buckets of many keys, in sorted order, with words
  // repeated, words that were prefixes first and multi-byte words.
  ASSERT_EQ(6u, tavu::dict_key_hash("abcd", 4, 999983, 31));
  ASSERT_EQ(6u, tavu::dict_key_hash("ab", 2, 999983, 31));
  ASSERT_EQ(20u, tavu::dict_key_hash("p", 1, 999983, 31));
  ASSERT_EQ(20u, tavu::dict_key_hash("o", 1, 999983, 31));
  const std::vector<ListLine> fixed = {
      {"abcd", 2.5f, 3, "nr"},
      {"p", 1, 1, "@"},
      {"o", 2, 1, "v"},
      {"\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA", 7, 2, "n"},
      {"\xE4\xB8\xAD\xE5\x9B\xBD", 6, 2, "ns"},
  };
  struct ListCase {
    const char* name;
    std::vector<ListLine> lines;
  };
  std::vector<ListLine> sorted = fixed, repeated = fixed;
  for (int i = 0; i < 400; ++i) {
    char w[16];
    std::snprintf(w, sizeof(w), "w%03dxy", i);
    sorted.push_back({w, static_cast<float>(i), 1, "n"});
  }
  for (int i = 0; i < 300; ++i) {
    char w[16];
    std::snprintf(w, sizeof(w), "r%dst", (i * 37) % 90);
    repeated.push_back({w, static_cast<float>(i % 7), 2, i % 2 ? "a" : "vn"});
    repeated.push_back({std::string(w).substr(0, 3), 1, 1, "x"});
  }
  const ListCase cases[] = {
      {"fixed", fixed}, {"sorted", sorted}, {"repeated", repeated}};
  int i = 0;
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const ListLine& l : c.lines) {
      char nums[64];
      std::snprintf(nums, sizeof(nums), " %.9g %.9g ", l.tf, l.idf);
      text += l.word + nums + l.attr + "\n";
    }
    const std::string name = "plain" + std::to_string(i++);
    std::string p = write_list(name + ".txt", text);
    { layer_ptr l = import(p, 0, &tavu::utf8_widths); }
    std::string plain = dir_.path() + "/" + name + ".xdb";
    save_plain_tree(c.lines, tavu::utf8_widths, identity_of(p, 'u'), plain);
    const std::string want = read_file(plain);
    ASSERT_LT(280u, want.size());
    EXPECT_TRUE(want == read_file(cache_for(p))) << "the files differ";
  }
}

TEST_F(TextDict, CacheAsOldAsTheListIsRebuilt) {
  std::string p = write_list("dict.txt", "ab 2\n");
  layer_ptr first = import(p);
  std::string cache = cache_for(p);
  ASSERT_TRUE(exists(cache));
  // Same second and nanosecond as the cache: not strictly newer.
  dir_.write("dict.txt", "cd 3\n");
  struct timespec t = mtime_of(cache);
  set_mtime(p, t.tv_sec, t.tv_nsec);
  layer_ptr second = import(p);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(tavu::STORE_TREE, second->kind);
  EXPECT_TRUE(look(second.get(), "cd").found);
  EXPECT_FALSE(look(second.get(), "ab").found);

  // The rebuilt cache is newer than the list and records it as it is now:
  // reused.
  layer_ptr third = import(p);
  ASSERT_NE(nullptr, third);
  EXPECT_EQ(tavu::STORE_XDB, third->kind);
  EXPECT_TRUE(look(third.get(), "cd").found);
}

TEST_F(TextDict, DamagedCacheIsRebuilt) {
  std::string p = write_list("dict.txt", "ab 2\n");
  { layer_ptr l = import(p); }
  std::string cache = cache_for(p);
  const std::string good = read_file(cache);
  const std::vector<std::string> damaged = {
      good.substr(0, 100),                    // cut: size field disagrees
      "not an xdb file at all",               // no magic
      "",                                     // empty
      good + "tail",                          // longer than its header says
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    ASSERT_EQ(0, unlink(cache.c_str()));
    int fd = open(cache.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
              write(fd, bytes.data(), bytes.size()));
    close(fd);
    set_mtime(cache, kFuture);
    layer_ptr l = import(p);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(tavu::STORE_TREE, l->kind);
    EXPECT_TRUE(look(l.get(), "ab").found);
    EXPECT_EQ(good, read_file(cache));
  }
}

struct PlantCase {
  const char* name;
  // Puts something under the cache's name; planted is a valid XDB file
  // holding the word "planted", dir a scratch directory for extras.
  void (*plant)(const std::string& cache, const std::string& planted,
                const std::string& dir);
  bool root_only;
  bool cache_rebuilt;  // a cache of ours stands there afterwards
};

void copy_file(const std::string& from, const std::string& to, mode_t mode) {
  std::string bytes = read_file(from);
  int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  ASSERT_GE(fd, 0) << to;
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
            write(fd, bytes.data(), bytes.size()));
  ASSERT_EQ(0, fchmod(fd, mode));
  close(fd);
  set_mtime(to, kFuture);
}

const PlantCase kPlantCases[] = {
    {"symbolic link to a valid cache",
     [](const std::string& c, const std::string& planted, const std::string&) {
       set_mtime(planted, kFuture);
       ASSERT_EQ(0, symlink(planted.c_str(), c.c_str()));
     },
     false, true},
    {"group-writable file",
     [](const std::string& c, const std::string& planted, const std::string&) {
       copy_file(planted, c, 0620);
     },
     false, true},
    {"world-writable file",
     [](const std::string& c, const std::string& planted, const std::string&) {
       copy_file(planted, c, 0602);
     },
     false, true},
    {"file of another user",
     [](const std::string& c, const std::string& planted, const std::string&) {
       copy_file(planted, c, 0644);
       ASSERT_EQ(0, chown(c.c_str(), 65534, 65534));
     },
     true, true},
    {"FIFO",
     [](const std::string& c, const std::string&, const std::string&) {
       ASSERT_EQ(0, mkfifo(c.c_str(), 0600));
     },
     false, true},
    {"directory",
     [](const std::string& c, const std::string&, const std::string&) {
       ASSERT_EQ(0, mkdir(c.c_str(), 0700));
     },
     false, false},
};

TEST_F(TextDict, PlantedCachesAreNeverRead) {
  // A valid XDB dictionary holding only "planted".
  std::string planted = dir_.path() + "/planted.xdb";
  {
    tavu::hash_tree* t = tavu::hash_tree_create(0, 0);
    static word_entry e = {9, 9, tavu::ENTRY_IS_WORD, {'n', 'z', 0}};
    tavu::hash_tree_put(t, &e, 12, "planted", 7);
    tavu::hash_tree_save_xdb(t, planted.c_str());
    tavu::hash_tree_destroy(t);
  }
  const std::string planted_bytes = read_file(planted);
  ASSERT_EQ(280u + 17 + 7 + 12, planted_bytes.size());

  int i = 0;
  for (const PlantCase& c : kPlantCases) {
    SCOPED_TRACE(c.name);
    if (c.root_only && geteuid() != 0) continue;
    std::string p = write_list("real" + std::to_string(i++) + ".txt", "real 1\n");
    std::string cache = cache_for(p);
    ASSERT_NE("", cache);
    c.plant(cache, planted, dir_.path());

    layer_ptr l = import(p);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(tavu::STORE_TREE, l->kind);
    EXPECT_TRUE(look(l.get(), "real").found);
    EXPECT_FALSE(look(l.get(), "planted").found);
    EXPECT_EQ(planted_bytes, read_file(planted)) << "a link target is kept";

    struct stat st;
    ASSERT_EQ(0, lstat(cache.c_str(), &st));
    if (c.cache_rebuilt) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(geteuid(), st.st_uid);
      EXPECT_EQ(0600u, st.st_mode & 0777);
      layer_ptr again = import(p);
      EXPECT_EQ(tavu::STORE_XDB, again->kind);
      EXPECT_TRUE(look(again.get(), "real").found);
    } else {
      layer_ptr again = import(p);
      EXPECT_EQ(tavu::STORE_TREE, again->kind);
    }
  }
}

// --- paths ---

TEST_F(TextDict, FullPathAndCacheName) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  const std::string dir = cwd;
  struct PathCase {
    std::string in;
    bool ok;
    std::string want;
  };
  const size_t room = 1021 - dir.size();  // relative bytes that still fit
  const std::vector<PathCase> cases = {
      {"/x/dict.txt", true, "/x/dict.txt"},
      {"dict.txt", true, dir + "/dict.txt"},
      {"./dict.txt", true, dir + "/./dict.txt"},
      {"../d", true, dir + "/../d"},
      {"/" + std::string(1022, 'a'), true, "/" + std::string(1022, 'a')},
      {"/" + std::string(1023, 'a'), false, ""},
      {std::string(room, 'r'), true, dir + "/" + std::string(room, 'r')},
      {std::string(room + 1, 'r'), false, ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 40));
    char out[tavu::DICT_PATH_MAX];
    ASSERT_EQ(c.ok, tavu::dict_full_path(c.in.c_str(), out));
    if (c.ok) {
      EXPECT_EQ(c.want, std::string(out));
    }
  }

  EXPECT_EQ(0xCBF43926u, tavu::crc32_bytes("123456789", 9));
  EXPECT_EQ(0u, tavu::crc32_bytes("", 0));
  char cache[tavu::DICT_PATH_MAX];
  ASSERT_TRUE(tavu::text_dict_cache_path("/x/dict.txt", cache));
  EXPECT_EQ(tmp_ + "/" + uid_dir_name() + "/tavu-ad138035.xdb",
            std::string(cache));
  use_tmpdir(tmp_ + "/");  // one trailing separator is dropped
  ASSERT_TRUE(tavu::text_dict_cache_path("/x/dict.txt", cache));
  EXPECT_EQ(tmp_ + "/" + uid_dir_name() + "/tavu-ad138035.xdb",
            std::string(cache));

  struct stat st;
  ASSERT_EQ(0, lstat((tmp_ + "/" + uid_dir_name()).c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

// Changes the current directory for one scope.
class dir_change {
 public:
  explicit dir_change(const std::string& to) {
    ok_ = getcwd(old_, sizeof(old_)) != nullptr && chdir(to.c_str()) == 0;
  }
  ~dir_change() {
    if (ok_) {
      EXPECT_EQ(0, chdir(old_));
    }
  }
  dir_change(const dir_change&) = delete;
  dir_change& operator=(const dir_change&) = delete;
  bool ok() const { return ok_; }

 private:
  char old_[4096];
  bool ok_;
};

TEST_F(TextDict, RelativePathsNameTheirOwnCaches) {
  dir_change in_dir(dir_.path());
  ASSERT_TRUE(in_dir.ok());
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  write_list("dict.txt", "ab 2\n");
  std::string plain = cache_for("dict.txt");
  std::string dotted = cache_for("./dict.txt");
  EXPECT_NE(plain, dotted);
  {
    layer_ptr a = import("dict.txt");
    layer_ptr b = import("./dict.txt");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(tavu::STORE_TREE, a->kind);
    EXPECT_EQ(tavu::STORE_TREE, b->kind) << "its own cache did not exist yet";
    EXPECT_TRUE(exists(plain));
    EXPECT_TRUE(exists(dotted));
    layer_ptr c = import(std::string(cwd) + "/dict.txt");
    EXPECT_EQ(tavu::STORE_XDB, c->kind) << "same full path as dict.txt";
  }
}

// --- the cache directory ---

struct DirCase {
  const char* name;
  void (*plant)(const std::string& private_dir, const std::string& elsewhere);
  bool root_only;
};

const DirCase kUnsafeDirs[] = {
    {"symbolic link to a directory of ours",
     [](const std::string& d, const std::string& elsewhere) {
       ASSERT_EQ(0, symlink(elsewhere.c_str(), d.c_str()));
     },
     false},
    {"group-writable",
     [](const std::string& d, const std::string&) {
       ASSERT_EQ(0, mkdir(d.c_str(), 0700));
       ASSERT_EQ(0, chmod(d.c_str(), 0770));
     },
     false},
    {"world-writable",
     [](const std::string& d, const std::string&) {
       ASSERT_EQ(0, mkdir(d.c_str(), 0700));
       ASSERT_EQ(0, chmod(d.c_str(), 01777));
     },
     false},
    {"owned by another user",
     [](const std::string& d, const std::string&) {
       ASSERT_EQ(0, mkdir(d.c_str(), 0700));
       ASSERT_EQ(0, chown(d.c_str(), 65534, 65534));
     },
     true},
    {"a regular file",
     [](const std::string& d, const std::string&) {
       int fd = open(d.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
       ASSERT_GE(fd, 0);
       close(fd);
     },
     false},
};

TEST_F(TextDict, UnsafeCacheDirectoryMeansNoCache) {
  int i = 0;
  for (const DirCase& c : kUnsafeDirs) {
    SCOPED_TRACE(c.name);
    if (c.root_only && geteuid() != 0) continue;
    std::string tmp = tmp_ + "/case" + std::to_string(i);
    std::string elsewhere = tmp_ + "/elsewhere" + std::to_string(i++);
    ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0700));
    c.plant(tmp + "/" + uid_dir_name(), elsewhere);
    use_tmpdir(tmp);

    std::string p = write_list("l" + std::to_string(i) + ".txt", "ab 2\n");
    EXPECT_EQ("", cache_for(p));
    for (int round = 0; round < 2; ++round) {
      layer_ptr l = import(p);
      ASSERT_NE(nullptr, l);
      EXPECT_EQ(tavu::STORE_TREE, l->kind) << "parsed every time";
      EXPECT_EQ(2.0f, look(l.get(), "ab").tf);
    }
    EXPECT_EQ(0, rmdir(elsewhere.c_str())) << "nothing was written there";
  }
}

TEST_F(TextDict, UnusableTempDirectoryMeansNoCache) {
  const std::vector<std::string> dirs = {
      "/" + std::string(1010, 'd'),  // too long
      tmp_ + "/missing/parent",      // cannot be made
  };
  for (const std::string& d : dirs) {
    SCOPED_TRACE(d.substr(0, 40));
    use_tmpdir(d);
    std::string p = write_list("l.txt", "ab 2\n");
    EXPECT_EQ("", cache_for(p));
    layer_ptr l = import(p);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(2.0f, look(l.get(), "ab").tf);
  }
}

// --- a cache serves only the list it was built from ---

// Rewrites the list at path with text, in place (the same file) or as a
// new file renamed over it, and sets its modification time to mtime.
void replace_list(const std::string& path, const std::string& text,
                  bool in_place, time_t mtime) {
  std::string target = in_place ? path : path + ".new";
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_LE(0, fd);
  ASSERT_EQ(static_cast<ssize_t>(text.size()),
            write(fd, text.data(), text.size()));
  close(fd);
  set_mtime(target, mtime);
  if (!in_place) {
    ASSERT_EQ(0, rename(target.c_str(), path.c_str()));
  }
}

struct ChangeCase {
  const char* name;
  bool in_place;  // else a new file renamed over the list
  time_t mtime;   // the new list's modification time
};

// A list changed while it is parsed: the first import has what it read,
// but writes no cache, so the next import reads the new list.
TEST_F(TextDict, ListChangedDuringTheImportLeavesNoCache) {
  const ChangeCase kCases[] = {
      {"written in place", true, kOld + 1},
      {"written in place, with the old time", true, kOld},
      {"replaced by a rename", false, kOld + 1},
      {"replaced by a rename, with the old time", false, kOld},
  };
  int i = 0;
  for (const ChangeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string p = write_list("during" + std::to_string(i++) + ".txt",
                               "ab 2\nxy 1\n");
    struct change {
      const ChangeCase* c;
      std::string path;
    } ch = {&c, p};
    layer_ptr first(tavu::dict_layer_from_text_observed(
        p.c_str(), 0, &tavu::dbcs_widths,
        [](void* ctx) {
          change* x = static_cast<change*>(ctx);
          replace_list(x->path, "cd 3\n", x->c->in_place, x->c->mtime);
        },
        &ch));
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(look(first.get(), "ab").found);
    EXPECT_FALSE(exists(cache_for(p)));
    layer_ptr second = import(p);
    ASSERT_NE(nullptr, second);
    EXPECT_FALSE(look(second.get(), "ab").found);
    EXPECT_EQ(3.0f, look(second.get(), "cd").tf);
  }
}

// A list replaced after its cache was made by one with an older time (cp
// -p, tar, rsync -a), or by another file of the same size and time: the
// cache records the list it was built from and is not served for another.
TEST_F(TextDict, ListReplacedByAnOlderFileIsReadAgain) {
  const ChangeCase kCases[] = {
      {"copied over in place with an older time", true, kOld - 500},
      {"renamed over with an older time", false, kOld - 500},
      {"renamed over with the same size and time", false, kOld},
  };
  int i = 0;
  for (const ChangeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string p =
        write_list("older" + std::to_string(i++) + ".txt", "ab 2\n");
    { layer_ptr first = import(p); }
    ASSERT_TRUE(exists(cache_for(p)));
    replace_list(p, "cd 3\n", c.in_place, c.mtime);
    for (int flags : {0, static_cast<int>(DICT_IN_MEMORY)}) {
      SCOPED_TRACE(flags);
      layer_ptr l = import(p, flags);
      ASSERT_NE(nullptr, l);
      EXPECT_FALSE(look(l.get(), "ab").found);
      EXPECT_EQ(3.0f, look(l.get(), "cd").tf);
    }
  }
}

// Two paths whose full paths have the same CRC-32 share a cache name; each
// import gets its own list's words, whichever was cached last.
TEST_F(TextDict, ListsWhoseNamesShareACacheKeepTheirOwnWords) {
  // A birthday search over names of eight letters: among 400000 of them two
  // share a CRC-32 all but certainly.
  std::unordered_map<uint32_t, std::string> seen;
  std::string a, b;
  uint32_t x = 12345;
  for (int i = 0; i < 400000 && a.empty(); ++i) {
    std::string name(8, 'a');
    for (char& ch : name) {
      x = x * 1103515245u + 12345u;
      ch = static_cast<char>('a' + (x >> 16) % 26);
    }
    std::string full = dir_.path() + "/" + name;
    uint32_t crc =
        tavu::crc32_bytes(full.data(), static_cast<int>(full.size()));
    auto it = seen.emplace(crc, full);
    if (!it.second && it.first->second != full) {
      a = it.first->second;
      b = full;
    }
  }
  ASSERT_FALSE(a.empty()) << "no two names with one CRC-32";
  ASSERT_EQ(cache_for(a), cache_for(b));
  write_list(a.substr(dir_.path().size() + 1), "ab 2\n");
  write_list(b.substr(dir_.path().size() + 1), "cd 3\n");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    layer_ptr la = import(a);
    ASSERT_NE(nullptr, la);
    EXPECT_TRUE(look(la.get(), "ab").found);
    EXPECT_FALSE(look(la.get(), "cd").found);
    layer_ptr lb = import(b);
    ASSERT_NE(nullptr, lb);
    EXPECT_TRUE(look(lb.get(), "cd").found);
    EXPECT_FALSE(look(lb.get(), "ab").found);
  }
}

// A disk that fills up while the cache is written: the import still has
// every word, and no cache, whole or half, is left to be rewritten by every
// later import.
TEST_F(TextDict, FullDiskLeavesNoCacheBehind) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "w" + std::to_string(i) + " 2 3 n\n";
  std::string p = write_list("big.txt", text);
  const std::string cache_dir = tmp_ + "/" + uid_dir_name();
  struct rlimit old_limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;  // files may not grow past 4 KiB
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  layer_ptr l = import(p);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old_limit));
  signal(SIGXFSZ, old_handler);
  ASSERT_NE(nullptr, l);
  EXPECT_EQ(tavu::STORE_TREE, l->kind);
  EXPECT_EQ(2.0f, look(l.get(), "w1999").tf);
  EXPECT_EQ(std::vector<std::string>(), dir_names(cache_dir));

  // With room again, the cache is written and then reused.
  { layer_ptr again = import(p); }
  EXPECT_TRUE(exists(cache_for(p)));
  layer_ptr reused = import(p);
  EXPECT_EQ(tavu::STORE_XDB, reused->kind);
  EXPECT_EQ(2.0f, look(reused.get(), "w1999").tf);
}

// --- lists that cannot be read ---

TEST_F(TextDict, MissingListOrDirectoryGivesNoLayer) {
  EXPECT_EQ(nullptr, import(dir_.path() + "/missing.txt"));
  EXPECT_EQ(nullptr, import(dir_.path()));
  EXPECT_EQ(nullptr, import(std::string(1100, 'r')));

  tavu_test::handle_ptr h = tavu_test::make_handle();
  std::string good = write_list("good.txt", "ab 2\n");
  ASSERT_EQ(0, tavu_add_dict(h.get(), good.c_str(), DICT_TEXT));
  dict_layer* top = h->dicts;
  EXPECT_EQ(-1, tavu_add_dict(h.get(), (dir_.path() + "/missing.txt").c_str(),
                              DICT_TEXT));
  EXPECT_EQ(top, h->dicts);
  EXPECT_EQ(-1, tavu_set_dict(h.get(), (dir_.path() + "/missing.txt").c_str(),
                              DICT_TEXT));
  EXPECT_EQ(nullptr, h->dicts);
}

// A FIFO would block the open, a device the reads (/dev/zero never ends,
// /dev/urandom grows the tree without bound): dictionaries and rule files
// are regular files, refused at once otherwise. A FIFO whose cache was
// planted earlier is not served from that cache either.
TEST_F(TextDict, SpecialFilesAreRefusedWithoutBlocking) {
  const std::string fifo = dir_.path() + "/words.fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::string plain = write_list("plain.txt", "ab 2\n");
  layer_ptr made = import(plain);
  ASSERT_NE(nullptr, made);
  ASSERT_EQ(0, rename(cache_for(plain).c_str(), cache_for(fifo).c_str()));
  set_mtime(cache_for(fifo), kFuture);

  tavu_test::handle_ptr h = tavu_test::make_handle();
  for (const std::string& path :
       {fifo, std::string("/dev/zero"), std::string("/dev/urandom"),
        std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    for (int flags : {int{DICT_TEXT}, DICT_TEXT | DICT_IN_MEMORY, 0}) {
      SCOPED_TRACE(flags);
      EXPECT_EQ(-1, tavu_add_dict(h.get(), path.c_str(), flags));
      EXPECT_EQ(nullptr, h->dicts);
    }
    tavu_set_rule(h.get(), path.c_str());
    EXPECT_EQ(nullptr, h->rules);
  }
}

}  // namespace

TEST_F(TextDict, AListRewrittenWithinItsSecondIsParsedAgain) {
  // On a file system that counts whole seconds a list rewritten within
  // the second keeps its size and time: the cache of a list changed a
  // moment ago records its content, which the next import checks.
  std::string p = write_list("dict.txt", "ab 2.5 3 nr\n");
  const time_t now = std::time(nullptr);
  set_mtime(p, now, 0);
  { layer_ptr l = import(p); }
  {
    layer_ptr l = import(p);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(tavu::STORE_XDB, l->kind) << "the cache of an unchanged list";
  }
  dir_.write("dict.txt", "cd 2.5 3 nr\n");
  set_mtime(p, now, 0);
  {
    layer_ptr l = import(p);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(tavu::STORE_TREE, l->kind);
    EXPECT_FALSE(look(l.get(), "ab").found);
    EXPECT_TRUE(look(l.get(), "cd").found);
  }
  layer_ptr l = import(p);
  ASSERT_NE(nullptr, l);
  EXPECT_EQ(tavu::STORE_XDB, l->kind) << "the new list's own cache";
  EXPECT_TRUE(look(l.get(), "cd").found);
}
