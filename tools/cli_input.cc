// SPDX-License-Identifier: MIT
// tools/cli_input.cc: the inputs of the tavu command.
#include "cli_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "text_charset.h"
#include "tool_util.h"

namespace tavu_cli {
namespace {

const char kUtf8Bom[] = "\xef\xbb\xbf";

}  // namespace

bool open_input(const std::string& arg, input* in) {
  if (arg == "-") {
    in->name = "standard input";
    in->file = file_ptr(stdin, &close_nothing);
  } else {
    in->name = arg;
    if (!check_input_readable("input", arg.c_str())) return false;
    in->file = file_ptr(std::fopen(arg.c_str(), "rb"), &std::fclose);
    if (in->file == nullptr) {
      complain("cannot open input '%s': %s", arg.c_str(), std::strerror(errno));
      return false;
    }
  }
  struct stat st;
  if (fstat(fileno(in->file.get()), &st) == 0 && S_ISREG(st.st_mode)) {
    in->size = static_cast<long long>(st.st_size);
  }
  return true;
}

bool read_failed(const input& in) {
  if (!std::ferror(in.file.get())) return false;
  if (in.name == "standard input") {
    complain("cannot read standard input: %s", std::strerror(errno));
  } else {
    complain("cannot read input '%s': %s", in.name.c_str(),
             std::strerror(errno));
  }
  return true;
}

size_t chunk_size() {
  const char* env = std::getenv("TAVU_CHUNK_BYTES");
  long v = 0;
  if (env != nullptr && parse_count(env, &v) && v > 0 && v <= (64L << 20)) {
    return static_cast<size_t>(v);
  }
  return kDefaultChunk;
}

// The length of the UTF-8 byte-order mark at the start of an input read
// as UTF-8: it is no text, so it is skipped (offsets still count it).
size_t bom_length(const options& opts, const char* s, size_t n) {
  return opts.charset == "utf8" && n >= 3 && std::memcmp(s, kUtf8Bom, 3) == 0
             ? 3
             : 0;
}

// Warns, once a run, when the start of an input does not read as the
// chosen charset but does as another: text in the wrong charset is
// segmented into nonsense without any error.
void check_charset(const input& in, const options& opts, const char* s,
                   size_t n, run_notes* notes) {
  if (notes->charset_warned) return;
  const char* name = opts.charset == "utf8"  ? "UTF-8"
                     : opts.charset == "gbk" ? "GBK"
                                             : "Big5";
  const char* better = text_charset_better(charset_of(opts), s, n);
  if (better == nullptr) {
    // Text of no charset: binary data, whose "words" are junk. A tenth of
    // junk bytes is far more than any text holds.
    const size_t junk = text_junk_bytes(charset_of(opts), s, n);
    if (n < 64 || junk * 10 < n) return;
    notes->charset_warned = true;
    std::fprintf(stderr,
                 "tavu: warning: %s is mostly not %s text (%llu of its first "
                 "%llu bytes are no character of it): binary data?\n",
                 in.name == "standard input"
                     ? "standard input"
                     : ("input '" + in.name + "'").c_str(),
                 name, static_cast<unsigned long long>(junk),
                 static_cast<unsigned long long>(n));
    return;
  }
  notes->charset_warned = true;
  std::fprintf(stderr, "tavu: warning: %s does not read as %s text (try %s)\n",
               in.name == "standard input"
                   ? "standard input"
                   : ("input '" + in.name + "'").c_str(),
               name, better);
}

// The whole input in memory, for the statistics. False on an error, already
// reported.
bool read_whole(input& in, std::string* text) {
  char buf[1 << 16];
  for (;;) {
    size_t got = std::fread(buf, 1, sizeof buf, in.file.get());
    if (got == 0) break;
    text->append(buf, got);
    if (text->size() > static_cast<size_t>(INT_MAX)) {
      complain("input '%s' is too large for statistics (over %d bytes)",
               in.name.c_str(), INT_MAX);
      return false;
    }
  }
  return !read_failed(in);
}

}  // namespace tavu_cli
