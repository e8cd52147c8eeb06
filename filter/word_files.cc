// SPDX-License-Identifier: MIT
// filter/word_files.cc: loading and asking stop-word and synonym files.
#include "filter/word_files.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/mem_pool.h"
#include "base/platform.h"
#include "store/hash_tree.h"

namespace tavu {

// words: every word's bytes, a zero after each, in file order; a word's
// number is its place in that order; group_of: the group of each word;
// group_start: the first word of each group, with one more at the end.
struct word_file {
  // Starts at 1 for the loader's caller; the release that takes it to zero destroys the file.
  std::atomic<int> refs;
  word_file_kind kind;
  hash_tree* index;  // word -> its number + 1, stored as the value length
  char* words;
  // Offsets into words, which may move while the loader grows it.
  int32_t* word_start;
  int32_t* group_of;
  // Holds group_count + 1 entries for a synonym file and stays null for a stop-word file.
  int32_t* group_start;
  int word_count;
  int group_count;
};

namespace {

// Also takes a half-loaded file, whose arrays may still be null. The object was built by placement
// new in calloc memory, so its destructor is called by hand before free.
void destroy(word_file* f) {
  if (f == nullptr) return;
  if (f->index != nullptr) hash_tree_destroy(f->index);
  std::free(f->words);
  std::free(f->word_start);
  std::free(f->group_of);
  std::free(f->group_start);
  f->~word_file();
  std::free(f);
}

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// '\r' is among the blanks so that lines ending in CR LF lose the CR; the reader has already taken
// off the '\n'.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Growing arrays for the loader; false when the heap is exhausted.
template <typename T>
bool grow(T** items, int* room, int need) {
  // need is a total count of elements, not an increment. Room starts at 64 and doubles, so 65
  // elements get room for 128. When realloc fails, *items still owns the old block and its owner
  // frees it.
  if (need <= *room) return true;
  int more = *room == 0 ? 64 : *room;
  while (more < need) more *= 2;
  void* p = std::realloc(*items, sizeof(T) * static_cast<size_t>(more));
  if (p == nullptr) return false;
  *items = static_cast<T*>(p);
  *room = more;
  return true;
}

// What the loader needs only while reading. The room counts live here and not in word_file,
// because the arrays no longer grow once loaded.
struct loader {
  word_file* f;
  const char* path;
  char* error;
  int error_size;
  word_file_failure* failure;
  int start_room = 0, group_of_room = 0, group_room = 0, bytes_room = 0;
  int32_t bytes_len = 0;

  // Returns false every time, so a caller can report and give up in one statement. The message is
  // cut to error_size.
  bool fail(int line, const char* what, word_file_failure why = WORD_FILE_BAD_LINE) {
    *failure = why;
    std::snprintf(error, static_cast<size_t>(error_size), "%s:%d: %s", path,
                  line, what);
    return false;
  }

  bool add_word(std::string_view w, int line) {
    if (w.size() > static_cast<size_t>(SEARCH_WORD_MAX)) {
      return fail(line, "a word longer than 240 bytes");
    }
    // In a synonym file a hit means an earlier group, since add_line has already passed over
    // repeats within the line. It must be an error there because group_of holds one group for each
    // word.
    if (hash_tree_get(f->index, w.data(), static_cast<int>(w.size()),
                      nullptr) != nullptr) {
      if (f->kind == WORD_FILE_STOP) return true;  // listed twice: one word
      return fail(line, "a word that an earlier group holds");
    }
    int32_t n = static_cast<int32_t>(w.size());
    // All three arrays are grown before any is written; the extra byte is for the word's closing
    // zero.
    if (!grow(&f->words, &bytes_room, bytes_len + n + 1) ||
        !grow(&f->word_start, &start_room, f->word_count + 1) ||
        !grow(&f->group_of, &group_of_room, f->word_count + 1)) {
      return fail(line, "out of memory", WORD_FILE_NO_MEMORY);
    }
    std::memcpy(f->words + bytes_len, w.data(), static_cast<size_t>(n));
    f->words[bytes_len + n] = '\0';
    f->word_start[f->word_count] = bytes_len;
    f->group_of[f->word_count] = f->group_count;
    bytes_len += n + 1;
    // Counted before the put below, so word_count is already this word's number + 1: the first
    // word, number 0, is stored with length 1.
    ++f->word_count;
    // The tree copies the key; the value is any non-null pointer, its
    // length the word's number + 1.
    static const char kListed = 1;  // never written through the tree
    if (!hash_tree_put(f->index, const_cast<char*>(&kListed), f->word_count,
                       w.data(), n)) {
      return fail(line, "out of memory", WORD_FILE_NO_MEMORY);
    }
    return true;
  }

  bool add_line(std::string_view line, int number) {
    line = trim(line);
    // Tested after trimming, so an indented '#' also starts a comment line.
    if (line.empty() || line.front() == '#') return true;
    // The whole trimmed line is one stop word, inner blanks and commas included.
    if (f->kind == WORD_FILE_STOP) return add_word(line, number);
    int words = 0;
    const int first = f->word_count;
    while (true) {
      size_t comma = line.find(',');
      std::string_view w = trim(line.substr(0, comma));
      // Catches "a,,b" and also a trailing comma, as in "a,", where the piece after it is empty.
      if (w.empty()) return fail(number, "an empty word in a synonym group");
      // A word listed twice in its own group counts once.
      bool again = false;
      // Compares only with the words this line has added, from first on; their closing zeros end
      // the views.
      for (int i = first; i < f->word_count; ++i) {
        if (std::string_view(f->words + f->word_start[i]) == w) again = true;
      }
      if (!again) {
        if (!add_word(w, number)) return false;
        ++words;
      }
      if (comma == std::string_view::npos) break;
      line.remove_prefix(comma + 1);
    }
    // Counts distinct words, so "a,a" is refused. Its word is already in the index by then, but a
    // failed load discards the whole file.
    if (words < 2) return fail(number, "a synonym group of fewer than two words");
    // Two entries beyond group_count are needed: this group's start and the end mark after it.
    if (!grow(&f->group_start, &group_room, f->group_count + 2)) {
      return fail(number, "out of memory", WORD_FILE_NO_MEMORY);
    }
    // The end mark of one group is the start of the next: "a,b" then "c,d,e" gives 0, 2, 5.
    f->group_start[f->group_count++] = first;
    f->group_start[f->group_count] = f->word_count;
    return true;
  }
};

}  // namespace

word_file* word_file_load(const char* path, word_file_kind kind, char* error,
                          int error_size, word_file_failure* failure) {
  if (error_size > 0) error[0] = '\0';
  *failure = WORD_FILE_UNREADABLE;
  if (path == nullptr || path[0] == '\0') {
    std::snprintf(error, static_cast<size_t>(error_size), "no file named");
    return nullptr;
  }
  // Only a regular file, opened without waiting: a FIFO named here would
  // block the caller for ever (a PostgreSQL backend, CREATE VIRTUAL TABLE).
  std::unique_ptr<std::FILE, file_closer> in(platform_open_text(path));
  if (in == nullptr) {
    std::snprintf(error, static_cast<size_t>(error_size),
                  "%s: cannot be read", path);
    return nullptr;
  }
  void* mem = std::calloc(1, sizeof(word_file));
  if (mem == nullptr) {
    *failure = WORD_FILE_NO_MEMORY;
    std::snprintf(error, static_cast<size_t>(error_size), "out of memory");
    return nullptr;
  }
  word_file* f = new (mem) word_file();
  f->refs.store(1);
  f->kind = kind;
  f->index = hash_tree_create(0, 4093);
  loader ld{f, path, error, error_size, failure};
  if (f->index == nullptr) {
    destroy(f);
    *failure = WORD_FILE_NO_MEMORY;
    std::snprintf(error, static_cast<size_t>(error_size), "out of memory");
    return nullptr;
  }
  // Lines of any length: read in pieces into a growing buffer.
  char* line = nullptr;
  int room = 0, len = 0, number = 0;
  bool ok = true;
  char piece[4096];
  size_t got;
  bool eof = false;
  while (ok && !eof) {
    got = std::fread(piece, 1, sizeof piece, in.get());
    // A short read is either an error or the end of the file. At the end, the bytes already read
    // are still handled below before the outer loop stops.
    if (got < sizeof piece) {
      if (std::ferror(in.get())) {
        ok = ld.fail(number + 1, "read error", WORD_FILE_UNREADABLE);
        break;
      }
      eof = true;
    }
    for (size_t i = 0; ok && i < got; ++i) {
      if (piece[i] == '\n') {
        // number counts finished lines, so it is raised here, while errors in the middle of a line
        // name number + 1.
        ok = ld.add_line(std::string_view(line, static_cast<size_t>(len)),
                         ++number);
        len = 0;
        continue;
      }
      if (piece[i] == '\0') {
        ok = ld.fail(number + 1, "a zero byte (not a text file)");
        break;
      }
      if (len > 4 * SEARCH_WORD_MAX * 64 || !grow(&line, &room, len + 1)) {
        ok = len > 0 ? ld.fail(number + 1, "a line too long")
                     : ld.fail(number + 1, "out of memory", WORD_FILE_NO_MEMORY);
        break;
      }
      line[len++] = piece[i];
    }
  }
  // The last line may lack its '\n' and is then still waiting in the buffer.
  if (ok && len > 0) {
    ok = ld.add_line(std::string_view(line, static_cast<size_t>(len)),
                     ++number);
  }
  std::free(line);
  // Nothing of a failed load is kept; the code that set ok to false has already filled in error
  // and *failure.
  if (!ok) {
    destroy(f);
    return nullptr;
  }
  return f;
}

word_file* word_file_retain(word_file* f) {
  // Relaxed order is enough, because the caller must already hold a reference that keeps f alive.
  if (f != nullptr) f->refs.fetch_add(1, std::memory_order_relaxed);
  return f;
}

void word_file_release(word_file* f) {
  // fetch_sub gives the count before the subtraction, so 1 means this was the last reference.
  // Acquire-release order makes the other threads' use of f happen before destroy.
  if (f != nullptr && f->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    destroy(f);
  }
}

namespace {

// Turns the stored length back into the word's number; -1 stands for a null file, an empty word
// and an unlisted one alike.
int word_number(const word_file* f, std::string_view word) {
  if (f == nullptr || word.empty()) return -1;
  int len = 0;
  if (hash_tree_get(f->index, word.data(), static_cast<int>(word.size()),
                    &len) == nullptr) {
    return -1;
  }
  return len - 1;
}

}  // namespace

bool word_file_has(const word_file* f, std::string_view word) {
  return word_number(f, word) >= 0;
}

bool word_file_synonyms(const word_file* f, std::string_view word,
                        void (*visit)(void* ctx, std::string_view other),
                        void* ctx) {
  int n = word_number(f, word);
  // n is tested first because a null f gives -1, and the kind before group_start is read, which a
  // stop-word file does not fill.
  if (n < 0 || f->kind != WORD_FILE_SYNONYMS) return false;
  int g = f->group_of[n];
  // With group_start 0, 2, 5, word 3 is in group 1, so words 2 and 4 are visited. The views point
  // into f->words and last only as long as the file.
  for (int i = f->group_start[g]; i < f->group_start[g + 1]; ++i) {
    if (i != n) visit(ctx, std::string_view(f->words + f->word_start[i]));
  }
  return true;
}

// Repeated words were stored once, so this can be less than the number of entries in the file.
int word_file_size(const word_file* f) {
  return f == nullptr ? 0 : f->word_count;
}

}  // namespace tavu
