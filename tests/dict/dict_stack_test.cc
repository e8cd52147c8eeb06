// SPDX-License-Identifier: MIT
// Tests of the dictionary stack: how lookups merge the layers' flags, who
// owns a returned entry, reference counts shared by forks, and the 0/-1
// results of tavu_add_dict and tavu_set_dict.
#include "dict/dict_stack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "api/handle.h"
#include "store/hash_tree.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "tavu.h"
#include "tests/test_util.h"

namespace {

using tavu::word_entry;
using tavu_test::handle_ptr;
using tavu_test::make_handle;
using tavu_test::scratch_dir;

using tavu_test::entry_bytes;

// Writes an XDB dictionary holding the given keys and stored values.
std::string write_xdb(const scratch_dir& dir, const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>&
                          entries) {
  std::string path = dir.path() + "/" + name;
  tavu::xdb_handle* x = tavu::xdb_create_file(path.c_str(), 0, 31);
  EXPECT_NE(nullptr, x);
  for (const auto& [key, value] : entries) {
    tavu::xdb_store(x, value.data(), static_cast<int>(value.size()),
                    key.data(), static_cast<int>(key.size()));
  }
  tavu::xdb_close_file(x);
  return path;
}

// What a lookup returned, with the caller's copy released (ASan sees a
// copy left unfreed or an entry in place freed).
struct seen_entry {
  bool found = false;
  bool owned = false;  // a heap copy handed to the caller
  unsigned flags = 0;
  float tf = 0;
  float idf = 0;
  std::string attr;
};

seen_entry look(tavu::dict_layer* top, const std::string& s) {
  seen_entry out;
  word_entry unset;
  word_entry* copy = &unset;
  const word_entry* e =
      tavu::dict_stack_lookup(top, s.data(), static_cast<int>(s.size()), &copy);
  EXPECT_TRUE(copy == nullptr || copy == e) << "a copy is the entry handed out";
  if (e == nullptr) return out;
  out.found = true;
  out.owned = copy != nullptr;
  out.flags = e->flags;
  out.tf = e->tf;
  out.idf = e->idf;
  out.attr.assign(e->attr, strnlen(e->attr, 3));
  std::free(copy);
  return out;
}

int layer_count(const tavu::dict_layer* top) {
  int n = 0;
  for (; top != nullptr; top = top->next) ++n;
  return n;
}

struct MergeCase {
  const char* name;
  std::vector<unsigned char> layers;  // flags of ab per layer, top first;
                                      // 0: the layer lacks ab
  int want_layer;                     // whose entry comes back; -1: none
  unsigned want_flags;
};

const MergeCase kMergeCases[] = {
    {"word over prefix", {0x01, 0x02}, 0, 0x03},
    {"prefix over word", {0x02, 0x01}, 1, 0x03},
    {"word over word", {0x01, 0x01}, 0, 0x01},
    {"prefix over prefix", {0x02, 0x02}, 0, 0x02},
    {"both bits stop at once", {0x03, 0x01}, 0, 0x03},
    {"prefix waits for the first word", {0x02, 0x02, 0x01}, 2, 0x03},
    {"prefix skips a layer without IS_WORD", {0x02, 0x04, 0x01}, 2, 0x03},
    {"upper layer lacks the string", {0, 0x01}, 1, 0x01},
    {"gap between word and prefix", {0x01, 0, 0x02}, 0, 0x03},
    {"prefix alone", {0x02, 0, 0}, 0, 0x02},
    {"nowhere", {0, 0}, -1, 0},
    {"other bits kept", {0x05, 0x02}, 0, 0x07},
    {"neither bit holds its place", {0x04, 0x01}, 0, 0x04},
};

class DictStack : public ::testing::Test {
 protected:
  // A handle whose stack holds one dictionary per entry of flags, top
  // first; the layer at index i holds ab with tf i + 1.
  handle_ptr stack_of(const std::vector<unsigned char>& flags, int load) {
    handle_ptr h = make_handle();
    for (size_t i = flags.size(); i-- > 0;) {
      std::vector<std::pair<std::string, std::string>> entries = {
          {"zz", entry_bytes(9, 9, 1, "x")}};
      if (flags[i] != 0) {
        entries.push_back(
            {"ab", entry_bytes(static_cast<float>(i + 1), 0.5f, flags[i], "nr")});
      }
      std::string p = write_xdb(dir_, "d" + std::to_string(n_++), entries);
      EXPECT_EQ(0, tavu_add_dict(h.get(), p.c_str(), load));
    }
    return h;
  }

  scratch_dir dir_;
  int n_ = 0;
};

TEST_F(DictStack, LookupMergesLayersFromTheTop) {
  for (int load : {0, static_cast<int>(DICT_IN_MEMORY)}) {
    for (const MergeCase& c : kMergeCases) {
      SCOPED_TRACE(std::string(c.name) + (load ? " (in memory)" : " (file)"));
      handle_ptr h = stack_of(c.layers, load);
      ASSERT_EQ(static_cast<int>(c.layers.size()), layer_count(h->dicts));
      seen_entry e = look(h->dicts, "ab");
      ASSERT_EQ(c.want_layer >= 0, e.found);
      if (!e.found) continue;
      EXPECT_EQ(static_cast<float>(c.want_layer + 1), e.tf);
      EXPECT_EQ(c.want_flags, e.flags);
      EXPECT_EQ(0.5f, e.idf);
      EXPECT_EQ("nr", e.attr);
      // File entries are the caller's copies, and so is a tree's entry that
      // the merge gave a bit it lacks: the tree itself is never written.
      const bool added = (c.want_flags & tavu::ENTRY_HAS_LONGER) &&
                         !(c.layers[c.want_layer] & tavu::ENTRY_HAS_LONGER);
      EXPECT_EQ(load == 0 || added, e.owned);
    }
  }
}

TEST_F(DictStack, FindCopiesWhatLookupReturns) {
  // The same merges through dict_stack_find, whose copies of file entries
  // live in two places that must not overwrite each other: the entry kept
  // so far and the next layer's.
  for (int load : {0, static_cast<int>(DICT_IN_MEMORY)}) {
    for (const MergeCase& c : kMergeCases) {
      SCOPED_TRACE(std::string(c.name) + (load ? " (in memory)" : " (file)"));
      handle_ptr h = stack_of(c.layers, load);
      word_entry e;
      std::memset(&e, 0x5A, sizeof e);
      const bool found = tavu::dict_stack_find(h->dicts, "ab", 2, &e);
      ASSERT_EQ(c.want_layer >= 0, found);
      if (!found) {
        EXPECT_EQ(0x5A, e.flags) << "nothing written when nothing is found";
        continue;
      }
      EXPECT_EQ(static_cast<float>(c.want_layer + 1), e.tf);
      EXPECT_EQ(c.want_flags, e.flags) << "the same from a file and memory";
      EXPECT_EQ(0.5f, e.idf);
      EXPECT_EQ("nr", std::string(e.attr, strnlen(e.attr, 3)));
      // Asked again, the answer stays the same: a merge leaves in-memory
      // entries as dict_stack_lookup leaves them, and files untouched.
      word_entry again;
      ASSERT_TRUE(tavu::dict_stack_find(h->dicts, "ab", 2, &again));
      EXPECT_EQ(0, std::memcmp(&e, &again, sizeof e));
      seen_entry looked = look(h->dicts, "ab");
      EXPECT_EQ(e.flags, looked.flags);
      EXPECT_EQ(e.tf, looked.tf);
    }
  }
  handle_ptr h = stack_of({0x01}, 0);
  word_entry e;
  EXPECT_FALSE(tavu::dict_stack_find(h->dicts, "ab", 0, &e));
  EXPECT_FALSE(tavu::dict_stack_find(h->dicts, nullptr, 2, &e));
  EXPECT_FALSE(tavu::dict_stack_find(h->dicts, "ab", 2, nullptr));
  EXPECT_FALSE(tavu::dict_stack_find(nullptr, "ab", 2, &e));
}

TEST_F(DictStack, FileAndMemoryLayersMergeAlike) {
  // A stack mixing both kinds merges as one of a single kind: every order
  // of a word entry and a prefix entry in a file and in memory.
  const unsigned char kinds[] = {0x01, 0x02, 0x03};
  for (unsigned char top : kinds) {
    for (unsigned char below : kinds) {
      for (int top_load : {0, static_cast<int>(DICT_IN_MEMORY)}) {
        SCOPED_TRACE(std::to_string(top) + " over " + std::to_string(below) +
                     (top_load ? ", top in memory" : ", top a file"));
        handle_ptr h = make_handle();
        std::string lower = write_xdb(dir_, "m" + std::to_string(n_++),
                                      {{"ab", entry_bytes(2, 0.5f, below, "nr")}});
        std::string upper = write_xdb(dir_, "m" + std::to_string(n_++),
                                      {{"ab", entry_bytes(1, 0.5f, top, "nr")}});
        ASSERT_EQ(0, tavu_add_dict(h.get(), lower.c_str(),
                                   top_load ? 0 : DICT_IN_MEMORY));
        ASSERT_EQ(0, tavu_add_dict(h.get(), upper.c_str(), top_load));
        handle_ptr same = stack_of({top, below}, 0);
        seen_entry want = look(same->dicts, "ab");
        word_entry e;
        ASSERT_TRUE(tavu::dict_stack_find(h->dicts, "ab", 2, &e));
        EXPECT_EQ(want.flags, e.flags);
        EXPECT_EQ(want.tf, e.tf);
        seen_entry looked = look(h->dicts, "ab");
        EXPECT_EQ(want.flags, looked.flags);
        EXPECT_EQ(want.tf, looked.tf);
      }
    }
  }
}

TEST_F(DictStack, MergesLeaveTheLayersAsTheyWere) {
  // The merged bit goes into the caller's copy; the tree keeps its entry.
  handle_ptr h = stack_of({0x01, 0x02}, DICT_IN_MEMORY);
  ASSERT_EQ(tavu::STORE_TREE, h->dicts->kind);
  auto* tree = static_cast<tavu::hash_tree*>(h->dicts->store);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    seen_entry e = look(h->dicts, "ab");
    EXPECT_EQ(0x03u, e.flags);
    EXPECT_TRUE(e.owned);
    const auto* in_tree = static_cast<const word_entry*>(
        tavu::hash_tree_get(static_cast<const tavu::hash_tree*>(tree), "ab",
                            2, nullptr));
    ASSERT_NE(nullptr, in_tree);
    EXPECT_EQ(0x01, in_tree->flags);
  }
  // An entry that needs nothing added is handed out in place.
  word_entry* copy = nullptr;
  const word_entry* zz = tavu::dict_stack_lookup(h->dicts, "zz", 2, &copy);
  ASSERT_NE(nullptr, zz);
  EXPECT_EQ(nullptr, copy);
  EXPECT_EQ(zz, tavu::hash_tree_get(tree, "zz", 2, nullptr));

  // A layer shared by two stacks answers each the same whatever the other
  // looked up: the word of the lower layer, asked through a stack whose top
  // only begins longer words with it, gets the bit in that stack alone.
  for (int load : {0, static_cast<int>(DICT_IN_MEMORY)}) {
    SCOPED_TRACE(load ? "in memory" : "file");
    handle_ptr below = stack_of({0x01}, load);
    handle_ptr alone(tavu_fork(below.get()));
    std::string top = write_xdb(dir_, "top" + std::to_string(n_++),
                                {{"ab", entry_bytes(7, 0.5f, 0x02, "nr")}});
    ASSERT_EQ(0, tavu_add_dict(below.get(), top.c_str(), load));
    ASSERT_EQ(alone->dicts, below->dicts->next);
    EXPECT_EQ(0x01u, look(alone->dicts, "ab").flags);
    EXPECT_EQ(0x03u, look(below->dicts, "ab").flags);
    word_entry f;
    ASSERT_TRUE(tavu::dict_stack_find(below->dicts, "ab", 2, &f));
    EXPECT_EQ(0x03, f.flags);
    EXPECT_EQ(0x01u, look(alone->dicts, "ab").flags);
    ASSERT_TRUE(tavu::dict_stack_find(alone->dicts, "ab", 2, &f));
    EXPECT_EQ(0x01, f.flags);
  }

  // A file layer's copy is merged, the file itself stays as it was.
  handle_ptr f = stack_of({0x01, 0x02}, 0);
  EXPECT_EQ(0x03u, look(f->dicts, "ab").flags);
  auto* top_file = static_cast<tavu::xdb_handle*>(f->dicts->store);
  int len = 0;
  char* raw = tavu::xdb_lookup(top_file, "ab", 2, &len);
  ASSERT_NE(nullptr, raw);
  EXPECT_EQ(0x01, raw[8]);
  std::free(raw);
}

TEST_F(DictStack, OddValuesFromFilesAreReadSafely) {
  // A 5-byte value: the missing bytes read as zero. A flag bit that means
  // nothing to us (0x80) is read as it is, from a file and from memory
  // alike, and decides nothing: an entry in memory is still handed out in
  // place, never as the caller's to free.
  std::string tf_bytes = entry_bytes(2.5f, 3.0f, 0, "").substr(0, 5);
  std::string p = write_xdb(dir_, "odd.xdb",
                            {{"ab", tf_bytes},
                             {"cd", entry_bytes(1, 2, 0x81, "nr")},
                             {"long", entry_bytes(7, 7, 1, "ab") + "tail"}});
  for (int load : {0, static_cast<int>(DICT_IN_MEMORY)}) {
    SCOPED_TRACE(load);
    handle_ptr h = make_handle();
    ASSERT_EQ(0, tavu_add_dict(h.get(), p.c_str(), load));
    seen_entry ab = look(h->dicts, "ab");
    ASSERT_TRUE(ab.found);
    EXPECT_EQ(2.5f, ab.tf);
    EXPECT_EQ(0.0f, ab.idf) << "only the first byte of idf was stored";
    EXPECT_EQ(0u, ab.flags);
    EXPECT_EQ("", ab.attr);
    EXPECT_TRUE(ab.owned) << "a short value comes as a copy";

    seen_entry cd = look(h->dicts, "cd");
    ASSERT_TRUE(cd.found);
    EXPECT_EQ(0x81u, cd.flags);
    EXPECT_EQ(load == 0, cd.owned) << "a file's entry is a copy, a tree's not";
    if (load != 0) {
      auto* tree = static_cast<tavu::hash_tree*>(h->dicts->store);
      word_entry* copy = nullptr;
      EXPECT_EQ(tavu::hash_tree_get(tree, "cd", 2, nullptr),
                tavu::dict_stack_lookup(h->dicts, "cd", 2, &copy));
      EXPECT_EQ(nullptr, copy);
    }

    seen_entry lg = look(h->dicts, "long");
    EXPECT_EQ(7.0f, lg.tf);
    EXPECT_EQ("ab", lg.attr);

    // The same entries copied out by dict_stack_find.
    word_entry f;
    ASSERT_TRUE(tavu::dict_stack_find(h->dicts, "ab", 2, &f));
    EXPECT_EQ(2.5f, f.tf);
    EXPECT_EQ(0.0f, f.idf);
    EXPECT_EQ(0, f.flags);
    ASSERT_TRUE(tavu::dict_stack_find(h->dicts, "cd", 2, &f));
    EXPECT_EQ(0x81, f.flags);
    ASSERT_TRUE(tavu::dict_stack_find(h->dicts, "long", 4, &f));
    EXPECT_EQ(7.0f, f.tf);
    EXPECT_EQ("ab", std::string(f.attr, strnlen(f.attr, 3)));
  }
}

// The words of a layer in memory can be walked through its tree; a file
// searched in place has none. Each kind answers from its own entry of the
// layers' table.
TEST_F(DictStack, LayerTreeOfEachKind) {
  handle_ptr file = stack_of({0x01}, 0);
  EXPECT_EQ(tavu::STORE_XDB, file->dicts->kind);
  EXPECT_EQ(nullptr, tavu::dict_layer_tree(file->dicts));
  EXPECT_FALSE(tavu::dict_layer_holds_run_time_words(file->dicts));

  handle_ptr memory = stack_of({0x01}, DICT_IN_MEMORY);
  EXPECT_EQ(tavu::STORE_TREE, memory->dicts->kind);
  const tavu::hash_tree* tree = tavu::dict_layer_tree(memory->dicts);
  ASSERT_NE(nullptr, tree);
  EXPECT_NE(nullptr, tavu::hash_tree_get(tree, "ab", 2, nullptr));
  EXPECT_FALSE(tavu::dict_layer_holds_run_time_words(memory->dicts));

  ASSERT_EQ(0, tavu_add_word(file.get(), "cd", 2, 1, 1, "n"));
  EXPECT_EQ(tavu::STORE_USER, file->dicts->kind);
  EXPECT_TRUE(tavu::dict_layer_holds_run_time_words(file->dicts));
  tree = tavu::dict_layer_tree(file->dicts);
  ASSERT_NE(nullptr, tree);
  EXPECT_NE(nullptr, tavu::hash_tree_get(tree, "cd", 2, nullptr));
  EXPECT_EQ(nullptr, tavu::hash_tree_get(tree, "ab", 2, nullptr))
      << "the file's words stay in the layer below";
  EXPECT_EQ(nullptr, tavu::dict_layer_tree(nullptr));
  EXPECT_FALSE(tavu::dict_layer_holds_run_time_words(nullptr));
}

TEST_F(DictStack, LookupLimits) {
  std::string k240(240, 'k'), k241(241, 'k');
  std::string p = write_xdb(dir_, "limits.xdb",
                            {{"ab", entry_bytes(1, 1, 1, "n")},
                             {k240, entry_bytes(2, 2, 1, "n")}});
  handle_ptr h = make_handle();
  ASSERT_EQ(0, tavu_add_dict(h.get(), p.c_str(), 0));
  EXPECT_TRUE(look(h->dicts, k240).found);
  EXPECT_FALSE(look(h->dicts, k241).found);
  EXPECT_FALSE(look(h->dicts, "").found);
  EXPECT_FALSE(look(h->dicts, "a").found);
  word_entry* copy = nullptr;
  EXPECT_EQ(nullptr, tavu::dict_stack_lookup(h->dicts, "ab", -1, &copy));
  EXPECT_EQ(nullptr, tavu::dict_stack_lookup(h->dicts, nullptr, 2, &copy));
  EXPECT_EQ(nullptr, tavu::dict_stack_lookup(nullptr, "ab", 2, &copy));
  EXPECT_EQ(nullptr, copy);
  EXPECT_EQ(nullptr, tavu::dict_stack_lookup(h->dicts, "ab", 2, nullptr))
      << "nowhere to say whose the entry is";
}

// --- layers shared by forks ---

TEST_F(DictStack, ForksShareLayersByCount) {
  std::string a = write_xdb(dir_, "a.xdb", {{"aa", entry_bytes(1, 1, 1, "a")}});
  std::string b = write_xdb(dir_, "b.xdb", {{"bb", entry_bytes(2, 2, 1, "b")}});
  std::string c = write_xdb(dir_, "c.xdb", {{"cc", entry_bytes(3, 3, 1, "c")}});
  handle_ptr src = make_handle();
  ASSERT_EQ(0, tavu_add_dict(src.get(), a.c_str(), 0));
  ASSERT_EQ(0, tavu_add_dict(src.get(), b.c_str(), DICT_IN_MEMORY));
  tavu::dict_layer* top = src->dicts;
  tavu::dict_layer* bottom = top->next;
  EXPECT_EQ(1, top->ref_count);
  EXPECT_EQ(1, bottom->ref_count);

  handle_ptr fork(tavu_fork(src.get()));
  ASSERT_NE(nullptr, fork);
  EXPECT_EQ(top, fork->dicts);
  EXPECT_EQ(2, top->ref_count);
  EXPECT_EQ(2, bottom->ref_count);

  ASSERT_EQ(0, tavu_add_dict(fork.get(), c.c_str(), 0));
  EXPECT_EQ(top, fork->dicts->next);
  EXPECT_EQ(1, fork->dicts->ref_count);
  EXPECT_EQ(2, top->ref_count);
  EXPECT_TRUE(look(fork->dicts, "cc").found);
  EXPECT_FALSE(look(src->dicts, "cc").found);

  fork.reset();  // frees the third layer with the fork
  EXPECT_EQ(1, top->ref_count);
  EXPECT_EQ(1, bottom->ref_count);
  EXPECT_EQ(2.0f, look(src->dicts, "bb").tf);
  EXPECT_EQ(1.0f, look(src->dicts, "aa").tf);
}

TEST_F(DictStack, ForkOutlivesItsSource) {
  std::string a = write_xdb(dir_, "a.xdb", {{"aa", entry_bytes(1, 1, 1, "a")}});
  std::string b = write_xdb(dir_, "b.xdb", {{"bb", entry_bytes(2, 2, 1, "b")}});
  handle_ptr src = make_handle();
  ASSERT_EQ(0, tavu_add_dict(src.get(), a.c_str(), DICT_IN_MEMORY));
  ASSERT_EQ(0, tavu_add_dict(src.get(), b.c_str(), 0));
  handle_ptr fork(tavu_fork(src.get()));
  ASSERT_EQ(0, tavu_add_dict(src.get(), b.c_str(), 0));  // src's own layer
  src.reset();
  EXPECT_EQ(1, fork->dicts->ref_count);
  EXPECT_EQ(1, fork->dicts->next->ref_count);
  EXPECT_EQ(1.0f, look(fork->dicts, "aa").tf);
  EXPECT_EQ(2.0f, look(fork->dicts, "bb").tf);
}

// --- tavu_add_dict and tavu_set_dict ---

TEST_F(DictStack, AddAndSetReportWhetherTheStackChanged) {
  std::string good =
      write_xdb(dir_, "good.xdb", {{"ab", entry_bytes(1, 1, 1, "n")}});
  std::string missing = dir_.path() + "/missing.xdb";
  std::string empty = dir_.write("empty.xdb", "");
  std::string text = dir_.write("text.xdb", "ab 1 1 n\n");
  ASSERT_TRUE(std::filesystem::create_directory(dir_.path() + "/dir.xdb"));
  std::string directory = dir_.path() + "/dir.xdb";

  handle_ptr h = make_handle();
  ASSERT_EQ(0, tavu_add_dict(h.get(), good.c_str(), 0));
  tavu::dict_layer* before = h->dicts;
  for (const std::string& bad : {missing, empty, text, directory}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(-1, tavu_add_dict(h.get(), bad.c_str(), 0));
    EXPECT_EQ(-1, tavu_add_dict(h.get(), bad.c_str(), DICT_IN_MEMORY));
    EXPECT_EQ(before, h->dicts);
    EXPECT_EQ(1, layer_count(h->dicts));
  }
  EXPECT_TRUE(look(h->dicts, "ab").found);

  ASSERT_EQ(0, tavu_add_dict(h.get(), good.c_str(), 0));
  EXPECT_EQ(2, layer_count(h->dicts));
  EXPECT_EQ(0, tavu_set_dict(h.get(), good.c_str(), DICT_IN_MEMORY));
  EXPECT_EQ(1, layer_count(h->dicts));
  EXPECT_EQ(tavu::STORE_TREE, h->dicts->kind);
  EXPECT_EQ(0, tavu_add_dict(h.get(), good.c_str(), DICT_REPLACE));
  EXPECT_EQ(1, layer_count(h->dicts));
  EXPECT_EQ(tavu::STORE_XDB, h->dicts->kind);

  EXPECT_EQ(-1, tavu_set_dict(h.get(), missing.c_str(), 0));
  EXPECT_EQ(nullptr, h->dicts);
  EXPECT_FALSE(look(h->dicts, "ab").found);
  EXPECT_EQ(0, tavu_add_dict(h.get(), good.c_str(), 0));
  EXPECT_EQ(-1, tavu_add_dict(h.get(), missing.c_str(), DICT_REPLACE));
  EXPECT_EQ(nullptr, h->dicts);
}

TEST_F(DictStack, SetDictOnAForkLeavesTheSourceAlone) {
  std::string a = write_xdb(dir_, "a.xdb", {{"aa", entry_bytes(1, 1, 1, "a")}});
  handle_ptr src = make_handle();
  ASSERT_EQ(0, tavu_add_dict(src.get(), a.c_str(), 0));
  handle_ptr fork(tavu_fork(src.get()));
  EXPECT_EQ(2, src->dicts->ref_count);
  EXPECT_EQ(-1, tavu_set_dict(fork.get(), (a + ".missing").c_str(), 0));
  EXPECT_EQ(nullptr, fork->dicts);
  EXPECT_EQ(1, src->dicts->ref_count);
  EXPECT_TRUE(look(src->dicts, "aa").found);
}

}  // namespace
