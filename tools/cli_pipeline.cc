// SPDX-License-Identifier: MIT
// tools/cli_pipeline.cc: the chunk loop of one input, the worker threads
// and the progress bar.
#include "cli_pipeline.h"

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_writer.h"
#include "text_chunk.h"

namespace tavu_cli {
namespace {

// Inputs bigger than this show a progress bar on a terminal.
constexpr long long kProgressMinBytes = 8LL << 20;

// Progress of a big file on a terminal, on standard error.
class progress_bar {
 public:
  progress_bar(const input& in, bool quiet)
      : name_(in.name),
        total_(in.size),
        shown_(!quiet && in.size > kProgressMinBytes && isatty(2)) {}

  void update(long long done) {
    if (!shown_) return;
    int percent = static_cast<int>(done * 100 / total_);
    if (percent > 100) percent = 100;
    if (percent == last_) return;
    last_ = percent;
    char bar[41];
    int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = '\0';
    std::fprintf(stderr, "\rtavu: %s [%s] %3d%%", name_.c_str(), bar, percent);
    std::fflush(stderr);
  }

  // Clears the bar's line.
  void finish() {
    if (!shown_ || last_ < 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(name_.size()) + 54, "");
    std::fflush(stderr);
  }

 private:
  std::string name_;
  long long total_;
  bool shown_;
  int last_ = -1;
};

// One block of an input on its way from the reader to the output.
struct block {
  std::string text;
  long long base = 0;  // offset of text[0] in the input
  out_buf out;
  block_lines lines;
  bool taken = false;  // a worker is on it
  bool done = false;   // out and lines are made
};

// Blocks segmented by worker threads, each with a fork of the handle, and
// handed back in input order. At most `room` blocks are held at once
// (read, being segmented or waiting to be written), so memory stays
// bounded whatever the input's size.
class block_pipeline {
 public:
  block_pipeline(tavu_handle* h, const options& opts, int workers)
      : h_(h), opts_(opts), wanted_(workers), room_(workers + 2) {
    pthread_mutex_init(&mu_, nullptr);
    pthread_cond_init(&work_, nullptr);
    pthread_cond_init(&done_, nullptr);
  }
  block_pipeline(const block_pipeline&) = delete;
  block_pipeline& operator=(const block_pipeline&) = delete;

  ~block_pipeline() {
    pthread_mutex_lock(&mu_);
    closing_ = true;
    pthread_cond_broadcast(&work_);
    pthread_mutex_unlock(&mu_);
    for (pthread_t t : threads_) pthread_join(t, nullptr);
    for (tavu_handle* f : forks_) tavu_free(f);
    pthread_cond_destroy(&done_);
    pthread_cond_destroy(&work_);
    pthread_mutex_destroy(&mu_);
  }

  // Queues a block; first writes, in order, the blocks that are done
  // while the queue is full. False when standard output failed.
  bool add(std::unique_ptr<block> b, output_joiner* out,
           progress_bar* progress) {
    start_workers();
    pthread_mutex_lock(&mu_);
    // One more worker (up to -j) when the blocks not yet taken, this one
    // included, outnumber the workers free to take them: an input of a
    // few blocks gets a few threads, each with its fork and scratch, not
    // one a core.
    size_t waiting = 1;
    for (const std::unique_ptr<block>& q : queue_) {
      if (!q->taken) ++waiting;
    }
    const bool more = waiting > static_cast<size_t>(idle_ + starting_);
    pthread_mutex_unlock(&mu_);
    if (more) start_worker();
    pthread_mutex_lock(&mu_);
    while (queue_.size() >= room_ && !queue_.empty()) {
      if (!write_done_locked(out, progress)) {
        pthread_mutex_unlock(&mu_);
        return false;
      }
      if (queue_.size() >= room_) pthread_cond_wait(&done_, &mu_);
    }
    queue_.push_back(std::move(b));
    pthread_cond_signal(&work_);
    pthread_mutex_unlock(&mu_);
    return true;
  }

  // Writes every block left, waiting for each. False when standard
  // output failed.
  bool drain(output_joiner* out, progress_bar* progress) {
    pthread_mutex_lock(&mu_);
    bool ok = true;
    while (ok && !queue_.empty()) {
      ok = write_done_locked(out, progress);
      if (ok && !queue_.empty()) pthread_cond_wait(&done_, &mu_);
    }
    pthread_mutex_unlock(&mu_);
    return ok;
  }

  // Whether blocks are segmented by threads; without any (none could be
  // started) the caller segments them itself.
  bool threaded() {
    start_workers();
    return !threads_.empty();
  }

 private:
  // The first block starts the first worker; add starts the others as
  // blocks find none waiting. A thread or fork that cannot be made leaves
  // fewer workers.
  void start_workers() {
    if (started_) return;
    started_ = true;
    // Reserved, so that no element moves while the threads read theirs.
    forks_.reserve(static_cast<size_t>(wanted_));
    args_.reserve(static_cast<size_t>(wanted_));
    start_worker();
  }

  // Called by the reading thread alone, which owns forks_, args_ and
  // threads_ (the workers read only their own args_ element).
  void start_worker() {
    if (failed_start_ || forks_.size() >= static_cast<size_t>(wanted_)) return;
    tavu_handle* f = tavu_fork(h_);
    if (f == nullptr) {
      failed_start_ = true;
      return;
    }
    forks_.push_back(f);
    args_.push_back(worker_arg{this, f});
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kWorkerStack);
    pthread_t t;
    if (pthread_create(&t, &attr, &block_pipeline::work, &args_.back()) != 0) {
      failed_start_ = true;
    } else {
      threads_.push_back(t);
      pthread_mutex_lock(&mu_);
      ++starting_;
      pthread_mutex_unlock(&mu_);
    }
    pthread_attr_destroy(&attr);
  }

  struct worker_arg {
    block_pipeline* self;
    tavu_handle* fork;
  };

  static void* work(void* arg) {
    const worker_arg* a = static_cast<const worker_arg*>(arg);
    a->self->work_loop(a->fork);
    return nullptr;
  }

  void work_loop(tavu_handle* fork) {
    token_writer writer(opts_.format, charset_of(opts_));
    writer.set_pinyin(opts_.pinyin);
    writer.set_search(opts_.search, opts_.query);
    pthread_mutex_lock(&mu_);
    --starting_;
    for (;;) {
      block* b = nullptr;
      for (const std::unique_ptr<block>& q : queue_) {
        if (!q->taken) {
          b = q.get();
          break;
        }
      }
      if (b == nullptr) {
        if (closing_) break;
        ++idle_;
        pthread_cond_wait(&work_, &mu_);
        --idle_;
        continue;
      }
      b->taken = true;
      pthread_mutex_unlock(&mu_);
      b->lines =
          writer.text(fork, b->text.data(), static_cast<int>(b->text.size()),
                      b->base, &b->out);
      pthread_mutex_lock(&mu_);
      b->done = true;
      pthread_cond_broadcast(&done_);
    }
    pthread_mutex_unlock(&mu_);
  }

  // Writes the blocks at the front that are done. Called with mu_ held;
  // the writing itself happens without it.
  bool write_done_locked(output_joiner* out, progress_bar* progress) {
    while (!queue_.empty() && queue_.front()->done) {
      std::unique_ptr<block> b = std::move(queue_.front());
      queue_.pop_front();
      pthread_cond_broadcast(&done_);
      pthread_mutex_unlock(&mu_);
      const bool ok = out->put(b->out, b->lines);
      progress->update(b->base + static_cast<long long>(b->text.size()));
      b.reset();
      pthread_mutex_lock(&mu_);
      if (!ok) return false;
    }
    return true;
  }

  static constexpr size_t kWorkerStack = 1 << 20;

  tavu_handle* h_;
  const options& opts_;
  const int wanted_;
  const size_t room_;
  bool started_ = false;
  bool failed_start_ = false;  // a fork or thread could not be made
  int idle_ = 0;               // workers waiting for a block, under mu_
  int starting_ = 0;           // started, not yet looking: under mu_
  std::vector<tavu_handle*> forks_;
  std::vector<worker_arg> args_;
  std::vector<pthread_t> threads_;
  pthread_mutex_t mu_;
  pthread_cond_t work_;  // a block was queued, or closing
  pthread_cond_t done_;  // a block was done or written
  std::deque<std::unique_ptr<block>> queue_;
  bool closing_ = false;
};

// The number of worker threads: -j, or the number of cores. Pairing lone
// characters (-D) carries a word's place from one run to the next through
// the whole input, so that a block's tokens depend on the block before it:
// then one thread.
int worker_count(const options& opts) {
  if (opts.duality) return 1;
  if (opts.jobs > 0) return opts.jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// The writer of the reading thread, set up as the options ask; it writes
// standard output itself as it goes.
std::unique_ptr<token_writer> make_writer(const options& opts,
                                          output_joiner* joiner) {
  std::unique_ptr<token_writer> w(
      new token_writer(opts.format, charset_of(opts)));
  w->set_pinyin(opts.pinyin);
  w->set_search(opts.search, opts.query);
  w->set_flush(joiner);
  return w;
}

// The bytes of one input read and not yet segmented: buf[0] is at offset
// base of the input. The buffer grows up to a chunk's cap only for lines
// longer than a chunk.
class chunk_buffer {
 public:
  explicit chunk_buffer(input& in) : in_(in) {}

  // Reads until want bytes are held or the input ends. False on a read
  // error, already reported.
  bool fill(size_t want) {
    if (buf_.size() < want) buf_.resize(want);
    while (!eof_ && filled_ < want) {
      const size_t got =
          std::fread(buf_.data() + filled_, 1, want - filled_, in_.file.get());
      filled_ += got;
      if (got == 0) {
        if (read_failed(in_)) return false;
        eof_ = true;
      }
    }
    return true;
  }

  // The first n bytes are done with: they leave the buffer.
  void drop(size_t n) {
    std::memmove(buf_.data(), buf_.data() + n, filled_ - n);
    filled_ -= n;
    base_ += static_cast<long long>(n);
  }

  char* data() { return buf_.data(); }
  size_t filled() const { return filled_; }
  long long base() const { return base_; }
  bool eof() const { return eof_; }

  size_t scanned = 0;  // bytes of the buffer known to hold no line feed

 private:
  input& in_;
  std::vector<char> buf_;
  size_t filled_ = 0;
  long long base_ = 0;
  bool eof_ = false;
};

// One input read in chunks, each cut after a line feed and segmented here
// or by the worker threads, and written in order.
class input_segmenter {
 public:
  input_segmenter(tavu_handle* h, input& in, const options& opts)
      : h_(h),
        in_(in),
        opts_(opts),
        chunk_(chunk_size()),
        cap_(chunk_ * kMaxChunkFactor),
        buf_(in),
        joiner_(opts.format),
        progress_(in, opts.quiet),
        charset_(opts.charset == "utf8" ? TEXT_CHUNK_UTF8 : TEXT_CHUNK_DBCS),
        workers_(worker_count(opts)) {}

  // False on a read error, already reported.
  bool run(run_notes* notes) {
    if (!read_head(notes)) return false;
    for (;;) {
      const size_t filled = buf_.filled();
      size_t want = filled < chunk_ ? chunk_ : filled + chunk_;
      if (want > cap_) want = cap_;
      if (!buf_.fill(want)) return false;
      if (buf_.filled() == 0) break;
      if (!segment_held()) break;  // standard output failed
    }
    if (pipeline_ != nullptr && !pipeline_->drain(&joiner_, &progress_)) {
      return true;  // standard output failed: reported by the caller
    }
    joiner_.finish();
    progress_.finish();
    return true;
  }

 private:
  // The head of the input first, for its byte-order mark and its charset.
  bool read_head(run_notes* notes) {
    if (!buf_.fill(kHeadBytes < cap_ ? kHeadBytes : cap_)) return false;
    if (size_t bom = bom_length(opts_, buf_.data(), buf_.filled())) {
      buf_.drop(bom);
    }
    check_charset(in_, opts_, buf_.data(), buf_.filled(), notes);
    return true;
  }

  // What the bytes held now allow: a block up to the last line feed, a
  // part of a line longer than a chunk, or nothing until more is read.
  // False when standard output failed.
  bool segment_held() {
    const size_t filled = buf_.filled();
    const size_t cut = buf_.eof()
                           ? filled
                           : text_chunk_cut(buf_.data(), filled, buf_.scanned,
                                            charset_, filled >= cap_);
    buf_.scanned = filled;
    if (cut == 0 && filled >= chunk_ && !duality_spoiled_ &&
        filled <= static_cast<size_t>(INT_MAX)) {
      return write_line_part();
    }
    if (cut == 0) return true;  // read on to the end of the line
    return write_block(cut);
  }

  // A line longer than a chunk: the library says where a part of it ends
  // so that the rest gives the tokens one pass would, and the part is
  // written here, in order, so that a line of any length takes the memory
  // of a chunk. Under duality (one thread, the handle carrying a word's
  // place from run to run) this holds as long as the handle took no list
  // past the part. Without a part, more is read. False when standard
  // output failed.
  bool write_line_part() {
    if (pipeline_ != nullptr && !pipeline_->drain(&joiner_, &progress_)) {
      return false;
    }
    token_writer* writer = own_writer();
    const size_t filled = buf_.filled();
    out_.clear();
    block_lines lines;
    bool exact = true;
    const int part =
        writer->text_part(h_, buf_.data(), static_cast<int>(filled),
                          buf_.base(), &out_, &lines, &exact);
    if (opts_.duality && !exact) {
      // The handle's place moved past the part: from here on this input
      // may differ from one pass near the cuts. Said once, and the rest
      // of the input is cut as before (the buffer grows first).
      duality_spoiled_ = true;
      std::fprintf(stderr,
                   "tavu: warning: %s: a line of over %zu bytes without a "
                   "place where -D can cut it as one pass would; its "
                   "tokens near byte %lld may differ from one pass\n",
                   in_.name.c_str(), filled, buf_.base() + part);
    }
    if (part <= 0) return true;
    if (!joiner_.put(out_, lines)) return false;
    buf_.drop(static_cast<size_t>(part));
    progress_.update(buf_.base());
    buf_.scanned = buf_.filled();
    return true;
  }

  // Segments the block of the first cut bytes, here or by the workers
  // (started with the first block that is not the last), and lets it go.
  // False when standard output failed.
  bool write_block(size_t cut) {
    if (workers_ > 1 && !buf_.eof() && pipeline_ == nullptr) {
      pipeline_.reset(new block_pipeline(h_, opts_, workers_));
      if (!pipeline_->threaded()) pipeline_.reset();
    }
    bool early = false;
    if (pipeline_ != nullptr) {
      cut = early_cut(cut, &early);
      std::unique_ptr<block> b(new block);
      b->text.assign(buf_.data(), cut);
      b->base = buf_.base();
      if (!pipeline_->add(std::move(b), &joiner_, &progress_)) return false;
    } else {
      out_.clear();
      const block_lines lines = own_writer()->text(
          h_, buf_.data(), static_cast<int>(cut), buf_.base(), &out_);
      if (!joiner_.put(out_, lines)) return false;
      progress_.update(buf_.base() + static_cast<long long>(cut));
    }
    // What is left holds no line feed that ends a character (the cut was
    // after the last one), unless the block was cut early.
    buf_.drop(cut);
    buf_.scanned = early ? 0 : buf_.filled();
    return true;
  }

  // A worker's output is held until its block's turn to be written: TSV
  // and JSON, many times their text, go in blocks of an eighth of a chunk
  // (cut after a line feed within it, when there is one; *early then).
  size_t early_cut(size_t cut, bool* early) {
    if (opts_.format == FORMAT_WORDS) return cut;
    const size_t small = chunk_ / 8 > 0 ? chunk_ / 8 : 1;
    if (cut <= small) return cut;
    const size_t first = text_chunk_cut(buf_.data(), small, 0, charset_, false);
    if (first == 0) return cut;
    *early = true;
    return first;
  }

  // The writer of this thread, made when first needed.
  token_writer* own_writer() {
    if (writer_ == nullptr) writer_ = make_writer(opts_, &joiner_);
    return writer_.get();
  }

  tavu_handle* const h_;
  input& in_;
  const options& opts_;
  const size_t chunk_;
  const size_t cap_;
  chunk_buffer buf_;
  output_joiner joiner_;
  progress_bar progress_;
  const text_chunk_charset charset_;
  // With one worker the blocks are segmented here, one after another.
  const int workers_;
  std::unique_ptr<block_pipeline> pipeline_;
  std::unique_ptr<token_writer> writer_;
  bool duality_spoiled_ = false;  // see write_line_part
  out_buf out_;
};

}  // namespace

bool segment_input(tavu_handle* h, input& in, const options& opts,
                   run_notes* notes) {
  input_segmenter segmenter(h, in, opts);
  return segmenter.run(notes);
}

}  // namespace tavu_cli
