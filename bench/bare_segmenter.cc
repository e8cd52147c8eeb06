// SPDX-License-Identifier: MIT
// bench/bare_segmenter.cc: the least a dictionary segmenter of this kind
// must do, as the bound the library is measured against.
//
//   bare_segmenter [--rounds N] WORDLIST.txt CORPUS.utf8
//
// WORDLIST is a text word list ("word tf idf attr" lines, '#' comments:
// data/dict-utf8.txt). What it does, and what it leaves out:
// - One open-addressing table of 8-byte slots holds every word and every
//   prefix of a word: a slot is 45 bits of the key's hash and 18 bits of
//   payload (word or prefix only, and the word's cost quantised). No key
//   is kept, so a lookup reads one slot and compares hashes only (with 45
//   bits and 1.2 million keys a false match is about one in 10^8 lookups:
//   assumed away). The table is at most half full.
// - UTF-8 only. A run of CJK characters is segmented by a maximum-
//   probability path over the words the table finds at every position
//   (costs: -log(tf / sum tf), a lone character not in the table a fixed
//   high cost); the slot a position's first two characters hash to is
//   prefetched eight positions ahead. Each character's hash step is made
//   once per start, extending a key character by character.
// - Everything else is cut the plainest way: a run of ASCII letters and
//   digits is one token, any other character one token, blanks none.
// - No rules, attributes, weights handed out, token lists, duality,
//   splitting, web text, charsets or checks of malformed UTF-8 (a stray
//   byte is a character of one byte). Tokens are counted and folded into a
//   checksum, never stored.
// One tab-separated line like bench/tavu_throughput's goes to standard
// output: name bytes tokens checksum seconds MB/s load_ms usable_ms rss_kb -.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

constexpr int kMaxWordChars = 16;
constexpr int kPrefetchAhead = 8;
constexpr uint64_t kWordBit = 1;      // payload bit 0: a word
constexpr uint64_t kPayloadBits = 18;  // bit 0 word, bits 1-17 cost * 1000
constexpr uint64_t kPayloadMask = (uint64_t{1} << kPayloadBits) - 1;
constexpr uint32_t kUnknownCost = 20000;  // a lone character not in the table

inline uint64_t mix(uint64_t h, uint32_t c) {
  h = (h ^ c) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 31);
}

struct table {
  std::vector<uint64_t> slots;
  uint64_t mask = 0;

  // Never zero, the mark of a free slot.
  static uint64_t tag(uint64_t h) {
    return (h & ~kPayloadMask) | (uint64_t{1} << kPayloadBits);
  }

  void reserve(size_t keys) {
    size_t n = 16;
    while (n < keys * 2) n <<= 1;
    slots.assign(n, 0);
    mask = n - 1;
  }
  uint64_t* place(uint64_t h) {
    const uint64_t t = tag(h);
    size_t i = (h >> 20) & mask;
    for (;;) {
      uint64_t& s = slots[i];
      if (s == 0 || (s & ~kPayloadMask) == t) return &s;
      i = (i + 1) & mask;
    }
  }
  void prefetch(uint64_t h) const {
    __builtin_prefetch(&slots[(h >> 20) & mask]);
  }
  // The payload of the key, or -1 when absent.
  int64_t find(uint64_t h) const {
    const uint64_t t = tag(h);
    size_t i = (h >> 20) & mask;
    for (;;) {
      const uint64_t s = slots[i];
      if (s == 0) return -1;
      if ((s & ~kPayloadMask) == t) return static_cast<int64_t>(s & kPayloadMask);
      i = (i + 1) & mask;
    }
  }
};

// The code point of the UTF-8 character at p (n bytes), no checks.
inline uint32_t char_at(const unsigned char* p, int n) {
  uint32_t c = p[0];
  for (int i = 1; i < n; ++i) c = c << 6 | (p[i] & 0x3Fu);
  return c;
}

inline int utf8_width(unsigned char b) {
  return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

inline bool is_alnum(unsigned char b) {
  return static_cast<unsigned>((b | 0x20) - 'a') < 26u ||
         static_cast<unsigned>(b - '0') < 10u;
}

inline bool is_cjk_lead(unsigned char b) { return b >= 0xE3 && b <= 0xE9; }

struct word {
  std::string bytes;
  double tf;
};

bool load(const char* path, table* t) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::vector<word> words;
  double sum = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '#' || line[0] == '\n') continue;
    char* sp = std::strchr(line, ' ');
    if (sp == nullptr) continue;
    const double tf = std::strtod(sp + 1, nullptr);
    if (!(tf > 0)) continue;
    words.push_back({std::string(line, sp), tf});
    sum += tf;
  }
  std::fclose(f);
  size_t keys = 0;
  for (const word& w : words) keys += w.bytes.size() / 3 + 1;
  t->reserve(keys);
  for (const word& w : words) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(w.bytes.data());
    const int len = static_cast<int>(w.bytes.size());
    uint64_t h = 0;
    int chars = 0;
    for (int i = 0; i < len && chars < kMaxWordChars;) {
      const int n = utf8_width(p[i]) <= len - i ? utf8_width(p[i]) : len - i;
      h = mix(h, char_at(p + i, n));
      i += n;
      ++chars;
      uint64_t* s = t->place(h);
      if (*s == 0) *s = table::tag(h);  // a prefix so far
      if (i == len) {
        double cost = -std::log(w.tf / sum) * 1000;
        if (cost > static_cast<double>(kPayloadMask >> 1)) {
          cost = static_cast<double>(kPayloadMask >> 1);
        }
        const uint64_t c = static_cast<uint64_t>(cost);
        const uint64_t old = (*s & kWordBit) ? (*s & kPayloadMask) >> 1 : ~0ull;
        if (c < old) *s = table::tag(h) | c << 1 | kWordBit;
      }
    }
  }
  return true;
}

struct counts {
  uint64_t tokens = 0;
  uint64_t checksum = 0;
  void token(int64_t pos, int len) {
    ++tokens;
    checksum = checksum * 1000003u + static_cast<uint64_t>(pos) * 31u +
               static_cast<uint64_t>(len);
  }
};

// A CJK run of chars characters at starts[0..chars] (byte offsets).
void segment_run(const table& t, const unsigned char* s, int64_t base,
                 const int* starts, const uint32_t* cps, int chars,
                 std::vector<uint32_t>& cost, std::vector<int>& back,
                 counts* out) {
  cost.assign(static_cast<size_t>(chars) + 1, UINT32_MAX);
  back.assign(static_cast<size_t>(chars) + 1, 0);
  cost[0] = 0;
  auto pair_hash = [&](int i) {
    return i + 1 < chars ? mix(mix(0, cps[i]), cps[i + 1]) : 0;
  };
  for (int i = 0; i < kPrefetchAhead && i < chars; ++i) t.prefetch(pair_hash(i));
  for (int i = 0; i < chars; ++i) {
    if (i + kPrefetchAhead < chars) t.prefetch(pair_hash(i + kPrefetchAhead));
    const uint32_t from = cost[i];
    // The lone character, in the table or not.
    uint64_t h = mix(0, cps[i]);
    int64_t p = t.find(h);
    uint32_t c1 = (p >= 0 && (p & kWordBit)) ? static_cast<uint32_t>(p >> 1)
                                             : kUnknownCost;
    if (from + c1 < cost[i + 1]) {
      cost[i + 1] = from + c1;
      back[i + 1] = i;
    }
    for (int j = i + 1; p >= 0 && j < chars && j - i < kMaxWordChars; ++j) {
      h = mix(h, cps[j]);
      p = t.find(h);
      if (p >= 0 && (p & kWordBit)) {
        const uint32_t c = from + static_cast<uint32_t>(p >> 1);
        if (c < cost[j + 1]) {
          cost[j + 1] = c;
          back[j + 1] = i;
        }
      }
    }
  }
  // The path, read backwards: tokens counted in reverse order, which the
  // checksum (order-dependent) folds the same on every run.
  for (int j = chars; j > 0; j = back[j]) {
    const int i = back[j];
    out->token(base + starts[i], starts[j] - starts[i]);
  }
  (void)s;
}

void segment(const table& t, const unsigned char* s, size_t len, int64_t base,
             counts* out) {
  std::vector<int> starts;
  std::vector<uint32_t> cps;
  std::vector<uint32_t> cost;
  std::vector<int> back;
  size_t i = 0;
  while (i < len) {
    const unsigned char b = s[i];
    if (b == ' ' || b == '\t' || b == '\r') {
      ++i;
    } else if (b < 0x80) {
      size_t j = i + 1;
      if (is_alnum(b)) {
        while (j < len && is_alnum(s[j])) ++j;
      }
      out->token(base + static_cast<int64_t>(i), static_cast<int>(j - i));
      i = j;
    } else if (is_cjk_lead(b)) {
      starts.clear();
      cps.clear();
      size_t j = i;
      while (j < len && is_cjk_lead(s[j]) && j + 3 <= len) {
        starts.push_back(static_cast<int>(j - i));
        cps.push_back(char_at(s + j, 3));
        j += 3;
      }
      starts.push_back(static_cast<int>(j - i));
      segment_run(t, s + i, base + static_cast<int64_t>(i), starts.data(),
                  cps.data(), static_cast<int>(cps.size()), cost, back, out);
      i = j;
    } else {
      const size_t n = static_cast<size_t>(utf8_width(b)) <= len - i
                           ? static_cast<size_t>(utf8_width(b))
                           : len - i;
      out->token(base + static_cast<int64_t>(i), static_cast<int>(n));
      i += n;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  int a = 1;
  if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) {
    rounds = std::atoi(argv[2]);
    a = 3;
  }
  if (argc - a != 2 || rounds < 1) {
    std::fprintf(stderr, "usage: bare_segmenter [--rounds N] WORDLIST.txt CORPUS.utf8\n");
    return 2;
  }
  table t;
  const double t0 = bench::now_seconds();
  if (!load(argv[a], &t)) {
    std::fprintf(stderr, "bare_segmenter: cannot read %s\n", argv[a]);
    return 1;
  }
  const double load_ms = (bench::now_seconds() - t0) * 1000;
  bench::chunk_reader reader;
  if (!reader.open(argv[a + 1])) {
    std::fprintf(stderr, "bare_segmenter: cannot read %s\n", argv[a + 1]);
    return 1;
  }
  double best = 0;
  uint64_t bytes = 0;
  counts last;
  for (int r = 0; r < rounds; ++r) {
    reader.rewind();
    counts c;
    uint64_t n = 0;
    char* data;
    size_t len;
    uint64_t offset;
    const double start = bench::now_seconds();
    while (reader.next(&data, &len, &offset)) {
      segment(t, reinterpret_cast<const unsigned char*>(data), len,
              static_cast<int64_t>(offset), &c);
      n += len;
    }
    const double secs = bench::now_seconds() - start;
    if (r == 0 || secs < best) best = secs;
    bytes = n;
    last = c;
  }
  std::printf("bare\t%llu\t%llu\t%016llx\t%.3f\t%.2f\t%.1f\t%.1f\t%ld\t-\n",
              static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(last.tokens),
              static_cast<unsigned long long>(last.checksum), best,
              static_cast<double>(bytes) / 1e6 / best, load_ms, load_ms,
              bench::peak_rss_kb());
  return 0;
}
