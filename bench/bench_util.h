/* SPDX-License-Identifier: MIT */
// bench/bench_util.h: what every benchmark driver needs: a clock, the peak
// resident set of the process, and a corpus read in chunks cut after a line
// break, so that a driver's memory holds one chunk, not the whole corpus.
#ifndef TAVU_BENCH_BENCH_UTIL_H_
#define TAVU_BENCH_BENCH_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// Monotonic seconds.
double now_seconds();

// Peak resident set of this process in KB (VmHWM, or getrusage's maximum
// when /proc is missing).
long peak_rss_kb();

// Reads a file in pieces of about chunk_size bytes, each ending after a
// line break (a line longer than the buffer is cut where the buffer ends).
// No segmenter's word crosses a line break, so the tokens of the pieces are
// the tokens of the whole file.
class chunk_reader {
 public:
  explicit chunk_reader(size_t chunk_size = 1 << 20);
  chunk_reader(const chunk_reader&) = delete;
  chunk_reader& operator=(const chunk_reader&) = delete;
  ~chunk_reader();

  // False when the file cannot be opened.
  bool open(const char* path);
  // Back to the first byte.
  void rewind();
  // The next piece: its bytes, its length and its offset in the file. False
  // at the end of the file. The bytes stay valid until the next call and
  // may be changed by the caller (a zero written over a line break).
  bool next(char** data, size_t* len, uint64_t* offset);

 private:
  int fd_ = -1;
  std::vector<char> buf_;
  size_t have_ = 0;      // bytes in buf_
  size_t consumed_ = 0;  // bytes of buf_ handed out by the last next()
  uint64_t offset_ = 0;  // file offset of buf_[0]
  bool eof_ = false;
};

}  // namespace bench

#endif  // TAVU_BENCH_BENCH_UTIL_H_
