// SPDX-License-Identifier: MIT
// store/text_dict.cc: text word lists, imported into a tree and cached as an
// XDB file named after the CRC-32 of the list's full path.
//
// A cache is reused only when it is a regular file of ours, not writable by
// anyone else, opened without following a symbolic link, and modified
// strictly later than the list; anything else is rebuilt from the list.
#include "base/char_width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/decimal.h"
#include "base/mem_pool.h"
#include "base/platform.h"
#include "store/file_identity.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb.h"

namespace tavu {

namespace {

// fgets into this many bytes reads a line in pieces of at most 1022 bytes;
// the rest of a longer line comes as a line of its own.
constexpr int TEXT_PIECE_BUFFER = 1023;

struct crc_table {
  uint32_t v[256];
};

constexpr crc_table make_crc_table() {
  crc_table t = {};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.v[i] = c;
  }
  return t;
}

constexpr crc_table CRC_TABLE = make_crc_table();

bool is_field_separator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

enum piece_kind {
  PIECE_WORD,
  PIECE_NONE,        // a comment, or no field at all
  PIECE_NOT_FINITE,  // tf or idf is an infinity or NaN as a 32-bit float
};

// What a reporting parse learns of a piece besides its word.
struct piece_notes {
  int fields = 0;
  int count = 0;
  list_line_note note[LIST_LINE_NOTES_MAX];

  void add(list_line_problem problem, int field, const char* text,
           float value) {
    note[count++] = {problem, field, text, value};
  }
};

// The value of a tf or idf field; with kReport, a number that is not the
// whole field noted in *notes.
template <bool kReport>
float field_value(const char* field, int index, piece_notes* notes) {
  if constexpr (!kReport) {
    return static_cast<float>(decimal_to_double(field, nullptr));
  } else {
    const char* end = nullptr;
    const float v = static_cast<float>(decimal_to_double(field, &end));
    if (*end != '\0' || end == field) {
      notes->add(LIST_LINE_NOT_NUMBER, index, field, v);
    }
    return v;
  }
}

// Parses one piece (zero-terminated; its fields are cut with zeros in
// place). A word only with PIECE_WORD: a value that is not finite ("nan",
// "inf", "1e400", or beyond the range of a float) would make every score
// of a path through the word meaningless, so its line is skipped. With
// kReport, what is read otherwise than written goes into *notes (a skipped
// line's only note is then why it is skipped).
template <bool kReport>
piece_kind parse_piece(char* piece, list_word* out, piece_notes* notes) {
  if (piece[0] == ';' || piece[0] == '#') return PIECE_NONE;
  const char* fields[4];
  int lens[4];
  int count = 0;
  char* p = piece;
  while (count < 4) {
    while (*p != '\0' && is_field_separator(*p)) ++p;
    if (*p == '\0') break;
    char* start = p;
    while (*p != '\0' && !is_field_separator(*p)) ++p;
    fields[count] = start;
    lens[count] = static_cast<int>(p - start);
    ++count;
    if (*p != '\0') *p++ = '\0';
  }
  if constexpr (kReport) {
    while (*p != '\0' && is_field_separator(*p)) ++p;
    notes->fields = *p != '\0' ? 5 : count;
  }
  if (count == 0) return PIECE_NONE;
  const int first_note = kReport ? notes->count : 0;
  out->word = fields[0];
  out->word_len = lens[0];
  out->tf = count > 1 ? field_value<kReport>(fields[1], 1, notes) : 1.0f;
  out->idf = count > 2 ? field_value<kReport>(fields[2], 2, notes) : 1.0f;
  if (count > 3) {
    out->attr[0] = fields[3][0];
    out->attr[1] = lens[3] > 1 ? fields[3][1] : '\0';
  } else {
    out->attr[0] = '@';
    out->attr[1] = '\0';
  }
  out->attr[2] = '\0';
  if (!std::isfinite(out->tf) || !std::isfinite(out->idf)) {
    if constexpr (kReport) {
      notes->count = first_note;
      if (!std::isfinite(out->tf)) {
        notes->add(LIST_LINE_NOT_FINITE, 1, fields[1], out->tf);
      }
      if (!std::isfinite(out->idf)) {
        notes->add(LIST_LINE_NOT_FINITE, 2, fields[2], out->idf);
      }
    }
    return PIECE_NOT_FINITE;
  }
  if constexpr (kReport) {
    if (count > 3 && lens[3] > 2) {
      notes->add(LIST_LINE_ATTR_CUT, 3, fields[3], 0);
    }
    if (notes->fields > 4) notes->add(LIST_LINE_EXTRA_FIELDS, 0, nullptr, 0);
  }
  return PIECE_WORD;
}

// The tree's entry for the key, read in place, or null. Its values are the
// 12 stored bytes, aligned for word_entry.
word_entry* index_entry(hash_tree* index, const char* key, int len) {
  return static_cast<word_entry*>(hash_tree_get(index, key, len, nullptr));
}

// A zeroed entry with the given flags, allocated from the tree's pool and
// put under the key; null when the heap is exhausted.
word_entry* index_new_entry(hash_tree* index, const char* key, int len,
                            unsigned char flags) {
  word_entry* e = static_cast<word_entry*>(
      mem_pool_alloc_aligned(hash_tree_pool(index), WORD_ENTRY_SIZE));
  if (e == nullptr) return nullptr;
  std::memset(e, 0, WORD_ENTRY_SIZE);
  e->flags = flags;
  if (!hash_tree_put(index, e, WORD_ENTRY_SIZE, key, len)) return nullptr;
  return e;
}

// The tables hold 1 to 6; a 0 would stall the walk over a word.
int char_width(const char_width_table* widths, unsigned char first) {
  int w = widths->width[first];
  return w > 0 ? w : 1;
}

// Records the word and marks every prefix from two characters up to all
// but the last character, by the widths of the current character set.
bool add_entry(hash_tree* index, const list_word& t,
               const char_width_table* widths) {
  word_entry* e = index_entry(index, t.word, t.word_len);
  if (e == nullptr) {
    e = index_new_entry(index, t.word, t.word_len, ENTRY_IS_WORD);
    if (e == nullptr) return false;
  } else {
    e->flags |= ENTRY_IS_WORD;
  }
  e->tf = t.tf;
  e->idf = t.idf;
  std::memcpy(e->attr, t.attr, 3);

  // p runs over character ends from the second character on; every end
  // before the word's own is a prefix.
  const unsigned char* w = reinterpret_cast<const unsigned char*>(t.word);
  int p = char_width(widths, w[0]);
  while (p < t.word_len) {
    p += char_width(widths, w[p]);
    if (p >= t.word_len) break;
    word_entry* prefix = index_entry(index, t.word, p);
    if (prefix != nullptr) {
      prefix->flags |= ENTRY_HAS_LONGER;
    } else if (index_new_entry(index, t.word, p, ENTRY_HAS_LONGER) ==
               nullptr) {
      return false;
    }
  }
  return true;
}

// Buckets of the tree that finds entries while a list is parsed: enough
// that its chains stay short whatever the order of the list, since lists
// are usually sorted and a sorted list put into a search tree makes a
// chain. About one for every 64 bytes of the list, at most 65521: the
// bucket array stays in the tree's pool after the move to 31 buckets, so a
// small list does not pay for the buckets of a large one. (The count does
// not change the tree that comes out.)
int index_buckets_for(uint64_t list_bytes) {
  static const int kPrimes[] = {31, 251, 2039, 16381, 65521};
  for (int p : kPrimes) {
    if (static_cast<uint64_t>(p) * 64 >= list_bytes) return p;
  }
  return 65521;
}

// Entries of a list, added to a tree of index_buckets_for buckets where each
// is found quickly, which finish then moves into the tree's final table of
// 31 buckets (hash_tree_rehash), in the shape that putting every key as it
// was made and rebalancing gives. No key or entry is copied on the way:
// the peak is one node, one key and one entry for each key of the list.
class list_import {
 public:
  explicit list_import(hash_tree* tree, const char_width_table* widths)
      : tree_(tree), widths_(widths) {}
  list_import(const list_import&) = delete;
  list_import& operator=(const list_import&) = delete;

  // False when the heap is exhausted; a word of no bytes is left out.
  [[nodiscard]] bool add(const list_word& w) {
    if (w.word == nullptr || w.word_len <= 0) return true;
    // Every word adds at most one entry per byte.
    entries_ += w.word_len;
    if (entries_ > INT32_MAX / 2) return false;
    return add_entry(tree_, w, widths_);
  }

  // Moves the entries into the final table; false when the heap is
  // exhausted.
  [[nodiscard]] bool finish() { return hash_tree_rehash(tree_, 0, 0); }

 private:
  hash_tree* tree_;
  const char_width_table* widths_;
  long entries_ = 0;
};

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The side of a reporting parse that numbers the lines and tells the
// caller about each piece.
class piece_reporter {
 public:
  piece_reporter(list_line_reporter report, void* ctx)
      : report_(report), ctx_(ctx) {}

  // Makes the bytes fgets leaves untouched nonzero, so that its
  // terminating zero is the last zero of the buffer however many zero
  // bytes the piece holds.
  static void prepare(char* piece) {
    std::memset(piece, '\n', TEXT_PIECE_BUFFER);
  }

  // Parses the piece fgets read into piece as the loader does, tells the
  // caller what was taken and passed over, and returns the piece's kind.
  piece_kind parse(char* piece, list_word* out) {
    const int len = read_length(piece);
    std::memcpy(line_, piece, static_cast<size_t>(len));
    line_[len] = '\0';
    if (starts_line_) ++line_no_;
    const bool continued = !starts_line_;
    starts_line_ = len > 0 && piece[len - 1] == '\n';
    const bool zero_byte = std::strlen(piece) < static_cast<size_t>(len);

    piece_notes notes;
    if (continued && !all_blank(line_, len)) {
      notes.add(LIST_LINE_CONTINUED, 0, nullptr, 0);
    }
    if (zero_byte) notes.add(LIST_LINE_ZERO_BYTE, 0, nullptr, 0);
    const piece_kind kind = parse_piece<true>(piece, out, &notes);
    if (kind == PIECE_WORD || notes.count > 0) {
      list_line_report part = {line_no_, line_,      len,        notes.fields,
                               nullptr,  notes.note, notes.count};
      if (kind == PIECE_WORD) part.word = out;
      report_(ctx_, part);
    }
    return kind;
  }

 private:
  // The length of what fgets read into piece (prepared): up to its
  // terminating zero, which is the first zero when the piece ends with a
  // line feed or fills the buffer, and otherwise (the last line, or a
  // piece holding zero bytes) the last zero of the buffer.
  static int read_length(const char* piece) {
    size_t at = std::strlen(piece);
    if (at == TEXT_PIECE_BUFFER - 1 || (at > 0 && piece[at - 1] == '\n')) {
      return static_cast<int>(at);
    }
    for (;;) {
      const void* next =
          std::memchr(piece + at + 1, '\0', TEXT_PIECE_BUFFER - 1 - at);
      if (next == nullptr) return static_cast<int>(at);
      at = static_cast<size_t>(static_cast<const char*>(next) - piece);
    }
  }

  static bool all_blank(const char* s, int n) {
    for (int i = 0; i < n; ++i) {
      if (!is_field_separator(s[i])) return false;
    }
    return true;
  }

  list_line_reporter report_;
  void* ctx_;
  int line_no_ = 0;
  bool starts_line_ = true;
  char line_[TEXT_PIECE_BUFFER];
};

// Reads in piece by piece, as every reading of a list does (fgets into
// TEXT_PIECE_BUFFER bytes), handing each piece to take(piece), which
// returns false to stop; with kPrepare, each buffer prepared for a
// piece_reporter first. False when take stopped or the stream reports an
// error (a list is never imported in part).
template <bool kPrepare, typename Take>
bool for_each_piece(std::FILE* in, Take take) {
  char piece[TEXT_PIECE_BUFFER];
  for (;;) {
    if constexpr (kPrepare) piece_reporter::prepare(piece);
    if (std::fgets(piece, TEXT_PIECE_BUFFER, in) == nullptr) break;
    if (!take(piece)) return false;
  }
  return !std::ferror(in);
}

// Parses the list read from in into tree. False when it cannot be read to
// its end or the heap is exhausted.
bool parse_text_stream(std::FILE* in, hash_tree* tree,
                       const char_width_table* widths) {
  list_import import(tree, widths);
  auto take = [&import](char* piece) {
    list_word t;
    if (parse_piece<false>(piece, &t, nullptr) != PIECE_WORD) return true;
    return import.add(t);
  };
  return for_each_piece<false>(in, take) && import.finish();
}

// Parses the list at path into tree. False when the list cannot be opened,
// cannot be read to its end, or the heap is exhausted.
bool parse_text_file(const char* path, hash_tree* tree,
                     const char_width_table* widths) {
  file_ptr in(platform_open_text(path), &std::fclose);
  if (in == nullptr) return false;
  return parse_text_stream(in.get(), tree, widths);
}

// A new tree made by fill(tree) through a list_import from a list of about
// list_bytes bytes, which leaves it with 31 buckets, balanced; null when
// fill fails.
template <typename Fill>
hash_tree* new_list_tree(uint64_t list_bytes, Fill fill) {
  hash_tree* tree = hash_tree_create(0, index_buckets_for(list_bytes));
  if (tree == nullptr) return nullptr;
  if (!fill(tree)) {
    hash_tree_destroy(tree);
    return nullptr;
  }
  return tree;
}

bool later_than(const platform_file_info& a, const platform_file_info& b) {
  return a.mtime_sec > b.mtime_sec ||
         (a.mtime_sec == b.mtime_sec && a.mtime_nsec > b.mtime_nsec);
}

char widths_code(const char_width_table* widths) {
  return widths == &utf8_widths ? DICT_WIDTHS_UTF8 : DICT_WIDTHS_DBCS;
}

// The cache at cache_path opened read-only, if it may be trusted (a regular
// file of this user that nobody else may write, not reached through a
// link), is strictly newer than the list, and records the list's identity
// as it is now; null otherwise.

xdb_handle* open_fresh_cache(const char* cache_path, const char* full_path,
                             const platform_file_info& text,
                             const char_width_table* widths) {
  int fd = platform_open(cache_path, PLATFORM_OPEN_NO_FOLLOW);
  if (fd < 0) return nullptr;
  platform_file_info info;
  if (!platform_file_info_fd(fd, &info) || !info.is_regular ||
      !info.owned_by_user || info.writable_by_others ||
      !later_than(info, text)) {
    platform_close(fd);
    return nullptr;
  }
  // Used now: the cache directory's size limit removes the caches used
  // least lately first (store/cache_sweep.h). The time stays later than
  // the list's.
  platform_touch(fd);
  xdb_handle* xdb = xdb_open_fd(fd, 'r');
  if (xdb == nullptr) return nullptr;
  int got_len = 0;
  char* got = xdb_lookup(xdb, TEXT_DICT_IDENTITY_KEY,
                         TEXT_DICT_IDENTITY_KEY_LEN, &got_len);
  const unsigned char* recorded = reinterpret_cast<unsigned char*>(got);
  // The identity of the list as it is now, its content check (when there
  // is one) made last.
  const bool same =
      got != nullptr &&
      file_identity_records(recorded, got_len, text, widths_code(widths)) &&
      file_identity_path_is(recorded, got_len, full_path) &&
      file_identity_content_holds(full_path, text, recorded, got_len);
  std::free(got);
  if (!same) {
    xdb_close_file(xdb);
    return nullptr;
  }
  return xdb;
}

// Writes tree, with the identity of the list (as it was when it was opened
// and parsed), as the cache at cache_path: under a name of its own in the
// same directory first, renamed over the cache once it is whole, so that no
// reader ever sees part of a cache. Nothing is written when the list is no
// longer in that state (written to, replaced, or renamed away while it was
// parsed). Failures leave no file behind; the import has its tree anyway.
void write_cache(hash_tree* tree, const char* full_path,
                 const platform_file_info& parsed, char widths,
                 uint64_t content, const char* cache_path) {
  platform_file_info now;
  if (!platform_file_info_path(full_path, &now) ||
      !file_identity_same_state(now, parsed)) {
    return;
  }
  unsigned char* identity = static_cast<unsigned char*>(
      mem_pool_alloc(hash_tree_pool(tree), FILE_IDENTITY_ROOM));
  if (identity == nullptr) return;
  const int identity_len =
      file_identity_make(full_path, parsed, widths, content, identity);
  if (!hash_tree_put(tree, identity, identity_len, TEXT_DICT_IDENTITY_KEY,
                     TEXT_DICT_IDENTITY_KEY_LEN)) {
    return;
  }
  // The tree's address tells this import from every other running in this
  // process, the process id from those of other processes; a file of this
  // name can only be left over from a process that is gone.
  char tmp[DICT_PATH_MAX + 40];
  std::snprintf(tmp, sizeof tmp, "%s.%lu-%p", cache_path,
                static_cast<unsigned long>(platform_process_id()),
                static_cast<void*>(tree));
  platform_remove_file(tmp);
  if (hash_tree_write_xdb(tree, tmp, XDB_FILE_PRIVATE).status !=
      xdb_write_status::done) {
    return;
  }
  platform_make_owner_writable(tmp);
  if (!platform_replace_file(tmp, cache_path)) platform_remove_file(tmp);
}

}  // namespace

uint32_t crc32_bytes(const char* data, int len) {
  uint32_t c = 0xFFFFFFFFu;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  for (int i = 0; i < len; ++i) c = CRC_TABLE.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool text_dict_cache_path(const char* full_path, char out[DICT_PATH_MAX]) {
  if (full_path == nullptr || out == nullptr) return false;
  char dir[DICT_PATH_MAX];
  if (!platform_cache_dir(dir, sizeof(dir))) return false;
  size_t n = std::strlen(full_path);
  if (n > INT32_MAX) return false;
  uint32_t crc = crc32_bytes(full_path, static_cast<int>(n));
  int len = std::snprintf(out, DICT_PATH_MAX, "%s%ctavu-%08x.xdb", dir,
                          platform_separator(), static_cast<unsigned>(crc));
  return len > 0 && len < DICT_PATH_MAX;
}

bool text_dict_read_identity(const char* cache_path, unsigned char* out,
                             int* len) {
  const int fd = platform_open(cache_path, PLATFORM_OPEN_NO_FOLLOW);
  if (fd < 0) return false;
  xdb_handle* xdb = xdb_open_fd(fd, 'r');
  if (xdb == nullptr) return false;
  int n = 0;
  char* id = xdb_lookup(xdb, TEXT_DICT_IDENTITY_KEY,
                        TEXT_DICT_IDENTITY_KEY_LEN, &n);
  const bool ok = id != nullptr && n >= 0 && n <= FILE_IDENTITY_ROOM;
  if (ok) {
    std::memcpy(out, id, static_cast<size_t>(n));
    *len = n;
  }
  std::free(id);
  xdb_close_file(xdb);
  return ok;
}

namespace {

// The list at its full path parsed into a new tree.
hash_tree* text_dict_parse_full(const char* full_path, uint64_t list_bytes,
                                const char_width_table* widths) {
  if (widths == nullptr) widths = &dbcs_widths;
  return new_list_tree(list_bytes, [full_path, widths](hash_tree* tree) {
    return parse_text_file(full_path, tree, widths);
  });
}

}  // namespace

hash_tree* text_dict_parse(const char* path, const char_width_table* widths) {
  if (path == nullptr) return nullptr;
  char full[DICT_PATH_MAX];
  if (!dict_full_path(path, full)) return nullptr;
  platform_file_info text;
  if (!platform_file_info_path(full, &text) || text.is_directory) {
    return nullptr;
  }
  return text_dict_parse_full(full, text.size, widths);
}

bool text_dict_read_reporting(const char* path, list_line_reporter report,
                              void* ctx) {
  if (path == nullptr || report == nullptr) return false;
  char full[DICT_PATH_MAX];
  if (!dict_full_path(path, full)) return false;
  file_ptr in(platform_open_text(full), &std::fclose);
  if (in == nullptr) return false;
  piece_reporter reporter(report, ctx);
  return for_each_piece<true>(in.get(), [&reporter](char* piece) {
    list_word t;
    reporter.parse(piece, &t);
    return true;
  });
}

hash_tree* text_dict_from_words(const list_word* words, size_t count,
                                const char_width_table* widths) {
  if (words == nullptr && count > 0) return nullptr;
  if (widths == nullptr) widths = &dbcs_widths;
  // A word of a list line takes some 32 bytes.
  return new_list_tree(count * 32, [words, count, widths](hash_tree* tree) {
    list_import import(tree, widths);
    for (size_t i = 0; i < count; ++i) {
      if (!import.add(words[i])) return false;
    }
    return import.finish();
  });
}

bool text_dict_load(const char* path, const char_width_table* widths,
                    void (*after_parse)(void* ctx), void* ctx,
                    text_dict_store* out) {
  out->xdb = nullptr;
  out->tree = nullptr;
  if (path == nullptr) return false;
  if (widths == nullptr) widths = &dbcs_widths;
  char full[DICT_PATH_MAX];
  if (!dict_full_path(path, full)) return false;
  platform_file_info text;
  // Only a regular file is a list: a directory reads as empty on some
  // systems, and a FIFO or a device could block the import or never end.
  if (!platform_file_info_path(full, &text) || !text.is_regular) {
    return false;
  }

  char cache[DICT_PATH_MAX];
  bool have_cache = text_dict_cache_path(full, cache);
  if (have_cache) {
    out->xdb = open_fresh_cache(cache, full, text, widths);
    if (out->xdb != nullptr) return true;
  }
  // A list changed a moment ago may change again without its status
  // showing it: its content is hashed before it is parsed and after, and
  // the cache records the hash for its readers to check.
  uint64_t content = 0;
  const bool racy = have_cache && file_identity_is_racy(text);
  if (racy && !file_identity_content_hash(full, text, &content)) {
    have_cache = false;
  }

  file_ptr in(platform_open_text(full), &std::fclose);
  if (in == nullptr) return false;
  // The list's state as the stream opened it: a cache is written only when
  // the list is in that same state once it has been read.
  platform_file_info opened;
  const bool known = platform_file_info_stream(in.get(), &opened) &&
                     file_identity_same_state(opened, text);
  hash_tree* tree = new_list_tree(opened.size, [&in, widths](hash_tree* t) {
    return parse_text_stream(in.get(), t, widths);
  });
  if (tree == nullptr) return false;
  if (after_parse != nullptr) after_parse(ctx);
  platform_file_info read;
  uint64_t content_after = 0;
  if (have_cache && known && platform_file_info_stream(in.get(), &read) &&
      file_identity_same_state(read, opened) &&
      (!racy || (file_identity_content_hash(full, opened, &content_after) &&
                 content_after == content))) {
    write_cache(tree, full, opened, widths_code(widths), content, cache);
  }
  out->tree = tree;
  return true;
}

}  // namespace tavu
