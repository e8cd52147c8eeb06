// SPDX-License-Identifier: MIT
// bench/micro_bench.cc: Google Benchmark runs of the hot paths: a lookup in
// each kind of dictionary layer, one CJK run, token emission, and the
// per-run tables.
//
// The dictionary and the text come from the environment:
//   TAVU_BENCH_DICT  an XDB dictionary (UTF-8), searched in place and loaded
//                    into memory
//   TAVU_BENCH_TEXT  a UTF-8 corpus; its first 256 KB give the lookup keys
//                    and the runs
// bench/run_bench.sh sets both. Without them the benchmarks that need them
// report an error and the others still run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/handle.h"
#include "base/char_width.h"
#include "base/mem_pool.h"
#include "dict/dict_stack.h"
#include "segment/cjk_run.h"
#include "segment/driver.h"
#include "segment/token_block.h"
#include "segment/token_sink.h"
#include "segment/word_matrix.h"
#include "store/word_entry.h"
#include "tavu.h"

namespace {

constexpr size_t kSampleBytes = 256 * 1024;
constexpr int kMaxRunChars = 127;

const std::string& sample_text() {
  static const std::string text = [] {
    std::string s;
    const char* path = std::getenv("TAVU_BENCH_TEXT");
    if (path == nullptr) return s;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return s;
    s.resize(kSampleBytes);
    s.resize(std::fread(&s[0], 1, s.size(), f));
    std::fclose(f);
    return s;
  }();
  return text;
}

// A run of the sample: where it starts, its length and its characters.
struct sample_run {
  size_t start;
  int len;
  int chars;
};

// The maximal stretches of multi-byte characters of the sample, at most
// 127 characters each, as the driver would hand them to the CJK engine
// (without the letters and digits it lets in).
const std::vector<sample_run>& sample_runs() {
  static const std::vector<sample_run> runs = [] {
    std::vector<sample_run> out;
    const std::string& s = sample_text();
    const tavu::char_width_table& w = tavu::utf8_widths;
    size_t i = 0;
    while (i < s.size()) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      if (w.width[b] <= 1) {
        ++i;
        continue;
      }
      sample_run r{i, 0, 0};
      while (i < s.size() && r.chars < kMaxRunChars) {
        int cw = w.width[static_cast<unsigned char>(s[i])];
        if (cw <= 1 || i + cw > s.size()) break;
        i += cw;
        ++r.chars;
      }
      if (r.chars == 0) break;  // a character cut off by the sample's end
      r.len = static_cast<int>(i - r.start);
      out.push_back(r);
    }
    return out;
  }();
  return runs;
}

// Lookup keys as the engine asks them: from every character of the sample,
// the strings of one to four characters.
struct key {
  size_t start;
  int len;
};

const std::vector<key>& lookup_keys() {
  static const std::vector<key> keys = [] {
    std::vector<key> out;
    const std::string& s = sample_text();
    for (const sample_run& r : sample_runs()) {
      size_t pos = r.start;
      const size_t end = r.start + r.len;
      while (pos < end) {
        size_t q = pos;
        for (int n = 0; n < 4 && q < end; ++n) {
          q += tavu::utf8_widths.width[static_cast<unsigned char>(s[q])];
          if (q > end) break;
          out.push_back({pos, static_cast<int>(q - pos)});
        }
        pos += tavu::utf8_widths.width[static_cast<unsigned char>(s[pos])];
      }
    }
    return out;
  }();
  return keys;
}

tavu::dict_layer* open_layer(benchmark::State& state, int flags) {
  const char* path = std::getenv("TAVU_BENCH_DICT");
  tavu::dict_layer* layer =
      path == nullptr ? nullptr : tavu::xdb_dict_open(path, flags);
  if (layer == nullptr) state.SkipWithError("TAVU_BENCH_DICT: no dictionary");
  if (sample_text().empty()) state.SkipWithError("TAVU_BENCH_TEXT: no text");
  return layer;
}

void lookup_loop(benchmark::State& state, tavu::dict_layer* layer) {
  const std::string& s = sample_text();
  const std::vector<key>& keys = lookup_keys();
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const key& k = keys[i];
    if (++i == keys.size()) i = 0;
    // As the segmenter asks: the answer copied into the caller's entry.
    tavu::word_entry e;
    const bool hit =
        tavu::dict_stack_find(layer, s.data() + k.start, k.len, &e);
    benchmark::DoNotOptimize(e);
    if (hit) ++found;
  }
  state.counters["found"] = benchmark::Counter(
      static_cast<double>(found) / static_cast<double>(state.iterations()));
}

void BM_LookupXdbInPlace(benchmark::State& state) {
  tavu::dict_layer* layer = open_layer(state, 0);
  if (layer == nullptr) return;
  lookup_loop(state, layer);
  tavu::dict_stack_release(layer);
}
BENCHMARK(BM_LookupXdbInPlace);

void BM_LookupTree(benchmark::State& state) {
  tavu::dict_layer* layer = open_layer(state, DICT_IN_MEMORY);
  if (layer == nullptr) return;
  lookup_loop(state, layer);
  tavu::dict_stack_release(layer);
}
BENCHMARK(BM_LookupTree);

// A tree layer over an in-place layer: the strings that the upper layer
// lacks, or holds only as beginnings of words, go on to the file.
void BM_LookupTwoLayers(benchmark::State& state) {
  tavu::dict_layer* lower = open_layer(state, 0);
  if (lower == nullptr) return;
  tavu::dict_layer* top = open_layer(state, DICT_IN_MEMORY);
  if (top == nullptr) {
    tavu::dict_stack_release(lower);
    return;
  }
  top->next = lower;
  lookup_loop(state, top);
  tavu::dict_stack_release(top);
}
BENCHMARK(BM_LookupTwoLayers);

// One CJK run after another, each through segment_cjk_run with the
// dictionary searched in place (arg 0) or in memory (arg 1).
void BM_CjkRun(benchmark::State& state) {
  const char* path = std::getenv("TAVU_BENCH_DICT");
  if (path == nullptr || sample_runs().empty()) {
    state.SkipWithError("TAVU_BENCH_DICT / TAVU_BENCH_TEXT not set");
    return;
  }
  tavu_handle* h = tavu_new();
  tavu_set_charset(h, "utf8");
  if (tavu_add_dict(h, path, state.range(0) ? DICT_IN_MEMORY : 0) != 0) {
    state.SkipWithError("cannot open TAVU_BENCH_DICT");
    tavu_free(h);
    return;
  }
  const std::string& s = sample_text();
  const std::vector<sample_run>& runs = sample_runs();
  size_t i = 0;
  int64_t bytes = 0, chars = 0;
  for (auto _ : state) {
    const sample_run& r = runs[i];
    if (++i == runs.size()) i = 0;
    tavu_send_text(h, s.data() + r.start, r.len);
    const tavu::segment_input in = tavu::handle_input(h);
    tavu::token_sink out{nullptr, nullptr, &h->tokens};
    const bool done =
        tavu::segment_cjk_run({in, &h->state, &out}, 0, r.len, r.chars);
    benchmark::DoNotOptimize(done);
    tavu::token_list_free(out.head);
    bytes += r.len;
    chars += r.chars;
  }
  state.SetBytesProcessed(bytes);
  state.counters["chars/run"] = benchmark::Counter(
      static_cast<double>(chars) / static_cast<double>(state.iterations()));
  tavu_free(h);
}
BENCHMARK(BM_CjkRun)->Arg(0)->Arg(1);

// Appending a batch of tokens to the handle's list and freeing the list,
// as a caller does with every result.
void BM_AppendToken(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  tavu::token_block* blocks = nullptr;
  for (auto _ : state) {
    tavu::token_sink out{nullptr, nullptr, &blocks};
    for (int i = 0; i < batch; ++i) {
      if (!tavu::append_token(&out, i, 1.5f, 3, "nr")) break;
    }
    tavu::token_list_free(out.head);
  }
  tavu::token_block_drop(blocks);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_AppendToken)->Arg(1)->Arg(16);

// The tables of a CJK run of n cells, from the handle's scratch: the pool
// emptied, the matrix made ready (clearing what the run before stored: its
// diagonal and one word a cell, as a typical run leaves), the cell table.
void BM_RunTables(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  tavu::run_scratch* scratch = tavu::run_scratch_new();
  if (scratch == nullptr) {
    state.SkipWithError("no memory for the scratch");
    return;
  }
  tavu::word_entry stored{};
  for (auto _ : state) {
    tavu::mem_pool* pool = tavu::run_scratch_begin(scratch, nullptr, nullptr);
    tavu::word_entry*** m = tavu::run_scratch_matrix(scratch, count, count);
    tavu::cell_span* cells = tavu::run_scratch_cells(scratch);
    tavu::matrix_notes* notes = tavu::run_scratch_notes(scratch);
    for (int c = 0; c < count; ++c) {
      tavu::word_entry** row = m[c];
      row[c] = &stored;
      tavu::matrix_note(notes, &row[c]);
      if (c + 1 < count) {
        row[c + 1] = &stored;
        tavu::matrix_note(notes, &row[c + 1]);
      }
    }
    benchmark::DoNotOptimize(pool);
    benchmark::DoNotOptimize(cells);
  }
  tavu::run_scratch_free(scratch);
}
BENCHMARK(BM_RunTables)->Arg(8)->Arg(32)->Arg(128);

}  // namespace

BENCHMARK_MAIN();
