// SPDX-License-Identifier: MIT
// fuzz/xdb_fuzz.cc: arbitrary bytes as an XDB dictionary file.
//
// The bytes (at most kMaxFile) are written to a file, which is opened
// read-only, searched for a few fixed keys, for the keys of the first
// buckets' root nodes and for keys of 240 and 241 bytes, and loaded into a
// new tree and into an existing one, which is saved again as an XDB file
// and reopened. A copy of the bytes is then opened for writing, a few
// prefix-free keys are stored with values taken from the input, the file is
// closed and reopened, and the keys are looked up once more. Last, the file
// is a handle's dictionary, searched in place and loaded into memory, for a
// text made of keys the file holds.
//
// Checks:
// - a file opens only when its header has the magic and its size field
//   equals its size, and always when its bucket table lies inside it too;
//   the read-only and the writable open agree;
// - a lookup whose search, walked here over the bytes, stays inside well
//   formed nodes of the file returns exactly the value bytes the walk
//   finds, with a zero after them, or null where the walk finds nothing;
//   a key of 241 bytes is never found;
// - when the file is well formed along the paths of the stored keys (nodes
//   after the bucket table and inside the file, not overlapping, every
//   compared byte inside its node), each key is found with its value right
//   after its store, the closed file opens again, and every key is found
//   there with the last value stored under it.
// - tavu_add_dict takes the file exactly when xdb_open_file does and its
//   sampled keys are of the handle's charset (dict_file_fits_charset), and the
//   segmentation with it keeps the invariants of pull_checked, and the
//   statistics agree with it (check_stats): entries of any length and any
//   flag bits must not mislead the engine.
// Damaged files beyond that only have to be survived: no crash, leak,
// sanitizer report or endless walk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/char_width.h"
#include "base/status.h"
#include "dict/dict_stack.h"
#include "fuzz/fuzz_util.h"
#include "store/hash_tree.h"
#include "store/xdb.h"
#include "tavu.h"
#include "tavu_ext.h"

namespace {

constexpr size_t kMaxFile = 1 << 16;
constexpr int kMaxDepth = 4096;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The file as the walk below reads it.
struct image {
  const uint8_t* data;
  uint64_t size;
  uint32_t base;
  int32_t prime;

  uint64_t table_end() const {
    return 32 + 8 * uint64_t(prime > 1 ? prime : 1);
  }
};

struct walk_result {
  bool clean = false;   // every byte read was inside well-formed nodes
  bool strict = false;  // and every compared byte inside its own node
  bool found = false;
  uint64_t value_off = 0;
  uint64_t value_len = 0;
  std::vector<std::pair<uint64_t, uint64_t>> nodes;  // offset, length
};

// Locates a key of 1 to 240 bytes the way the format defines it: bucket
// reference, then at each node the key bytes compared with the bytes after
// the node's key length byte, the sign of the length difference deciding a
// tie. clean: no byte was read from outside the file or from inside the
// header or the bucket table, no node is shorter than its own key, and the
// walk did not come back to a node. strict adds what a store needs to leave
// other keys' paths alone: the bucket table lies inside the file and the
// compared bytes lie inside their node.
walk_result walk(const image& f, const std::string& key) {
  walk_result r;
  const uint64_t k = key.size();
  uint64_t bucket = 0;
  if (f.prime > 1) {
    bucket =
        tavu::dict_key_hash(key.data(), static_cast<int>(k), f.base, f.prime);
  }
  bool strict = f.size >= f.table_end();
  uint64_t slot = 32 + 8 * bucket;
  uint64_t off = 0;
  uint64_t len = 0;
  if (slot + 8 <= f.size) {
    off = le32(f.data + slot);
    len = le32(f.data + slot + 4);
  } else if (slot < f.size) {
    return r;  // a reference cut by the end of the file
  }
  std::set<uint64_t> seen;
  for (int depth = 0; len != 0; ++depth) {
    if (depth > kMaxDepth || !seen.insert(off).second) return r;
    if (off < f.table_end() || off + len > f.size || len < 17) return r;
    const uint64_t m = f.data[off + 16];
    if (m == 0 || 17 + m > len) return r;
    if (off + 17 + k > f.size) return r;
    if (17 + k > len) strict = false;
    r.nodes.emplace_back(off, len);
    int c = std::memcmp(key.data(), f.data + off + 17, k);
    if (c == 0) c = k < m ? -1 : (k > m ? 1 : 0);
    if (c == 0) {
      r.found = true;
      r.value_off = off + 17 + k;
      r.value_len = len - 17 - k;
      break;
    }
    slot = c > 0 ? off + 8 : off;
    off = le32(f.data + slot);
    len = le32(f.data + slot + 4);
  }
  r.clean = true;
  r.strict = strict;
  return r;
}

bool read_header(const uint8_t* data, size_t size, image* f) {
  if (size < 32 || std::memcmp(data, "XDB", 3) != 0) return false;
  if (le32(data + 12) != size) return false;
  f->data = data;
  f->size = size;
  f->base = le32(data + 4);
  f->prime = static_cast<int32_t>(le32(data + 8));
  return true;
}

// Looks the key up and, where the walk is clean, compares with it.
void lookup_checked(tavu::xdb_handle* x, const image* f,
                    const std::string& key) {
  int value_len = -1;
  char* v =
      tavu::xdb_lookup(x, key.data(), static_cast<int>(key.size()), &value_len);
  if (key.size() > 240) FUZZ_CHECK(v == nullptr);
  if (f != nullptr && !key.empty() && key.size() <= 240) {
    walk_result w = walk(*f, key);
    if (w.clean) {
      if (w.found && w.value_len > 0) {
        FUZZ_CHECK(v != nullptr);
        FUZZ_CHECK(static_cast<uint64_t>(value_len) == w.value_len);
        FUZZ_CHECK(std::memcmp(v, f->data + w.value_off, w.value_len) == 0);
        FUZZ_CHECK(v[w.value_len] == '\0');
      } else {
        FUZZ_CHECK(v == nullptr);
      }
    }
  }
  std::free(v);
}

// Keys that are no prefix of one another, so that storing one never
// changes a comparison made on the way to another.
const char* const kStoreKeys[] = {"ab", "\xe4\xb8\xad\xe5\x9b\xbd", "key7",
                                  "\xff\x01z", "q"};
constexpr int kStoreCount = sizeof kStoreKeys / sizeof kStoreKeys[0];

bool overlap(const std::pair<uint64_t, uint64_t>& a,
             const std::pair<uint64_t, uint64_t>& b) {
  return a.first < b.first + b.second && b.first < a.first + a.second;
}

// True when the stores of kStoreKeys can only touch their own nodes and
// references: every path is strict and no two nodes on them overlap unless
// they are the same node.
bool stores_are_modelled(const image& f) {
  std::vector<std::pair<uint64_t, uint64_t>> nodes;
  for (const char* key : kStoreKeys) {
    walk_result w = walk(f, key);
    if (!w.clean || !w.strict) return false;
    nodes.insert(nodes.end(), w.nodes.begin(), w.nodes.end());
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (size_t j = i + 1; j < nodes.size(); ++j) {
      if (nodes[i] != nodes[j] && overlap(nodes[i], nodes[j])) return false;
    }
  }
  return true;
}

std::string value_for(int i, const uint8_t* data, size_t size, int round) {
  uint8_t pick = size > 0 ? data[(7 * i + 3 * round) % size] : 11;
  std::string v(1 + pick % 30, '\0');
  for (size_t j = 0; j < v.size(); ++j) {
    v[j] = static_cast<char>(pick + 31 * i + 7 * round + j);
  }
  return v;
}

// What the open of the file may return, given its header.
void check_open(const tavu::xdb_handle* x, const image* f) {
  if (f == nullptr) FUZZ_CHECK(x == nullptr);
  if (f != nullptr && f->size >= f->table_end()) FUZZ_CHECK(x != nullptr);
}

// Returns whether the file opened.
bool read_only_phase(const std::string& path, const uint8_t* data, size_t size,
                     const image* f) {
  tavu::xdb_handle* x = tavu::xdb_open_file(path.c_str(), 'r');
  check_open(x, f);
  if (x == nullptr) return false;
  for (const char* key : kStoreKeys) lookup_checked(x, f, key);
  // Root keys of the first buckets: keys the file holds.
  for (uint64_t b = 0; b < 8; ++b) {
    uint64_t slot = 32 + 8 * b;
    if (slot + 8 > f->size) break;
    uint64_t off = le32(data + slot);
    uint64_t len = le32(data + slot + 4);
    if (len == 0 || off + 17 > f->size) continue;
    uint64_t m = data[off + 16];
    if (m == 0 || off + 17 + m > f->size) continue;
    lookup_checked(
        x, f, std::string(reinterpret_cast<const char*>(data) + off + 17, m));
  }
  std::string long_key(240, '\0');
  for (size_t i = 0; i < long_key.size(); ++i) {
    long_key[i] = static_cast<char>(size > 0 ? data[i % size] : 'k');
  }
  lookup_checked(x, f, long_key);
  lookup_checked(x, f, long_key + "x");

  tavu::hash_tree* fresh = tavu::xdb_load_into_tree(x, nullptr);
  tavu::hash_tree* mixed = tavu::hash_tree_create(0, 0);
  FUZZ_CHECK(mixed != nullptr);
  FUZZ_CHECK(tavu::xdb_load_into_tree(x, mixed) == mixed);
  tavu::xdb_close_file(x);
  const std::string saved = tavu_fuzz::scratch_dir() + "/saved.xdb";
  std::remove(saved.c_str());
  tavu::hash_tree_save_xdb(mixed, saved.c_str());
  // Opens only when something was stored: an empty tree leaves a header
  // whose size field counts a bucket table that was never written.
  tavu::xdb_handle* again = tavu::xdb_open_file(saved.c_str(), 'r');
  for (const char* key : kStoreKeys) lookup_checked(again, nullptr, key);
  tavu::xdb_close_file(again);
  tavu::hash_tree_destroy(fresh);
  tavu::hash_tree_destroy(mixed);
  return true;
}

void store_phase(const uint8_t* data, size_t size, const image* f,
                 bool opened) {
  const std::string path = tavu_fuzz::scratch_dir() + "/copy.xdb";
  FUZZ_CHECK(tavu_fuzz::write_file(path, data, size));
  tavu::xdb_handle* w = tavu::xdb_open_file(path.c_str(), 'w');
  FUZZ_CHECK((w != nullptr) == opened);
  if (w == nullptr) return;
  const bool modelled = stores_are_modelled(*f);
  std::string last[kStoreCount];
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kStoreCount; ++i) {
      const std::string key = kStoreKeys[i];
      std::string v = value_for(i, data, size, round);
      tavu::xdb_store(w, v.data(), static_cast<int>(v.size()), key.data(),
                      static_cast<int>(key.size()));
      last[i] = v;
      int got_len = -1;
      char* got = tavu::xdb_lookup(w, key.data(), static_cast<int>(key.size()),
                                   &got_len);
      if (modelled) {
        FUZZ_CHECK(got != nullptr);
        FUZZ_CHECK(got_len == static_cast<int>(v.size()));
        FUZZ_CHECK(std::memcmp(got, v.data(), v.size()) == 0);
      }
      std::free(got);
    }
  }
  tavu::xdb_close_file(w);

  tavu::xdb_handle* r = tavu::xdb_open_file(path.c_str(), 'r');
  if (modelled) FUZZ_CHECK(r != nullptr);
  if (r == nullptr) return;
  for (int i = 0; i < kStoreCount; ++i) {
    int got_len = -1;
    char* got = tavu::xdb_lookup(r, kStoreKeys[i],
                                 static_cast<int>(std::strlen(kStoreKeys[i])),
                                 &got_len);
    if (modelled) {
      FUZZ_CHECK(got != nullptr);
      FUZZ_CHECK(got_len == static_cast<int>(last[i].size()));
      FUZZ_CHECK(std::memcmp(got, last[i].data(), last[i].size()) == 0);
    }
    std::free(got);
  }
  tavu::hash_tree_destroy(tavu::xdb_load_into_tree(r, nullptr));
  tavu::xdb_close_file(r);
}

// Keys of nodes the file holds, breadth first from the first buckets, as
// far as references stay inside the file.
std::string text_of_keys(const image& f) {
  std::string text;
  std::vector<uint64_t> refs;
  const uint64_t buckets = f.prime > 1 ? uint64_t(f.prime) : 1;
  for (uint64_t b = 0; b < buckets && b < 64; ++b) refs.push_back(32 + 8 * b);
  std::set<uint64_t> seen;
  for (size_t i = 0; i < refs.size() && i < 256 && text.size() < 4096; ++i) {
    const uint64_t slot = refs[i];
    if (slot + 8 > f.size) continue;
    const uint64_t off = le32(f.data + slot);
    const uint64_t len = le32(f.data + slot + 4);
    if (len == 0 || off + 17 > f.size || !seen.insert(off).second) continue;
    const uint64_t m = f.data[off + 16];
    if (m == 0 || off + 17 + m > f.size) continue;
    text.append(reinterpret_cast<const char*>(f.data) + off + 17, m);
    if (i % 3 == 2) text += ' ';
    refs.push_back(off);
    refs.push_back(off + 8);
  }
  return text;
}

struct handle_deleter {
  void operator()(tavu_handle* h) const { tavu_free(h); }
};

void segment_phase(const std::string& path, const image* f, bool opened,
                   const uint8_t* data, size_t size) {
  std::string text = f != nullptr ? text_of_keys(*f) : std::string();
  text += "\xe4\xb8\xad\xe5\x9b\xbd ab key7 q";
  const uint8_t pick = size > 0 ? data[size - 1] : 0;
  static const int kFlags[] = {0, DICT_IN_MEMORY};
  for (int flags : kFlags) {
    std::unique_ptr<tavu_handle, handle_deleter> h(tavu_new());
    FUZZ_CHECK(h != nullptr);
    tavu_set_charset(h.get(), (pick & 1) ? "gbk" : "utf8");
    tavu_set_ignore(h.get(), (pick >> 1) & 1);
    // Splitting returns every character again, which would hide a token
    // that came back too short; the first handle splits nothing.
    if (flags != 0) tavu_set_multi(h.get(), ((pick >> 2) & 0x0f) << 12);
    // A file whose sampled keys are not of the handle's charset is
    // refused, with that reason, although it opens.
    tavu::status st = {};
    const bool fits = tavu::dict_file_fits_charset(
        path.c_str(), 0, (pick & 1) ? &tavu::dbcs_widths : &tavu::utf8_widths,
        &st);
    tavu::status_clear(&st);
    const bool added = tavu_add_dict(h.get(), path.c_str(), flags) == 0;
    FUZZ_CHECK(added == (opened && fits));
    if (opened && !fits) {
      FUZZ_CHECK(tavu_status(h.get()) == TAVU_STATUS_WRONG_CHARSET);
      continue;
    }
    std::unique_ptr<char[]> copy(new char[text.size()]);
    std::memcpy(copy.get(), text.data(), text.size());
    const int len = static_cast<int>(text.size());
    const unsigned mode_bits =
        flags != 0 ? ((pick >> 2) & 0x0fu) << 12 : 0u;
    const tavu_fuzz::pull_checks checks{false, (pick & 2) == 0,
                                        !tavu_fuzz::mode_overlaps(mode_bits)};
    tavu_fuzz::token_lists lists =
        tavu_fuzz::pull_checked(h.get(), copy.get(), len, checks);
    tavu_fuzz::check_stats(h.get(), copy.get(), lists, pick >> 1, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxFile) return 0;
  const std::string path = tavu_fuzz::scratch_dir() + "/input.xdb";
  FUZZ_CHECK(tavu_fuzz::write_file(path, data, size));
  image f{};
  const bool opens = read_header(data, size, &f);
  const bool opened = read_only_phase(path, data, size, opens ? &f : nullptr);
  store_phase(data, size, &f, opened);
  segment_phase(path, opens ? &f : nullptr, opened, data, size);
  return 0;
}
