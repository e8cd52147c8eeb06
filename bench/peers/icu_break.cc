// SPDX-License-Identifier: MIT
// bench/peers/icu_break.cc: ICU's word break iterator for Chinese over a
// UTF-8 corpus, measured like bench/tavu_throughput.cc measures libtavu.
//
//   icu_break [--rounds N] CORPUS.utf8
//
// The corpus is read in 1 MB pieces cut after line breaks and handed to the
// iterator as UTF-8 text (no conversion); every boundary is one token. One
// tab-separated line goes to standard output:
//   name bytes tokens checksum seconds MB/s load_ms usable_ms rss_kb -
// load_ms is the creation of the iterator (ICU loads its dictionary data);
// usable_ms adds the first boundary of the first piece.
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/bench_util.h"

int main(int argc, char** argv) {
  int rounds = 3;
  int arg = 1;
  if (argc > 3 && std::strcmp(argv[1], "--rounds") == 0) {
    rounds = std::atoi(argv[2]);
    arg = 3;
  }
  if (arg >= argc) {
    std::fprintf(stderr, "usage: icu_break [--rounds N] CORPUS.utf8\n");
    return 2;
  }
  bench::chunk_reader in;
  if (!in.open(argv[arg])) {
    std::fprintf(stderr, "icu_break: cannot open %s\n", argv[arg]);
    return 2;
  }
  char* data;
  size_t len;
  uint64_t base;
  if (!in.next(&data, &len, &base)) len = 0;

  UErrorCode status = U_ZERO_ERROR;
  const double t0 = bench::now_seconds();
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createWordInstance(icu::Locale::getChinese(),
                                             status));
  const double load_ms = (bench::now_seconds() - t0) * 1e3;
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "icu_break: %s\n", u_errorName(status));
    return 2;
  }
  UText* ut = utext_openUTF8(nullptr, data, static_cast<int64_t>(len),
                             &status);
  it->setText(ut, status);
  it->next();
  const double usable_ms = (bench::now_seconds() - t0) * 1e3;

  double best = -1;
  uint64_t bytes = 0, tokens = 0, checksum = 0;
  for (int round = 0; round < rounds; ++round) {
    in.rewind();
    bytes = tokens = checksum = 0;
    const double s0 = bench::now_seconds();
    while (in.next(&data, &len, &base)) {
      ut = utext_openUTF8(ut, data, static_cast<int64_t>(len), &status);
      it->setText(ut, status);
      for (int32_t b = it->next(); b != icu::BreakIterator::DONE;
           b = it->next()) {
        ++tokens;
        checksum = checksum * 31 + static_cast<uint64_t>(b) + base;
      }
      bytes += len;
    }
    const double s = bench::now_seconds() - s0;
    if (best < 0 || s < best) best = s;
  }
  utext_close(ut);
  it.reset();
  std::printf("icu\t%" PRIu64 "\t%" PRIu64 "\t%016" PRIx64
              "\t%.3f\t%.2f\t%.2f\t%.2f\t%ld\t-\n",
              bytes, tokens, checksum, best, bytes / best / 1e6, load_ms,
              usable_ms, bench::peak_rss_kb());
  return 0;
}
