// SPDX-License-Identifier: MIT
// bench/fork_threads.cc: what threads that share one handle's dictionary
// cost in memory and give in throughput, through the public interface.
//
//   tavu_fork_threads --dict PATH [--mem] [--rules PATH] [--charset NAME]
//                     [--threads N] [--separate] TEXT
//
// One handle loads the dictionary (whole into memory with --mem) and the
// rules; N threads each segment a fork of it over their own share of TEXT
// (read into memory first, cut into N shares and pieces of about 64 KB at
// line breaks), all at once. With --separate every thread makes a handle of
// its own and loads the dictionary itself instead, as a program must when
// forks cannot be shared between threads. One line to standard output,
// tab-separated:
//   threads mode bytes tokens checksum seconds MB/s load_rss_kb peak_rss_kb
// load_rss_kb is the resident set once the dictionaries are loaded,
// peak_rss_kb the process's peak; the checksum folds every token's offset,
// length, weight and attribute together in a way that does not depend on
// the number of threads.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "tavu.h"

namespace {

struct options {
  std::string dict;
  std::string rules;
  std::string charset = "utf8";
  std::string text;
  bool in_memory = false;
  bool separate = false;
  int threads = 1;
};

struct piece {
  size_t at;
  size_t len;
};

struct share {
  std::vector<piece> pieces;
  uint64_t tokens = 0;
  uint64_t checksum = 0;
};

// Resident set now, in KB (VmRSS).
long rss_kb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
  }
  std::fclose(f);
  return kb;
}

bool read_all(const std::string& path, std::string* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The end of a cut near want: just after the next line break.
size_t cut_after_line(const std::string& text, size_t want) {
  if (want >= text.size()) return text.size();
  const size_t nl = text.find('\n', want);
  return nl == std::string::npos ? text.size() : nl + 1;
}

std::vector<share> make_shares(const std::string& text, int n) {
  std::vector<share> shares(static_cast<size_t>(n));
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    const size_t end = i + 1 == n ? text.size()
                                  : cut_after_line(text, text.size() *
                                                             (i + 1) / n);
    while (at < end) {
      size_t stop = cut_after_line(text, at + (1 << 16));
      if (stop > end) stop = end;
      shares[static_cast<size_t>(i)].pieces.push_back({at, stop - at});
      at = stop;
    }
  }
  return shares;
}

tavu_handle* load(const options& o) {
  tavu_handle* h = tavu_new();
  if (h == nullptr) return nullptr;
  tavu_set_charset(h, o.charset.c_str());
  if (tavu_add_dict(h, o.dict.c_str(), o.in_memory ? DICT_IN_MEMORY : 0) !=
      0) {
    tavu_free(h);
    return nullptr;
  }
  if (!o.rules.empty()) tavu_set_rule(h, o.rules.c_str());
  return h;
}

void segment(tavu_handle* h, const std::string& text, share* s) {
  for (const piece& p : s->pieces) {
    tavu_send_text(h, text.data() + p.at, static_cast<int>(p.len));
    while (tavu_token* list = tavu_get_result(h)) {
      for (tavu_token* t = list; t != nullptr; t = t->next) {
        uint32_t idf_bits;
        std::memcpy(&idf_bits, &t->idf, sizeof idf_bits);
        uint64_t v = (p.at + static_cast<uint64_t>(t->byte_pos)) *
                         0x9E3779B97F4A7C15ull ^
                     (static_cast<uint64_t>(t->byte_len) << 48) ^
                     (static_cast<uint64_t>(idf_bits) << 8) ^
                     static_cast<unsigned char>(t->attr[0]) ^
                     (static_cast<uint64_t>(
                          static_cast<unsigned char>(t->attr[1]))
                      << 40);
        v ^= v >> 29;
        v *= 0xBF58476D1CE4E5B9ull;
        s->checksum += v ^ (v >> 32);
        ++s->tokens;
      }
      tavu_free_result(list);
    }
  }
}

int usage() {
  std::fputs(
      "usage: tavu_fork_threads --dict PATH [--mem] [--rules PATH] "
      "[--charset NAME] [--threads N] [--separate] TEXT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--dict" && has_value) {
      o.dict = argv[++i];
    } else if (a == "--rules" && has_value) {
      o.rules = argv[++i];
    } else if (a == "--charset" && has_value) {
      o.charset = argv[++i];
    } else if (a == "--threads" && has_value) {
      o.threads = std::atoi(argv[++i]);
    } else if (a == "--mem") {
      o.in_memory = true;
    } else if (a == "--separate") {
      o.separate = true;
    } else if (a[0] != '-' && o.text.empty()) {
      o.text = a;
    } else {
      return usage();
    }
  }
  if (o.dict.empty() || o.text.empty() || o.threads < 1) return usage();
  std::string text;
  if (!read_all(o.text, &text)) {
    std::fprintf(stderr, "tavu_fork_threads: cannot read %s\n",
                 o.text.c_str());
    return 1;
  }
  std::vector<share> shares = make_shares(text, o.threads);

  std::vector<tavu_handle*> handles(static_cast<size_t>(o.threads));
  tavu_handle* src = nullptr;
  if (o.separate) {
    for (tavu_handle*& h : handles) h = load(o);
  } else {
    src = load(o);
    for (tavu_handle*& h : handles) h = tavu_fork(src);
  }
  for (tavu_handle* h : handles) {
    if (h == nullptr) {
      std::fprintf(stderr, "tavu_fork_threads: cannot load %s\n",
                   o.dict.c_str());
      return 1;
    }
  }
  const long load_rss = rss_kb();

  const double start = bench::now_seconds();
  std::vector<std::thread> threads;
  for (int i = 0; i < o.threads; ++i) {
    threads.emplace_back([&, i] {
      segment(handles[static_cast<size_t>(i)], text,
              &shares[static_cast<size_t>(i)]);
    });
  }
  for (std::thread& t : threads) t.join();
  const double seconds = bench::now_seconds() - start;

  uint64_t tokens = 0;
  uint64_t checksum = 0;
  for (const share& s : shares) {
    tokens += s.tokens;
    checksum += s.checksum;
  }
  for (tavu_handle* h : handles) tavu_free(h);
  tavu_free(src);
  std::printf("%d\t%s\t%zu\t%" PRIu64 "\t%016" PRIx64 "\t%.3f\t%.2f\t%ld\t%ld\n",
              o.threads, o.separate ? "separate" : "forks", text.size(),
              tokens, checksum, seconds,
              static_cast<double>(text.size()) / 1e6 / seconds, load_rss,
              bench::peak_rss_kb());
  return 0;
}
