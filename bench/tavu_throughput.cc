// SPDX-License-Identifier: MIT
// bench/tavu_throughput.cc: single-thread throughput, load time and peak
// memory of libtavu through its public interface.
//
//   tavu_throughput [--rounds N] CONFIG...
//
// Each CONFIG is a comma-separated list of key=value settings:
//   name=LABEL     the row's label
//   text=PATH      the corpus (read in 1 MB pieces cut after line breaks)
//   charset=NAME   utf8, gbk or big5 (default utf8)
//   dict=PATH      a dictionary; load=xdb (searched in place, the default),
//                  mem (DICT_IN_MEMORY) or text (a text word list, DICT_TEXT;
//                  textmem adds DICT_IN_MEMORY)
//   tmp=DIR        TMPDIR while loading, where text dictionaries are cached
//   rules=PATH     a rule file
//   ignore=1 duality=1 multi=N   the mode settings (multi: SPLIT_* bits)
//   web=0|1 new_words=0|1   tavu_set_web / tavu_set_new_words over the
//                  rule file's switches
//   dump=PATH      write every token (offset, length, attribute, weight as
//                  the float's bit pattern) to PATH, one a line
//   rounds=N       passes over the corpus; the fastest counts
//
// Every configuration runs in a child process of its own, so its peak
// resident set is its own. One line per configuration goes to standard
// output, tab-separated:
//   name bytes tokens checksum seconds MB/s load_ms usable_ms rss_kb
//   allocs_per_token
// load_ms is the tavu_add_dict call; usable_ms runs from tavu_new through
// the dictionary, the rules and the first result of the corpus's first
// piece. The checksum folds every token's offset, length, weight and
// attribute into one number, the same for two runs whose tokens are the
// same (dump=FILE compares them byte for byte).
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/alloc_count.h"
#include "bench/bench_util.h"
#include "tavu.h"
#include "tavu_ext.h"

namespace {

struct config {
  std::string name = "tavu";
  std::string text;
  std::string charset = "utf8";
  std::string dict;
  std::string load = "xdb";
  std::string tmp;
  std::string rules;
  std::string dump;
  bool ignore = false;
  bool duality = false;
  int multi = 0;
  int web = -1;        // -1: as the rule file says
  int new_words = -1;
  int rounds = 3;
};

bool parse_config(const char* desc, int default_rounds, config* c) {
  c->rounds = default_rounds;
  std::string s(desc);
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    std::string item = s.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "tavu_throughput: no value in '%s'\n",
                   item.c_str());
      return false;
    }
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "name") {
      c->name = value;
    } else if (key == "text") {
      c->text = value;
    } else if (key == "charset") {
      c->charset = value;
    } else if (key == "dict") {
      c->dict = value;
    } else if (key == "load") {
      c->load = value;
    } else if (key == "tmp") {
      c->tmp = value;
    } else if (key == "rules") {
      c->rules = value;
    } else if (key == "dump") {
      c->dump = value;
    } else if (key == "ignore") {
      c->ignore = value == "1";
    } else if (key == "duality") {
      c->duality = value == "1";
    } else if (key == "web") {
      c->web = std::atoi(value.c_str());
    } else if (key == "new_words") {
      c->new_words = std::atoi(value.c_str());
    } else if (key == "multi") {
      c->multi = static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
    } else if (key == "rounds") {
      c->rounds = std::atoi(value.c_str());
    } else {
      std::fprintf(stderr, "tavu_throughput: unknown key '%s'\n",
                   key.c_str());
      return false;
    }
  }
  if (c->text.empty()) {
    std::fprintf(stderr, "tavu_throughput: %s: no text\n", c->name.c_str());
    return false;
  }
  if (c->rounds < 1) c->rounds = 1;
  return true;
}

int dict_flags(const std::string& load) {
  if (load == "mem") return DICT_IN_MEMORY;
  if (load == "text") return DICT_TEXT;
  if (load == "textmem") return DICT_TEXT | DICT_IN_MEMORY;
  return 0;
}

struct pass_result {
  uint64_t bytes = 0;
  uint64_t tokens = 0;
  uint64_t checksum = 0;
};

// One word folded into a checksum with a multiply-add, as the peers'
// drivers fold their tokens' offsets: consuming the tokens then costs
// every driver about the same, and the table compares the segmenters.
uint64_t fold(uint64_t sum, uint64_t word) { return sum * 31 + word; }

// One pass over the corpus; every token is pulled, counted, hashed and
// freed, as a caller indexing the text would.
pass_result run_pass(tavu_handle* h, bench::chunk_reader* in,
                     std::FILE* dump) {
  pass_result r;
  in->rewind();
  char* data;
  size_t len;
  uint64_t base;
  while (in->next(&data, &len, &base)) {
    tavu_send_text(h, data, static_cast<int>(len));
    r.bytes += len;
    tavu_token* list;
    while ((list = tavu_get_result(h)) != nullptr) {
      for (const tavu_token* t = list; t != nullptr; t = t->next) {
        uint64_t pos = base + static_cast<uint32_t>(t->byte_pos);
        uint32_t weight;
        std::memcpy(&weight, &t->idf, 4);
        // A token's length, weight and attribute as one word.
        const uint64_t fields =
            uint64_t{t->byte_len} | uint64_t{weight} << 8 |
            uint64_t{static_cast<unsigned char>(t->attr[0])} << 40 |
            uint64_t{static_cast<unsigned char>(t->attr[1])} << 48;
        r.checksum = fold(fold(r.checksum, pos), fields);
        ++r.tokens;
        if (dump != nullptr) {
          std::fprintf(dump, "%" PRIu64 "\t%u\t%c%c\t%08x\n", pos,
                       static_cast<unsigned>(t->byte_len),
                       t->attr[0] ? t->attr[0] : '_',
                       t->attr[1] ? t->attr[1] : '_', weight);
        }
      }
      tavu_free_result(list);
    }
  }
  return r;
}

// The whole measurement of one configuration; runs in the child. Returns
// the process's exit status.
int measure(const config& c) {
  bench::chunk_reader in;
  if (!in.open(c.text.c_str())) {
    std::fprintf(stderr, "tavu_throughput: %s: cannot open %s\n",
                 c.name.c_str(), c.text.c_str());
    return 2;
  }
  char* first;
  size_t first_len;
  uint64_t base;
  if (!in.next(&first, &first_len, &base)) first_len = 0;
  if (!c.tmp.empty()) setenv("TMPDIR", c.tmp.c_str(), 1);

  const double t0 = bench::now_seconds();
  tavu_handle* h = tavu_new();
  if (h == nullptr) return 2;
  tavu_set_charset(h, c.charset.c_str());
  double load_ms = 0;
  if (!c.dict.empty()) {
    const double d0 = bench::now_seconds();
    if (tavu_add_dict(h, c.dict.c_str(), dict_flags(c.load)) != 0) {
      std::fprintf(stderr, "tavu_throughput: %s: cannot load %s\n",
                   c.name.c_str(), c.dict.c_str());
      return 2;
    }
    load_ms = (bench::now_seconds() - d0) * 1e3;
  }
  if (!c.rules.empty()) tavu_set_rule(h, c.rules.c_str());
  if (c.ignore) tavu_set_ignore(h, 1);
  if (c.duality) tavu_set_duality(h, 1);
  if (c.multi != 0) tavu_set_multi(h, c.multi);
  if (c.web >= 0) tavu_set_web(h, c.web);
  if (c.new_words >= 0) tavu_set_new_words(h, c.new_words);
  tavu_send_text(h, first, static_cast<int>(first_len));
  tavu_free_result(tavu_get_result(h));
  const double usable_ms = (bench::now_seconds() - t0) * 1e3;

  std::FILE* dump = nullptr;
  if (!c.dump.empty()) {
    dump = std::fopen(c.dump.c_str(), "w");
    if (dump == nullptr) {
      std::fprintf(stderr, "tavu_throughput: cannot write %s\n",
                   c.dump.c_str());
      return 2;
    }
    // The dump pass is not timed: formatting would dominate it.
    run_pass(h, &in, dump);
    std::fclose(dump);
  }

  double best = -1;
  pass_result r;
  uint64_t allocs = 0;
  for (int round = 0; round < c.rounds; ++round) {
    const uint64_t a0 = alloc_count();
    const double s0 = bench::now_seconds();
    r = run_pass(h, &in, nullptr);
    const double s = bench::now_seconds() - s0;
    allocs = alloc_count() - a0;
    if (best < 0 || s < best) best = s;
  }
  tavu_free(h);
  const long rss = bench::peak_rss_kb();
  std::printf("%s\t%" PRIu64 "\t%" PRIu64 "\t%016" PRIx64
              "\t%.3f\t%.2f\t%.2f\t%.2f\t%ld\t%.3f\n",
              c.name.c_str(), r.bytes, r.tokens, r.checksum, best,
              r.bytes / best / 1e6, load_ms, usable_ms, rss,
              r.tokens == 0 ? 0.0 : static_cast<double>(allocs) / r.tokens);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) {
    rounds = std::atoi(argv[2]);
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr,
                 "usage: tavu_throughput [--rounds N] "
                 "name=L,text=PATH[,charset=C][,dict=PATH][,load=K]...\n");
    return 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    config c;
    if (!parse_config(argv[i], rounds, &c)) return 2;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
      std::perror("tavu_throughput: fork");
      return 2;
    }
    if (pid == 0) _exit(measure(c));
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
      std::fprintf(stderr, "tavu_throughput: %s failed\n", c.name.c_str());
      status = 1;
    }
  }
  return status;
}
