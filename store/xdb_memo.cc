// SPDX-License-Identifier: MIT
// store/xdb_memo.cc: remembered answers in 64-byte lines, each behind a
// lock that is only tried.
//
// The memo is an array of lines (one cache line each), a key's line chosen
// by its hash. A line holds answers packed from its first byte, the most
// recently used first, each opening with a tag byte (0: no more answers in
// the line):
//   MEMO_ABSENT  16 bytes  tag, key (up to 15 bytes): no value
//   MEMO_SHORT   16 bytes  tag, key (up to 3 bytes), 12-byte value
//   MEMO_LONG    32 bytes  tag, value length (0: no value), key (up to 18
//                          bytes), value (up to 12 bytes)
// with the key length in the tag's low 5 bits. A new answer goes first and
// pushes out whatever no longer fits.
#include "store/xdb_memo.h"

#include <cassert>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/prefetch.h"

namespace tavu {

namespace {

constexpr uint32_t MEMO_LINE = 64;
constexpr uint32_t MEMO_MIN_LINES = 16384;
constexpr uint32_t MEMO_MAX_LINES = 262144;
constexpr unsigned char MEMO_ABSENT = 1 << 5;
constexpr unsigned char MEMO_SHORT = 2 << 5;
constexpr unsigned char MEMO_LONG = 3 << 5;
constexpr unsigned char MEMO_KIND = 3 << 5;
constexpr int MEMO_ABSENT_KEY = 15;
constexpr int MEMO_SHORT_KEY = 3;

// The first byte is the tag of the first answer (MEMO_LOCK clear: tags are
// below it) and the line's lock (MEMO_LOCK set while a thread works on the
// line). It is only ever accessed as an atomic; the other bytes only by the
// thread that holds the lock.
constexpr unsigned char MEMO_LOCK = 0x80;

struct alignas(64) memo_line {
  std::atomic<unsigned char> first;
  unsigned char rest[MEMO_LINE - 1];
};
static_assert(sizeof(memo_line) == MEMO_LINE, "one cache line");

}  // namespace

struct xdb_memo {
  memo_line* lines;
  uint32_t mask;  // lines - 1
  std::atomic<bool> single;  // one thread at a time; zero-filled: false
};

xdb_memo* xdb_memo_create(uint32_t size) {
  uint32_t lines = MEMO_MIN_LINES;
  while (lines < MEMO_MAX_LINES &&
         static_cast<uint64_t>(lines) * 2 * MEMO_LINE <= size) {
    lines *= 2;
  }
  // One zero-filled block: the record and the lines. The lines start at a
  // multiple of 64 in memory, whatever alignment the heap gives the block,
  // so that none straddles two cache lines.
  const size_t head = sizeof(xdb_memo);
  const size_t total =
      head + MEMO_LINE + static_cast<size_t>(lines) * MEMO_LINE;
  unsigned char* block = static_cast<unsigned char*>(std::calloc(1, total));
  if (block == nullptr) return nullptr;
  xdb_memo* m = reinterpret_cast<xdb_memo*>(block);
  const uintptr_t at =
      (reinterpret_cast<uintptr_t>(block) + head + MEMO_LINE - 1) /
      MEMO_LINE * MEMO_LINE;
  // Zero bytes are empty, unlocked lines, so nothing is written here: the
  // lines' pages stay unmapped until a lookup uses them.
  m->lines = reinterpret_cast<memo_line*>(at);
  m->mask = lines - 1;
  return m;
}

void xdb_memo_destroy(xdb_memo* memo) { std::free(memo); }

namespace {

// The index of the line of a key of this hash.
uint32_t line_of(const xdb_memo* m, uint64_t hash) {
  return static_cast<uint32_t>(hash) & m->mask;
}

// A working copy of a line, taken under its lock.
struct line_copy {
  unsigned char b[MEMO_LINE];
};

// Locks the line and copies it to *copy; false when another thread holds
// it.
bool line_take(memo_line* line, line_copy* copy, bool shared) {
  const unsigned char first =
      shared ? line->first.fetch_or(MEMO_LOCK, std::memory_order_acquire)
             : line->first.load(std::memory_order_relaxed);
  if (first & MEMO_LOCK) return false;
  copy->b[0] = first;
  std::memcpy(copy->b + 1, line->rest, MEMO_LINE - 1);
  return true;
}

// Unlocks the line, holding copy's bytes when changed is true and what it
// held before otherwise.
void line_give_back(memo_line* line, const line_copy& copy, bool changed) {
  if (changed) std::memcpy(line->rest, copy.b + 1, MEMO_LINE - 1);
  line->first.store(copy.b[0], std::memory_order_release);
}

// The bytes an answer takes in a line, by its tag.
uint32_t answer_size(unsigned char tag) {
  return (tag & MEMO_KIND) == MEMO_LONG ? 32 : 16;
}

// Looks the key up in a line held by the caller, whose first byte (the
// tag of its first answer) is first: where the key's answer starts, with
// its value in out and *n, or -1. Read in place, the line is only copied
// when an answer must move.
int line_find(const memo_line* line, unsigned char first, const char* key,
              int k, char* out, uint32_t* n) {
  // b[i] of the line is rest[i - 1] for every i > 0.
  const unsigned char* rest = line->rest;
  uint32_t at = 0;
  unsigned char tag = first;
  while (tag != 0) {
    const uint32_t size = answer_size(tag);
    const unsigned char kind = tag & MEMO_KIND;
    const uint32_t key_at = at + (kind == MEMO_LONG ? 2 : 1);
    if ((tag & 31) == k &&
        std::memcmp(rest + key_at - 1, key, static_cast<size_t>(k)) == 0) {
      if (kind == MEMO_ABSENT) {
        *n = 0;
      } else if (kind == MEMO_SHORT) {
        *n = XDB_MEMO_VALUE;
        std::memcpy(out, rest + key_at + k - 1, XDB_MEMO_VALUE);
      } else {
        *n = rest[at];
        std::memcpy(out, rest + 1 + at + XDB_MEMO_KEY, *n);
      }
      return static_cast<int>(at);
    }
    at += size;
    if (at >= MEMO_LINE) break;
    tag = rest[at - 1];
  }
  return -1;
}

// Moves the answer of size bytes at at (> 0) to the front of the line.
void line_move_to_front(line_copy* line, uint32_t at) {
  unsigned char* b = line->b;
  const uint32_t size = answer_size(b[at]);
  unsigned char front[32];
  std::memcpy(front, b + at, size);
  std::memmove(b + size, b, at);
  std::memcpy(b, front, size);
}

// Puts the answer at the front of a line; answers that no longer fit
// leave it.
void line_put(line_copy* line, const char* key, int k, const char* value,
              uint32_t n) {
  unsigned char rec[32] = {};
  const unsigned char kl = static_cast<unsigned char>(k);
  uint32_t size;
  if (n == 0 && k <= MEMO_ABSENT_KEY) {
    rec[0] = MEMO_ABSENT | kl;
    std::memcpy(rec + 1, key, static_cast<size_t>(k));
    size = 16;
  } else if (n == XDB_MEMO_VALUE && k <= MEMO_SHORT_KEY) {
    rec[0] = MEMO_SHORT | kl;
    std::memcpy(rec + 1, key, static_cast<size_t>(k));
    std::memcpy(rec + 1 + k, value, XDB_MEMO_VALUE);
    size = 16;
  } else {
    rec[0] = MEMO_LONG | kl;
    rec[1] = static_cast<unsigned char>(n);
    std::memcpy(rec + 2, key, static_cast<size_t>(k));
    if (n > 0) std::memcpy(rec + 2 + XDB_MEMO_KEY, value, n);
    size = 32;
  }
  unsigned char* b = line->b;
  std::memmove(b + size, b, MEMO_LINE - size);
  std::memcpy(b, rec, size);
  // The answer pushed across the end is cut off, and everything after it.
  uint32_t at = 0;
  while (at < MEMO_LINE && b[at] != 0) {
    const uint32_t s = answer_size(b[at]);
    if (at + s > MEMO_LINE) {
      std::memset(b + at, 0, MEMO_LINE - at);
      break;
    }
    at += s;
  }
}

}  // namespace

bool xdb_memo_find(xdb_memo* memo, const char* key, int k, uint64_t hash,
                   char* out, uint32_t* n) {
  assert(k >= 1 && k <= XDB_MEMO_KEY);
  memo_line* line = &memo->lines[line_of(memo, hash)];
  const bool shared = !memo->single.load(std::memory_order_relaxed);
  // A memo nobody shares is read as it is: the lock bit is never set.
  const unsigned char first =
      shared ? line->first.fetch_or(MEMO_LOCK, std::memory_order_acquire)
             : line->first.load(std::memory_order_relaxed);
  if (first & MEMO_LOCK) return false;
  const int at = line_find(line, first, key, k, out, n);
  if (at <= 0) {
    if (shared) line->first.store(first, std::memory_order_release);
    return at == 0;
  }
  line_copy copy;
  copy.b[0] = first;
  std::memcpy(copy.b + 1, line->rest, MEMO_LINE - 1);
  line_move_to_front(&copy, static_cast<uint32_t>(at));
  line_give_back(line, copy, true);
  return true;
}

void xdb_memo_put(xdb_memo* memo, const char* key, int k, uint64_t hash,
                  const char* value, uint32_t n) {
  assert(k >= 1 && k <= XDB_MEMO_KEY);
  assert(n <= XDB_MEMO_VALUE);
  memo_line* line = &memo->lines[line_of(memo, hash)];
  line_copy copy;
  if (!line_take(line, &copy, !memo->single.load(std::memory_order_relaxed))) {
    return;
  }
  line_put(&copy, key, k, value, n);
  line_give_back(line, copy, true);
}

void xdb_memo_prefetch(const xdb_memo* memo, uint64_t hash) {
  prefetch_line(&memo->lines[line_of(memo, hash)]);
}

void xdb_memo_set_shared(xdb_memo* memo, bool shared) {
  if (memo != nullptr) memo->single.store(!shared, std::memory_order_relaxed);
}

}  // namespace tavu
