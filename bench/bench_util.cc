// SPDX-License-Identifier: MIT
// bench/bench_util.cc: clock, peak memory and the chunked corpus reader.
#include "bench/bench_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace bench {

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

long peak_rss_kb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f != nullptr) {
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
      // sscanf returns 1 only when the label matched and a number followed, so other lines leave
      // kb at -1 and getrusage answers instead.
      if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    }
    std::fclose(f);
    if (kb >= 0) return kb;
  }
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

chunk_reader::chunk_reader(size_t chunk_size) : buf_(chunk_size) {}

chunk_reader::~chunk_reader() {
  if (fd_ >= 0) close(fd_);
}

bool chunk_reader::open(const char* path) {
  if (fd_ >= 0) close(fd_);
  fd_ = ::open(path, O_RDONLY);
  // Drops bytes buffered from an earlier file; after a failed open only the counters are reset.
  rewind();
  return fd_ >= 0;
}

void chunk_reader::rewind() {
  if (fd_ >= 0) lseek(fd_, 0, SEEK_SET);
  have_ = consumed_ = 0;
  offset_ = 0;
  eof_ = false;
}

bool chunk_reader::next(char** data, size_t* len, uint64_t* offset) {
  if (fd_ < 0) return false;
  // What the last piece left behind moves to the front.
  if (consumed_ > 0) {
    // memmove, since the tail may be longer than the gap before it and overlap its target.
    std::memmove(buf_.data(), buf_.data() + consumed_, have_ - consumed_);
    have_ -= consumed_;
    offset_ += consumed_;
    consumed_ = 0;
  }
  // read may return less than asked, so it repeats until the buffer is full or the input ends.
  while (!eof_ && have_ < buf_.size()) {
    ssize_t got = read(fd_, buf_.data() + have_, buf_.size() - have_);
    if (got <= 0) {
      eof_ = true;
      break;
    }
    have_ += static_cast<size_t>(got);
  }
  if (have_ == 0) return false;
  size_t cut = have_;
  if (!eof_) {
    // After the last line break; a buffer without one goes whole.
    const void* nl = memrchr(buf_.data(), '\n', have_);
    // With "ab\ncd\nef" in a full 8-byte buffer the break is at 5, so cut is 6 and "ef" opens the
    // next piece.
    if (nl != nullptr) cut = static_cast<const char*>(nl) - buf_.data() + 1;
  }
  // Only noted here: removal waits for the next call, which keeps the caller's bytes in place.
  consumed_ = cut;
  *data = buf_.data();
  *len = cut;
  *offset = offset_;
  return true;
}

}  // namespace bench
